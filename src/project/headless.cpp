#include "project/headless.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "core/console.h"
#include "core/replay.h"
#include "core/startup.h"
#include "core/workingfolder.h"
#include "core/workspace.h"
#include "project/projectlifecycle.h"

namespace tarvo {

namespace {

void usage() {
    std::fputs("usage: tarvo --run PROJECT.tarvo [--save]\n", stderr);
}

// Finalising the interpreter takes about half a second at the end of every run and keeps
// nothing: what the run's code opened is closed, the exit handlers run and the output is
// flushed here, then the process ends.
[[noreturn]] void leaveWithoutFinalising(int rc) {
    try {
        auto& py = Interpreter::instance();
        py.exec(QStringLiteral("import atexit, gc, sys\n"
                               "gc.collect()\n"
                               "atexit._run_exitfuncs()\n"
                               "for _stream in (sys.stdout, sys.stderr):\n"
                               "    if _stream is not None:\n"
                               "        _stream.flush()"),
                py.freshNamespace());
    } catch (const std::exception& e) {
        console::line(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
    }
    std::fflush(nullptr);
    std::_Exit(rc);
}

}  // namespace

bool isHeadlessRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--run") == 0) return true;
    return false;
}

int runHeadless(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions) {
    const QDateTime started = QDateTime::currentDateTime();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvo"));

    QString project;
    bool save = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--run") && i + 1 < args.size() && project.isEmpty()) {
            project = args[++i];
        } else if (args[i] == QLatin1String("--save")) {
            save = true;
        } else {
            usage();
            return kRunUsage;
        }
    }
    if (project.isEmpty()) {
        usage();
        return kRunUsage;
    }
    project = QFileInfo(project).absoluteFilePath();

    const std::unique_ptr<Interpreter> interpreter = startEngine(engineOptions());
    if (!interpreter) return kRunProjectFailed;

    int rc = kRunOk;
    {
        Workspace ws;
        ws.started = started;
        const QString name = projectNameFromPath(project);
        cambiar_directorio_por_archivo(project);

        ProjectUi ui;
        ui.projectName = [&name] { return name; };
        ui.setProjectName = [](const QString&) {};
        // Progress texts stay off the console; the steps that matter print their own lines.
        bool loud = false;
        ui.status = [&loud](const QString& text, bool failure) {
            if (loud)
                console::line((failure ? QStringLiteral("❌ ") : QStringLiteral("ℹ️ ")) + text);
        };

        LoadResult loaded;
        try {
            // Tables the replay rebuilds are read only if it does not.
            loaded = leer_proyecto(ws, ui, project, true);
            console::line(QStringLiteral("ℹ️ Project %1 loaded: %2 tables.")
                              .arg(name, QString::number(loaded.loaded)));
        } catch (const std::exception& e) {
            const auto* py = dynamic_cast<const PyError*>(&e);
            console::line(QStringLiteral("❌ The project could not be opened: ") +
                          (py ? py->text() : QString::fromUtf8(e.what())));
            ws.tablas.clear();
            return kRunProjectFailed;
        }

        ReplayUi replayUi;
        QString last;
        replayUi.status = [&last](const QString& text, ReplayUi::Colour) { last = text; };
        const Result result = execute_code(ws, replayUi);
        console::line((result.failed() ? QStringLiteral("❌ ") : QStringLiteral("ℹ️ ")) + last);
        if (result.failures > 0) {
            console::line(QStringLiteral("❌ %1 entries failed.").arg(result.failures));
            rc = kRunEntriesFailed;
        }
        try {
            loadDeferred(ws, loaded);
        } catch (const std::exception& e) {
            const auto* py = dynamic_cast<const PyError*>(&e);
            console::line(QStringLiteral("❌ The project could not be opened: ") +
                          (py ? py->text() : QString::fromUtf8(e.what())));
            if (save) console::line(QStringLiteral("⚠️ Not saved: a table could not be read."));
            ws.tablas.clear();
            leaveWithoutFinalising(kRunProjectFailed);
        }

        if (!loaded.missing.isEmpty()) {
            console::line(QStringLiteral("❌ Missing tables: ") +
                          loaded.missing.join(QStringLiteral(", ")));
            if (save)
                console::line(QStringLiteral(
                    "⚠️ Not saved: the saved project would lose the missing tables."));
            rc = kRunProjectFailed;
        } else if (save) {
            loud = true;
            const Result saved = saveWithBackup(ws, ui, name);
            console::line((saved.failed() ? QStringLiteral("❌ ") : QStringLiteral("ℹ️ ")) + saved.status);
            if (saved.failed()) rc = kRunProjectFailed;
        }
        // Tables hold Python objects: let them go before the interpreter does.
        ws.tablas.clear();
    }
    leaveWithoutFinalising(rc);
}

}  // namespace tarvo
