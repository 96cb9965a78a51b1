// `tarvo --run PROJECT.tarvo [--save]`: the program without a window, as a scheduler runs it.
#include "support/testengine.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/scriptlog.h"
#include "core/workspace.h"
#include "project/h5store.h"
#include "project/headless.h"
#include "project/projectstore.h"

using namespace tarvo;

// Runs the real program as a child process and checks what a scheduler would see: the exit code,
// the printed text and the files left on disk. The usual path is that project() saves a small
// project through the embedded interpreter, run() starts the binary on it, and tableValues() reads
// the Parquet files back to tell rebuilt tables from untouched ones. The interpreter and one
// temporary folder are shared by the tests, so projects get distinct names and files that are
// reused get rewritten or removed first. initTestCase() must come first, because project() and
// tableValues() need the interpreter it starts.
class TestProjectHeadless : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Declared after py, so it would be destroyed before it; cleanupTestCase() therefore ends the
    // interpreter while this folder still exists.
    QTemporaryDir tmp;

    // Saves a project whose log builds "a" and, when `failing`, a table "b" whose line fails.
    QString project(const QString& name, bool failing) {
        // The workspace lives only for this call. What the tests use later is the saved project on
        // disk, so the child process starts from files alone.
        Workspace ws;
        // When run, the first line gives v = [1, 2, 3] and the second keeps the values above 1, so
        // b becomes [2, 3]. The failing variant reads a path that does not exist and leaves b
        // without a new value.
        const QStringList lines = {QStringLiteral("a = pd.DataFrame({'v': [1, 2, 3]})"),
                                   failing ? QStringLiteral("b = pd.read_csv('/nonexistent/b.csv')")
                                           : QStringLiteral("b = a[a['v'] > 1]")};
        // The lines use pd with no import of their own, so the namespace has to arrive with pandas
        // already bound.
        const Namespace ns = py->freshNamespace();
        // Both tables are saved holding [0], a value neither log line can produce. Reading [0]
        // back later proves that the file was not rewritten, and [2, 3] proves that it was.
        py->exec(QStringLiteral("a = pd.DataFrame({'v': [0]})\nb = a"), ns);  // stale contents
        int n = 1;
        for (const QString& t : {QStringLiteral("a"), QStringLiteral("b")}) {
            // One record per table. The number in corto is taken before n is increased and color
            // after it, so "a" gets "1. a" with color 2 and "b" gets "2. b" with color 3. The
            // tests rely on corto as the Parquet file's base name, as in "2. b.parquet".
            auto rec = std::make_unique<tabla>();
            rec->data = py->get(ns, t);
            rec->nombre = t;
            rec->corto = QStringLiteral("%1. %2").arg(n++).arg(t);
            rec->tipo = QStringLiteral("t");
            rec->color = n;
            ws.tablas.append(std::move(rec));
        }
        // The import comes first because the later lines need pd. The second argument on the next
        // two lines names the table that the line builds.
        ws.log.append(QStringLiteral("import pandas as pd"));
        ws.log.append(lines[0], QStringLiteral("a"));
        ws.log.append(lines[1], QStringLiteral("b"));
        ProjectUi ui;
        // Any result other than 1 counts as a failed save and comes back as an empty path, which
        // initTestCase() uses to detect that Parquet files cannot be written.
        if (guardar_proyecto(ws, ui, name, tmp.path()) != 1) return {};
        return tmp.filePath(name + QStringLiteral(".tarvo"));
    }

    struct Run {
        // Stays -1 when the program timed out or crashed. A normal exit on a Unix system gives 0
        // to 255, so -1 cannot be mistaken for a real exit code.
        int code = -1;
        QString out;
    };

    // An empty folder means the child inherits the test's own working directory; the tests using
    // this form pass absolute paths.
    Run run(const QStringList& args) { return runIn(QString(), args); }

    // Starts the binary, waits for it to end and gives back its code and text. Only tests that
    // depend on relative paths need to pass a folder.
    Run runIn(const QString& folder, const QStringList& args) {
        QProcess p;
        if (!folder.isEmpty()) p.setWorkingDirectory(folder);
        // Standard output and standard error arrive in one string, so a test finds a message
        // whichever stream it went to, but cannot tell which one that was.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Together with the xcb platform set on the next line, this leaves a child that tried to
        // open a window with no display to connect to, so it would fail instead of passing
        // unnoticed.
        env.remove(QStringLiteral("DISPLAY"));  // no display needed
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARVO_BINARY), args);
        // Three minutes at most. On a timeout the default Run is returned, with code -1 and no
        // text, and the QProcess destructor kills the child.
        if (!p.waitForFinished(180000)) return {};
        // After a crash exitCode() is not meaningful, so it is used only for a normal exit. The
        // output is kept in both cases for the failure message.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAll())};
    }

    // Reads the column v straight from the table's Parquet file, without opening the project, so
    // it shows what is on disk. The path is placed between single quotes in Python code and must
    // not contain one itself.
    QStringList tableValues(const QString& store, const QString& corto) {
        const Namespace ns = py->freshNamespace();
        py->exec(QStringLiteral("v = pd.read_parquet(%1)['v'].tolist()")
                     .arg(QStringLiteral("'") + tableFolderOf(store) + u'/' + corto +
                          QStringLiteral(".parquet'")),
                 ns);
        // The list holds a single string, Python's own text for the values, such as "[2, 3]".
        // Comparisons therefore depend on its spacing and brackets.
        return {py->str(py->get(ns, QStringLiteral("v")))};
    }

