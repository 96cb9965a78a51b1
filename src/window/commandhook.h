#pragma once
// One place around every bound command of a window: the undo history notes the workspace before
// and after each operation, and the unsaved-work question may stop one. The hook is handed the
// command and its operation and runs the operation itself (or not).

#include "window/commands.h"

#include <functional>

namespace tarvo {

class MainWindow;

using CommandHook = std::function<void(Command, const std::function<void()>& operation)>;

// Sets (or, with an empty hook, removes) the hook of `window`'s commands.
void setCommandHook(const MainWindow* window, CommandHook hook);
// Runs `operation` through `window`'s hook, or directly when it has none.
void runCommand(const MainWindow* window, Command c, const std::function<void()>& operation);

}  // namespace tarvo
