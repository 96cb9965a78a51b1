#pragma once
// The first steps of start-up, before any window: the banner, the data libraries and the
// modelling environment.
#include "core/interpreter.h"

#include <QStringList>
#include <memory>

namespace tarvo {

// Prints the banner and the environment lines. Gives the running interpreter, or nullptr when
// the data libraries cannot be loaded (the reason is on the console). A failing modelling
// environment only warns. With `held`, the lines from "Welcome" on are added to it instead of
// printed, for the caller to print once its window can be used.
std::unique_ptr<Interpreter> startEngine(const InterpreterOptions& options,
                                         QStringList* held = nullptr);

// The same engine without the banner or the environment lines, for running a user's script
// whose output is its own. Gives nullptr with the reason in `error` when it cannot start.
std::unique_ptr<Interpreter> startEngineQuietly(const InterpreterOptions& options, QString* error);

}  // namespace tarvo