private Q_SLOTS:
    void initTestCase() {
        // The Parquet engine is requested here because both saving the projects and reading their
        // tables back go through it.
        py = testing::startTestEngine(true);
        // A trial save decides whether the tests can work at all. QSKIP inside initTestCase()
        // skips all the test functions, not just this one.
        if (project(QStringLiteral("probe"), false).isEmpty())
            QSKIP("no Parquet engine in the interpreter yet");
    }
    void cleanupTestCase() { py.reset(); }

    void everyEntryRanGivesZeroAndSaveWritesBack() {
        // The saved b starts as [0]. After the run with --save its file must hold [2, 3], which
        // needs both lines to run in order and the result to be written back. The backup file
        // shows that the save also kept a copy beside the project.
        const QString store = project(QStringLiteral("good"), false);
        const Run r = run({QStringLiteral("--run"), store, QStringLiteral("--save")});
        QCOMPARE(r.code, kRunOk);
        QVERIFY2(r.out.contains(QStringLiteral("✅ b = a[a['v'] > 1]")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("Run 100% ok!")));
        QVERIFY(r.out.contains(QStringLiteral("¡Project saved successfully good.tarvo!")));
        QVERIFY(QFile::exists(tmp.filePath(QStringLiteral("goodbkp.tarvo"))));
        QCOMPARE(tableValues(store, QStringLiteral("2. b")), QStringList{QStringLiteral("[2, 3]")});
    }

    void aFailingEntryGivesOneAndTheRestStillRuns() {
        // The line for a succeeds and the one for b fails, so exactly one entry is counted as
        // failed. The success line for a must still be printed, and the closing message must not
        // claim a complete run.
        const QString store = project(QStringLiteral("bad"), true);
        const Run r = run({QStringLiteral("--run"), store});
        QCOMPARE(r.code, kRunEntriesFailed);
        QVERIFY2(r.out.contains(QStringLiteral("❌ Run: error: ")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("✅ a = pd.DataFrame({'v': [1, 2, 3]})")));
        QVERIFY2(!r.out.contains(QStringLiteral("Run 100% ok!")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("❌ Run 100%: 1 entries failed, see the console.")));
        // Without --save nothing is written back.
        QCOMPARE(tableValues(store, QStringLiteral("1. a")), QStringList{QStringLiteral("[0]")});
    }

    // A saved table is read only when the run does not rebuild it: a rebuilt table's file may
    // even be unreadable.
    void aTableIsReadOnlyWhenTheRunDoesNotRebuildIt_data() {
        // Two conditions are crossed: whether b's line fails, and whether b's saved file is
        // damaged. The file matters only when the line fails, since only then is the saved table
        // needed.
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notShown");
        // b's line succeeds, so its damaged file must never be loaded and the run ends with
        // kRunOk.
        QTest::newRow("rebuilt, file damaged") << false << true << kRunOk << "Run 100% ok!"
                                               << "✅ Loaded 2. b";
        QTest::newRow("line fails, file read") << true << false << kRunEntriesFailed
                                               << "✅ Loaded 2. b from PARQUET" << "could not be opened";
        // The line gives no table and the saved one cannot be read either, so nothing can stand in
        // for b. This counts as a project failure, not as a failed entry.
        QTest::newRow("line fails, file damaged")
            << true << true << kRunProjectFailed << "❌ The project could not be opened: "
            << "✅ Loaded 2. b";
    }
    void aTableIsReadOnlyWhenTheRunDoesNotRebuildIt() {
        QFETCH(bool, failing);
        QFETCH(bool, damaged);
        QFETCH(int, code);
        QFETCH(QString, shown);
        QFETCH(QString, notShown);
        // The flags go into the name as digits, for example "lazy01" for a good line with a
        // damaged file, so the rows do not share a project.
        const QString store = project(QStringLiteral("lazy%1%2").arg(failing).arg(damaged), failing);
        if (damaged) {
            // Truncating keeps the file in place but replaces its contents. A file that is absent
            // altogether is a different case, covered by aProjectThatCannotBeOpenedGivesTwo().
            QFile file(tableFolderOf(store) + QStringLiteral("/2. b.parquet"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a table");
        }
        const Run r = run({QStringLiteral("--run"), store});
        QCOMPARE(r.code, code);
        QVERIFY2(r.out.contains(shown), qPrintable(r.out));
        QVERIFY2(!r.out.contains(notShown), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("✅ Loaded 1. a")) == false);  // "a" is rebuilt
    }

    void aProjectThatCannotBeOpenedGivesTwo() {
        const QString store = project(QStringLiteral("gone"), false);
        // The log would rebuild a, yet its missing file still stops the project from opening.
        // Damaged contents are tolerated for a rebuilt table, but absence is not.
        QVERIFY(QFile::remove(tableFolderOf(store) + QStringLiteral("/1. a.parquet")));
        const Run missing = run({QStringLiteral("--run"), store, QStringLiteral("--save")});
        QCOMPARE(missing.code, kRunProjectFailed);
        QVERIFY(missing.out.contains(QStringLiteral("Not saved")));
        // A refused save must leave the folder as it was, so not even the backup may appear.
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("gonebkp.tarvo"))));

        const Run absent =
            run({QStringLiteral("--run"), tmp.filePath(QStringLiteral("none.tarvo"))});
        QCOMPARE(absent.code, kRunProjectFailed);
        QVERIFY(absent.out.contains(QStringLiteral("❌ The project could not be opened: ")));

        QCOMPARE(run({QStringLiteral("--run")}).code, kRunUsage);
        // This project can no longer be opened, yet the expected code is the one for usage, so the
        // arguments have to be judged before the project is read.
        QCOMPARE(run({QStringLiteral("--run"), store, QStringLiteral("--later")}).code, kRunUsage);
    }

    // `tarvo --script FILE.py`: the script a project writes runs in the same engine as Run, with
    // the header's modules (pdfplumber is the program's own); exit codes and output as python3.
    void scriptsRunInTheSameEngine_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");
        // The real script header goes in front of the body, which uses pd and pdfplumber without
        // importing them and so fails if the header or its modules are not available.
        const QString header = ScriptLog::header(QDateTime::currentDateTime()).join(QStringLiteral("\n\n")) +
                               QStringLiteral("\n\n");
        QTest::newRow("project script") << header + QStringLiteral(
            "a = pd.DataFrame({'v': [1, 2, 3]})\n\na.to_csv('from_script.csv', index=False)\n"
            "print(pdfplumber.__name__, len(a))\n") << QStringList{} << 0 << QStringLiteral("pdfplumber 3");
        // A space, a quote, a line break and text shaped like Python code must reach sys.argv
        // unchanged. Python prints the second argument in double quotes because it contains single
        // ones.
        QTest::newRow("arguments as given") << QStringLiteral("import sys\nprint(sys.argv[1:], __name__)\n")
            << QStringList{QStringLiteral("a b"), QStringLiteral("it's\n'); x = ('")} << 0
            << QStringLiteral("['a b', \"it's\\n'); x = ('\"] __main__");
        QTest::newRow("exit status") << QStringLiteral("import sys\nsys.exit(3)\n") << QStringList{} << 3 << QString();
        QTest::newRow("uncaught exception") << QStringLiteral("x = 1\nraise ValueError('boom')\n")
            << QStringList{} << 1 << QStringLiteral("ValueError: boom");
    }

    void scriptsRunInTheSameEngine() {
        QFETCH(QString, body);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, output);
        const QString path = tmp.filePath(QStringLiteral("My_Project.py"));
        // An empty result means the script was written. The rows share one path, so each run
        // replaces the previous script.
        QVERIFY(writeScriptFile(tmp.path(), QStringLiteral("My_Project"), body).isEmpty());
        // Removed beforehand so that finding it at the end proves this run created it.
        QFile::remove(tmp.filePath(QStringLiteral("from_script.csv")));
        const Run r = runIn(tmp.path(), QStringList{QStringLiteral("--script"), path} + args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.out.contains(output), qPrintable(r.out));
        QVERIFY2(!r.out.contains(QStringLiteral("Tarvo 3.8.4")), qPrintable(r.out));  // output is the script's
        // The traceback of a failing script should show the script's own frames, not those of the
        // machinery that launched it.
        if (code == 1) QVERIFY2(!r.out.contains(QStringLiteral("runpy")), qPrintable(r.out));
        if (QTest::currentDataTag() == QByteArray("project script"))
            QVERIFY(QFile::exists(tmp.filePath(QStringLiteral("from_script.csv"))));  // relative to where it ran
    }

    void aScriptThatCannotBeReadGivesTwo() {
        QCOMPARE(run({QStringLiteral("--script")}).code, kRunUsage);
        const Run r = run({QStringLiteral("--script"), tmp.filePath(QStringLiteral("absent.py"))});
        QCOMPARE(r.code, kRunProjectFailed);
        QVERIFY2(r.out.contains(QStringLiteral("cannot read the script")), qPrintable(r.out));
    }

    // The count-line CSV and a plain one arrive whole; the project saved by --save runs.
    void importPrintsEachTableAndSaves() {
        QFile wine(tmp.filePath(QStringLiteral("wine_data.csv")));
        QVERIFY(wine.open(QIODevice::WriteOnly));
        // The first line has 5 fields while the data lines have 14, so it must be reported as
        // skipped and not taken for the column names. The loop then writes 178 rows, the first
        // running from 0 to 6.5 in steps of 0.5.
        wine.write("178,13,class_0,class_1,class_2\n");
        for (int i = 0; i < 178; ++i) {
            QStringList v;
            for (int j = 0; j < 14; ++j) v << QString::number(i + j * 0.5);
            wine.write(v.join(u',').toUtf8() + '\n');
        }
        wine.close();
        QFile plain(tmp.filePath(QStringLiteral("ventas.csv")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("id,monto\n1,2.5\n2,3.5\n");
        plain.close();
        const QString saved = tmp.filePath(QStringLiteral("imported.tarvo"));
        const Run r = run({QStringLiteral("--import"), wine.fileName(), plain.fileName(),
                           QStringLiteral("--save"), saved});
        QCOMPARE(r.code, kRunOk);
        QVERIFY2(r.out.contains(QStringLiteral("1. winedata: 178 rows x 14 columns\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("2. ventas: 2 rows x 2 columns\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("wine_data.csv: line 1 (5 fields) skipped")), qPrintable(r.out));
        QVERIFY(QFile::exists(saved));
        // Opening and running the saved file proves that the import left a project whose steps can
        // be repeated.
        QCOMPARE(run({QStringLiteral("--run"), saved}).code, kRunOk);
    }

    // --check runs nothing: it reads the project's steps and says what Run would not find.
    void checkSaysWhatRunWouldNotFind() {
        QFile source(tmp.filePath(QStringLiteral("checked.csv")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // These three lines take 9, 6 and 6 bytes, 21 in all. The line appended later adds 6 more,
        // which gives the 27 in the expected message.
        source.write("id,monto\n1,2.5\n2,3.5\n");
        source.close();
        const QString saved = tmp.filePath(QStringLiteral("checked.tarvo"));
        QCOMPARE(run({QStringLiteral("--import"), source.fileName(), QStringLiteral("--save"), saved}).code,
                 kRunOk);
        const QString script = tmp.filePath(QStringLiteral("checked.py"));
        // Cleared after the import, so that a script found at the end could only come from one of
        // the checks.
        QFile::remove(script);

        Run r = run({QStringLiteral("--run"), saved, QStringLiteral("--check")});
        // With the source unchanged, a check must be completely silent as well as successful.
        QVERIFY2(r.code == kRunOk && r.out.isEmpty(), qPrintable(QString::number(r.code) + u' ' + r.out));

        QVERIFY(source.open(QIODevice::Append));
        source.write("3,4.5\n");
        source.close();
        r = run({QStringLiteral("--run"), saved, QStringLiteral("--check")});
        QCOMPARE(r.code, kRunEntriesFailed);
        // The whole output is compared, so one changed source must give exactly one line, naming
        // the file, both sizes and the table affected.
        QCOMPARE(r.out, QStringLiteral("Changed since its import: %1 (size 21 → 27 bytes); affects 1. checked\n")
                            .arg(source.fileName()));

        QVERIFY(source.remove());
        r = run({QStringLiteral("--run"), saved, QStringLiteral("--check")});
        QCOMPARE(r.code, kRunEntriesFailed);
        QVERIFY2(r.out.startsWith(QStringLiteral("Missing source file: ") + source.fileName()), qPrintable(r.out));
        // Nothing ran: no script file, no saved-back project.
        QVERIFY(!QFile::exists(script));

        // A check writes nothing, so combining it with --save is refused as a usage error even
        // though the project itself exists.
        QCOMPARE(run({QStringLiteral("--run"), saved, QStringLiteral("--check"), QStringLiteral("--save")}).code,
                 kRunUsage);
        QCOMPARE(run({QStringLiteral("--run"), tmp.filePath(QStringLiteral("none.tarvo")), QStringLiteral("--check")}).code,
                 kRunProjectFailed);
    }

    void importExitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no file") << QStringList{QStringLiteral("--import")} << int(kRunUsage);
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--import"), QStringLiteral("--bogus")}
                                        << int(kRunUsage);
        QTest::newRow("missing file") << QStringList{QStringLiteral("--import"), QStringLiteral("/nonexistent/x.csv")}
                                      << int(kImportMissing);
        // BROKEN is a placeholder; the test body swaps in the path of the malformed file it
        // creates.
        QTest::newRow("a file that fails") << QStringList{QStringLiteral("--import"), QStringLiteral("BROKEN")}
                                           << int(kImportFailed);
    }
    void importExitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFile broken(tmp.filePath(QStringLiteral("broken.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        broken.close();
        // Rows without the placeholder pass through unchanged.
        args.replaceInStrings(QStringLiteral("BROKEN"), broken.fileName());
        const Run r = run(args);
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + u' ' + r.out));
    }

    // The conventions of a command: help and version on stdout, an unknown option refused with
    // the usage on stderr and 64, never a window opened for it.
    void commandLineConventions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringList{QStringLiteral("tarvo --run PROJECT.tarvo"),
                                             QStringLiteral("tarvo --import FILE..."),
                                             QStringLiteral("tarvo --script FILE.py"),
                                             QStringLiteral("64 bad arguments")};
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringList{QStringLiteral("tarvo " TARVO_VERSION_TEXT)};
        // The expected text is man page source, so the manual is printed in raw form and not
        // rendered.
        QTest::newRow("manual") << QStringList{QStringLiteral("--manual")} << 0
                                << QStringList{QStringLiteral(".TH TARVO 1"), QStringLiteral(".SH EXIT STATUS")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << int(kRunUsage)
                                        << QStringList{QStringLiteral("unknown option '--bogus'"),
                                                       QStringLiteral("usage: tarvo")};
        // Options are checked wherever they stand, so a file name in front does not let an unknown
        // one through.
        QTest::newRow("unknown option after a file")
            << QStringList{QStringLiteral("x.csv"), QStringLiteral("-x")} << int(kRunUsage)
            << QStringList{QStringLiteral("unknown option '-x'")};
    }
    void commandLineConventions() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, says);
        const Run r = run(args);
        QVERIFY2(r.code == code, qPrintable(QString::number(r.code) + u' ' + r.out));
        // The row's texts may appear in any order, but none may be absent.
        for (const QString& s : says)
            QVERIFY2(r.out.contains(s), qPrintable(s + QStringLiteral(" not in: ") + r.out));
    }
};

// Creates only a QCoreApplication, so the test process itself needs no display either.
QTEST_GUILESS_MAIN(TestProjectHeadless)
#include "tst_project_headless.moc"
