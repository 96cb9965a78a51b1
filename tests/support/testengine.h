#pragma once
// The engine as the Qt tests start it: our stand-in modules on the path, the script header's
// libraries loaded, and (when asked) our Parquet codec installed as pandas' engine.

#include "core/interpreter.h"
#include "core/excelguard.h"
#include "core/parquetbridge.h"

#include <QString>
#include <memory>

namespace tarvo::testing {

inline std::unique_ptr<Interpreter> startTestEngine(bool parquet = false)
{
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    auto py = std::make_unique<Interpreter>(options);
    py->loadDataLibraries();
    if (parquet)
        installParquetEngine();
        installExcelGuard();
    return py;
}

}  // namespace tarvo::testing
