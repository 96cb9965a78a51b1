// Start-up: banner, engine, modelling environment, then the window, "Welcome" and the main loop.
#include "core/console.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/workspace.h"
#include "project/headless.h"
#include "window/mainwindow.h"
#include "workbench.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

using namespace tarvo;

namespace {

// Installed files sit beside the program; a build tree falls back to the source tree.
QString besideProgram(const QString& name, const QString& fallback) {
    const QString local = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo::exists(local) ? local : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // A plain script in the engine Run uses: no window, no display needed.
    if (isScriptRun(argc, argv))
        return runScript(argc, argv, [] { return engineOptions(QStringLiteral(TARVO_SOURCE_PYLIB)); });
    // Scheduled control processes: no window, no display needed.
    if (isHeadlessImport(argc, argv))
        return runImport(argc, argv, [] { return engineOptions(QStringLiteral(TARVO_SOURCE_PYLIB)); });
    if (isHeadlessRun(argc, argv))
        return runHeadless(argc, argv, [] { return engineOptions(QStringLiteral(TARVO_SOURCE_PYLIB)); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvo"));
    const QDateTime started = QDateTime::currentDateTime();

    QStringList readyLines;
    const std::unique_ptr<Interpreter> interpreter =
        startEngine(engineOptions(QStringLiteral(TARVO_SOURCE_PYLIB)), &readyLines);
    if (!interpreter) return 1;

    Workspace workspace;
    workspace.started = started;
    const InstallationSettings settings = InstallationSettings::load();
    const QString imgDir = besideProgram(QStringLiteral("img"), QStringLiteral(TARVO_SOURCE_IMG));

    int rc = 0;
    {
        Workbench workbench(workspace, settings, imgDir);
        workbench.window().showMaximized();
        // "Welcome" once the loop runs: the window is shown and answers from then on.
        QTimer::singleShot(0, &workbench.window(), [&readyLines] {
            for (const QString& l : readyLines) console::line(l);
        });
        rc = QApplication::exec();
    }
    // Tables hold Python objects: let them go before the interpreter does.
    workspace.tablas.clear();
    return rc;
}
