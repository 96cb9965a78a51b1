// The navigation tree: what a selection switches, selection order, favourite marks, hover text.
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "support/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Registers a table the way an import does: by name, node at the end of "Tables".
tabla* addTable(Workspace& ws, MainWindow& w, const QString& name, int colour) {
    // Only the name and the type are filled in. No data is attached, so these tests see the tree,
    // the controls and the signals, not table contents.
    tabla t;
    t.nombre = name;
    t.tipo = QStringLiteral("t");
    NodeRequest node;
    node.parentId = QStringLiteral("I001");
    node.icon = colour;
    // The record is moved into the registry, so callers must use the returned pointer. The request
    // carries no text: the node's label is built on registration from the next number and the
    // name, so the first table of a fresh workspace shows as "1. ventas".
    return ws.tablas.registerByName(std::move(t), [colour] { return colour; }, node,
                                    w.nodeInserter()).record;
}

// Both indexes count from 0, so branch 0 is "I001", branch 3 is "I004" and branch 6 is "I007". Qt
// returns null for a row that does not exist, but the branch itself must exist.
QTreeWidgetItem* child(MainWindow& w, int branch, int row) { return w.branch(branch)->child(row); }

// isEnabled() gives the effective state: a widget inside a disabled parent counts as disabled too.
bool enabled(QWidget* widget) { return widget->isEnabled(); }

}  // namespace

