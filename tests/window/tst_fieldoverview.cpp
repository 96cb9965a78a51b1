// The field overview panel in the real window: build, menu, choosing actions, the in-place
// editor, search with marked-first order, the concat toggle.
#include "support/testengine.h"
#include "support/widgets.h"
#include "core/console.h"
#include "window/hintentry.h"
#include "core/frame.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "window/analystcontroller.h"
#include "window/fieldoverview.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// Drives the field overview through real mouse and key events and reads the result back from the
// tree widget, whose columns hold table, field, dtype, chosen action and value in that order.
// init() builds a workspace, a window and a controller for each test over one interpreter. A test
// then calls select() or selectFixture() to register a pandas table and pick it in the tree, which
// fills the panel, and choose() to run a menu entry. Rows move when the panel refills, so a row
// number must be looked up again with rowOf() after an action that filters or sorts.
class TestFieldOverview : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Declared before the window and the controller, so the implicit destruction order
    // (controller, window, workspace, interpreter) matches the one cleanup() follows.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<AnalystController> loop;
    // Entries read "table:<name>" for a whole table and "rows:<name>:<count>" for a filtered or
    // sorted result. An empty list therefore means the action marked a field without showing
    // anything.
    QStringList shown;  // what reached the grid

    QTreeWidget* panel() const { return uiOf(w).compa2; }
    QTreeWidgetItem* row(int i) const { return panel()->topLevelItem(i); }
    // Reads one column from top to bottom, so comparing the list checks the display order of the
    // rows as well as their texts.
    QStringList column(int c) const {
        QStringList out;
        for (int i = 0; i < panel()->topLevelItemCount(); ++i) out << row(i)->text(c);
        return out;
    }

    // Registers a table made by `code` (which assigns df) and selects it in the tree.
    void select(const QString& name, const QString& code) {
        // A new namespace per call keeps the `df` of an earlier table from being picked up if the
        // code fails to assign one.
        const Namespace ns = py->freshNamespace();
        py->exec(code, ns);
        tabla t;
        t.data = py->get(ns, QStringLiteral("df"));
        t.nombre = name;
        t.tipo = QStringLiteral("t");
        NodeRequest node;
        node.parentId = QStringLiteral("I001");
        // The registry puts a number before the name, as in "1. ventas", and the tree knows the
        // table by that numbered name. It has to be taken from the record, since `t` has been
        // moved from.
        const QString corto =
            ws->tablas.registerByName(std::move(t), [] { return 1; }, node, w->nodeInserter()).record->corto;
        // Selecting the node is what makes the window show the table and the panel list its
        // fields, so the node must have been inserted by the registration first.
        w->expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        shown.clear();  // what the selection showed; the tests look at what comes after
    }
    // Three rows and five fields of different dtypes, with one null each in name, when and amount.
    // The ids are 3, 1, 2, so a filter such as id > 1 keeps two of the three rows.
    void selectFixture() {
        select(QStringLiteral("ventas"),
               QStringLiteral("df = pd.DataFrame({'id': [3, 1, 2], 'name': ['b', None, 'a'], "
                              "'when': pd.to_datetime(['2024-01-01', '2024-01-02', None]), "
                              "'amount': [1.5, 2.5, None], 'flag': [True, False, True]})"));
    }
    // Double-click on a row and choose a menu entry by its label.
    void choose(int r, const QString& label) {
        // The checks below leave only this helper when they fail. The calling test carries on and
        // fails again at its own comparison.
        QTreeWidgetItem* item = row(r);
        const QRect rect = panel()->visualItemRect(item);
        // An item view accepts a double click only on the row that was pressed before it, so a
        // plain click on the same spot has to come first.
        QTest::mouseClick(panel()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(panel()->viewport(), Qt::LeftButton, {}, rect.center());
        // The menu belongs to the overview and is fetched after the double click. It stays
        // readable after choose() returns, which menuEntriesFollowTheType() relies on.
        QMenu* menu = loop->overview().menu();
        QVERIFY(menu);
        // Stays null when no entry has the label, and the check below then reports the missing
        // label.
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == label) chosen = a;
        QVERIFY2(chosen, qPrintable(label));
        // Triggering an action from code does not close its menu, so the popup is closed by hand
        // before the action can open an editor over the grid.
        menu->close();
        chosen->trigger();
    }
    // Gives -1 for a field that is not listed, and row(-1) is then a null item.
    int rowOf(const QString& field) const { return column(1).indexOf(field); }

