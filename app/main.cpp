// Start-up: banner, engine, modelling environment, then the window, "Welcome" and the main loop.
#include "core/console.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/workspace.h"
#include "project/commandline.h"
#include "project/headless.h"
#include "window/desktopcontroller.h"
#include "window/mainwindow.h"
#include "workbench.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace tarvo;

namespace {

// Our data folders (icons, Python modules): beside the program in a build folder, under
// <prefix>/share/tarvo when installed as <prefix>/bin/tarvo, else the source tree. Only read.
QString dataFolder(const QString& name, const QString& sourceFallback) {
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {programDir.filePath(name), programDir.filePath(QStringLiteral("../share/tarvo/") + name)}) {
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
    }
    return sourceFallback;
}

InterpreterOptions installedEngineOptions() {
    return engineOptions(dataFolder(QStringLiteral("python"), QStringLiteral(TARVO_SOURCE_PYLIB)));
}

}  // namespace

int main(int argc, char** argv) {
    const Launch launch = parseLaunch(argc, argv);
    switch (launch.mode) {
    case LaunchMode::Help:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case LaunchMode::Version:
        std::fputs("tarvo " TARVO_VERSION "\n", stdout);
        return 0;
    case LaunchMode::Manual:
        std::fputs(manualPage(QStringLiteral(TARVO_VERSION), QDate::currentDate()).toUtf8().constData(), stdout);
        return 0;
    case LaunchMode::Usage:
        std::fputs((launch.problem + u'\n' + shortUsage()).toLocal8Bit().constData(), stderr);
        return kRunUsage;
    // A plain script in the engine Run uses: no window, no display needed.
    case LaunchMode::Script:
        return runScript(argc, argv, installedEngineOptions);
    // Scheduled control processes: no window, no display needed.
    case LaunchMode::Import:
        return runImport(argc, argv, installedEngineOptions);
    case LaunchMode::Run:
        return runHeadless(argc, argv, installedEngineOptions);
    case LaunchMode::Window:
        break;
    }
    // Files named on the command line (what a desktop entry passes), taken as given before the
    // toolkit reads its own options.
    QStringList files;
    for (const QString& f : launch.files)
        files << QFileInfo(f).absoluteFilePath();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvo"));
    const QDateTime started = QDateTime::currentDateTime();

    QStringList readyLines;
    const std::unique_ptr<Interpreter> interpreter =
        startEngine(installedEngineOptions(), &readyLines);
    if (!interpreter) return 1;

    Workspace workspace;
    workspace.started = started;
    const InstallationSettings settings = InstallationSettings::load();
    const QString imgDir = dataFolder(QStringLiteral("img"), QStringLiteral(TARVO_SOURCE_IMG));

    int rc = 0;
    {
        Workbench workbench(workspace, settings, imgDir);
        workbench.window().showMaximized();
        // "Welcome" once the loop runs: the window is shown and answers from then on.
        QTimer::singleShot(0, &workbench.window(), [&readyLines, &workbench, files] {
            for (const QString& l : readyLines) console::line(l);
            // As if dropped on the window: a project opens, other files are imported.
            if (!files.isEmpty())
                workbench.desktop().dropPaths(files);
        });
        rc = QApplication::exec();
    }
    // Tables hold Python objects: let them go before the interpreter does.
    workspace.tablas.clear();
    return rc;
}
