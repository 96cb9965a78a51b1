// The analyst's loop in the real window with the real grid: typed filters and searches, the
// suggestion lists, fill from the panel, and Extract registering and showing its table.
#include "support/testengine.h"
#include "support/widgets.h"
#include "core/console.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "window/analystcontroller.h"
#include "operations/panelrows.h"
#include "operations/opfixtures.h"
#include "window/fieldoverview.h"
#include "window/tablegrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// Drives the analyst's controls by sending key and mouse events to a shown window, then checks the
// outcome in the grid, the status labels, the log and the registered tables. Before each test a
// new workspace gets one table, which is inserted in the window's tree and selected, so the grid
// and the field panel both start out showing it. Tests then either type into the entries or mark
// fields in the panel, and the expected texts depend on the fixture's five fields and ten records.
// One Python engine serves the whole run, while the workspace, window, grid and controller are
// rebuilt for each test.
class TestAnalystLoop : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Declaration order matters: grid and loop are built on *ws and *w, and members are destroyed
    // last to first, so each goes before what it refers to and the interpreter goes last.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<TableGrid> grid;
    std::unique_ptr<AnalystController> loop;

    // Counts the rows in Python itself: the grid's filtered rows are bound to r in a fresh
    // namespace, which the lambda builds on the spot, and len(r) comes back as text. Text that is
    // not a number would read as 0.
    qint64 filteredRows() const {
        return py->str(py->eval(QStringLiteral("len(r)"), [&] {
                   const Namespace ns = py->freshNamespace();
                   py->set(ns, QStringLiteral("r"), grid->filteredRows());
                   return ns;
               }())).toLongLong();
    }
    QStringList items(QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Keys go in at the cursor and do not replace what the entry holds, so successive calls build
    // up one expression. Callers that need an empty entry clear it first.
    void type(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        QTest::keyClicks(entry, text);
    }
    // Finds a panel row by its field name, held in column 1. The result is null when the field is
    // not listed, so callers that dereference it must name a field of the table on show.
    QTreeWidgetItem* row(const QString& field) const {
        for (int i = 0; i < uiOf(w).compa2->topLevelItemCount(); ++i)
            if (uiOf(w).compa2->topLevelItem(i)->text(1) == field) return uiOf(w).compa2->topLevelItem(i);
        return nullptr;
    }
    // The action applies to the panel's current row, so the row is made current first. Actions
    // that need an operand then have it put in the panel's editor and committed with Return; with
    // an empty value the editor is left alone, as for FillNA, desc and extract.
    void mark(const QString& field, const QString& action, const QString& value = {}) {
        uiOf(w).compa2->setCurrentItem(row(field));
        loop->overview().seleccionar_sugerencia_a(action);
        if (!value.isEmpty()) {
            uiOf(w).entryt->setText(value);
            QTest::keyClick(uiOf(w).entryt, Qt::Key_Return);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine();
    }
    void init() {
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{}, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        // The grid and the controller each take their own widgets out of the window, so both must
        // exist before a table is selected below; otherwise nothing would fill the grid or the
        // panel.
        grid = std::make_unique<TableGrid>(*ws, *w, w->takeGridWidgets());
        loop = std::make_unique<AnalystController>(*ws, *w, w->takeOverviewWidgets());
        w->resize(1400, 900);
        w->show();
        // Focus, key events and the isVisible() checks on the suggestion lists need a window that
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QString corto = testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine()).corto;
        w->insertNode({QStringLiteral("I001"), corto, -1, 1});
        w->expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        QCOMPARE(grid->current_table, corto);
        QCOMPARE(uiOf(w).compa2->topLevelItemCount(), 5);
    }
    // Tears down in reverse order of construction. The tables are emptied while the workspace is
    // still whole, and the interpreter outlives them all.
    void cleanup() {
        loop.reset();
        grid.reset();
        w.reset();
        ws->tablas.clear();
        ws.reset();
    }

    void typedExpressionOnReturn() {
        type(uiOf(w).entryc, QStringLiteral("(df['b'] > 5) | (df['a'] == 'x')"));
        QTest::keyClick(uiOf(w).entryc, Qt::Key_Return);
        QCOMPARE(grid->current_filter, 1);
        QCOMPARE(filteredRows(), 6);
        QCOMPARE(uiOf(w).label9->text(),
                 QStringLiteral("Filter: (df['b'] > 5) | (df['a'] == 'x')          (6 of 10 records)"));
        QVERIFY(uiOf(w).btne->isEnabled() && uiOf(w).btnorder->isEnabled());
        QVERIFY(uiOf(w).listboxc->isHidden());
    }

    void returnReleasedAloneDoesNothing() {
        // The panel's editor hides on Return and may pass the focus to the filter entry, which
        // then sees only the release.
        uiOf(w).entryc->setText(QStringLiteral("(df['b'] > 5)"));
        uiOf(w).entryc->setFocus();
        QTest::keyRelease(uiOf(w).entryc, Qt::Key_Return);
        QCOMPARE(grid->current_filter, 0);
        // A full click is a press and a release, so the same text now filters: current_filter goes
        // from 0 to 1.
        QTest::keyClick(uiOf(w).entryc, Qt::Key_Return);
        QCOMPARE(grid->current_filter, 1);
    }

    void searchTextAndFailures() {
        uiOf(w).entryc->setFocus();
        // Plain text that is no expression is taken as a search, and one record matches.
        QTest::keyClicks(uiOf(w).entryc, QStringLiteral("MADRID"));
        QTest::keyClick(uiOf(w).entryc, Qt::Key_Return);
        QCOMPARE(filteredRows(), 1);

        uiOf(w).entryc->setText(QStringLiteral("(df['zz'] > 1)"));
        QTest::keyClick(uiOf(w).entryc, Qt::Key_Return);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Error in (df['zz'] > 1):  put the conditions between () "
                                                   "and use only ' | & == != >= <= > < ~"));
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(uiOf(w).label9->text(), QStringLiteral("error: KeyError: 'zz'"));

        // An empty entry is refused with a prompt, and no filter is left in force.
        uiOf(w).entryc->clear();
        QTest::keyClick(uiOf(w).entryc, Qt::Key_Return);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Enter a Condition!"));
        QCOMPARE(grid->current_filter, 0);
    }

    void conditionSuggestions() {
        type(uiOf(w).entryc, QStringLiteral("df"));
        QVERIFY(uiOf(w).listboxc->isVisible());
        QCOMPARE(items(uiOf(w).listboxc), (QStringList{"df['a']", "df['b']", "df['c']", "df['d']", "df['e']"}));
        const QPoint under = uiOf(w).entryc->mapTo(uiOf(w).listboxc->parentWidget(), QPoint(0, uiOf(w).entryc->height()));
        // The list sits flush under the entry at the entry's width, 18 pixels a row: five fields
        // give 90.
        QCOMPARE(uiOf(w).listboxc->geometry(), QRect(under, QSize(uiOf(w).entryc->width(), 5 * 18)));
        uiOf(w).listboxc->setCurrentRow(1);
        // The pick replaces the typed "df" instead of being added after it.
        QCOMPARE(uiOf(w).entryc->text(), QStringLiteral("df['b']"));
        QVERIFY(uiOf(w).listboxc->isVisible());  // stays open until a double click or focus leaves
        type(uiOf(w).entryc, QStringLiteral(" "));
        QVERIFY(uiOf(w).listboxc->isHidden());
        type(uiOf(w).entryc, QStringLiteral(">"));
        QCOMPARE(items(uiOf(w).listboxc), (QStringList{">", ">="}));
        // Item views receive mouse events on their viewport, so the click point is worked out in
        // viewport coordinates while the list is open.
        const QPoint at = uiOf(w).listboxc->visualItemRect(uiOf(w).listboxc->item(0)).center();
        QTest::mouseClick(uiOf(w).listboxc->viewport(), Qt::LeftButton, {}, at);
        // The chosen ">" takes the place of the typed one, so the operator is not doubled.
        QCOMPARE(uiOf(w).entryc->text(), QStringLiteral("df['b'] >"));
        QTest::mouseDClick(uiOf(w).listboxc->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(uiOf(w).listboxc->isHidden());
    }

    void valueSuggestionsAndDoIt() {
        habilitar(uiOf(w).entryv);
        uiOf(w).entryv->setText(QString());
        type(uiOf(w).entryv, QStringLiteral("df['a']."));
        QVERIFY(uiOf(w).btnf->isEnabled());
        QVERIFY(uiOf(w).listbox->isVisible());
        QCOMPARE(uiOf(w).listbox->count(), 31);
        // 31 suggestions at 20 pixels want 620, cut to the room left between the list's top and
        // the bottom of its parent.
        QCOMPARE(uiOf(w).listbox->height(), std::min(31 * 20, uiOf(w).listbox->parentWidget()->height() -
                                                             uiOf(w).listbox->y()));
        QTest::keyClick(uiOf(w).entryv, Qt::Key_Return);
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Do it: not available yet."));
    }

    void fillFromThePanel() {
        mark(QStringLiteral("c"), QStringLiteral("FillNA"));
        // The fill's own line outlives the table's display.
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Fillna: c ok!"));
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("ventas['c'] = ventas['c'].fillna(method='ffill')"));
        QCOMPARE(grid->current_filter, 0);
        QCOMPARE(row(QStringLiteral("c"))->text(3), QStringLiteral("..."));  // panel rebuilt
        // Forward fill copies the last value seen, so a gap in the first record would remain; zero
        // missing values also relies on column c starting with a value.
        QCOMPARE(py->str(py->eval(QStringLiteral("int(r['c'].isna().sum())"), [&] {
                     const Namespace ns = py->freshNamespace();
                     py->set(ns, QStringLiteral("r"), ws->tablas.dframe(QStringLiteral("1. ventas")).data);
                     return ns;
                 }())),
                 QStringLiteral("0"));
    }

    void runEndsOnItsOwnLine_data() {
        QTest::addColumn<QString>("extraEntry");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("red");
        // The failing entry reads an undefined name, which raises in Python. The run still reaches
        // 100% and reports the failure as a count, in red.
        QTest::newRow("all ran") << QString() << QStringLiteral("Run 100% ok!  ") << false;
        QTest::newRow("one failed") << QStringLiteral("ventas = no_such_name")
                                    << QStringLiteral("Run 100%: 1 entries failed, see the console.  ")
                                    << true;
    }
    void runEndsOnItsOwnLine() {
        QFETCH(QString, extraEntry);
        QFETCH(QString, status);
        QFETCH(bool, red);
        if (!extraEntry.isEmpty())
            ws->log.append(extraEntry, QStringLiteral("ventas"));
        w->execute_code();
        // The run re-selects the table it refreshed; its own line stays over the table's.
        QCOMPARE(grid->current_table, QStringLiteral("1. ventas"));
        QCOMPARE(uiOf(w).label6->text(), status);
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::WindowText) == QColor(Qt::red), red);
    }

    void replaceRefusedShowsUsage() {
        // Three strings are given where a replacement takes an old one and a new one.
        mark(QStringLiteral("a"), QStringLiteral("replace"), QStringLiteral("'a' by 'b' by 'c'"));
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Replace: Enter two string split by space: old str SPACE "
                                                   "new str, EX:   aaaa bbbb"));
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    void extractRegistersAndSelects() {
        // Three marks make up one extract: b gives the condition, a the order, c a column to keep.
        mark(QStringLiteral("b"), QStringLiteral(">"), QStringLiteral("5"));
        mark(QStringLiteral("a"), QStringLiteral("desc"));
        mark(QStringLiteral("c"), QStringLiteral("extract"));
        QCOMPARE(uiOf(w).entryc->text(), QStringLiteral("(df['b'] > 5)"));
        QVERIFY(uiOf(w).btne->isEnabled());
        uiOf(w).btne->click();
        QCOMPARE(ws->tablas.size(), std::size_t{2});
        const tabla& r = *ws->tablas.records().back();
        QCOMPARE(r.corto, QStringLiteral("2. ventas_ext_1"));
        // The recorded operation keeps b along with c, because it carries a condition, but not a,
        // which only sorts. That is why the panel lists two fields for the new table.
        QCOMPARE(r.ope, QStringLiteral("Filter|1. ventas|(df['b'] > 5) Extract|1. ventas|['b', 'c'] "
                                       "Order|1. ventas|['a']['desc']"));
        QCOMPARE(w->firstSelectedText(), r.corto);
        QCOMPARE(uiOf(w).tv->currentItem()->parent(), w->branch(3));
        QCOMPARE(grid->current_table, r.corto);
        QCOMPARE(uiOf(w).compa2->topLevelItemCount(), 2);
        // "Order" runs the same extract: the same table again.
        uiOf(w).tv->setCurrentItem(w->branch(0)->child(0));
        // The source table has been selected again, so the marks are made anew on its panel.
        mark(QStringLiteral("b"), QStringLiteral(">"), QStringLiteral("5"));
        mark(QStringLiteral("a"), QStringLiteral("desc"));
        mark(QStringLiteral("c"), QStringLiteral("extract"));
        uiOf(w).btnorder->click();
        // The repeated extract adds neither a second record nor a second node under the branch.
        QCOMPARE(ws->tablas.size(), std::size_t{2});
        QCOMPARE(w->branch(3)->childCount(), 1);
    }
};

QTEST_MAIN(TestAnalystLoop)
#include "tst_analystcontroller.moc"
