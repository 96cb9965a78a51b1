// The project commands in the window: Save with its dialog and backup, Save Project as...,
// New Project, reopening a store handed over by the file import, Run after reopening, and
// Import from Project... with its selection window.
#include "support/testengine.h"
#include "support/widgets.h"
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "core/console.h"
#include "window/controlstate.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/parquetbridge.h"
#include "core/workspace.h"
#include "window/importcontroller.h"
#include "window/projectcontroller.h"
#include "project/h5store.h"
#include "project/projectstore.h"

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Compares the visible text exactly and gives nullptr when no entry matches. The tests trigger the
// result without checking it, so renaming a menu entry means changing the texts here too.
QAction* menuAction(MainWindow& w, const QString& text) {
    for (QAction* a : w.menuActions())
        if (a->text() == text) return a;
    return nullptr;
}

// A null parent yields an empty list because the loop condition tests it before childCount(). A
// branch that was not found therefore shows up as a failed comparison of texts, not as a crash.
// Only column 0 is read, and grandchildren are not visited.
QStringList childTexts(QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; parent && i < parent->childCount(); ++i) out << parent->child(i)->text(0);
    return out;
}

}  // namespace

// init() gives each test its own temporary folder, workspace, window and controller; only the
// interpreter is shared. Tests act through the save button and the menu entries, so the wiring
// from widget to ProjectController is covered as well, and then read the labels, the tree, the
// workspace and the disk.
class TestProjectLifecycle : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    // Built on *w, which in turn is built on *ws. Both must outlive it, and cleanup() resets the
    // three in that order.
    std::unique_ptr<ProjectController> projects;
    QString chosen;  // what the save dialog answers
    // Counts the calls of the save dialog since init(). Tests use it to tell a save that asked for
    // a name from one that reused the stored path.
    int dialogs = 0;
    // The working folder before any test ran. Saving a project moves the process into the
    // project's folder, so it has to be put back after each test.
    QString originalDir;
    // Shared by the addTable() calls of one test, so that a later line can use the variable of an
    // earlier one. It is created on first use and dropped in cleanup().
    Namespace scratch;

    // Only builds the name inside the temporary folder; nothing is created on disk.
    QString path(const QString& name) const { return tmp->filePath(name); }

    // A table as an import leaves it: data from its logged line, node under its branch.
    void addTable(const QString& name, const QString& line, const QString& tipo, int colour) {
        if (!scratch.valid()) scratch = py->freshNamespace();
        const Namespace& ns = scratch;  // later lines read the tables of earlier ones
        // The line must assign a Python variable called exactly like `name`, because the result is
        // fetched under that name just below.
        py->exec(line, ns);
        const QString scriptName = name;
        tabla t;
        t.data = py->get(ns, scriptName);
        t.nombre = name;  // distinct names: the name rule would merge equal ones
        t.tipo = tipo;
        t.ope = QStringLiteral("op|") + name;
        t.color = colour;
        // The branch follows from the kind: in this test's data "t" ends up under I001, "g" under
        // I003 and "Archivo|t" under I009.
        NodeRequest node;
        const QString branchId = branchForKind(tipo);
        node.parentId = branchId;
        // An exact match: "Archivo|t" also ends in t but gets no icon colour here.
        if (tipo == QLatin1String("t")) node.icon = colour;
        // Tables of branch I009 are registered with an empty inserter, so the window adds no tree
        // node for them here. The node that the reopening test finds under "Archivo" is therefore
        // made by the open itself.
        ws->tablas.registerByName(
            std::move(t), [colour] { return colour; }, node,
            branchId == QLatin1String("I009") ? NodeInserter() : w->nodeInserter());
        // Two log entries for each table: an untagged comment, then the code tagged with the
        // variable name. The code entry is what Run executes again after the project is reopened,
        // so it has to be the same line that produced the data.
        ws->log.append(QStringLiteral("# ") + name);
        ws->log.append(line, scriptName);
    }

    // One table for each of three branches, plus a favourite, a condition and a counter value, so
    // that a save has something of each to carry. The tests rely on the resulting labels "1.
    // ventas", "2. ventas_gby_1" and "3. clientes", so the order of the calls matters.
    void fillWorkspace() {
        addTable(QStringLiteral("ventas"),
                 QStringLiteral("ventas = pd.DataFrame({'id': [1, 2], 'name': ['a', 'b']})"),
                 QStringLiteral("t"), 3);
        // Reads the variable `ventas` from the shared namespace, so it must come after the table
        // above. Grouping by name gives a: 1 and b: 2, the values that the Run check expects
        // later.
        addTable(
            QStringLiteral("ventas_gby_1"),
            QStringLiteral("ventas_gby_1 = ventas.groupby('name', as_index=False)['id'].sum()"),
            QStringLiteral("g"), 0);
        addTable(QStringLiteral("clientes"), QStringLiteral("clientes = pd.DataFrame({'c': [7]})"),
                 QStringLiteral("Archivo|t"), 4);
        // Favourites and conditions refer to a table by its numbered label, not by its variable
        // name.
        ws->session_state.xyzfavoritos = {QStringLiteral("1. ventas")};
        ws->xyzcondiciones.push_back({QStringLiteral("1. ventas"), QStringLiteral("x"),
                                      QStringLiteral("1"), QStringLiteral("df['id'] > 1")});
        // A value other than zero, so that the New Project test can tell a kept counter from a
        // reset one.
        ws->contador.set(QStringLiteral("id"), 1);
    }

    // Clicks the real button. QAbstractButton::click() does nothing on a disabled button, so the
    // button must be enabled for a save to happen.
    void save() { uiOf(w).btnPro->click(); }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine(true);
        originalDir = QDir::currentPath();
        QTemporaryDir probe;
        const Namespace ns = py->freshNamespace();
        try {
            // Tries a small Parquet write first, since saved tables are Parquet files. QSKIP
            // inside initTestCase() skips the whole class, so a missing engine gives one skip
            // message and not a failure in test after test.
            py->exec(QStringLiteral("pd.DataFrame({'a': [1]}).to_parquet('%1', index=False)")
                         .arg(probe.filePath(QStringLiteral("p.parquet"))),
                     ns);
        } catch (const PyError&) {
            QSKIP("no Parquet engine in the interpreter yet");
        }
    }

    // The folder comes first because `chosen` is built from it; then workspace, window and
    // controller, each needing the one before.
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{},
                                         QStringLiteral(TARVO_SOURCE_DIR "/img"));
        projects = std::make_unique<ProjectController>(*w);
        // The space is deliberate: the files are written as "My_Project", while the session keeps
        // the path as it was answered.
        chosen = path(QStringLiteral("My Project.tarvo"));
        dialogs = 0;
        // Replaces the modal dialog, which would otherwise wait for a user. The lambda reads
        // `chosen` when it is called, so a test can change the answer between two saves; an empty
        // string acts as Cancel.
        projects->saveDialog = [this] {
            ++dialogs;
            return chosen;
        };
    }

    // Runs in reverse order of construction, starting with the Python objects held in the
    // namespace. `py` stays alive for the next test.
    void cleanup() {
        scratch = Namespace();
        projects.reset();
        w.reset();
        ws.reset();
        // Leave the temporary folder before it is deleted. Some platforms refuse to remove a
        // folder that is the current one, and the next test would start in a folder that no longer
        // exists.
        QDir::setCurrent(originalDir);
        tmp.reset();
    }

    // Every namespace and table holding Python objects is gone by now, so the interpreter can be
    // the last to go.
    void cleanupTestCase() { py.reset(); }

    void saveAsksOnceThenWritesToTheSamePath() {
        fillWorkspace();
        // A recognisable text in the file line, so that the check after the save can tell a
        // restored line from one that was emptied.
        w->setFileInfo(QStringLiteral("Merge  |  1. ventas  |  2. clientes"));
        save();
        QCOMPARE(dialogs, 1);
        // A save writes the project and a "bkp" copy, each as a store file with its own table
        // folder. "My Project" becomes "My_Project" in all four names.
        for (const char* name : {"My_Project.tarvo", "My_Projectbkp.tarvo"})
            QVERIFY(QFileInfo(path(name)).isFile());
        for (const char* name : {"My_Project_parquet", "My_Projectbkp_parquet"})
            QVERIFY(QFileInfo(path(name)).isDir());
        // The name as typed in the dialog must not appear on disk beside the changed one.
        QVERIFY(!QFile::exists(path(QStringLiteral("My Project.tarvo"))));
        QCOMPARE(uiOf(w).label6->text(),
                 QStringLiteral("¡Project saved successfully My_Project.tarvo!"));
        QCOMPARE(uiOf(w).entryp->text(), QStringLiteral("My_Project"));
        QCOMPARE(uiOf(w).label_overview->text(), QStringLiteral("Data Overview: My_Project.tarvo"));
        // The save's progress is gone once it ended: the file line is what it was.
        QCOMPARE(uiOf(w).label9->text(), QStringLiteral("Merge  |  1. ventas  |  2. clientes"));
        // The session keeps the raw answer, space included. The second save below has to arrive at
        // the same My_Project.tarvo from it without asking again.
        QCOMPARE(ws->session_state.path, chosen);
        // The canonical path is needed because the temporary folder may be reached through a
        // symbolic link, while the current path is reported resolved.
        QCOMPARE(QDir::currentPath(), QDir(tmp->path()).canonicalPath());

        const QDateTime first = QFileInfo(path(QStringLiteral("My_Project.tarvo"))).lastModified();
        // Two saves in quick succession could get the same file time, and the strict comparison
        // below would then fail although the file was rewritten.
        QTest::qWait(20);
        save();
        QCOMPARE(dialogs, 1);
        QVERIFY(QFileInfo(path(QStringLiteral("My_Project.tarvo"))).lastModified() > first);
    }

    void cancellingTheDialogSavesNothing() {
        fillWorkspace();
        chosen.clear();
        save();
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Save operation canceled by user."));
        // Checks files and folders alike, so neither a backup nor an empty table folder may be
        // left behind.
        QVERIFY(QDir(tmp->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(ws->session_state.path.isEmpty());
    }

    void saveAsForgetsThePathFirst() {
        fillWorkspace();
        save();
        chosen.clear();
        // Cancelled after a successful save. The path is empty afterwards, which shows that it is
        // cleared before the dialog is asked: a cancelled Save as leaves the project without a
        // path, and the next Save asks for one.
        menuAction(*w, QStringLiteral("Save Project as..."))->trigger();
        QCOMPARE(dialogs, 2);
        QVERIFY(ws->session_state.path.isEmpty());
        // The same command with a real answer starts from the emptied path and stores the new one.
        chosen = path(QStringLiteral("second.tarvo"));
        menuAction(*w, QStringLiteral("Save Project as..."))->trigger();
        QVERIFY(QFileInfo(path(QStringLiteral("second.tarvo"))).isFile());
        QCOMPARE(ws->session_state.path, chosen);
    }

    void newProjectEmptiesTheWorkspaceButNotTheCounter() {
        fillWorkspace();
        save();
        deshabilitar(uiOf(w).bcgpt);
        habilitar(uiOf(w).bcgpt);
        menuAction(*w, QStringLiteral("New Project"))->trigger();

        QVERIFY(ws->tablas.empty());
        // The log is not left empty but restarts with five opening entries. Other tests here rely
        // on that number: the first entry added after New Project is entries()[5].
        QCOMPARE(ws->log.size(), std::size_t{5});
        QVERIFY(ws->log.entries()[0].text.startsWith(QStringLiteral("# Code: ")));
        QCOMPARE(ws->log.entries()[2].text, QStringLiteral("from dateutil.parser import parse "));
        QVERIFY(ws->xyzcondiciones.empty());
        QVERIFY(ws->session_state.xyzfavoritos.isEmpty());
        QVERIFY(ws->session_state.path.isEmpty());
        // Still the 1 set by fillWorkspace(). The counter runs on across projects, unlike the
        // tables, the conditions and the favourites.
        QCOMPARE(ws->contador.value(QStringLiteral("id")), 1);
        // The nine top-level branches stay; only their children go.
        QCOMPARE(uiOf(w).tv->topLevelItemCount(), 9);
        for (int i = 0; i < 9; ++i) QCOMPARE(w->branch(i)->childCount(), 0);
        QCOMPARE(uiOf(w).entryp->text(), kProjectNameStart);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("¡New Project!"));
        QCOMPARE(uiOf(w).label9->text(), kLoadFilesHint);
        QCOMPARE(uiOf(w).label_overview->text(), QStringLiteral("Data Overview."));
        QVERIFY(!uiOf(w).bcgpt->isEnabled());
        // isHidden() is used because the window is not shown in this test: isVisible() would be
        // false for every widget, whatever New Project did.
        QVERIFY(!uiOf(w).bottom->isHidden());
        QVERIFY(!uiOf(w).grid_intro->isHidden());
        QVERIFY(uiOf(w).grid_frame->isHidden());

        // Save in the new workspace asks for a name again.
        chosen.clear();
        // The second dialog of the test, after the one in the first save. It proves that the old
        // path was forgotten; otherwise this would overwrite the previous project without asking.
        save();
        QCOMPARE(dialogs, 2);
    }

    void reopeningRestoresTablesNodesAndMarksAndRunRebuilds() {
        fillWorkspace();
        save();
        menuAction(*w, QStringLiteral("Close Project"))->trigger();
        QVERIFY(ws->tablas.empty());

        // What the file import does before handing a chosen store over.
        const QString store = path(QStringLiteral("My_Project.tarvo"));
        // Here the path has no suffix, unlike the dialog's answer; openProject() gets the full
        // file name separately.
        ws->session_state.path = path(QStringLiteral("My_Project"));
        uiOf(w).entryp->setText(QStringLiteral("My_Project"));
        projects->openProject(store);

        // "Project My_Project loaded!" comes first; selecting the table then shows it.
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("uploading 1. ventas..."));
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I001"))),
                 QStringList{QStringLiteral("1. ventas")});
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I003"))),
                 QStringList{QStringLiteral("2. ventas_gby_1")});
        // "Archivo|t" turns into a sub-branch "Archivo" with the table below it, one level deeper
        // than the tables of the other branches.
        QTreeWidgetItem* process = w->nodeById(QStringLiteral("I009"));
        QCOMPARE(childTexts(process), QStringList{QStringLiteral("Archivo")});
        QCOMPARE(childTexts(process->child(0)), QStringList{QStringLiteral("3. clientes")});
        QTreeWidgetItem* ventas = w->nodeById(QStringLiteral("I001"))->child(0);
        // Bold is how the tree marks a favourite, so this checks the restored mark and not just
        // the restored list.
        QVERIFY(ventas->font(0).bold());
        QVERIFY(ventas->isSelected());
        QCOMPARE(ws->session_state.xyzfavoritos, QStringList{QStringLiteral("1. ventas")});
        QCOMPARE(ws->xyzcondiciones.size(), std::size_t{1});
        // The three tables of fillWorkspace() plus three internal records that come with a
        // reopened project. Table numbers therefore go on from 7.
        QCOMPARE(ws->tablas.size(), std::size_t{6});

        // Run rebuilds every table from the reopened log.
        const Namespace ns = py->freshNamespace();
        py->exec(QStringLiteral("marker = pd.DataFrame({'id': [0]})"), ns);
        // Puts a wrong frame, id [0], in place of the reopened one. The data read from disk
        // already equals the expected result, so without this swap the check would pass even if
        // Run rebuilt nothing.
        ws->tablas.dframe(QStringLiteral("2. ventas_gby_1")).data =
            py->get(ns, QStringLiteral("marker"));
        QStringList lines;
        // The tap writes into a local list by reference and so must be removed before the function
        // ends. No check stands between setting and clearing it, because a failed QVERIFY returns
        // at once and would leave the tap pointing at a dead list.
        console::setTap([&lines](const QString& l) { lines << l; });
        w->execute_code();
        console::setTap({});
        QVERIFY(!lines.join(u'\n').contains(QStringLiteral("❌")));
        py->set(ns, QStringLiteral("g"), ws->tablas.dframe(QStringLiteral("2. ventas_gby_1")).data);
        QCOMPARE(py->str(py->eval(QStringLiteral("g.to_dict('list')"), ns)),
                 QStringLiteral("{'name': ['a', 'b'], 'id': [1, 2]}"));
        QVERIFY(uiOf(w).label6->text().startsWith(QStringLiteral("Run 100% ok!")));

        // Opening it a second time replaces none of its tables: they come in under new numbers
        // and names, with their favourite mark; the internal records are replaced.
        projects->openProject(store);
        // Three tables from before, three new ones and three internal records: 9, not 12. The new
        // tables take numbers from 7, and a clashing name gets a 2: "ventas" becomes "ventas2",
        // while "ventas_gby_1", which already ends in a digit, becomes "ventas_gby_1_2".
        QCOMPARE(ws->tablas.size(), std::size_t{9});
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I001"))),
                 (QStringList{QStringLiteral("1. ventas"), QStringLiteral("7. ventas2")}));
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I003"))),
                 (QStringList{QStringLiteral("2. ventas_gby_1"), QStringLiteral("8. ventas_gby_1_2")}));
        QCOMPARE(ws->session_state.xyzfavoritos,
                 (QStringList{QStringLiteral("1. ventas"), QStringLiteral("7. ventas2")}));
        QVERIFY(w->nodeById(QStringLiteral("I001"))->child(0)->font(0).bold());
    }

    void openingADamagedStoreReportsIt() {
        QFile junk(path(QStringLiteral("junk.tarvo")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The eight-byte HDF5 signature followed by filler. A look at the signature alone would
        // take this for a store, so the failure has to come from actually reading it.
        junk.write(QByteArray("\x89HDF\r\n\x1a\n", 8) + QByteArray(1000, '\x07'));
        junk.close();
        const auto before = ws->log.size();
        projects->openProject(junk.fileName());
        QVERIFY(uiOf(w).label6->text().startsWith(QStringLiteral("An unexpected error occurred: ")));
        QCOMPARE(ws->log.size(), before);
    }

    void aFailedOpenChangesNothing_data() {
        QTest::addColumn<bool>("noStore");  // bytes that are no store, or a store lacking a key
        QTest::newRow("a store without its table list") << false;
        QTest::newRow("bytes that are no store") << true;
    }
    // Goes through the whole import path, from ImportController to openProject(), for both kinds
    // of broken file, and then compares every part of the session that an open would replace.
    void aFailedOpenChangesNothing() {
        QFETCH(bool, noStore);
        const QString broken = path(QStringLiteral("Broken.tarvo"));
        QFile::remove(broken);
        if (noStore) {
            QFile junk(broken);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray("\x89HDF\r\n\x1a\n", 8) + QByteArray(1000, '\x07'));
        } else {
            // Its log is readable: nothing of it may reach the workspace when a later key fails.
            store::StoreWriter writer(broken);
            store::TextTable log;
            log.columns = {QStringLiteral("text"), QStringLiteral("values")};
            // The cells are stored by column: two log texts in the first inner list, two empty
            // values in the second. Both lists need the same length to form rows.
            log.cells = {{QStringLiteral("x = 1"), QStringLiteral("y = 2")}, {QString(), QString()}};
            // The only key in the store. Reading the log works and the failure comes after it,
            // which is the case where a half-finished open could already have changed something.
            writer.writeKey(QStringLiteral("xyzlog"), log);
            // Finish the file before the import opens it again.
            writer.close();
        }

        // The workspace in use: another project with one table.
        menuAction(*w, QStringLiteral("New Project"))->trigger();
        scratch = Namespace();
        addTable(QStringLiteral("otra"), QStringLiteral("otra = pd.DataFrame({'z': [5]})"),
                 QStringLiteral("t"), 2);
        // Name, path and overview get values that the broken file could not produce, so any
        // overwrite shows in the checks below.
        uiOf(w).entryp->setText(QStringLiteral("Current"));
        ws->session_state.path = path(QStringLiteral("Current"));
        uiOf(w).label_overview->setText(QStringLiteral("Data Overview: Current.tarvo"));
        QStringList logBefore;
        // Tag and text are compared together, so a change in either is noticed. An entry without a
        // tag starts with the bar, as in the expected "|# Uploading file.".
        for (const auto& e : ws->log.entries()) logBefore << e.tag + u'|' + e.text;
        const auto counter = ws->contador.value(QStringLiteral("id"));

        ImportController imports(*ws, *w);
        imports.chooseFiles = [&] { return QStringList{broken}; };
        // Passes on the result of openProject(), so the import controller learns of the failure
        // just as the caller of a real open does.
        imports.openProject = [this](const QString& p) { return projects->openProject(p); };
        imports.openFiles();

        QVERIFY(uiOf(w).label6->text().startsWith(QStringLiteral("An unexpected error occurred: ")));
        QCOMPARE(uiOf(w).entryp->text(), QStringLiteral("Current"));
        QCOMPARE(ws->session_state.path, path(QStringLiteral("Current")));
        QCOMPARE(uiOf(w).label_overview->text(), QStringLiteral("Data Overview: Current.tarvo"));
        QStringList logAfter;
        for (const auto& e : ws->log.entries()) logAfter << e.tag + u'|' + e.text;
        // Only the import's own comment, as for any file that fails to import.
        QCOMPARE(logAfter, logBefore + QStringList{QStringLiteral("|# Uploading file.")});
        // Exactly one also rules out internal records left over from the failed open.
        QCOMPARE(ws->tablas.size(), std::size_t{1});
        QCOMPARE(ws->tablas.records().front()->nombre, QStringLiteral("otra"));
        QCOMPARE(ws->contador.value(QStringLiteral("id")), counter);
        QVERIFY(ws->xyzcondiciones.empty());
        // Starts at 1 because the first branch holds the table "otra", which is checked on its own
        // below.
        for (int i = 1; i < 9; ++i) QCOMPARE(w->branch(i)->childCount(), 0);
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I001"))),
                 QStringList{ws->tablas.records().front()->corto});
    }

    // A table file the codec cannot read is left out like a missing one; the rest opens.
    void anUnreadableTableIsSkipped() {
        fillWorkspace();
        save();
        const QString store = path(QStringLiteral("My_Project.tarvo"));
        QFile junk(QDir(tableFolderOf(store)).filePath(QStringLiteral("3. clientes.parquet")));
        QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Parquet files begin and end with "PAR1". With both marks in place and filler between
        // them, the file passes for Parquet until its footer is read.
        junk.write(QByteArray("PAR1") + QByteArray(64, '\x07') + QByteArray("PAR1"));
        junk.close();
        // Empties the workspace, so the reopened tables get their old numbers and can be looked up
        // by the old labels.
        menuAction(*w, QStringLiteral("New Project"))->trigger();
        projects->openProject(store);
        QStringList cortos;
        for (const auto& r : ws->tablas.records()) cortos << r->corto;
        QVERIFY2(cortos.contains(QStringLiteral("1. ventas")), qPrintable(cortos.join(u',')));
        QVERIFY(cortos.contains(QStringLiteral("2. ventas_gby_1")));
        QVERIFY(!cortos.contains(QStringLiteral("3. clientes")));
    }

    void importFromProjectRefusesOtherFiles() {
        QFile csv(path(QStringLiteral("ventas.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("a,b\n1,2\n");
        csv.close();
        // A list, because the real dialog can return several files; the CSV is the one that gets
        // judged.
        projects->openDialog = [&] { return QStringList{csv.fileName()}; };
        menuAction(*w, QStringLiteral("Import from Project..."))->trigger();
        QCOMPARE(uiOf(w).label6->text(),
                 QStringLiteral("error: The file is not in the expected format: ventas.csv"));
        QCOMPARE(uiOf(w).label9->text(), kLoadFilesHint);
        QVERIFY(!projects->selectionWindow());
        // The comment is logged before the file is checked, so it stays in the log even though the
        // file is refused.
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("# Uploading file."));
    }

    void importFromProjectCopiesChosenTables() {
        fillWorkspace();
        save();
        // Also resets the log to its five opening entries, which makes the fixed positions checked
        // at the end valid.
        menuAction(*w, QStringLiteral("New Project"))->trigger();
        const QString store = path(QStringLiteral("My_Project.tarvo"));
        // The second file does not exist. The import works all the same, which shows that the
        // first choice is the one used.
        projects->openDialog = [&] {
            return QStringList{store, path(QStringLiteral("ignored.tarvo"))};
        };
        menuAction(*w, QStringLiteral("Import from Project..."))->trigger();

        // The trigger has already returned, so the selection window does not block, and the test
        // can operate it like a user.
        QDialog* dialog = projects->selectionWindow();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Tables from: My_Project.tarvo"));
        auto* list = dialog->findChild<QListWidget*>();
        // The list offers the internal records beside the three tables, hence 6.
        QCOMPARE(list->count(), 6);
        QCOMPARE(list->item(0)->text(), QStringLiteral("1. ventas"));
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        auto* button = dialog->findChild<QPushButton*>();
        QCOMPARE(button->text(), QStringLiteral("Importar selección"));
        button->click();

        // Imported tables arrive as plain tables: the grouped one moves from I003 to I001, its
        // kind becomes "t" and its name loses the underscores. Numbers start again at 1 in the
        // emptied workspace.
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I001"))),
                 (QStringList{QStringLiteral("1. ventas"), QStringLiteral("2. ventasgby1")}));
        QCOMPARE(childTexts(w->nodeById(QStringLiteral("I003"))).size(), 0);
        QCOMPARE(ws->tablas.dframe(QStringLiteral("2. ventasgby1")).tipo, QStringLiteral("t"));
        QVERIFY(dialog->isVisible());  // stays open for more
        // Positions 0 to 4 are the opening entries of the new project. The comment for ventasgby1
        // stands before that for ventas, although ventas has the lower table number; code working
        // on this log must not assume number order.
        QCOMPARE(ws->log.entries()[5].text, QStringLiteral("# Uploading file."));
        QCOMPARE(ws->log.entries()[6].text, QStringLiteral("# import de ventasgby1"));
        QCOMPARE(ws->log.entries()[8].text, QStringLiteral("# import de ventas"));
        dialog->close();
    }
};

// Supplies main() with an application object, which the widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestProjectLifecycle)
#include "tst_project_lifecycle.moc"
