#pragma once
// One place around every bound command of a window: the undo history notes the workspace before
// and after each operation, and the unsaved-work question may stop one. The hook is handed the
// command and its operation and runs the operation itself (or not).

#include "window/commands.h"

#include <functional>

namespace tarvo {

using CommandHook = std::function<void(Command, const std::function<void()>& operation)>;

}  // namespace tarvo
