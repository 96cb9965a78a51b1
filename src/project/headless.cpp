/*
 * Runs the program from the command line under a QCoreApplication: importing files, running a
 * Python script, and replaying or checking a saved project. The caller picks a mode with the is...
 * tests and passes the same argc and argv to the matching run... function, which reads the
 * arguments, starts the engine and works on a Workspace of its own, or for a script on a bare
 * namespace. Usage errors, the check and failures to start return an exit code. Once its work is
 * done, an engine run ends the process through leaveWithoutFinalising, so nothing the caller does
 * after the call happens then.
 */
#include "project/headless.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "core/codewriter.h"
#include "core/console.h"
#include "core/replay.h"
#include "core/runcheck.h"
#include "core/startup.h"
#include "core/workingfolder.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "import/importer.h"
#include "output/excelexport.h"
#include "project/projectlifecycle.h"
#include "project/projectstore.h"

#include <QSettings>

namespace tarvo {

namespace {

void usage() {
    std::fputs("usage: tarvo --run PROJECT.tarvo [--save | --check]\n", stderr);
}

// Finalising the interpreter takes about half a second at the end of every run and keeps
// nothing: what the run's code opened is closed, the exit handlers run and the output is
// flushed here, then the process ends.
[[noreturn]] void leaveWithoutFinalising(int rc) {
    // The order matters: collecting first lets finalisers of unreachable objects run while the
    // interpreter is whole, then the exit handlers run, and the flush comes last because both may
    // still print.
    try {
        auto& py = Interpreter::instance();
        py.exec(QStringLiteral(R"py(
import atexit, gc, sys
gc.collect()
atexit._run_exitfuncs()
for _stream in (sys.stdout, sys.stderr):
    if _stream is not None:
        _stream.flush()
)py"),
                py.freshNamespace());
    } catch (const std::exception& e) {
        // A failure in this cleanup is only reported; the process still ends with the rc it was
        // given.
        console::line(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
    }
    // _Exit runs no destructors or C exit handlers and need not flush stdio, so whatever is still
    // buffered in the C streams has to be written here.
    std::fflush(nullptr);
    std::_Exit(rc);
}

// Runs sys.argv[0] as __main__ the way the python3 command does; the traceback of an uncaught
// exception starts at the script's own frames.
const char* const kRunScript = R"py(
import os as _os, runpy as _runpy, sys as _sys, traceback as _traceback
_sys.argv = _argv
_sys.path.insert(0, _os.path.dirname(_os.path.abspath(_argv[0])))
try:
    _runpy.run_path(_argv[0], run_name='__main__')
    _rc = 0
except SystemExit as _e:
    if _e.code is None:
        _rc = 0
    elif isinstance(_e.code, int):
        _rc = _e.code
    else:
        print(_e.code, file=_sys.stderr)
        _rc = 1
except BaseException as _e:
    _tb = _e.__traceback__
    _own = _os.path.abspath(_argv[0])
    while _tb is not None and _os.path.abspath(_tb.tb_frame.f_code.co_filename) != _own:
        _tb = _tb.tb_next
    _traceback.print_exception(type(_e), _e, _tb or _e.__traceback__)
    _rc = 1
)py";

// The import settings a headless import reads from the settings file's [import] section; an
// absent key is the window's placeholder, so it means what an untouched entry means.
ImportSettings importSettingsFromFile() {
    // Starts from the defaults of ImportSettings; the lines below replace only what the file
    // gives.
    ImportSettings s;
    const QSettings file(InstallationSettings::configPath(), QSettings::IniFormat);
    // An absent key and an empty value both read as an empty string, so either one leaves the
    // default in place.
    const auto text = [&file](const char* key, QString& into) {
        const QString v = file.value(QLatin1String(key)).toString();
        if (!v.isEmpty()) into = v;
    };
    text("import/csv_delimiter", s.entrycsvd);
    text("import/txt_delimiter", s.entrytxtd);
    text("import/csv_header_row", s.entrycsvh);
    text("import/excel_header_row", s.entrynr);
    text("import/excel_sheet", s.entryns);
    text("import/excel_columns", s.entrync);
    // An absent key converts to false, so both check boxes are off unless the file turns them on.
    s.checkbox_var = file.value(QStringLiteral("import/excel_all_sheets")).toBool() ? 1 : 0;
    s.checkbox_varpdf = file.value(QStringLiteral("import/pdf_as_text")).toBool() ? 1 : 0;
    return s;
}

void importUsage() {
    std::fputs("usage: tarvo --import FILE... [--save PROJECT.tarvo]\n", stderr);
}

// `--run P --check`: reads the project's outline (no table, no engine), prints one line per
// finding and runs nothing. The headless run sends no mail, so mail blocks are noted.
int runCheck(const QString& project) {
    Workspace ws;
    QStringList missing;
    try {
        missing = leer_esquema(ws, project);
    } catch (const std::exception& e) {
        // The reason goes to stdout, where the findings go too, so a caller reading the check's
        // result needs one stream only.
        std::fputs(qUtf8Printable(QStringLiteral("The project could not be opened: ") +
                                  QString::fromUtf8(e.what()) + u'\n'),
                   stdout);
        return kRunProjectFailed;
    }
    CheckOptions options;
    // Tables the outline names but could not find are handed on, so that the check can take them
    // into account.
    options.missingTables = missing;
    const std::vector<Finding> findings = checkBeforeRun(ws, options);
    for (const Finding& f : findings) std::fputs(qUtf8Printable(f.text() + u'\n'), stdout);
    std::fflush(stdout);
    // Findings alone do not fail the check: checkPasses decides which of them change the exit
    // code.
    return checkPasses(findings) ? kRunOk : kRunEntriesFailed;
}

}  // namespace

// Only the first argument counts, which is what lets runImport drop two arguments without looking
// at them.
bool isHeadlessImport(int argc, char** argv) {
    return argc > 1 && qstrcmp(argv[1], "--import") == 0;
}

int runImport(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions) {
    // Taken before Qt and the engine start, so the workspace's start time and log header include
    // the start-up.
    const QDateTime started = QDateTime::currentDateTime();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvo"));

    QStringList files;
    QString saveAs;
    const QStringList args = QCoreApplication::arguments().mid(2);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--save")) {
            // Refuses a --save with nothing after it and a second --save. The next argument is
            // taken as the project's path whatever it looks like.
            if (i + 1 >= args.size() || !saveAs.isEmpty()) {
                importUsage();
                return kRunUsage;
            }
            saveAs = args[++i];
        } else if (args[i].startsWith(QLatin1String("--"))) {
            // An unknown option ends the run instead of being taken for a file; a file whose name
            // begins with two dashes can be given as ./--name.
            importUsage();
            return kRunUsage;
        } else {
            // Made absolute now, so a later change of the working folder cannot alter which file
            // is meant.
            files << QFileInfo(args[i]).absoluteFilePath();
        }
    }
    if (files.isEmpty()) {
        importUsage();
        return kRunUsage;
    }
    // Every file is looked up before the engine starts, so one missing name stops the run with
    // nothing imported.
    for (const QString& f : files) {
        if (!QFileInfo::exists(f)) {
            std::fputs(qUtf8Printable(QStringLiteral("tarvo: no such file: %1\n").arg(f)), stderr);
            return kImportMissing;
        }
    }
    // The test is case-sensitive: "out" becomes "out.tarvo", and "out.TARVO" becomes
    // "out.TARVO.tarvo".
    if (!saveAs.isEmpty() && !saveAs.endsWith(QLatin1String(".tarvo"))) saveAs += QStringLiteral(".tarvo");
    // Resolved against the folder the command was started in, before the engine or an import can
    // change it.
    const QString saveFolder = saveAs.isEmpty() ? QString() : QFileInfo(saveAs).absolutePath();

    const std::unique_ptr<Interpreter> interpreter = startEngine(engineOptions());
    if (!interpreter) return kImportMissing;

    int rc = kRunOk;
    {
        // The inner block ends the workspace's life while the interpreter still runs;
        // leaveWithoutFinalising would skip its destructor.
        Workspace ws;
        ws.started = started;
        ws.log.writeHeader(started);
        QString projectName = saveAs.isEmpty() ? QString() : projectNameFromPath(saveAs);

        ProjectUi projectUi;
        projectUi.projectName = [&projectName] { return projectName; };
        // A project opened by the import may propose its name, which is ignored here.
        projectUi.setProjectName = [](const QString&) {};
        projectUi.status = [](const QString& text, bool failure) {
            if (failure) console::line(QStringLiteral("❌ ") + text);
        };

        ImportUi ui;
        ui.status = [](const QString& text, bool failure) {
            if (failure) console::line(QStringLiteral("❌ ") + text);
        };
        ui.projectName = [&projectName] { return projectName; };
        // A name given with --save wins; without one, the name the import proposes becomes the
        // project's name.
        ui.setProjectName = [&projectName, &saveAs](const QString& n) {
            if (saveAs.isEmpty()) projectName = n;
        };
        // Exceptions stop here and become false, so a project that cannot be opened is reported to
        // the importer as a failed file. A PyError carries its own text, hence the cast.
        ui.openProject = [&ws, &projectUi](const QString& path) {
            try {
                leer_proyecto(ws, projectUi, path);
                return true;
            } catch (const std::exception& e) {
                const auto* py = dynamic_cast<const PyError*>(&e);
                console::line(QStringLiteral("❌ The project could not be opened: ") +
                              (py ? py->text() : QString::fromUtf8(e.what())));
                return false;
            }
        };

        const Result r = importarArchivos(ws, files, importSettingsFromFile(), ui);
        // A failed import sets the exit code but does not stop the run: tables that did arrive are
        // still listed and, with --save, saved.
        if (r.failed()) rc = kImportFailed;
        auto& py = Interpreter::instance();
        for (const auto& t : ws.tablas.records()) {
            if (!t->data) continue;
            // A fresh namespace for each table, with the object bound to _t instead of being
            // written into the code, so its name needs no quoting.
            const Namespace ns = py.freshNamespace();
            py.set(ns, QStringLiteral("_t"), t->data);
            // The condition is evaluated before the formatting: shape (120, 5) gives "120 rows x 5
            // columns", while shape (3,) or an object without a shape gives "not a table".
            const QString shape = py.str(py.eval(
                QStringLiteral("'%d rows x %d columns' % _t.shape if hasattr(_t, 'shape') and "
                               "len(_t.shape) == 2 else 'not a table'"),
                ns));
            std::fputs(qUtf8Printable(t->corto + QStringLiteral(": ") + shape + u'\n'), stdout);
        }
        std::fflush(stdout);
        if (!saveAs.isEmpty()) {
            const Result saved = saveWithBackup(ws, projectUi, projectNameFromPath(saveAs), saveFolder);
            console::line((saved.failed() ? QStringLiteral("❌ ") : QStringLiteral("ℹ️ ")) + saved.status);
            if (saved.failed()) rc = kImportFailed;
        }
        ws.tablas.clear();
    }
    // Does not return, so the unique_ptr above never destroys the interpreter.
    leaveWithoutFinalising(rc);
}