private Q_SLOTS:
    void initTestCase() {
        // Started once and shared by the tests. Each test registers its own tables, so no table
        // state is carried over.
        py = testing::startTestEngine();
    }
    void init() {
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{}, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        // A fixed size keeps the column positions and row rectangles used for clicks and for the
        // editor's place from depending on the platform's default window size.
        w->resize(1400, 900);
        w->show();
        // Mouse positions come from visualItemRect() and some tests ask isVisible(), both of which
        // need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        shown.clear();
        // Connected before the controller exists, so nothing it causes to be shown is missed. The
        // connections end with the window that cleanup() destroys.
        connect(w.get(), &MainWindow::tableShown, this,
                [this](const QString& c) { shown << QStringLiteral("table:") + c; });
        connect(w.get(), &MainWindow::rowsShown, this, [this](const QString& c, const PyRef& rows) {
            shown << QStringLiteral("rows:") + c + u':' + QString::number(rowCount(rows));
        });
        // Comes last because it takes over the overview widgets of a finished window.
        loop = std::make_unique<AnalystController>(*ws, *w, w->takeOverviewWidgets());
    }
    void cleanup() {
        // Taken down in the reverse order of init(): the controller works on the window and the
        // workspace, and the window on the workspace.
        loop.reset();
        w.reset();
        // The tables hold Python objects, so they are let go while the interpreter is still
        // running.
        ws->tablas.clear();
        ws.reset();
    }

    void buildListsEveryField() {
        select(QStringLiteral("t"), QStringLiteral("df = pd.DataFrame({'id': [1], 'name': ['x'], "
                                                   "'when': pd.to_datetime(['2024-01-01'])})"));
        QCOMPARE(column(1), (QStringList{"id", "name", "when"}));
        QCOMPARE(column(2), (QStringList{"int64", "object", "datetime64[ns]"}));
        // Three dots mean that no action has been chosen for the field.
        QCOMPARE(column(3), (QStringList{"...", "...", "..."}));
        QCOMPARE(column(0), (QStringList{"1. t", "1. t", "1. t"}));
        // The first build alternates from white. A refill after a filter or a mark starts with the
        // light colour instead, as ascFiltersAtOnceAndListsTheFieldFirst() checks.
        QCOMPARE(row(0)->background(1).color(), QColor(QStringLiteral("#ffffff")));
        QCOMPARE(row(1)->background(1).color(), QColor(QStringLiteral("#b7fffc")));
        QCOMPARE(ws->session_state.data.size(), 3);
        QCOMPARE(ws->session_state.compax, 2);
        QCOMPARE(uiOf(w).search_entry->text(), QStringLiteral("🔍 Search"));
        // A single selected table is not enough to enable this button.
        QVERIFY(!uiOf(w).btnJoint->isEnabled());
        QVERIFY(uiOf(w).compa->isHidden() && uiOf(w).compa3->isHidden() && uiOf(w).compa4->isHidden());
    }

    void buildFailures() {
        // Two columns share the name 'a', so a field name would not identify one column. The panel
        // stays empty and the status asks for a table.
        select(QStringLiteral("dup"), QStringLiteral("df = pd.DataFrame([[1, 2]], columns=['a', 'a'])"));
        QCOMPARE(panel()->topLevelItemCount(), 0);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Select one or more Table."));
        // A name that is not registered ends in the same state as a table that cannot be listed.
        loop->overview().mostrarCompa2(QStringLiteral("9. gone"));
        QCOMPARE(panel()->topLevelItemCount(), 0);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Select one or more Table."));
    }

    void selectingARowPreparesPositionAndDelete() {
        selectFixture();
        panel()->setCurrentItem(row(2));
        // The status counts rows from one and the position entry from zero, so row 2 gives I003
        // and "2".
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("I003"));
        QCOMPARE(uiOf(w).entrypo->text(), QStringLiteral("2"));
        QVERIFY(uiOf(w).entrypo->isEnabled() && uiOf(w).btndc->isEnabled() && uiOf(w).btna->isEnabled());
    }

    void menuEntriesFollowTheType() {
        selectFixture();
        // Chosen mainly to get the menu built for a float field. Its entries are read afterwards.
        choose(rowOf(QStringLiteral("amount")), QStringLiteral("Extract"));
        QStringList labels;
        for (QAction* a : loop->overview().menu()->actions()) labels << a->text();
        QCOMPARE(labels.size(), 30);
        // Entries 27 to 29 of 30, the end of the list. A float field is offered conversions to the
        // other types, not to float.
        QCOMPARE(labels.mid(27), (QStringList{"to String", "to Integer", "..."}));
        QVERIFY(!loop->overview().menu()->actions().first()->icon().isNull());
        choose(rowOf(QStringLiteral("flag")), QStringLiteral("Groupby"));
        // The bool field has two entries fewer than the float field.
        QCOMPARE(loop->overview().menu()->actions().size(), 28);
    }

    void choosingMarksAndEnables() {
        selectFixture();
        const int flag = rowOf(QStringLiteral("flag"));
        QVERIFY(!uiOf(w).btng->isEnabled());
        // The entry's label and the mark written into column 3 differ in case: "Groupby" becomes
        // "groupby".
        choose(flag, QStringLiteral("Groupby"));
        QCOMPARE(row(flag)->text(3), QStringLiteral("groupby"));
        QVERIFY(row(flag)->font(1).bold());
        QCOMPARE(row(flag)->font(1).pointSize(), 11);
        QVERIFY(!uiOf(w).btng->isEnabled());  // a bool field enables nothing
        // The group-by mark on flag is still in place. The button becomes available once an
        // aggregate on a numeric field joins it.
        choose(rowOf(QStringLiteral("amount")), QStringLiteral("...   sum"));
        QVERIFY(uiOf(w).btng->isEnabled());
        choose(rowOf(QStringLiteral("id")), QStringLiteral("to Float"));
        QVERIFY(uiOf(w).btnty->isEnabled());
        QVERIFY(shown.isEmpty());  // none of these filters
    }

    void editorOpensOverTheValueCell() {
        selectFixture();
        const int amount = rowOf(QStringLiteral("amount"));
        choose(amount, QStringLiteral("In"));
        QVERIFY(uiOf(w).entryt->isVisible());
        // "In" starts with a pattern showing how to separate the values.
        QCOMPARE(uiOf(w).entryt->text(), QStringLiteral("num,num"));
        QCOMPARE(uiOf(w).entryt->size(), QSize(350, 40));
        const QRect cell = panel()->visualItemRect(row(amount));
        // The editor starts at the value column but is pushed left when it would pass the right
        // edge. With a viewport of 900 and the column at 700 it starts at 550, since 900 - 350 is
        // smaller.
        QCOMPARE(uiOf(w).entryt->x(), std::min(panel()->header()->sectionViewportPosition(4),
                                          panel()->viewport()->width() - 350));
        // Probes a point just inside the editor's left edge at the row's middle height, which
        // holds even if the editor is taller than the row.
        QVERIFY(uiOf(w).entryt->geometry().contains(QPoint(uiOf(w).entryt->x() + 5, cell.center().y())));
        // Equal on a row with a value clears it and opens an empty editor.
        row(amount)->setText(4, QStringLiteral("1,2"));
        choose(amount, QStringLiteral("Equal"));
        QCOMPARE(row(amount)->text(4), QString());
        QCOMPARE(uiOf(w).entryt->text(), QString());
        QVERIFY(shown.isEmpty());
    }

    void returnInTheEditorFiltersAtOnce() {
        selectFixture();
        // Opens the editor and filters nothing yet. The filter runs on Return.
        choose(rowOf(QStringLiteral("id")), QStringLiteral("Greater"));
        QTest::keyClicks(uiOf(w).entryt, QStringLiteral("1"));
        QTest::keyClick(uiOf(w).entryt, Qt::Key_Return);
        QVERIFY(uiOf(w).entryt->isHidden());
        // A marked field moves to the top of the refilled list, so its value is read from row 0
        // below.
        QCOMPARE(column(1).first(), QStringLiteral("id"));
        QCOMPARE(row(0)->text(4), QStringLiteral("1"));
        // Of the ids 3, 1 and 2, two are greater than 1. The single entry also shows that the
        // filter ran once.
        QCOMPARE(shown, QStringList{QStringLiteral("rows:1. ventas:2")});
        QCOMPARE(uiOf(w).entryc->text(), QStringLiteral("(df['id'] > 1)"));
        QCOMPARE(uiOf(w).label9->text(), QStringLiteral("Filter: (df['id'] > 1)          (2 of 3 records)"));
        QVERIFY(uiOf(w).btne->isEnabled() && uiOf(w).btnorder->isEnabled());
    }

    void ascFiltersAtOnceAndListsTheFieldFirst() {
        selectFixture();
        const int amount = rowOf(QStringLiteral("amount"));
        // An order needs no value, so no editor opens and the result is shown at once. Sorting
        // drops no rows, hence the count of 3.
        choose(amount, QStringLiteral("Asc"));
        // The hint is gone from the search box, because the mark made the panel refill through an
        // empty search.
        QCOMPARE(uiOf(w).search_entry->text(), QString());
        QCOMPARE(column(1).first(), QStringLiteral("amount"));
        QCOMPARE(column(3).first(), QStringLiteral("asc"));
        QCOMPARE(shown, QStringList{QStringLiteral("rows:1. ventas:3")});
        QCOMPARE(uiOf(w).entryc->text(), QStringLiteral("Filter..."));  // an order alone is no filter
        // Refilled rows alternate starting with the light colour, marked rows in bold.
        QCOMPARE(row(0)->background(1).color(), QColor(QStringLiteral("#b7fffc")));
        QVERIFY(row(0)->font(1).bold());
        QVERIFY(!row(1)->font(1).bold());
        // A second mark while the box is already empty still puts it first.
        choose(rowOf(QStringLiteral("when")), QStringLiteral("Desc"));
        // amount was marked earlier and stays ahead, although the table itself holds when before
        // amount.
        QCOMPARE(column(1).mid(0, 2), (QStringList{"amount", "when"}));
    }

    void searchThenMarkThenClear() {
        select(QStringLiteral("t"), QStringLiteral("df = pd.DataFrame({'id': [1], 'Amount': [1.0], "
                                                   "'name': ['x'], 'tamo': [2]})"));
        // Focus removes the hint text, so the typed letters are the whole search term.
        uiOf(w).search_entry->setFocus();
        QCOMPARE(uiOf(w).search_entry->text(), QString());
        QTest::keyClicks(uiOf(w).search_entry, QStringLiteral("amo"));
        // The search ignores case and matches anywhere in the name: "amo" is in Amount and tamo,
        // but not in name.
        QCOMPARE(column(1), (QStringList{"Amount", "tamo"}));
        // Row 1 of the narrowed list is tamo, not the table's second field.
        choose(1, QStringLiteral("Groupby"));
        uiOf(w).search_entry->clear();
        // Marked rows, then the other rows the search showed, then the hidden ones.
        QCOMPARE(column(1), (QStringList{"tamo", "Amount", "id", "name"}));
        QCOMPARE(column(3).first(), QStringLiteral("groupby"));
    }

    void concatToggleWithSeveralTables() {
        selectFixture();
        // This selection replaces the first one, so the panel now lists otra's field.
        select(QStringLiteral("otra"), QStringLiteral("df = pd.DataFrame({'z': [1]})"));
        // Back to the fixture's fields, then a second table joins the selection.
        uiOf(w).tv->setCurrentItem(w->branch(0)->child(0), 0, QItemSelectionModel::ClearAndSelect);
        // Marked while one table is selected, so that name already carries an action when the
        // second table joins.
        choose(rowOf(QStringLiteral("name")), QStringLiteral("Asc"));
        // Select without Clear adds the second table and keeps the first. With two tables a double
        // click toggles "concat" directly instead of opening the menu.
        uiOf(w).tv->setCurrentItem(w->branch(0)->child(1), 0, QItemSelectionModel::Select);
        QCOMPARE(w->selected_tables().size(), 2);
        QStringList console;
        // The tap writes to a local list, so it is taken off again below.
        console::setTap([&](const QString& l) { console << l; });
        auto dclick = [&](int r) {
            const QPoint p = panel()->visualItemRect(row(r)).center();
            QTest::mouseClick(panel()->viewport(), Qt::LeftButton, {}, p);
            QTest::mouseDClick(panel()->viewport(), Qt::LeftButton, {}, p);
        };
        const int idRow = rowOf(QStringLiteral("id"));
        dclick(idRow);
        QCOMPARE(row(idRow)->text(3), QStringLiteral("concat"));
        QVERIFY(uiOf(w).btnd->isEnabled() && uiOf(w).moveall->isEnabled());
        // Actions for a single table are switched off while fields are being picked for a concat.
        QVERIFY(!uiOf(w).btng->isEnabled() && !uiOf(w).btne->isEnabled());
        QCOMPARE(row(idRow)->background(1).color(), QColor(Qt::white));
        // A concat mark keeps the plain look, white at size 10, unlike the bold size 11 of a field
        // marked from the menu.
        QCOMPARE(row(idRow)->font(1).pointSize(), 10);
        dclick(idRow);
        QCOMPARE(row(idRow)->text(3), QStringLiteral("..."));
        const int nameRow = rowOf(QStringLiteral("name"));
        // The toggle knows "..." and "concat" alone. On a row marked "asc" it leaves the mark and
        // writes an error line to the console.
        dclick(nameRow);
        QCOMPARE(row(nameRow)->text(3), QStringLiteral("asc"));
        console::setTap({});
        QVERIFY(!console.filter(QStringLiteral("⚠ Error general en actions_tables: ")).isEmpty());
    }
};

QTEST_MAIN(TestFieldOverview)
#include "tst_fieldoverview.moc"
