// Where exports and Run write, and what Run writes: once a project is saved, a file imported
// from another folder leaves the working folder at the project's, so the exports, the window's
// Run and `tarvo --run` all write the same files beside the project; and Run rebuilds a workbook
// as the export made it (colours, "References", "Graph"), not as a plain sheet.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "window/importcontroller.h"
#include "window/mainwindow.h"
#include "window/projectcontroller.h"
#include "workbench.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// Imported data and the saved project live in two separate temporary folders, so the place where a
// file turns up tells which folder was the working one. Each test gets a fresh workbench on a
// fresh workspace and drives it through the window's commands; the two file dialogs are replaced
// by lambdas in init().
class TestRunOutputs : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    // Owns the window and its controllers, so w() may be used only between init() and cleanup().
    std::unique_ptr<Workbench> bench;
    std::unique_ptr<QTemporaryDir> data;     // where the imported files are
    std::unique_ptr<QTemporaryDir> project;  // where the project is saved
    // What the file chooser answers. The lambda set in init() reads it when the upload command
    // runs, so import() fills it before triggering.
    QStringList choice;
    QString previous;

    MainWindow& w() { return bench->window(); }

    // The file is closed when `f` goes out of scope, so its content is complete on disk by the
    // time the caller imports it.
    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = data->filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return path;
    }
    void import(const QString& path)
    {
        choice = {path};
        w().command(Command::FileUpload)->trigger();
    }

    // Every sheet of the workbook, in order, and every cell that holds a value or a style: its
    // value, fill, boldness, font colour and frame; the column widths of each sheet.
    QString dump(const QString& path)
    {
        const Namespace ns = py->freshNamespace();
        // The comparison runs in Python and comes back as one text with a line for each sheet or
        // cell, so QCOMPARE can set two workbooks side by side. Cells with neither value nor style
        // are skipped, since iter_rows() walks the full rectangle. Widths are sorted so that their
        // storage order does not matter, and a fill colour counts only for solid fills.
        py->exec(QStringLiteral("import openpyxl\n"
                                "wb = openpyxl.load_workbook(") + code::literal(path) +
                     QStringLiteral(")\n"
                                    "def fill(c):\n"
                                    "    return c.fill.fgColor.rgb if c.fill.fill_type == 'solid' else None\n"
                                    "out = []\n"
                                    "for s in wb.worksheets:\n"
                                    "    out.append(('sheet', s.title, s.sheet_view.showGridLines,\n"
                                    "                sorted((k, d.width) for k, d in s.column_dimensions.items() if d.width)))\n"
                                    "    for row in s.iter_rows():\n"
                                    "        for c in row:\n"
                                    "            if c.value is None and not c.has_style: continue\n"
                                    "            out.append((c.coordinate, c.value, fill(c), bool(c.font.b),\n"
                                    "                        c.font.color.rgb if c.font.color is not None else None,\n"
                                    "                        c.border.top.style))\n"
                                    "text = '\\n'.join(map(repr, out))\n"),
                 ns);
        return py->str(py->get(ns, QStringLiteral("text")));
    }

    struct Headless {
        // Stays at -1 when the process timed out or crashed, so that a check for 0 fails in those
        // cases too.
        int code = -1;
        QString out;
    };
    // Starts the real program with --run. `folder` is the folder it is started from, kept apart
    // from the store's own so that a test can see which of them decides where files go.
    Headless runHeadless(const QString& store, const QString& folder)
    {
        QProcess p;
        p.setWorkingDirectory(folder);
        // Error output joins the normal output, so a failed check can print everything the program
        // said.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DISPLAY the child has no X display to connect to, so the run must manage without
        // opening a window there.
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARVO_BINARY), {QStringLiteral("--run"), store});
        // Waits up to three minutes. On a timeout the default Headless is returned, and the
        // QProcess destructor ends the child.
        if (!p.waitForFinished(180000))
            return {};
        // exitCode() means something only after a normal exit, so a crash is mapped to -1.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine(true);
        previous = QDir::currentPath();
    }
    void init()
    {
        data = std::make_unique<QTemporaryDir>();
        project = std::make_unique<QTemporaryDir>();
        QVERIFY(data->isValid() && project->isValid());
        ws = std::make_unique<Workspace>();
        // The workbench is built on *ws, so cleanup() takes it down before the workspace.
        bench = testing::openWorkbench(*ws, {1400, 800});
        QVERIFY(bench);
        bench->imports().chooseFiles = [this] { return choice; };
        // The space becomes an underscore in the written file, which is why the headless run below
        // opens Run_Outputs.tarvo.
        bench->projects().saveDialog = [this] { return project->filePath(QStringLiteral("Run Outputs.tarvo")); };
    }
    void cleanup()
    {
        bench.reset();
        // `ws` is still null if init() stopped at its check of the two folders.
        if (ws)
            ws->tablas.clear();
        ws.reset();
        // Leaves the test's folders before they go away: `data` and `project` are not reset here
        // but replaced by the next init(), and that deletes the old ones.
        QDir::setCurrent(previous);
    }
    void cleanupTestCase() { py.reset(); }

    void beforeTheFirstSaveTheImportedFilesFolderIsTheWorkingFolder()
    {
        import(write(QStringLiteral("ventas.csv"), "id,monto\n1,2.5\n2,4\n"));
        // Both sides are resolved to canonical paths, since the temporary folder may lie behind a
        // symbolic link.
        QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(data->path()).canonicalFilePath());
    }

    void exportsAndBothRunsWriteTheSameWorkbookBesideTheProject()
    {
        const QString projectDir = QFileInfo(project->path()).canonicalFilePath();
        import(write(QStringLiteral("ventas.csv"), "id,monto\n1,2.5\n2,4\n"));
        // The first save answers the dialog with the project folder and moves the working folder
        // there, away from the data folder that the import had set.
        w().command(Command::Save)->trigger();
        QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), projectDir);

        // A file from elsewhere no longer moves the working folder away from the project.
        import(write(QStringLiteral("clientes.csv"), "id,nombre,saldo\n1,Ana,10\n2,Luis,-3.5\n3,Eva,0\n"));
        QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), projectDir);
        // The label carries a number given out by the workspace. Looking it up by name keeps the
        // test independent of how many records came before.
        QString corto;
        for (const auto& r : ws->tablas.records())
            if (r->nombre == QLatin1String("clientes"))
                corto = r->corto;
        QVERIFY(!corto.isEmpty());
        // The export commands work on the table selected in the tree, so this must come before
        // them.
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);

        w().command(Command::ToExcel)->trigger();
        QVERIFY2(uiOf(w()).label6->text().startsWith(QStringLiteral("✅ Excel '") + corto + QStringLiteral(".xlsx'")), qPrintable(uiOf(w()).label6->text()));
        w().command(Command::ToCsv)->trigger();
        const QString book = QDir(projectDir).filePath(corto + QStringLiteral(".xlsx"));
        QVERIFY(QFileInfo::exists(book));
        QVERIFY(QFileInfo::exists(QDir(projectDir).filePath(corto + QStringLiteral(".csv"))));
        // Nothing of the export may land beside the imported files, whatever its suffix.
        QVERIFY(QDir(data->path()).entryList({corto + u'*'}, QDir::Files).isEmpty());
        // The reference for both runs below. It is taken before the file is deleted.
        const QString exported = dump(book);
        // Optional: with the variable set, the workbooks are also copied there for viewing.
        // QFile::copy() does not overwrite, so files from an earlier run stay as they are.
        const QString shots = qEnvironmentVariable("TARVO_SHOT_DIR");
        if (!shots.isEmpty())
            QFile::copy(book, QDir(shots).filePath(QStringLiteral("exported.xlsx")));
        QVERIFY(exported.contains(QStringLiteral("'References'")));
        QVERIFY(exported.contains(QStringLiteral("'Graph'")));

        // The window's Run rewrites the same file, styled as the export left it.
        QVERIFY(QFile::remove(book));
        uiOf(w()).btnrun->click();
        QVERIFY2(uiOf(w()).label6->text().startsWith(QStringLiteral("Run 100% ok!")), qPrintable(uiOf(w()).label6->text()));
        QVERIFY(QFileInfo::exists(book));
        QCOMPARE(dump(book), exported);
        if (!shots.isEmpty())
            QFile::copy(book, QDir(shots).filePath(QStringLiteral("run.xlsx")));
        QVERIFY(QDir(data->path()).entryList({corto + u'*'}, QDir::Files).isEmpty());

        // `tarvo --run`, started from another folder, writes the same file in the same place.
        w().command(Command::Save)->trigger();
        // Removed again for the same reason, this time after the save, so that the store on disk
        // holds the export steps for the headless run to repeat.
        QVERIFY(QFile::remove(book));
        QTemporaryDir elsewhere;
        // Started from an empty folder of its own, so a file written relative to the starting
        // folder would be found there by the last check.
        const Headless run = runHeadless(QDir(projectDir).filePath(QStringLiteral("Run_Outputs.tarvo")), elsewhere.path());
        QVERIFY2(run.code == 0, qPrintable(run.out));
        QVERIFY2(QFileInfo::exists(book), qPrintable(run.out));
        // Both runs are measured against the original export, not against each other, so a
        // difference common to both would still show.
        QCOMPARE(dump(book), exported);
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    }
};

// The .moc include after this line supplies the meta-object code for the class above, which is
// defined in this .cpp and not in a header.
QTEST_MAIN(TestRunOutputs)
#include "tst_runoutputs.moc"