bool isScriptRun(int argc, char** argv) {
    return argc > 1 && qstrcmp(argv[1], "--script") == 0;
}

int runScript(int argc, char** argv, const std::function<InterpreterOptions()>& engineOptions) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvo"));
    // args holds the script and what follows it, and goes whole into sys.argv, so the script sees
    // its own name at index 0.
    const QStringList args = QCoreApplication::arguments().mid(2);
    if (args.isEmpty()) {
        std::fputs("usage: tarvo --script FILE.py [ARGS...]\n", stderr);
        return kRunUsage;
    }
    // Opened only to find an unreadable script before paying for the engine; runpy opens the path
    // again itself.
    QFile file(args.first());
    if (!QFileInfo(args.first()).isFile() || !file.open(QIODevice::ReadOnly)) {
        const QString why = QFileInfo::exists(args.first()) ? file.errorString()
                                                            : QStringLiteral("no such file");
        std::fputs(qUtf8Printable(QStringLiteral("tarvo: cannot read the script %1: %2\n")
                                      .arg(args.first(), why)),
                   stderr);
        return kRunProjectFailed;
    }
    file.close();

    QString error;
    const std::unique_ptr<Interpreter> interpreter = startEngineQuietly(engineOptions(), &error);
    if (!interpreter) {
        std::fputs(qUtf8Printable(QStringLiteral("tarvo: ") + error + u'\n'), stderr);
        return kRunProjectFailed;
    }
    int rc = 1;
    try {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        // The arguments arrive as literals: a name never becomes code.
        py.set(ns, QStringLiteral("_argv"), py.eval(code::listLiteral(args), ns));
        // An exception or SystemExit raised by the script is caught inside kRunScript and ends up
        // in _rc, so the catch below is for failures of the calls around it.
        py.exec(QString::fromUtf8(kRunScript), ns);
        const PyRef status = py.get(ns, QStringLiteral("_rc"));
        bool ok = false;
        // The code travels as text: sys.exit(3) gives "3" and then 3. A missing status, or one
        // that does not fit an int, leaves ok false and becomes 1.
        rc = status ? py.str(status).toInt(&ok) : 1;
        if (!ok) rc = 1;
    } catch (const std::exception& e) {
        const auto* pyError = dynamic_cast<const PyError*>(&e);
        std::fputs(qUtf8Printable((pyError ? pyError->text() : QString::fromUtf8(e.what())) + u'\n'),
                   stderr);
        rc = 1;
    }
    leaveWithoutFinalising(rc);
}

