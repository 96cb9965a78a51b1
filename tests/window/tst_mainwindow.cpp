// The main window after start-up, its panels, hint entries, Code views and menu.
#include "window/codeview.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "support/widgets.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QGridLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Delivers the event straight to the widget, synchronously. setFocus() would depend on a shown,
// active window, which these tests mostly do without.
void focusIn(QWidget* w)
{
    QFocusEvent e(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(w, &e);
}

// Counterpart of focusIn(). The application's real focus widget is left alone; just the widget's
// own handler runs.
void focusOut(QWidget* w)
{
    QFocusEvent e(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(w, &e);
}

// Qt applies a style to a widget when it is polished, normally on first show. The window is
// usually never shown here, so polishing is forced before the palette is read.
QColor textColour(QWidget* w)
{
    w->ensurePolished();
    return w->palette().color(QPalette::Text);
}

}  // namespace

// Every test gets a new Workspace and a MainWindow built straight on it, with no Workbench around
// them, so commands that need an operation behind them answer "not available yet". Tests act
// through widgets found by object name or uiOf(), through menu actions or through the window's own
// methods, and then read back widget state, the log or the project file written to the current
// directory.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Declared above the window because the window works on this object and has to be destroyed
    // before it.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    QString savedCwd;
    // One directory serves the whole run, so a Project-Name.py written by one test is still there
    // when the next one starts.
    QTemporaryDir workDir;

    // Compares the complete text, trailing dots included, and returns the first match or nullptr.
    // Most callers use the result unchecked, so a renamed menu entry has to be renamed here too.
    QAction* action(const QString& text) const
    {
        for (QAction* a : w->menuActions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        savedCwd = QDir::currentPath();
        QVERIFY(workDir.isValid());
        // Code views write their project file to the current directory; switching first keeps
        // those files out of the directory the test was started from.
        QDir::setCurrent(workDir.path());
        ws = std::make_unique<Workspace>();
        InstallationSettings settings;
        // The two addresses differ, so that a test can tell which of them an entry opened.
        settings.vendorUrl = QStringLiteral("https://vendor.example/");
        settings.manualUrl = QStringLiteral("https://manual.example/help");
        w = std::make_unique<MainWindow>(*ws, settings, QStringLiteral(TARVO_SOURCE_DIR "/img"));
    }

    void cleanup()
    {
        // The window is destroyed before the workspace it refers to. Going back to the saved
        // directory also means that the temporary one is not current when it is removed at the
        // end.
        w.reset();
        ws.reset();
        QDir::setCurrent(savedCwd);
    }

    // The rows fall into three groups: enabled with the look "habilitar", enabled with no look
    // set, and disabled with the look "deshabilitar". So btnrun expects true and "habilitar",
    // btnnav true and an empty look, btnJoint false and "deshabilitar". A new control belongs in
    // the group that matches its state after construction.
    void startStates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("look");

        const QString on = QStringLiteral("habilitar"), off = QStringLiteral("deshabilitar");
        for (const char* n : {"btnof", "btnrun", "btnPro", "btncode", "btnBF", "btnB"})
            QTest::newRow(n) << QString::fromLatin1(n) << true << on;
        for (const char* n : {"btnnav", "btnset", "btnplay", "btnback", "btncapture",
                              "language_combo", "search_entry", "entryp", "combopag",
                              "btnprev", "btnnext", "chart_type_combo"})
            QTest::newRow(n) << QString::fromLatin1(n) << true << QString();
        for (const char* n : {"btnJoint", "btng", "btne", "btnd", "btnorder", "btns", "entrys",
                              "btn", "btndc", "btnr", "btnty", "btnn", "btnc", "btna", "btnv",
                              "btnt", "btnpl", "moveall", "bcgpt", "btnf", "entryc", "entryn",
                              "entryv", "entrypo"})
            QTest::newRow(n) << QString::fromLatin1(n) << false << off;
    }

    void startStates()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(QString, look);
        auto* c = w->findChild<QWidget*>(name);
        QVERIFY2(c, qPrintable(name));
        QCOMPARE(c->isEnabled(), enabled);
        // A property that was never set reads as an invalid QVariant, whose string is empty; that
        // is what the rows without a look rely on.
        QCOMPARE(c->property("look").toString(), look);
        // Disabled line edits have to start empty, without their hint. Buttons and combo boxes
        // fail the cast and skip this check.
        if (auto* e = qobject_cast<QLineEdit*>(c); e && !enabled)
            QVERIFY(e->text().isEmpty());
    }

    void startLayout()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Tarvo 3.8.4 Data Analytics Software."));
        // The window is never shown in this test, so isVisible() would be false for each widget.
        // isHidden() tells whether a widget itself was hidden, which works without showing
        // anything.
        QVERIFY(!uiOf(w).grid_intro->isHidden());
        QVERIFY(!uiOf(w).dashboard_frame->isHidden());
        QVERIFY(uiOf(w).grid_frame->isHidden());
        QVERIFY(uiOf(w).grid_framegpt->isHidden());
        QVERIFY(!uiOf(w).bottom->isHidden());
        QVERIFY(uiOf(w).table_frame->isHidden());
        QVERIFY(uiOf(w).settings_frame->isHidden());
        QVERIFY(!uiOf(w).tv->isHidden());
        QVERIFY(!uiOf(w).compa2->isHidden());
        QVERIFY(uiOf(w).compa->isHidden() && uiOf(w).compa3->isHidden() && uiOf(w).compa4->isHidden());
        QVERIFY(uiOf(w).btnf->isHidden());
        QVERIFY(uiOf(w).entryt->isHidden() && uiOf(w).listbox->isHidden() && uiOf(w).listboxa->isHidden());

        QCOMPARE(uiOf(w).chart_type_combo->count(), 6);
        QCOMPARE(uiOf(w).chart_type_combo->currentText(), QStringLiteral("line"));
        QCOMPARE(uiOf(w).combopag->itemText(0), QStringLiteral("All"));
        // The preselected page size is not the first entry, so a combo box left at its default
        // index would fail here.
        QCOMPARE(uiOf(w).combopag->currentText(), QStringLiteral("50000"));
        QCOMPARE(uiOf(w).language_combo->count(), 6);
        QCOMPARE(uiOf(w).language_combo->currentText(), QStringLiteral("Español (España)"));
        // The visible name and the language code are separate: the code travels as item data.
        QCOMPARE(uiOf(w).language_combo->currentData().toString(), QStringLiteral("es-ES"));

        QCOMPARE(uiOf(w).entryp->text(), QStringLiteral("Project-Name"));
        QCOMPARE(uiOf(w).search_entry->text(), QStringLiteral("🔍 Search"));
        QCOMPARE(uiOf(w).text_area->toPlainText(), kPromptStart);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("🔵 Estado:"));
        QCOMPARE(uiOf(w).label8->text(), QStringLiteral("📝 Records:"));
        QCOMPARE(uiOf(w).label9->text(), QStringLiteral("📁 Archivo:"));
        QCOMPARE(uiOf(w).label10->text(), QStringLiteral("📁 Tipo de archivo:"));

        // The order matters, as each button is compared with the batch name at the same index.
        const QStringList batches = {"cargar_csv", "cargar_xlsx", "cargar_pdf", "mensajes",
                                     "cargar_recursiva"};
        QCOMPARE(uiOf(w).quickAccess.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(uiOf(w).quickAccess[i]->property("batch").toString(), batches[i]);
        QCOMPARE(uiOf(w).cards.size(), 5);

        // Upper panels above the toolbar area, lower areas below it.
        auto* right = uiOf(w).right_frame->layout();
        // Positions in the layout stand for top to bottom. indexOf() gives -1 for a widget that is
        // not in the layout, hence the explicit >= 0 for the upper panels; for the lower ones,
        // lying beyond the toolbar's index already rules that out.
        const int toolbar = right->indexOf(uiOf(w).toolbar_container);
        for (QWidget* upper : {static_cast<QWidget*>(uiOf(w).grid_intro), static_cast<QWidget*>(uiOf(w).grid_frame),
                               static_cast<QWidget*>(uiOf(w).grid_framegpt)})
            QVERIFY(right->indexOf(upper) >= 0 && right->indexOf(upper) < toolbar);
        QVERIFY(right->indexOf(uiOf(w).bottom) > toolbar && right->indexOf(uiOf(w).table_frame) > toolbar);

        // Toolbar column 9 stays empty.
        auto* grid = qobject_cast<QGridLayout*>(uiOf(w).toolbar_frame->layout());
        QVERIFY(grid);
        // An empty cell gives a null item. The neighbours at columns 10 and 13 are checked as
        // well, so closing the gap by shifting the buttons would be noticed.
        QVERIFY(!grid->itemAtPosition(0, 9));
        QCOMPARE(grid->itemAtPosition(0, 10)->widget(), uiOf(w).chart_type_combo);
        QCOMPARE(grid->itemAtPosition(0, 13)->widget(), uiOf(w).bcgpt);
    }

    void looksHaveTheirColours()
    {
        // The looks are real colours, not only a property.
        uiOf(w).btnof->ensurePolished();
        QCOMPARE(uiOf(w).btnof->palette().color(QPalette::Button), QColor(QStringLiteral("#ececec")));
        QCOMPARE(uiOf(w).btnof->palette().color(QPalette::ButtonText), QColor(Qt::black));
        // A disabled button still has to carry the grey of its look, read here from the palette's
        // current colour group.
        uiOf(w).btnJoint->ensurePolished();
        QCOMPARE(uiOf(w).btnJoint->palette().color(QPalette::ButtonText),
                 QColor(QStringLiteral("#B6B6B6")));

        habilitare(uiOf(w).entryc);
        QVERIFY(uiOf(w).entryc->isEnabled());
        QCOMPARE(uiOf(w).entryc->property("look").toString(), QStringLiteral("habilitare"));
        QCOMPARE(textColour(uiOf(w).entryc), QColor(QStringLiteral("gray")));
        // This call changes the enabled state and leaves the look as it was, so "habilitare" is
        // still expected on a disabled entry. State and look are therefore to be tested
        // separately.
        deshabilitarnormal(uiOf(w).entryc);
        QVERIFY(!uiOf(w).entryc->isEnabled());
        QCOMPARE(uiOf(w).entryc->property("look").toString(), QStringLiteral("habilitare"));
        habilitarnormal(uiOf(w).btnf);  // never placed, still switchable
        QVERIFY(uiOf(w).btnf->isEnabled() && uiOf(w).btnf->isHidden());
    }

    void branches()
    {
        QCOMPARE(uiOf(w).tv->topLevelItemCount(), 9);
        const QStringList labels = {"Tables", "Merges", "Groupbys", "Extracts", "Concats",
                                    "Samples", "Plots", "Recycle", "Process"};
        for (int i = 0; i < 9; ++i) {
            QTreeWidgetItem* b = uiOf(w).tv->topLevelItem(i);
            QCOMPARE(b->text(0), labels[i]);
            // Ids follow the position, counted from one: index 0 gives I001 and index 8 gives
            // I009. Tests and node requests use these ids literally, so reordering the branches
            // would send nodes to the wrong place.
            QCOMPARE(b->data(0, kNodeIdRole).toString(), QStringLiteral("I00%1").arg(i + 1));
            QCOMPARE(b->childCount(), 0);
            QCOMPARE(b->isExpanded(), i == 0);
        }
        QCOMPARE(uiOf(w).tv->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(uiOf(w).tv->headerItem()->text(0).isEmpty());
    }

    // Two nodes are already present when the tested one goes in. So -1 appends at index 2, 0 and 1
    // are taken as they are, and 9, beyond the end, also lands at 2.
    void insertNode_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("end") << -1 << 2;
        QTest::newRow("front") << 0 << 0;
        QTest::newRow("middle") << 1 << 1;
        QTest::newRow("beyond") << 9 << 2;
    }

    void insertNode()
    {
        QFETCH(int, position);
        QFETCH(int, expectedIndex);
        w->insertNode({QStringLiteral("I003"), QStringLiteral("1. a"), -1, 3});
        // The icon number is optional; a node without one is accepted as well.
        w->insertNode({QStringLiteral("I003"), QStringLiteral("2. b"), -1, std::nullopt});
        w->insertNode({QStringLiteral("I003"), QStringLiteral("3. new"), position, 30});
        QTreeWidgetItem* g = w->branch(2);
        QCOMPARE(g->childCount(), 3);
        QTreeWidgetItem* node = g->child(expectedIndex);
        QCOMPARE(node->text(0), QStringLiteral("3. new"));
        QVERIFY(!node->icon(0).isNull());
        // Looks at a different child, index 1 if the new node is first and index 0 otherwise, to
        // make sure that its label did not end up on a neighbour.
        QVERIFY(g->child(g->indexOfChild(node) == 0 ? 1 : 0)->text(0) != QStringLiteral("3. new"));
        // Node ids are unique, so later nodes can hang under this one.
        QVERIFY(w->nodeById(node->data(0, kNodeIdRole).toString()) == node);
    }

    // Numbers 0 to 24 name their own file, and the next 25 start over: 48 - 25 = 23 and 49 - 25 =
    // 24. After that the cycle does not repeat: 60 gives 24, not 10, and negative numbers give 24
    // as well. The values 999 and 1000 are fixed marks outside the cycle.
    void icoCycle_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("file");
        QTest::newRow("0") << 0 << "0.png";
        QTest::newRow("24") << 24 << "24.png";
        QTest::newRow("25") << 25 << "0.png";
        QTest::newRow("48") << 48 << "23.png";
        QTest::newRow("49") << 49 << "24.png";
        QTest::newRow("60") << 60 << "24.png";
        QTest::newRow("negative") << -3 << "24.png";
        QTest::newRow("favourite") << 999 << "fav.png";
        QTest::newRow("exported") << 1000 << "like.png";
    }

    void icoCycle()
    {
        QFETCH(int, number);
        QFETCH(QString, file);
        QCOMPARE(Icons::icoFile(number), file);
    }

    void missingIconIsTransparent()
    {
        Icons icons(QStringLiteral(TARVO_SOURCE_DIR "/img"));
        // A missing file yields a transparent pixmap of the requested size, so the layout around
        // it keeps its measurements.
        const QPixmap pm = icons.pixmap(QStringLiteral("no-such-icon.png"), QSize(25, 22));
        QCOMPARE(pm.size(), QSize(25, 22));
        QCOMPARE(pm.toImage().pixelColor(3, 3).alpha(), 0);
        // Asking again in another size must not list the name twice.
        icons.pixmap(QStringLiteral("no-such-icon.png"), QSize(12, 12));
        QCOMPARE(icons.missing(), QStringList{QStringLiteral("no-such-icon.png")});
        QCOMPARE(icons.pixmap(QStringLiteral("tab.png"), QSize(25, 25)).size(), QSize(25, 25));
    }

    void searchHintIsNotRestored()
    {
        // The hint is real text in the field, told apart by its grey colour. Focus removes it and
        // turns the colour black; leaving the field empty does not bring it back here, in contrast
        // to sampleHintIsRestored().
        HintEntry* s = uiOf(w).search_entry;
        QCOMPARE(textColour(s), QColor(QStringLiteral("gray")));
        focusIn(s);
        QVERIFY(s->text().isEmpty());
        QCOMPARE(textColour(s), QColor(Qt::black));
        focusOut(s);
        QVERIFY(s->text().isEmpty());
        s->showHint();  // the field overview puts it back when it refills
        QCOMPARE(s->text(), kSearchHint);
    }

    void sampleHintIsRestored()
    {
        HintEntry* e = uiOf(w).entrys;
        // The field starts disabled and empty, so it has to be enabled and given its hint before
        // the focus behaviour can be observed.
        habilitar(e);
        e->showHint();
        QCOMPARE(e->text(), QStringLiteral("sample size"));
        focusIn(e);
        QVERIFY(e->text().isEmpty());
        QCOMPARE(textColour(e), QColor(Qt::black));
        focusOut(e);
        QCOMPARE(e->text(), QStringLiteral("sample size"));
        QCOMPARE(textColour(e), QColor(QStringLiteral("gray")));
        // A typed value stays.
        focusIn(e);
        // The second focus must not mistake the value for the hint and clear it; a full round of
        // leaving and entering is needed to show that.
        e->setText(QStringLiteral("100"));
        focusOut(e);
        focusIn(e);
        QCOMPARE(e->text(), QStringLiteral("100"));
    }

    void promptAreaStartTextGoesOnce()
    {
        focusIn(uiOf(w).text_area);
        QVERIFY(uiOf(w).text_area->toPlainText().isEmpty());
        focusOut(uiOf(w).text_area);
        QVERIFY(uiOf(w).text_area->toPlainText().isEmpty());
        // Only the start text is cleared on focus. Text that arrives later, as here, has to
        // survive it.
        uiOf(w).text_area->setPlainText(QStringLiteral("group ventas by region"));
        focusIn(uiOf(w).text_area);
        QCOMPARE(uiOf(w).text_area->toPlainText(), QStringLiteral("group ventas by region"));
    }

    void panelSwitches()
    {
        // The settings panel and the tree take turns in the same area. The method is tried first,
        // then the two buttons that switch back and forth, each time checking both sides.
        w->load_settings();
        QVERIFY(uiOf(w).tv->isHidden() && uiOf(w).tree_button_frame->isHidden());
        QVERIFY(!uiOf(w).settings_frame->isHidden());
        QTest::mouseClick(uiOf(w).btnnav, Qt::LeftButton);
        QVERIFY(!uiOf(w).tv->isHidden() && !uiOf(w).tree_button_frame->isHidden());
        QVERIFY(uiOf(w).settings_frame->isHidden());
        QTest::mouseClick(uiOf(w).btnset, Qt::LeftButton);
        QVERIFY(!uiOf(w).settings_frame->isHidden());
    }

    // The lists sharing the overview's place: only the shown one holds its scroll bar, and
    // showing another list takes it over.
    void listPanelsShareTheScrollBar_data()
    {
        // The enum value travels through the test table as an int and is cast back in the test.
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("list");
        QTest::newRow("fields") << int(Panel::Fields) << QStringLiteral("compa2");
        QTest::newRow("merge") << int(Panel::Merge) << QStringLiteral("compa");
        QTest::newRow("conditions") << int(Panel::Conditions) << QStringLiteral("compa3");
        QTest::newRow("models") << int(Panel::Models) << QStringLiteral("compa4");
    }

    void listPanelsShareTheScrollBar()
    {
        QFETCH(int, panel);
        QFETCH(QString, list);
        // From a different list first, so the policy has to change.
        w->showPanel(panel == int(Panel::Fields) ? Panel::Merge : Panel::Fields);
        w->showPanel(static_cast<Panel>(panel));
        QVERIFY(w->isShown(static_cast<Panel>(panel)));
        // The lists that are not shown are checked too, since a scroll bar left on by the previous
        // panel is the error to catch.
        for (const char* name : {"compa2", "compa", "compa3", "compa4"}) {
            auto* grid = tarvo::testing::widget<QTreeWidget>(*w, name);
            const bool shown = list == QLatin1String(name);
            QCOMPARE(grid->isHidden(), !shown);
            QCOMPARE(grid->verticalScrollBarPolicy(),
                     shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        }
    }

    void newFileKeepsWork()
    {
        ws->log.append(QStringLiteral("ventas = pd.read_csv('v.csv')"), QStringLiteral("ventas"));
        w->insertNode({QStringLiteral("I001"), QStringLiteral("1. ventas"), -1, 1});
        // Showing the code hides the lower start area, so its return after the action proves that
        // the action brought it back.
        w->code();  // leaves the start page
        QVERIFY(uiOf(w).bottom->isHidden());
        // Taken after code(), so that the comparison below covers the action alone.
        const std::size_t logSize = ws->log.size();

        action(QStringLiteral("Open ALL..."))->trigger();

        QVERIFY(!uiOf(w).bottom->isHidden());
        QVERIFY(uiOf(w).table_frame->isHidden());
        QVERIFY(!uiOf(w).grid_intro->isHidden() && uiOf(w).grid_frame->isHidden());
        QVERIFY(!uiOf(w).settings_frame->isHidden() && uiOf(w).tv->isHidden());
        QCOMPARE(w->branch(0)->childCount(), 1);
        QCOMPARE(ws->log.size(), logSize);
        // The node was put into the tree directly and no table was ever registered, so the store
        // has to be empty still.
        QVERIFY(ws->tablas.empty());

        // Back to the tree first; otherwise the settings panel would still be open and the click
        // on the button would prove nothing.
        w->load_tree();
        QTest::mouseClick(uiOf(w).btnof, Qt::LeftButton);
        QVERIFY(!uiOf(w).settings_frame->isHidden());
    }

    void codeViewAfterStartUp()
    {
        // The log is not empty at start-up: it holds the project's opening lines and imports.
        // Adding an import changes this number and the other 26s in this test.
        QCOMPARE(ws->log.size(), std::size_t(26));
        QTest::mouseClick(uiOf(w).btncode, Qt::LeftButton);

        auto* view = qobject_cast<CodeView*>(w->tableAreaWidget());
        QVERIFY(view);
        QVERIFY(uiOf(w).bottom->isHidden() && !uiOf(w).table_frame->isHidden());
        QVERIFY(!uiOf(w).grid_intro->isHidden());  // the upper panel stays
        QCOMPARE(view->rowCount(), 26);
        QCOMPARE(view->horizontalHeaderItem(0)->text(), QStringLiteral("Code"));
        QCOMPARE(view->horizontalHeaderItem(1)->text(), QStringLiteral("Tabla"));
        QCOMPARE(view->columnWidth(0), 1000);
        QCOMPARE(view->columnWidth(1), 400);
        QVERIFY(!view->verticalHeader()->isHidden());
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->item(1, 0)->text(), QStringLiteral("import pandas as pd"));
        for (int r = 0; r < 26; ++r)
            QVERIFY(view->item(r, 1)->text().isEmpty());
        // Shading applies to the code cell alone; the cell beside it keeps no brush at all.
        QCOMPARE(view->item(1, 0)->background().color(), QColor(QStringLiteral("#D3D3D3")));
        QCOMPARE(view->item(1, 1)->background().style(), Qt::NoBrush);

        // The file name comes from the project name field, which still holds its start text.
        // Showing the code view is what writes the file.
        QFile f(QDir(workDir.path()).filePath(QStringLiteral("Project-Name.py")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith(QStringLiteral("# Code: ")));
        QVERIFY(text.contains(QStringLiteral("\n\nimport pandas as pd\n\n")));
        QVERIFY(text.endsWith(QStringLiteral("import joblib\n\n")));
        // Each of the 26 entries is followed by one blank line, so the count matches the log's
        // size and also exposes extra blank lines.
        QCOMPARE(text.count(QStringLiteral("\n\n")), 26);

        // Showing it again replaces the grid rather than stacking a second one.
        w->code();
        // Deferred deletions wait for the event loop, which does not run here. Delivering them by
        // hand removes the replaced view, which could otherwise still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(uiOf(w).table_frame->findChildren<CodeView*>().size(), 1);
    }

    void codeViewShowsEveryLine_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("one line") << QStringLiteral("x = 1");
        QTest::newRow("three lines") << QStringLiteral("for i in range(3):\n    y = i\n    z = y");
        QTest::newRow("six lines") << QStringLiteral("a\nb\nc\nd\ne\nf");
    }

    void codeViewShowsEveryLine()
    {
        QFETCH(QString, entry);
        ws->log.append(entry, QStringLiteral("t1"));
        w->resize(1400, 900);
        w->show();
        // Row heights are measured on a window that is really laid out, so the test waits for it
        // to be exposed.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->code();
        auto* view = qobject_cast<CodeView*>(w->tableAreaWidget());
        QVERIFY(view);
        // The entry was appended last, so it is in the last row.
        const int row = view->rowCount() - 1;
        QCOMPARE(view->item(row, 0)->text(), entry);
        // The row is as high as its lines; a one-line row keeps the usual height.
        const int lines = int(entry.count(u'\n')) + 1;
        const int needed = view->fontMetrics().lineSpacing() * lines;
        QVERIFY2(view->rowHeight(row) >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(view->rowHeight(row)).arg(needed)));
        // Row 1 is a one-line import from start-up and serves as the measure of the usual height.
        if (lines == 1)
            QCOMPARE(view->rowHeight(row), view->rowHeight(1));
        // The grid asks for its stated size and still fits a smaller window.
        QCOMPARE(view->sizeHint(), QSize(1400, 300));
        QVERIFY(view->minimumSizeHint().width() < 1000);
    }

    void codeViewSelection()
    {
        w->code();
        auto* view = qobject_cast<CodeView*>(w->tableAreaWidget());
        view->selectRow(2);
        // The cells of a row are joined by a tab. The table cell is empty for start-up lines, so
        // the text ends with the tab.
        QCOMPARE(view->selectedText(), QStringLiteral("import numpy as np\t"));
    }

    void perTableView()
    {
        // Of these six entries three are expected in the view for "ventas": its own two and the
        // one for ventas2023. The untagged comment, the derived ventas_gby_1 and the deleted entry
        // stay out. Sharing the beginning of the name is therefore not enough to be listed.
        ws->log.append(QStringLiteral("# Uploading file."));
        ws->log.append(QStringLiteral("# Uploading file: ventas.csv"), QStringLiteral("ventas"));
        ws->log.append(QStringLiteral("ventas = pd.read_csv('ventas.csv')"), QStringLiteral("ventas"));
        ws->log.append(QStringLiteral("ventas_gby_1 = ventas.groupby('a')"),
                       QStringLiteral("ventas_gby_1"));
        ws->log.append(QStringLiteral("for i in x:\n    send(i)"), QStringLiteral("ventas2023"));
        ws->log.append(QStringLiteral("old = 1"), QStringLiteral("deleted"));
        w->insertNode({QStringLiteral("I001"), QStringLiteral("1. ventas"), -1, 1});
        // The view takes its table from the selected node, whose label carries a number that the
        // log's names don't have: "1. ventas" stands for ventas.
        uiOf(w).tv->setCurrentItem(w->branch(0)->child(0));

        w->mostrar_code();

        auto* view = qobject_cast<CodeView*>(w->tableAreaWidget());
        QVERIFY(view);
        // The columns are the other way round than in the full view, table name first, so cell
        // indexes cannot be carried over from there.
        QCOMPARE(view->horizontalHeaderItem(0)->text(), QStringLiteral("Tabla"));
        QCOMPARE(view->horizontalHeaderItem(1)->text(), QStringLiteral("Code"));
        QCOMPARE(view->columnWidth(0), 300);
        QCOMPARE(view->columnWidth(1), 1100);
        QCOMPARE(view->rowCount(), 3);
        QCOMPARE(view->item(0, 0)->text(), QStringLiteral("ventas"));
        QCOMPARE(view->item(1, 1)->text(), QStringLiteral("ventas = pd.read_csv('ventas.csv')"));
        QCOMPARE(view->item(2, 1)->text(), QStringLiteral("for i in x:\n    send(i)"));

        // The per-table file keeps the lines of deleted tables.
        QFile f(QDir(workDir.path()).filePath(QStringLiteral("Project-Name.py")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("old = 1")));
    }

    // "About" leads to the vendor address. The help entry and the listed machine learning entries
    // share the manual address.
    void webEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("address");
        const QString vendor = QStringLiteral("https://vendor.example/");
        const QString manual = QStringLiteral("https://manual.example/help");
        QTest::newRow("about") << "About tarvo" << vendor;
        QTest::newRow("help") << "Help tarvo" << manual;
        QTest::newRow("svm") << "Support Vector Machines (SVM) ..." << manual;
        QTest::newRow("neural") << "Neural Networks ..." << manual;
        QTest::newRow("clustering") << "Clustering ..." << manual;
        QTest::newRow("association") << "Association Rules ..." << manual;
    }

    void webEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, address);
        QList<QUrl> opened;
        // Replacing the hook keeps a browser from starting. The lambda refers to a local list,
        // which is fine because cleanup() discards the window right after the test.
        w->openUrl = [&](const QUrl& u) { opened << u; };
        QAction* a = action(entry);
        QVERIFY2(a, qPrintable(entry));
        a->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl(address)});
    }

    void introLinkOpensVendorSite()
    {
        QList<QUrl> opened;
        w->openUrl = [&](const QUrl& u) { opened << u; };
        // The link's target is the word "vendor", not an address, so the window has to supply the
        // configured one. Emitting the signal spares a click on rendered text.
        Q_EMIT uiOf(w).intro_link->linkActivated(QStringLiteral("vendor"));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://vendor.example/"))});
    }

    void menuHeadingsAndQuit()
    {
        // The headings are menu actions too, kept disabled so that they cannot be triggered.
        QVERIFY(!action(QStringLiteral("Supervised Learning"))->isEnabled());
        QVERIFY(!action(QStringLiteral("Unsupervised Learning"))->isEnabled());
        QStringList menus;
        for (QAction* a : w->menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"Begin", "Machine Learning", "About of"}));
        // Without showing the window first, the check after Quit would hold even if the entry did
        // nothing.
        w->show();
        action(QStringLiteral("Quit"))->trigger();
        QVERIFY(!w->isVisible());
    }

    // The status text names the operation, not the button: the PDF card and the upload button
    // therefore expect the same line. Rows need buttons that are enabled at start, because click()
    // has no effect on a disabled one.
    void pendingOperationsSaySo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::newRow("file upload") << "btnB" << "File Upload...: not available yet.";
        QTest::newRow("save") << "btnPro" << "Save: not available yet.";
        QTest::newRow("quick csv") << "btn_cargar_csv" << "cargar_csv: not available yet.";
        QTest::newRow("quick recursive") << "btn_cargar_recursiva"
                                         << "cargar_recursiva: not available yet.";
        QTest::newRow("card") << "card_pdf" << "File Upload...: not available yet.";
        QTest::newRow("next page") << "btnnext" << "Next ▶: not available yet.";
    }

    void pendingOperationsSaySo()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        auto* b = w->findChild<QAbstractButton*>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
        QCOMPARE(uiOf(w).label6->text(), status);
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::Window), QColor(Qt::white));

        // An ordinary message afterwards has to reset the colour, or the red of the earlier
        // failure would stick to it.
        w->setStatus(QStringLiteral("done"));
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void pendingMenuEntry()
    {
        // Menu entries without an operation report in the same way as buttons, with the entry's
        // own text in front.
        action(QStringLiteral("New Project"))->trigger();
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("New Project: not available yet."));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
