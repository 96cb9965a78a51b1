// The desktop habits of the assembled workbench: undo and redo of each kind of operation back to
// exactly the state before it, the history's limit, the keyboard shortcuts, files, folders and
// projects dropped on the window, the recent projects across a restart, and the question before
// unsaved work is thrown away.
#include "support/mergesteps.h"
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "workbench.h"

#include "core/interpreter.h"
#include "core/recentprojects.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "window/analystcontroller.h"
#include "window/desktopcontroller.h"
#include "window/fieldoverview.h"
#include "window/hintentry.h"
#include "window/importcontroller.h"
#include "window/mainwindow.h"
#include "window/mergecontroller.h"
#include "window/projectcontroller.h"
#include "window/undocontroller.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Everything undo must give back, as text: records, frames (values and dtypes), log, counter,
// conditions, favourites, tree and selection.
struct Snapshot {
    // Each list holds one part of the state as plain lines, so two snapshots compare by content
    // even when undo has put back new objects.
    QStringList records, frames, log, counter, conditions, favourites, tree, selected;
    bool operator==(const Snapshot&) const = default;
    // Text for a failed check: each part that differs, this snapshot's lines first and then those
    // of `o`. Equal snapshots give an empty string.
    QString diff(const Snapshot& o) const
    {
        const std::pair<const char*, std::pair<QStringList, QStringList>> parts[] = {
            {"records", {records, o.records}},   {"frames", {frames, o.frames}},
            {"log", {log, o.log}},               {"counter", {counter, o.counter}},
            {"conditions", {conditions, o.conditions}},
            {"favourites", {favourites, o.favourites}},
            {"tree", {tree, o.tree}},            {"selected", {selected, o.selected}},
        };
        QString out;
        // The three texts go in through one arg() call. Chained calls would take a "%1" inside a
        // log line or a frame's text for a place marker.
        for (const auto& [name, lists] : parts)
            if (lists.first != lists.second)
                out += QStringLiteral("%1:\n  %2\n  vs\n  %3\n")
                           .arg(QLatin1String(name), lists.first.join(QStringLiteral(" | ")),
                                lists.second.join(QStringLiteral(" | ")));
        return out;
    }
};

// Walks the tree depth first and writes one line per node: two spaces per level, the text, "#" and
// the node id, then " bold" where the font is bold. A table under a top branch starts with two
// spaces, so a node that moved to another level shows as a difference.
void treeLines(QTreeWidgetItem* item, int depth, QStringList& out)
{
    out << QString(depth * 2, u' ') + item->text(0) + u'#' + item->data(0, kNodeIdRole).toString() +
               (item->font(0).bold() ? QStringLiteral(" bold") : QString());
    for (int i = 0; i < item->childCount(); ++i)
        treeLines(item->child(i), depth + 1, out);
}

// One value per kind of operation that undoRedo() carries out in its switch.
enum class Op { Import, Fill, Extract, Merge, NewFieldWithCondition, TypeChange, DeleteColumn, DeleteTable };

// The file is closed, and so flushed, when f goes out of scope; callers can import the path
// straight after the call.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

// Lets Op travel in a test data column. The macro has to be at global scope and come before the
// first addColumn<Op>().
Q_DECLARE_METATYPE(Op)

class TestDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Holds the settings file and all files a test writes. It outlives the workbench, so in the
    // restart test a second workbench finds the settings of the first.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Workspace> ws;
    // Refers to *ws, so it is reset first, in cleanup() and in the restart test alike.
    std::unique_ptr<Workbench> wb;
    QString savedCwd;
    QString config;
    // The numbered labels of the two tables, such as "1. ventas", set by the tests that add them.
    QString ventas, pagos;

    MainWindow& w() { return wb->window(); }
    UndoController& undo() { return wb->undo(); }

    Snapshot snap()
    {
        Snapshot s;
        // One line goes to `records` and one to `frames` for each record, so the two lists keep
        // the same order and length.
        for (const auto& r : ws->tablas.records()) {
            s.records << QStringList{r->corto, r->nombre, r->tipo, QString::number(r->color), r->ope}.join(u'|');
            // The dtypes are added because CSV text alone hides them: a column of the number 1 and
            // a column of the text "1" are written alike, and a type change would go unnoticed.
            s.frames << (r->data ? testing::pyText(QStringLiteral("t.to_csv() + str([str(d) for d in t.dtypes])"),
                                                   {{QStringLiteral("t"), r->data}})
                                 : QStringLiteral("<none>"));
        }
        for (const LogEntry& e : ws->log.entries())
            s.log << e.text + u'@' + e.tag;
        // The counter is part of the state: if undo left it advanced, the next table would get
        // another number.
        for (const auto& [k, v] : ws->contador.entries())
            s.counter << k + u'=' + QString::number(v);
        for (const Condicion& c : ws->xyzcondiciones)
            s.conditions << QStringList{c.tabla, c.campo, c.valor, c.condicion}.join(u'|');
        s.favourites = ws->session_state.xyzfavoritos;
        for (int i = 0; i < uiOf(w()).tv->topLevelItemCount(); ++i)
            treeLines(uiOf(w()).tv->topLevelItem(i), 0, s.tree);
        for (QTreeWidgetItem* item : uiOf(w()).tv->selectedItems())
            s.selected << item->text(0);
        return s;
    }

    // Registers the table and adds its tree node by hand, without running a menu command. The node
    // is needed because select() and the commands find tables through the tree.
    QString addTable(const QString& name, const QString& line)
    {
        const QString corto = testing::registerTable(*ws, name, line).corto;
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        return corto;
    }
    // Gives nullptr both for an unknown branch and for a text that is not under it.
    QTreeWidgetItem* node(const QString& branchId, const QString& text)
    {
        QTreeWidgetItem* b = w().nodeById(branchId);
        for (int i = 0; b && i < b->childCount(); ++i)
            if (b->child(i)->text(0) == text)
                return b->child(i);
        return nullptr;
    }
    void select(const QString& corto)
    {
        // Cleared first, so the table is the whole selection even if several were selected before.
        uiOf(w()).tv->clearSelection();
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
    }
    QTreeWidgetItem* fieldRow(const QString& field)
    {
        for (int i = 0; i < uiOf(w()).compa2->topLevelItemCount(); ++i)
            if (uiOf(w()).compa2->topLevelItem(i)->text(1) == field)
                return uiOf(w()).compa2->topLevelItem(i);
        return nullptr;
    }
    // Applies the action to the field's row, which must be current because the action is passed
    // without a field. Actions that need a value, such as ">", get it typed into entryt and
    // confirmed with Return; the others finish without it.
    void mark(const QString& field, const QString& action, const QString& value = {})
    {
        QTreeWidgetItem* r = fieldRow(field);
        QVERIFY2(r, qPrintable(field));
        uiOf(w()).compa2->setCurrentItem(r);
        wb->analyst().overview().seleccionar_sugerencia_a(action);
        if (!value.isEmpty()) {
            uiOf(w()).entryt->setText(value);
            QTest::keyClick(uiOf(w()).entryt, Qt::Key_Return);
        }
    }
    // Replaces the entry's content through key events, so whatever the entry does while a user
    // types happens here too.
    void type(QLineEdit* entry, const QString& text)
    {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, text);
    }
    QString csv(const QString& name, const QByteArray& text)
    {
        const QString path = dir->filePath(name);
        writeFile(path, text);
        return path;
    }
    // Runs the upload command with the file dialog replaced. The paths are captured by value
    // because the controller keeps the function after this call.
    void importFiles(const QStringList& paths)
    {
        wb->imports().chooseFiles = [paths] { return paths; };
        w().command(Command::FileUpload)->trigger();
    }
    void prepareMerge()
    {
        // Both tables selected, the grid analysed, "b" with "b" marked left, then "Merge".
        testing::prepareMerge(*wb, node(QStringLiteral("I001"), ventas), node(QStringLiteral("I001"), pagos),
                              [](QTreeWidgetItem* r) { return r->text(4) == u"b" && r->text(6) == u"b"; },
                              QStringLiteral("Left"));
        if (QTest::currentTestFailed()) return;
    }
    // Counts records of tipo "t", leaving out other kinds such as merges.
    int tableCount() const
    {
        return int(std::count_if(ws->tablas.records().begin(), ws->tablas.records().end(),
                                 [](const auto& r) { return r->tipo == u"t"; }));
    }
    // Used by init() and by the restart test, which opens a second workbench on a new workspace
    // with the same settings file.
    void openBench()
    {
        wb = testing::openWorkbench(*ws);
        QVERIFY(wb);
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine();
        savedCwd = QDir::currentPath();
    }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        config = dir->filePath(QStringLiteral("config/tarvo.conf"));
        // Set before the workbench opens, so settings and recent projects come from a file in the
        // temporary folder and the user's own are left alone. A new folder for each test means an
        // empty list of recent projects.
        qputenv("TARVO_CONFIG", config.toUtf8());
        ws = std::make_unique<Workspace>();
        openBench();
    }
    void cleanup()
    {
        // Workbench before workspace, as it refers to it. The current folder is then restored
        // before the temporary one is deleted, in case a test left the process inside it.
        wb.reset();
        ws.reset();
        QDir::setCurrent(savedCwd);
        dir.reset();
    }

    // ---- Undo and redo ---------------------------------------------------------------------

    void undoRedo_data()
    {
        // `label` is what the status line must show after "Undo: " and "Redo: ". It names the
        // button or command, not the effect: filling a field reads "Filter/Order", and both
        // deletions read "Delete".
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("label");
        QTest::newRow("import") << Op::Import << "File Upload...";
        QTest::newRow("fill from the field overview") << Op::Fill << "Filter/Order";
        QTest::newRow("extract") << Op::Extract << "Extract";
        QTest::newRow("merge") << Op::Merge << "Merge";
        QTest::newRow("new field with a condition") << Op::NewFieldWithCondition << "Do it";
        QTest::newRow("type change") << Op::TypeChange << "Type";
        QTest::newRow("column deletion") << Op::DeleteColumn << "Delete";
        QTest::newRow("table deletion") << Op::DeleteTable << "Delete";
    }
    // Brings the workspace to a known state, takes a snapshot, performs one operation and takes
    // another. Undo must give the first snapshot, Redo the second, and a further Undo the first
    // again.
    void undoRedo()
    {
        QFETCH(Op, op);
        QFETCH(QString, label);
        // An earlier step stays: undo goes back one step only.
        ventas = addTable(QStringLiteral("ventas"), testing::ventasLine());
        pagos = addTable(QStringLiteral("pagos"),
                         QStringLiteral("pagos = pd.DataFrame({'id': [2, 3, 4], 'b': [1, 7, 9]})"));
        select(ventas);
        const QString file = csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n2,luis\n");
        importFiles({file});
        QCOMPARE(ws->tablas.size(), std::size_t{3});
        select(ventas);
        // What the user does before the operation's own command: selecting, analysing.
        if (op == Op::Merge)
            prepareMerge();
        // Done before the snapshot because the selection is part of it: after Undo, pagos must be
        // selected again and not just present.
        if (op == Op::DeleteTable)
            select(pagos);
        // The step count is read after the preparation, so the check below counts what the
        // operation itself added.
        const std::size_t steps = undo().undoCount();
        const Snapshot before = snap();

        switch (op) {
        case Op::Import:
            // Separated by semicolons, unlike the file imported earlier.
            importFiles({csv(QStringLiteral("otra.csv"), "x;y\n1;2\n3;4\n")});
            break;
        case Op::Fill:
            // Acts as soon as the suggestion is chosen; no button has to be pressed, unlike
            // Extract and the type change.
            mark(QStringLiteral("c"), QStringLiteral("FillNA"));
            QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Fillna: c ok!"));
            break;
        case Op::Extract:
            // Two marks work together: "b" gets the condition > 5 and "c" is the field to take
            // out. Nothing is made until btne is clicked.
            mark(QStringLiteral("b"), QStringLiteral(">"), QStringLiteral("5"));
            mark(QStringLiteral("c"), QStringLiteral("extract"));
            uiOf(w()).btne->click();
            break;
        case Op::Merge:
            QTest::mouseClick(uiOf(w()).btnJoint, Qt::LeftButton);
            QVERIFY(w().nodeById(QStringLiteral("I002"))->childCount() == 1);
            break;
        case Op::NewFieldWithCondition:
            // btnc comes before the typing. The condition and the value are Python text, so the
            // word yes needs its own quotes inside the string.
            uiOf(w()).btnc->click();
            type(uiOf(w()).entryc, QStringLiteral("(df['b'] > 6)"));
            type(uiOf(w()).entryn, QStringLiteral("big"));
            type(uiOf(w()).entryv, QStringLiteral("'yes'"));
            uiOf(w()).btna->click();
            QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Column: big , successfully generated."));
            break;
        case Op::TypeChange:
            // The mark only states the wanted type; btnty converts the column.
            mark(QStringLiteral("b"), QStringLiteral("to float"));
            uiOf(w()).btnty->click();
            break;
        case Op::DeleteColumn:
            // A real click in the middle of the row, sent to the viewport because visualItemRect()
            // gives viewport coordinates. It picks the column that btndc then deletes.
            QTest::mouseClick(uiOf(w()).compa2->viewport(), Qt::LeftButton, {},
                              uiOf(w()).compa2->visualItemRect(fieldRow(QStringLiteral("c"))).center());
            uiOf(w()).btndc->click();
            break;
        case Op::DeleteTable:
            w().command(Command::DeleteTable)->trigger();
            QVERIFY(!node(QStringLiteral("I001"), pagos));
            break;
        }
        const Snapshot after = snap();
        // Without this check an operation that did nothing would pass, since undoing nothing also
        // gives the same snapshot.
        QVERIFY2(!(after == before), "the operation changed nothing");
        // However many records and log lines an operation touches, it must add exactly one step.
        QCOMPARE(undo().undoCount(), steps + 1);

        undo().undoAction()->trigger();
        QVERIFY2(snap() == before, qPrintable(snap().diff(before)));
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Undo: ") + label);
        QCOMPARE(undo().undoCount(), steps);

        undo().redoAction()->trigger();
        QVERIFY2(snap() == after, qPrintable(snap().diff(after)));
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Redo: ") + label);

        // And back again, from the redone state.
        undo().undoAction()->trigger();
        QVERIFY2(snap() == before, qPrintable(snap().diff(before)));
        // The earlier import is still in place and was not saved, so the work counts as unsaved
        // even after the undo.
        QVERIFY(undo().isDirty());
    }

    void historyKeepsItsLimitAndStartsAfreshOnSave()
    {
        undo().setLimit(3);
        ventas = addTable(QStringLiteral("ventas"), testing::ventasLine());
        select(ventas);
        // states[0] is the table before any change, and states[n] is the state after the n-th type
        // change.
        QList<Snapshot> states{snap()};
        for (const char* field : {"a", "b", "c", "d", "e"}) {
            mark(QString::fromLatin1(field), QStringLiteral("to str"));
            uiOf(w()).btnty->click();
            states << snap();
        }
        // Five changes against a limit of 3: the two oldest steps are dropped. Three undos lead
        // from states[5] to states[2], so fields "a" and "b" keep their new type for good.
        QCOMPARE(undo().undoCount(), std::size_t{3});
        for (int i = 0; i < 3; ++i)
            undo().undoAction()->trigger();
        QVERIFY2(snap() == states.at(2), qPrintable(snap().diff(states.at(2))));
        // A fourth undo finds an empty history: it says so on the status line and changes nothing.
        undo().undoAction()->trigger();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Nothing to undo."));
        QVERIFY(snap() == states.at(2));

        // The limit comes from the settings file.
        {
            // The inner block matters: QSettings writes its file at the latest when it is
            // destroyed, so the value is on disk before undoLimitSetting() reads it.
            QSettings s(config, QSettings::IniFormat);
            s.setValue(QStringLiteral("undo/limit"), 4);
        }
        QCOMPARE(undoLimitSetting(config), 4);

        // Saving starts the history afresh and leaves nothing unsaved.
        const QString store = dir->filePath(QStringLiteral("proyecto.tarvo"));
        wb->projects().saveDialog = [store] { return store; };
        w().command(Command::Save)->trigger();
        QVERIFY(QFile::exists(store));
        // Redo is empty as well, although three steps had been undone and not redone before the
        // save.
        QVERIFY(!undo().canUndo() && !undo().canRedo());
        QVERIFY(!undo().isDirty());
    }

    void changesMadeInAWindowAreTheirOperationsStep()
    {
        // A store with one table to bring in through the selection window.
        importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n")});
        const QString store = dir->filePath(QStringLiteral("origen.tarvo"));
        wb->projects().saveDialog = [store] { return store; };
        w().command(Command::Save)->trigger();
        // The save just before leaves nothing unsaved, so the new project starts without a
        // question and the stored table is gone from the workspace.
        w().command(Command::NewProject)->trigger();
        ventas = addTable(QStringLiteral("ventas"), testing::ventasLine());
        select(ventas);
        const Snapshot before = snap();

        // Replaces the file dialog; the function gives a list, here with a single store.
        wb->projects().openDialog = [store] { return QStringList{store}; };
        w().command(Command::ImportFromProject)->trigger();
        // The selection window is not modal: the command has returned and the window is still
        // open. The tables are therefore added after the command ended, and its step has to take
        // them in.
        QDialog* selection = wb->projects().selectionWindow();
        QVERIFY(selection);
        auto* list = selection->findChild<QListWidget*>(QStringLiteral("project_tables"));
        list->item(0)->setSelected(true);
        selection->findChild<QPushButton*>(QStringLiteral("btn_importar_seleccion"))->click();
        QVERIFY(!(snap() == before));

        // The command's own log line and the tables chosen in its window: one step.
        const Snapshot after = snap();
        // A single undo must remove the imported tables and the command's log line together. If
        // they were two steps, the snapshot would still differ here.
        undo().undoAction()->trigger();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Undo: Import from Project..."));
        QVERIFY2(snap() == before, qPrintable(snap().diff(before)));
        undo().redoAction()->trigger();
        QVERIFY2(snap() == after, qPrintable(snap().diff(after)));
    }

    // ---- Keyboard ----------------------------------------------------------------------------

    void shortcuts_data()
    {
        // Undo and redo are listed although nothing has been undone at that point. A disabled
        // action does not react to its keys, so both have to stay enabled with an empty history.
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("action");  // a command's label, or an action's object name
        QTest::newRow("file upload") << QKeySequence(Qt::CTRL | Qt::Key_O) << "File Upload...";
        QTest::newRow("folder upload") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O) << "Folder Upload...";
        QTest::newRow("save") << QKeySequence(Qt::CTRL | Qt::Key_S) << "Save";
        QTest::newRow("save as") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << "Save Project as...";
        QTest::newRow("new project") << QKeySequence(Qt::CTRL | Qt::Key_N) << "New Project";
        QTest::newRow("run") << QKeySequence(Qt::Key_F5) << "action_run";
        QTest::newRow("search") << QKeySequence(Qt::CTRL | Qt::Key_F) << "action_search";
        QTest::newRow("undo") << QKeySequence(Qt::CTRL | Qt::Key_Z) << "action_undo";
        QTest::newRow("redo") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) << "action_redo";
    }
    void shortcuts()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, action);
        // Dialogs answer "cancelled".
        wb->imports().chooseFiles = [] { return QStringList(); };
        wb->imports().chooseFolder = [] { return QString(); };
        wb->projects().saveDialog = [] { return QString(); };
        ventas = addTable(QStringLiteral("ventas"), testing::ventasLine());
        select(ventas);

        QAction* target = nullptr;
        // Searches the window's actions by object name first, then the commands by label, so the
        // data rows can use either kind of name. An unknown name leaves the target null and fails
        // with that name.
        for (QAction* a : w().actions())
            if (a->objectName() == action)
                target = a;
        for (int i = 0; !target && i < kCommandCount; ++i)
            if (commandLabel(static_cast<Command>(i)) == action)
                target = w().command(static_cast<Command>(i));
        QVERIFY2(target, qPrintable(action));
        QCOMPARE(target->shortcut(), keys);

        w().activateWindow();
        // Qt matches shortcuts against the active window, so keys sent earlier would be lost.
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        // From a grid, where no entry takes the keys for itself.
        uiOf(w()).compa2->setFocus();
        QSignalSpy spy(target, &QAction::triggered);
        QTest::keySequence(&w(), keys);
        // Exactly one trigger. If two enabled actions held the same keys, Qt would report them as
        // ambiguous and trigger neither.
        QCOMPARE(spy.count(), 1);
        if (action == u"action_search")
            QVERIFY(uiOf(w()).search_entry->hasFocus());
    }

    void shortcutsAreShownAndDeleteStaysOnTheTree()
    {
        const QString begin = w().menuBar()->actions().first()->menu()->title();
        QCOMPARE(begin, QStringLiteral("Begin"));
        // The keys are part of the tooltip, for the menu command as well as for the buttons below.
        QCOMPARE(w().command(Command::FileUpload)->toolTip(), QStringLiteral("File Upload... (Ctrl+O)"));
        QVERIFY(uiOf(w()).btnrun->toolTip().contains(QStringLiteral("F5")));
        QVERIFY(uiOf(w()).btnB->toolTip().contains(QStringLiteral("Ctrl+O")));
        QCOMPARE(w().menuBar()->actions().at(1)->text(), QStringLiteral("Edit"));

        ventas = addTable(QStringLiteral("ventas"), testing::ventasLine());
        select(ventas);
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        // Delete in an entry edits the entry; on the tree it deletes the table.
        uiOf(w()).entryn->setFocus();
        QTest::keyClick(uiOf(w()).entryn, Qt::Key_Delete);
        QVERIFY(node(QStringLiteral("I001"), ventas));
        uiOf(w()).tv->setFocus();
        // No question is asked; the way back is the undo at the end of this test.
        QTest::keyClick(uiOf(w()).tv, Qt::Key_Delete);
        QVERIFY(!node(QStringLiteral("I001"), ventas));
        QVERIFY(ws->tablas.empty());
        // Ctrl+Z in the window brings it back.
        uiOf(w()).compa2->setFocus();
        QTest::keySequence(&w(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QVERIFY(node(QStringLiteral("I001"), ventas));
        QCOMPARE(ws->tablas.size(), std::size_t{1});
    }

    void escapeClosesTheProgramsOwnWindows()
    {
        // Any top-level window owned by the main window will do, so a plain one is made here. It
        // deletes itself on closing, hence the QPointer, which turns null instead of dangling.
        auto* viewer = new QWidget(&w(), Qt::Window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        auto* entry = new QLineEdit(viewer);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QPointer<QWidget> alive(viewer);
        // The key goes to an entry inside the window, because that is where the focus usually is
        // when a user presses Escape.
        QTest::keyClick(entry, Qt::Key_Escape);
        // Hidden and deleted are both accepted, as the deletion comes later, from the event loop.
        QTRY_VERIFY(!alive || !alive->isVisible());
        // The main window itself stays.
        QTest::keyClick(uiOf(w()).entryn, Qt::Key_Escape);
        QVERIFY(w().isVisible());
    }

    // ---- Drag and drop -------------------------------------------------------------------------

    void drops_data()
    {
        QTest::addColumn<QString>("what");
        // Tables from a folder are named after the folder and the file together: a.csv in carpeta
        // gives "carpetaa", and b.csv gives "carpetab". The numbers follow that order.
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("csv file") << "file" << QStringList{"1. clientes"};
        QTest::newRow("folder") << "folder" << QStringList{"1. carpetaa", "2. carpetab"};
        QTest::newRow("project") << "project" << QStringList{"1. clientes"};
    }
    void drops()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, tables);
        QString path;
        if (what == u"file") {
            path = csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n2,luis\n");
        } else if (what == u"folder") {
            QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("carpeta")));
            path = dir->filePath(QStringLiteral("carpeta"));
            writeFile(path + QStringLiteral("/a.csv"), "p,q\n1,2\n");
            writeFile(path + QStringLiteral("/b.csv"), "r,s\n3,4\n");
        } else {
            // Imported, saved and then cleared, so the table found after the drop can only have
            // come from the store.
            importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n2,luis\n")});
            path = dir->filePath(QStringLiteral("guardado.tarvo"));
            wb->projects().saveDialog = [path] { return path; };
            w().command(Command::Save)->trigger();
            QVERIFY(QFile::exists(path));
            w().command(Command::NewProject)->trigger();
            QVERIFY(ws->tablas.empty());
        }

        // Both events keep a pointer to this object and do not copy it, so it has to live until
        // the drop has been handled.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // A drop follows an accepted enter event, as in a real drag. Both are sent directly to the
        // window and are handled before sendEvent() returns, so the tables can be checked at once.
        QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w(), &drop);
        QVERIFY(drop.isAccepted());

        QStringList cortos;
        for (const auto& r : ws->tablas.records())
            if (r->tipo == u"t")
                cortos << r->corto;
        // Compares names, number and order, so an extra table fails the test too.
        QCOMPARE(cortos, tables);
        for (const QString& corto : tables)
            QVERIFY2(node(QStringLiteral("I001"), corto), qPrintable(corto));
        // A project dropped on an empty, saved workspace is loaded as the current project. Files
        // and folders are added to the work and can be undone, hence the two sets of checks.
        if (what == u"project") {
            // A load starts the history afresh and leaves nothing unsaved; the project is recent.
            QVERIFY(!undo().canUndo());
            QVERIFY(!undo().isDirty());
            QCOMPARE(wb->desktop().recent().list().first(), QFileInfo(path).absoluteFilePath());
        } else {
            // The upload's log lines, tagged with each table, and the drop is one undoable step.
            for (const QString& corto : tables)
                QVERIFY2(std::any_of(ws->log.entries().begin(), ws->log.entries().end(),
                                     [&](const LogEntry& e) { return e.tag == scriptNameOf(corto); }),
                         qPrintable(corto));
            if (what == u"file")
                QVERIFY(std::any_of(ws->log.entries().begin(), ws->log.entries().end(),
                                    [](const LogEntry& e) { return e.text == u"# Uploading file."; }));
            QVERIFY(undo().canUndo());
            QVERIFY(undo().isDirty());
        }
    }

    // ---- Recent projects -------------------------------------------------------------------------

    void recentProjectsSurviveARestart()
    {
        importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n")});
        const QString store = dir->filePath(QStringLiteral("reciente.tarvo"));
        wb->projects().saveDialog = [store] { return store; };
        w().command(Command::Save)->trigger();
        QVERIFY(QFile::exists(store));

        // The old workbench must go before the next line replaces the workspace it refers to. The
        // settings file in the temporary folder is all that carries over.
        wb.reset();
        ws = std::make_unique<Workspace>();
        openBench();
        QMenu* recent = wb->desktop().recentMenu();
        // Emitted by hand, because the menu is not opened here and its entries are read just
        // below.
        Q_EMIT recent->aboutToShow();
        QCOMPARE(recent->actions().size(), 1);
        QAction* entry = recent->actions().first();
        QCOMPARE(entry->data().toString(), QFileInfo(store).absoluteFilePath());
        // The digit is the entry's keyboard mnemonic, followed by the file name without its
        // extension. The full path is kept in the action's data.
        QCOMPARE(entry->text(), QStringLiteral("&1 reciente"));

        entry->trigger();
        QCOMPARE(tableCount(), 1);
        QVERIFY(node(QStringLiteral("I001"), QStringLiteral("1. clientes")));
        QVERIFY(!undo().isDirty());

        // A project no longer there leaves the list, with a word on the status line.
        wb->desktop().recent().add(dir->filePath(QStringLiteral("gone.tarvo")));
        wb->desktop().openRecent(dir->filePath(QStringLiteral("gone.tarvo")));
        QVERIFY(uiOf(w()).label6->text().contains(QStringLiteral("gone.tarvo")));
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(wb->desktop().recent().list(), QStringList{QFileInfo(store).absoluteFilePath()});
        QCOMPARE(tableCount(), 1);
    }

    // ---- Unsaved work ----------------------------------------------------------------------------

    void closingAsksOnlyWithUnsavedWork_data()
    {
        QTest::addColumn<bool>("changed");
        // Passed as int, since the enum is not declared as a metatype here; the test converts it
        // back.
        QTest::addColumn<int>("answer");  // DesktopController::Answer
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        // The answer is Cancel on purpose: if the question were asked by mistake, the window would
        // stay open and the row would fail.
        QTest::newRow("nothing unsaved") << false << int(DesktopController::Answer::Cancel) << false << true;
        QTest::newRow("cancel keeps the window") << true << int(DesktopController::Answer::Cancel) << true << false;
        QTest::newRow("discard closes") << true << int(DesktopController::Answer::Discard) << true << true;
        QTest::newRow("save, then close") << true << int(DesktopController::Answer::Save) << true << true;
    }
    void closingAsksOnlyWithUnsavedWork()
    {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        if (changed)
            importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n")});
        const QString store = dir->filePath(QStringLiteral("alcerrar.tarvo"));
        wb->projects().saveDialog = [store] { return store; };
        int questions = 0;
        wb->desktop().askToSave = [&](const QString&) {
            ++questions;
            return DesktopController::Answer(answer);
        };
        // close() gives false when the window refuses the close event, which is how Cancel shows
        // itself.
        QCOMPARE(w().close(), closed);
        QCOMPARE(questions, asked ? 1 : 0);
        QCOMPARE(w().isVisible(), !closed);
        // The store exists in one case alone, when there were changes and the answer was Save.
        // Discard must not write it.
        QCOMPARE(QFile::exists(store), answer == int(DesktopController::Answer::Save) && changed);
    }

    // A store dropped over unsaved work asks first; Cancel merges nothing, Discard merges it as
    // one step that Undo takes back.
    void aStoreDroppedOverUnsavedWorkAsksAndCanBeUndone()
    {
        importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n")});
        const QString store = dir->filePath(QStringLiteral("otro.tarvo"));
        wb->projects().saveDialog = [store] { return store; };
        w().command(Command::Save)->trigger();
        QVERIFY(QFile::exists(store));
        // The store now holds clientes and the workspace is empty. The import that follows makes
        // the unsaved work over which the store is dropped.
        w().command(Command::NewProject)->trigger();
        importFiles({csv(QStringLiteral("ventas.csv"), "id,monto\n1,2.5\n")});
        QVERIFY(undo().isDirty());
        const std::size_t before = ws->tablas.size();
        const std::size_t logBefore = ws->log.size();

        int questions = 0;
        // Captured by reference, so changing this variable later changes the reply without
        // installing a new function.
        auto answer = DesktopController::Answer::Cancel;
        wb->desktop().askToSave = [&](const QString& q) {
            ++questions;
            // QVERIFY2 contains a plain return, which does not compile in a function that returns
            // an Answer. The inner lambda returns void and gives it a place to return from.
            [&] { QVERIFY2(q.contains(QStringLiteral("otro.tarvo")), qPrintable(q)); }();
            return answer;
        };
        wb->desktop().dropPaths({store});
        QCOMPARE(questions, 1);
        QCOMPARE(ws->tablas.size(), before);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Not merged: otro.tarvo"));
        // The drop is logged before the question is asked, so even a cancelled one leaves this
        // line.
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("# Uploading file."));

        answer = DesktopController::Answer::Discard;
        // One more than logBefore, because of that line. The undo below has to come back to this
        // length: it removes the lines of the accepted drop and keeps the one of the cancelled
        // drop.
        const std::size_t logAfterCancel = ws->log.size();
        wb->desktop().dropPaths({store});
        QCOMPARE(questions, 2);
        QVERIFY(ws->tablas.size() > before);
        QVERIFY(undo().canUndo());
        // One call takes back all tables of the store, since the drop counts as a single step.
        undo().undo();
        QCOMPARE(ws->tablas.size(), before);
        QCOMPARE(ws->log.size(), logAfterCancel);
        QCOMPARE(logAfterCancel, logBefore + 1);
    }

    void newProjectAsksFirst()
    {
        importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n")});
        // Cancel must leave the workspace as it was; Discard then empties it and marks it as
        // having nothing unsaved, which the last part relies on.
        wb->desktop().askToSave = [](const QString&) { return DesktopController::Answer::Cancel; };
        w().command(Command::NewProject)->trigger();
        QCOMPARE(ws->tablas.size(), std::size_t{1});
        wb->desktop().askToSave = [](const QString&) { return DesktopController::Answer::Discard; };
        w().command(Command::NewProject)->trigger();
        QVERIFY(ws->tablas.empty());
        QVERIFY(!undo().isDirty());
        // Nothing unsaved: no question.
        int questions = 0;
        // The answer is Cancel, so a question asked by mistake would show twice: in the count and
        // in a missing "¡New Project!" on the status line.
        wb->desktop().askToSave = [&](const QString&) {
            ++questions;
            return DesktopController::Answer::Cancel;
        };
        w().command(Command::NewProject)->trigger();
        QCOMPARE(questions, 0);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("¡New Project!"));
    }
};

// Supplies main() with a QApplication; the generated moc code is included below because the class
// is declared in this source file.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