// Each test gets a new workspace and window, so table numbers start at 1 again. The window's
// signals are written as plain strings into one list, which lets a test compare what was
// announced, in which order, and that nothing else came with it.
class TestTree : public QObject {
    Q_OBJECT

    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    QStringList calls;

private Q_SLOTS:
    void init() {
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{},
                                         QStringLiteral(TARVO_SOURCE_DIR "/img"));
        // QTest runs all functions on one TestTree object, so entries of the previous test would
        // otherwise still be here. The connections need no such care, as they end with the old
        // window.
        calls.clear();
        connect(w.get(), &MainWindow::tableShown, this,
                [this](const QString& c) { calls << QStringLiteral("table:") + c; });
        connect(w.get(), &MainWindow::filterReset, this, [this] { calls << QStringLiteral("reset"); });
        connect(w.get(), &MainWindow::conditionsShown, this,
                [this](const QString& c) { calls << QStringLiteral("cond:") + c; });
        connect(w.get(), &MainWindow::fieldsShown, this,
                [this](const QString& c) { calls << QStringLiteral("fields:") + c; });
        // The type goes before the name, although the signal delivers the name first:
        // "chart:bar:1. ventas_bar_1".
        connect(w.get(), &MainWindow::chartShown, this, [this](const QString& c, const QString& type) {
            calls << QStringLiteral("chart:") + type + QStringLiteral(":") + c;
        });
    }
    void cleanup() {
        // The window was built on *ws, so it has to go before the workspace does.
        w.reset();
        ws.reset();
    }

    void branchBeforeAnyTableDoesNothing() {
        uiOf(w).tv->setCurrentItem(w->branch(0));
        QVERIFY(calls.isEmpty());
        // isHidden() reads the widget's own hide state. isVisible() would also be false for a
        // child whose window is not on screen, and could not tell the two frames apart.
        QVERIFY(!uiOf(w).grid_intro->isHidden());
        QVERIFY(uiOf(w).grid_frame->isHidden());
    }

    // The first table is what makes the difference to the test above: the same branch now swaps
    // the intro for the grid frame and announces a filter reset, but still shows no table.
    void branchAfterFirstImportEnablesOnlyShow() {
        addTable(*ws, *w, QStringLiteral("ventas"), 1);
        uiOf(w).tv->setCurrentItem(w->branch(0));
        QVERIFY(uiOf(w).grid_intro->isHidden());
        QVERIFY(!uiOf(w).grid_frame->isHidden());
        QVERIFY(enabled(uiOf(w).btnv));
        // The list type is spelled out because the members point to different widget classes, from
        // which a bare braced list could not be deduced.
        for (QWidget* c : std::initializer_list<QWidget*>{uiOf(w).btn, uiOf(w).entryv, uiOf(w).entryn, uiOf(w).entryc,
                                                          uiOf(w).btna, uiOf(w).btndc, uiOf(w).btne, uiOf(w).btnorder,
                                                          uiOf(w).btnf, uiOf(w).btnt, uiOf(w).btns, uiOf(w).btng,
                                                          uiOf(w).btnJoint, uiOf(w).btnn, uiOf(w).btnc, uiOf(w).btnr}) {
            QVERIFY2(!enabled(c), qPrintable(c->objectName()));
        }
        QCOMPARE(calls, QStringList{QStringLiteral("reset")});
    }

    void oneTableSwitchesControlsAndShowsIt() {
        addTable(*ws, *w, QStringLiteral("ventas"), 1);
        uiOf(w).tv->setCurrentItem(child(*w, 0, 0));
        // Comparing the whole list fixes the order as well: the reset has to come before the
        // table, its conditions and its fields, and no chart may be announced.
        QCOMPARE(calls, (QStringList{QStringLiteral("reset"), QStringLiteral("table:1. ventas"),
                                     QStringLiteral("cond:1. ventas"),
                                     QStringLiteral("fields:1. ventas")}));
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("uploading 1. ventas..."));
        for (QWidget* c : std::initializer_list<QWidget*>{uiOf(w).btnn, uiOf(w).btnc, uiOf(w).btnt, uiOf(w).btns,
                                                          uiOf(w).btnv, uiOf(w).btnr, uiOf(w).entrys, uiOf(w).entryc}) {
            QVERIFY2(enabled(c), qPrintable(c->objectName()));
        }
        // btng and btnJoint are in neither list, so their state for a single table is left open
        // here.
        for (QWidget* c : std::initializer_list<QWidget*>{uiOf(w).btn, uiOf(w).entryv, uiOf(w).entryn, uiOf(w).btna,
                                                          uiOf(w).btndc, uiOf(w).btne, uiOf(w).btnorder, uiOf(w).btnf}) {
            QVERIFY2(!enabled(c), qPrintable(c->objectName()));
        }
        // These prompts are checked with text(), so they are real content of the fields and not Qt
        // placeholder texts.
        QCOMPARE(uiOf(w).entryc->text(), QStringLiteral("Filter..."));
        QCOMPARE(uiOf(w).entryv->text(), QStringLiteral("Value Field..."));
        QCOMPARE(uiOf(w).entryn->text(), QStringLiteral("Name Field..."));
        QCOMPARE(uiOf(w).entrys->text(), QStringLiteral("sample size"));
        QVERIFY(w->deleteDeletesColumn());
        QVERIFY(uiOf(w).bottom->isHidden());
        QVERIFY(!uiOf(w).table_frame->isHidden());
    }

    void selectionOrder_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("added");
        QTest::addColumn<QStringList>("expected");
        // The numbers come from registration, the order from the clicks: choosing row 1 first and
        // adding row 0 must give "2. b", "1. a". A result in tree order would pass the first row
        // and fail this second one.
        QTest::newRow("A then B") << 0 << 1 << QStringList{"1. a", "2. b"};
        QTest::newRow("B then A") << 1 << 0 << QStringList{"2. b", "1. a"};
    }
    void selectionOrder() {
        QFETCH(int, first);
        QFETCH(int, added);
        QFETCH(QStringList, expected);
        addTable(*ws, *w, QStringLiteral("a"), 1);
        addTable(*ws, *w, QStringLiteral("b"), 2);
        // ClearAndSelect leaves this node as the only one selected. The plain Select below then
        // adds the second node without dropping the first.
        uiOf(w).tv->setCurrentItem(child(*w, 0, first), 0, QItemSelectionModel::ClearAndSelect);
        // Drops the signals of the first selection, so that the final check sees only what adding
        // the second table announced.
        calls.clear();
        uiOf(w).tv->setCurrentItem(child(*w, 0, added), 0, QItemSelectionModel::Select);
        QCOMPARE(w->selected_tables(), expected);
        QCOMPARE(w->primera_table(), expected.first());
        // Several tables: only the operations on several tables, and the views stay.
        for (QWidget* c : std::initializer_list<QWidget*>{uiOf(w).btnd, uiOf(w).moveall, uiOf(w).btn}) {
            QVERIFY2(enabled(c), qPrintable(c->objectName()));
        }
        // btnv is on for a branch and for a single table, yet goes off once two tables are
        // selected.
        for (QWidget* c : std::initializer_list<QWidget*>{uiOf(w).entryc, uiOf(w).btnt, uiOf(w).btns, uiOf(w).btnf,
                                                          uiOf(w).btng, uiOf(w).btnJoint, uiOf(w).btne,
                                                          uiOf(w).btnorder, uiOf(w).btna, uiOf(w).btnn, uiOf(w).btnc,
                                                          uiOf(w).btnv, uiOf(w).btnr}) {
            QVERIFY2(!enabled(c), qPrintable(c->objectName()));
        }
        QCOMPARE(calls, QStringList{QStringLiteral("reset")});
    }

    void chartNodeDrawsAndShowsData() {
        tabla t;
        // Of the fields set here only the name holds the word "bar", which the chart signal is
        // expected to carry as its type.
        t.nombre = QStringLiteral("ventas_bar_1");
        t.tipo = QStringLiteral("d");
        NodeRequest node;
        node.parentId = QStringLiteral("I007");
        ws->tablas.registerByName(std::move(t), [] { return 0; }, node, w->nodeInserter());
        uiOf(w).tv->setCurrentItem(child(*w, 6, 0));
        // The chart is announced before its data, and a chart node brings no conditions or fields,
        // unlike a table of type "t".
        QCOMPARE(calls, (QStringList{QStringLiteral("reset"),
                                     QStringLiteral("chart:bar:1. ventas_bar_1"),
                                     QStringLiteral("table:1. ventas_bar_1")}));
    }

    void expandAndSelectPicksTheLastMatch() {
        addTable(*ws, *w, QStringLiteral("a"), 1);
        addTable(*ws, *w, QStringLiteral("b"), 2);
        // Opens the settings first, so that the visibility checks below test the way back to the
        // tree.
        w->load_settings();
        w->expandir_y_seleccionar_rama(QStringLiteral("I001"), QStringLiteral("2. b"));
        QCOMPARE(w->selected_tables(), QStringList{QStringLiteral("2. b")});
        QVERIFY(!uiOf(w).tv->isHidden());
        QVERIFY(uiOf(w).settings_frame->isHidden());
        QVERIFY(calls.contains(QStringLiteral("table:2. b")));
    }

    void ponericoInsertsAtPositionThree() {
        // Four nodes keep position 3 apart from the end: the result is a, b, c, "9. a_dummies", d,
        // while an appended node would land at index 4.
        for (const char* n : {"a", "b", "c", "d"}) addTable(*ws, *w, QString::fromLatin1(n), 1);
        w->ponerico(5, QStringLiteral("9. a_dummies"), QStringLiteral("I001"));
        QCOMPARE(child(*w, 0, 3)->text(0), QStringLiteral("9. a_dummies"));
        QVERIFY(!child(*w, 0, 3)->icon(0).isNull());
    }

    void favouriteToggle_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("entry");
        // In these rows 0 means the entry was in the list and was taken out, 1 that a plain name
        // was added, and 2 that an export entry was added.
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("remove") << QStringList{"1. a"} << "1. a" << 0 << QStringList{};
        QTest::newRow("add") << QStringList{} << "1. a" << 1 << QStringList{"1. a"};
        // The Excel export toggles "<short name>like": a favourite then shows the export mark.
        QTest::newRow("export after favourite")
            << QStringList{"1. a"} << "1. alike" << 2 << QStringList{"1. a", "1. alike"};
        // "1. a" is the beginning of "1. alike". Entries have to be compared whole, or this row
        // would remove something instead of adding.
        QTest::newRow("favourite after export")
            << QStringList{"1. alike"} << "1. a" << 1 << QStringList{"1. alike", "1. a"};
    }
    void favouriteToggle() {
        QFETCH(QStringList, before);
        QFETCH(QString, entry);
        QFETCH(int, result);
        QFETCH(QStringList, after);
        ws->session_state.xyzfavoritos = before;
        QCOMPARE(w->gestionar_favoritos(entry), result);
        QCOMPARE(ws->session_state.xyzfavoritos, after);
    }

    void favouriteMarkTwiceRestoresIcon_data() {
        QTest::addColumn<int>("colour");
        QTest::newRow("coloured") << 4;
        // Colour 0 gives a node without an icon, so taking the mark off must leave it without one
        // again.
        QTest::newRow("colour 0") << 0;
    }
    void favouriteMarkTwiceRestoresIcon() {
        QFETCH(int, colour);
        addTable(*ws, *w, QStringLiteral("a"), colour);
        QTreeWidgetItem* node = child(*w, 0, 0);
        uiOf(w).tv->setCurrentItem(node);
        // The call takes no node and works on the current selection, hence setCurrentItem() before
        // it.
        w->on_item_click();
        QCOMPARE(node->data(0, kNodeTagRole).toString(), QStringLiteral("bold"));
        QVERIFY(node->font(0).bold());
        QCOMPARE(ws->session_state.xyzfavoritos, QStringList{QStringLiteral("1. a")});
        w->on_item_click();
        QVERIFY(!node->font(0).bold());
        QVERIFY(ws->session_state.xyzfavoritos.isEmpty());
        QCOMPARE(node->icon(0).isNull(), colour == 0);
    }

    void exportedThenFavouriteKeepsExportEntry() {
        addTable(*ws, *w, QStringLiteral("a"), 3);
        // Starts from an export entry alone. The first click must append "1. a" behind it, and the
        // second must remove just that one.
        ws->session_state.xyzfavoritos = {QStringLiteral("1. alike")};
        uiOf(w).tv->setCurrentItem(child(*w, 0, 0));
        w->on_item_click();
        QCOMPARE(ws->session_state.xyzfavoritos, (QStringList{"1. alike", "1. a"}));
        w->on_item_click();
        QCOMPARE(ws->session_state.xyzfavoritos, QStringList{QStringLiteral("1. alike")});
    }

    void seleccionarRamaMarks() {
        addTable(*ws, *w, QStringLiteral("a"), 1);
        addTable(*ws, *w, QStringLiteral("b"), 2);
        // The ending "like" is no part of a node's text: "2. blike" has to find "2. b" and leave
        // "1. a" unmarked.
        w->seleccionar_rama(QStringLiteral("I001"), QStringLiteral("2. blike"));
        QVERIFY(!child(*w, 0, 0)->font(0).bold());
        QVERIFY(child(*w, 0, 1)->font(0).bold());
    }

    void hover_data() {
        QTest::addColumn<int>("branch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Recycle") << 7 << "Recycle";
        QTest::newRow("Tables") << 0 << "";
        QTest::newRow("Plots") << 6 << "";
        QTest::newRow("Process") << 8 << "Process";
    }
    void hover() {
        QFETCH(int, branch);
        QFETCH(QString, expected);
        w->setHover(QString());
        // Emitting the signal directly stands for the mouse entering the node, so no real pointer
        // movement is needed.
        Q_EMIT uiOf(w).tv->itemEntered(w->branch(branch), 0);
        QCOMPARE(uiOf(w).label10->text(), expected);
    }

    void hoverCutsLongTexts() {
        // Of 300 characters the first 210 must remain. The node is inserted without a registered
        // table, so the node's text is the source of the label.
        const QString name = QString(300, QLatin1Char('x'));
        NodeRequest node;
        node.parentId = QStringLiteral("I004");
        node.text = name;
        w->insertNode(node);
        Q_EMIT uiOf(w).tv->itemEntered(child(*w, 3, 0), 0);
        QCOMPARE(uiOf(w).label10->text(), name.left(210));
    }
};

// The class is declared in a .cpp file, so the generated .moc has to be included here for its
// Q_OBJECT code to be compiled.
QTEST_MAIN(TestTree)
#include "tst_tree.moc"
