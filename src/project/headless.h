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

// `tarvo --import FILE... [--save PROJECT.tarvo]`: imports the files as File Upload does (the
// settings file's [import] values, the same names, log lines and console messages), prints
// "<short name>: <rows> rows x <cols> columns" for each table, optionally saves the project.
// Exit codes: 0 all imported, 1 a file failed, 2 a file is missing (nothing imported), 64 bad
// arguments.
inline constexpr int kImportFailed = 1;
inline constexpr int kImportMissing = 2;
bool isHeadlessImport(int argc, char** argv);
int runImport(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions);

// True when the first argument is "--script".
bool isScriptRun(int argc, char** argv);

// Runs the script as __main__ with sys.argv = [FILE.py, ARGS...] and the current folder
// unchanged; exits with the script's own exit status (1 after an uncaught exception, whose
// traceback goes to stderr), 2 when the file cannot be read or the engine cannot start.
int runScript(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions);

}  // namespace tarvo