// Unlike the other two tests this accepts --run at any position, as in "--save --run P". A line
// such as "--script a.py --run x" satisfies isScriptRun as well, so the order in which the caller
// asks matters.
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
    bool check = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A --run without a value, or a second one, fails this condition and falls through to the
        // usage message.
        if (args[i] == QLatin1String("--run") && i + 1 < args.size() && project.isEmpty()) {
            project = args[++i];
        } else if (args[i] == QLatin1String("--save")) {
            save = true;
        } else if (args[i] == QLatin1String("--check")) {
            check = true;
        } else {
            usage();
            return kRunUsage;
        }
    }
    if (project.isEmpty()) {
        usage();
        return kRunUsage;
    }
    // Must come before cambiar_directorio_por_archivo below, or a relative path would be looked up
    // from another folder.
    project = QFileInfo(project).absoluteFilePath();
    if (check) {
        // A check runs nothing, so there is no result to save and the pair is refused.
        if (save) {
            usage();
            return kRunUsage;
        }
        return runCheck(project);
    }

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
        // While loud is false even failures reported here are dropped; loading reports its own by
        // exception. The lambda reads the flag by reference, so setting it later takes effect.
        ui.status = [&loud](const QString& text, bool failure) {
            if (loud)
                console::line((failure ? QStringLiteral("❌ ") : QStringLiteral("ℹ️ ")) + text);
        };

        // Declared outside the try because the deferred tables and the missing list are needed
        // after the replay.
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
            // This path returns normally and so destroys the interpreter; the tables are let go
            // first.
            ws.tablas.clear();
            return kRunProjectFailed;
        }

        ReplayUi replayUi;
        QString last;
        // Each status replaces the one before, so only the replay's final text is printed.
        replayUi.status = [&last](const QString& text, ReplayUi::Colour) { last = text; };
        // The same workbooks as Run in the window: styled, titled with the project's name.
        replayUi.exports = excelReplayExport(ws, [&name] { return name; });
        const Result result = execute_code(ws, replayUi);
        console::line((result.failed() ? QStringLiteral("❌ ") : QStringLiteral("ℹ️ ")) + last);
        // Failed entries set the exit code but the run goes on, and with --save the project is
        // still saved.
        if (result.failures > 0) {
            console::line(QStringLiteral("❌ %1 entries failed.").arg(result.failures));
            rc = kRunEntriesFailed;
        }
        try {
            // Has to follow the replay, which decides which deferred tables are still needed, and
            // precede the save, which must find them in the workspace.
            loadDeferred(ws, loaded);
        } catch (const std::exception& e) {
            const auto* py = dynamic_cast<const PyError*>(&e);
            console::line(QStringLiteral("❌ The project could not be opened: ") +
                          (py ? py->text() : QString::fromUtf8(e.what())));
            if (save) console::line(QStringLiteral("⚠️ Not saved: a table could not be read."));
            ws.tablas.clear();
            // Leaves from inside the block, so the workspace's destructor does not run; hence the
            // explicit clear above.
            leaveWithoutFinalising(kRunProjectFailed);
        }

        if (!loaded.missing.isEmpty()) {
            console::line(QStringLiteral("❌ Missing tables: ") +
                          loaded.missing.join(QStringLiteral(", ")));
            if (save)
                console::line(QStringLiteral(
                    "⚠️ Not saved: the saved project would lose the missing tables."));
            // Replaces kRunEntriesFailed if entries failed too: missing tables weigh more in the
            // exit code.
            rc = kRunProjectFailed;
        } else if (save) {
            // From here the save's own progress texts reach the console.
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
