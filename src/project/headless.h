#pragma once
// `tarvo --run PROJECT.tarvo [--save]`: opens a project without a window, replays its script,
// optionally saves it back (backup first), and exits with 0 only when every entry ran.
// `tarvo --script FILE.py [ARGS...]`: runs a plain script (the one a project writes, for
// instance) in the same engine, with the same modules Run has, as `python3 FILE.py` would.

#include "core/interpreter.h"

#include <QString>
#include <functional>

namespace tarvo {

// Exit codes of the headless run.
inline constexpr int kRunOk = 0;
inline constexpr int kRunEntriesFailed = 1;  // the run finished, some entries failed
inline constexpr int kRunProjectFailed = 2;  // not opened, tables missing, or not saved
inline constexpr int kRunUsage = 64;

// True when the arguments ask for the headless run (one of them is "--run").
bool isHeadlessRun(int argc, char** argv);

// Runs it; creates its own QCoreApplication, then asks `engineOptions` how to start the engine
// (the program's own assembly gives them, as for the window).
int runHeadless(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions);

// True when the first argument is "--script".
bool isScriptRun(int argc, char** argv);

// Runs the script as __main__ with sys.argv = [FILE.py, ARGS...] and the current folder
// unchanged; exits with the script's own exit status (1 after an uncaught exception, whose
// traceback goes to stderr), 2 when the file cannot be read or the engine cannot start.
int runScript(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions);

}  // namespace tarvo
