// One interpreter for the whole test program, as in the real process.
#include "core/interpreter.h"
#include "core/excelguard.h"
#include "core/parquetbridge.h"

#include <QCoreApplication>
#ifdef TARVO_GUI_APP
#include <QGuiApplication>
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TARVO_GUI_APP
    QGuiApplication app(argc, argv);  // documents drawn with fonts need it
#else
    QCoreApplication app(argc, argv);
#endif
    tarvo::InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    tarvo::Interpreter interpreter(options);
    interpreter.loadDataLibraries();
    tarvo::installParquetEngine();
    tarvo::installExcelGuard();
    return RUN_ALL_TESTS();
}
