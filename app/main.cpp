// Start-up: banner, engine, modelling environment, then the window and the main loop.
#include "core/console.h"
#include "window/mainwindow.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/workspace.h"
#include "project/headless.h"
#include "window/projectcontroller.h"
#include "window/importcontroller.h"
#include "window/tablegrid.h"
#include "window/analystcontroller.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

using namespace tarvo;

namespace {

// Installed files sit beside the program; a build tree falls back to the source tree.
QString besideProgram(const QString& name, const QString& fallback) {
    const QString local = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo::exists(local) ? local : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // Scheduled control processes: no window, no display needed.
    if (isHeadlessRun(argc, argv)) return runHeadless(argc, argv, QStringLiteral(TARVO_SOURCE_PYLIB));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvo"));
    const QDateTime started = QDateTime::currentDateTime();

    InterpreterOptions options;
    options.extraPaths << besideProgram(QStringLiteral("python"), QStringLiteral(TARVO_SOURCE_PYLIB));
    // Diagnostic knob: start as if these packages were not installed.
    const QString blocked = qEnvironmentVariable("TARVO_BLOCK_MODULES");
    if (!blocked.isEmpty()) options.blockedModules = blocked.split(u',', Qt::SkipEmptyParts);

    const std::unique_ptr<Interpreter> interpreter = startEngine(options);
    if (!interpreter) return 1;

    Workspace workspace;
    workspace.started = started;
    const InstallationSettings settings = InstallationSettings::load();
    const QString imgDir = besideProgram(QStringLiteral("img"), QStringLiteral(TARVO_SOURCE_IMG));

    int rc = 0;
    {
        MainWindow window(workspace, settings, imgDir);
        ProjectController projects(window);
        TableGrid grid(workspace, window);
        AnalystController analystLoop(workspace, window, grid);
        ImportController fileImport(workspace, window);
        window.showMaximized();
        rc = QApplication::exec();
    }
    // Tables hold Python objects: let them go before the interpreter does.
    workspace.tablas.clear();
    return rc;
}
