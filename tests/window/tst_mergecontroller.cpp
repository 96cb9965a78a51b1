// The merge in the assembled workbench: two selected tables analysed into the merge grid, rows
// marked through the double-click menu and the mouse wheel, and "Merge" registering, logging and
// selecting the joined table under "Merges".
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "workbench.h"

#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "operations/merge.h"
#include "operations/opfixtures.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "window/mergecontroller.h"
#include "window/tablegrid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// With TARVO_SHOT_DIR set, what the test saw is kept there as a picture to look at.
void keepShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TARVO_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

constexpr int kFieldA = 4, kFieldB = 6, kScore = 8, kAction = 9;

// Records every text the status line is painted with.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.last() != label_->text()))
            texts << label_->text();
        return false;
    }

private:
    QLabel* label_;
};

}  // namespace

class TestMergeController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    QString a, b;

    MainWindow& win() { return bench->window(); }
    QTreeWidget* grid() { return uiOf(win()).compa; }

    QTreeWidgetItem* gridRow(const QString& fieldA, const QString& fieldB)
    {
        for (int i = 0; i < grid()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* r = grid()->topLevelItem(i);
            if (r->text(kFieldA) == fieldA && r->text(kFieldB) == fieldB)
                return r;
        }
        return nullptr;
    }
    QPoint centre(QTreeWidgetItem* row) { return grid()->visualItemRect(row).center(); }
    void click(QTreeWidgetItem* row)
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centre(row));
    }
    void wheel(QTreeWidgetItem* row, int delta = 120)
    {
        const QPointF at = centre(row);
        QWheelEvent e(at, grid()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid()->viewport(), &e);
    }
    void doubleClick(QTreeWidgetItem* row)
    {
        click(row);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, centre(row));
    }
    void chooseFromMenu(QTreeWidgetItem* row, const QString& label)
    {
        doubleClick(row);
        QMenu* menu = bench->merges().menu();
        QVERIFY(menu);
        QAction* entry = nullptr;
        for (QAction* act : menu->actions())
            if (act->text() == label)
                entry = act;
        QVERIFY2(entry, qPrintable(label));
        entry->trigger();
        menu->close();
    }
    QStringList menuLabels()
    {
        QStringList out;
        for (QAction* act : bench->merges().menu()->actions())
            out << act->text();
        return out;
    }
    void selectBoth()
    {
        QTreeWidgetItem* tables = win().nodeById(QStringLiteral("I001"));
        QTreeWidgetItem *na = nullptr, *nb = nullptr;
        for (int i = 0; i < tables->childCount(); ++i) {
            if (tables->child(i)->text(0) == a) na = tables->child(i);
            if (tables->child(i)->text(0) == b) nb = tables->child(i);
        }
        uiOf(win()).tv->setCurrentItem(na, 0, QItemSelectionModel::ClearAndSelect);
        nb->setSelected(true);
        QCOMPARE(win().selected_tables(), (QStringList{a, b}));
    }
    int merges() { return win().nodeById(QStringLiteral("I002"))->childCount(); }
    void analyse()
    {
        selectBoth();
        QVERIFY(uiOf(win()).btn->isEnabled());
        QTest::mouseClick(uiOf(win()).btn, Qt::LeftButton);
        QCOMPARE(grid()->topLevelItemCount(), 6);
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine();
    }
    void init()
    {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        a = testing::registerTable(*ws, QStringLiteral("clientes"),
                                   QStringLiteral("clientes = pd.DataFrame({'id': [1, 2, 3],"
                                                  " 'nombre': ['ana', 'luis', 'eva']})"))
                .corto;
        b = testing::registerTable(*ws, QStringLiteral("pagos"),
                                   QStringLiteral("pagos = pd.DataFrame({'id': [2, 3, 4], 'cod': [1, 2, 3],"
                                                  " 'importe': [1.5, 2.5, 3.5]})"))
                .corto;
        win().insertNode({QStringLiteral("I001"), a, -1, 1});
        win().insertNode({QStringLiteral("I001"), b, -1, 1});
    }
    void cleanup()
    {
        bench.reset();
        ws->tablas.clear();
        ws.reset();
    }

    void compatibilityFillsTheGridHighestFirst()
    {
        selectBoth();
        PaintedTexts painted(uiOf(win()).label6);
        win().command(Command::Compatibility)->trigger();

        QVERIFY(grid()->isVisible());
        QVERIFY(uiOf(win()).compa2->isHidden() && uiOf(win()).compa3->isHidden());
        QCOMPARE(ws->session_state.compax, 0);
        QCOMPARE(uiOf(win()).search_entry->text(), kSearchHint);
        // Every pair of fields once, in the orientation first visited, scores descending, equal
        // scores in the order found.
        QStringList got;
        for (int i = 0; i < grid()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = grid()->topLevelItem(i);
            got << r->text(kFieldA) + u'-' + r->text(kFieldB) + u' ' + r->text(kScore);
            QCOMPARE(r->text(0), a);
            QCOMPARE(r->text(2), b);
            QCOMPARE(r->text(1), QStringLiteral("3"));
            QCOMPARE(r->text(kAction), QStringLiteral("..."));
            QCOMPARE(r->background(0).color(), QColor(i % 2 == 0 ? "#ffffff" : "#b7fffc"));
        }
        QCOMPARE(got, (QStringList{"id-cod 1.000", "id-id 0.667", "id-importe 0.000", "nombre-id 0.000",
                                   "nombre-cod 0.000", "nombre-importe 0.000"}));
        QCOMPARE(ws->session_state.data.size(), 6);

        // The percentage moved on the painted status line, never back and never past 100.
        QVERIFY2(painted.texts.size() >= 4, qPrintable(painted.texts.join(" | ")));
        QCOMPARE(painted.texts.first(), QStringLiteral("Analyzing Compatibility. 0 %"));
        QCOMPARE(uiOf(win()).label6->text(), QStringLiteral("Analyzing Compatibility. 100 %"));
        int last = -1;
        for (const QString& t : painted.texts) {
            QVERIFY(t.startsWith(QStringLiteral("Analyzing Compatibility. ")));
            const int p = t.section(u' ', 2, 2).toInt();
            QVERIFY(p >= last && p <= 100);
            last = p;
        }

        QVERIFY(uiOf(win()).btnJoint->isEnabled());
        QVERIFY(!uiOf(win()).btnd->isEnabled() && !uiOf(win()).moveall->isEnabled());
    }

    // The two row-count columns show their counts whole, as analysed and as any later fill
    // puts them (a count over a million included).
    void countColumnsHoldTheirCounts()
    {
        const QString big = testing::registerTable(*ws, QStringLiteral("ventas"),
                                                   QStringLiteral("ventas = pd.DataFrame({'id': range(150)})"))
                                .corto;
        win().insertNode({QStringLiteral("I001"), big, -1, 1});
        b = big;
        selectBoth();
        win().command(Command::Compatibility)->trigger();
        QVERIFY(grid()->topLevelItemCount() > 0);
        QCOMPARE(grid()->topLevelItem(0)->text(3), QStringLiteral("150"));

        auto whole = [this](int column) {
            // The style's text margin on either side of a cell, as item views draw them.
            const int margin = grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid()) + 1;
            for (int i = 0; i < grid()->topLevelItemCount(); ++i) {
                QTreeWidgetItem* r = grid()->topLevelItem(i);
                const QFontMetrics fm(r->font(column));
                if (fm.horizontalAdvance(r->text(column)) + 2 * margin > grid()->columnWidth(column))
                    return r->text(column);
            }
            return QString();
        };
        QCOMPARE(whole(1), QString());
        QCOMPARE(whole(3), QString());
        const int narrow = grid()->columnWidth(1);

        auto* wide = new QTreeWidgetItem(
            {a, QStringLiteral("1,000,000"), b, QStringLiteral("150"), QStringLiteral("id"), QStringLiteral("int64"),
             QStringLiteral("id"), QStringLiteral("int64"), QStringLiteral("1.000"), QStringLiteral("...")});
        grid()->addTopLevelItem(wide);
        QCOMPARE(whole(1), QString());
        QVERIFY(grid()->columnWidth(1) > narrow);
        // A count put in place, in the bold of a marked row.
        wide->setText(3, QStringLiteral("12,345,678"));
        wide->setFont(3, QFont(QStringLiteral("Arial"), 11, QFont::Bold));
        QCOMPARE(whole(3), QString());
        keepShot(&win(), QStringLiteral("merge_counts"));
        // The other columns keep their widths.
        QCOMPARE(grid()->columnWidth(0), 140);
        QCOMPARE(grid()->columnWidth(4), 120);
    }

    void menuMarkThenMergeSelectsTheResult()
    {
        analyse();
        // The double-clicked row becomes the selected one; a numeric field b offers the comparisons.
        doubleClick(gridRow("nombre", "cod"));
        QCOMPARE(grid()->currentItem(), gridRow("nombre", "cod"));
        QVERIFY(bench->merges().menu()->isVisible());
        QCOMPARE(menuLabels(), (QStringList{"Left", "Right", "Inner", "Outer", "No Merge", "View Left", "View Right",
                                            "equal", "not equal", "greater", "less", "greater equal",
                                            "less equal", "..."}));
        bench->merges().menu()->close();

        chooseFromMenu(gridRow("id", "id"), QStringLiteral("Left"));
        // Marked rows first, bold; the records behind the search box follow.
        QCOMPARE(grid()->topLevelItem(0)->text(kFieldB), QStringLiteral("id"));
        QCOMPARE(grid()->topLevelItem(0)->text(kAction), QStringLiteral("left"));
        QVERIFY(grid()->topLevelItem(0)->font(0).bold());
        QVERIFY(ws->session_state.data.first().endsWith(QStringLiteral("left")));

        QTest::mouseClick(uiOf(win()).btnJoint, Qt::LeftButton);
        QCOMPARE(merges(), 1);
        const QString corto = win().nodeById(QStringLiteral("I002"))->child(0)->text(0);
        QCOMPARE(uiOf(win()).tv->currentItem()->text(0), corto);
        QCOMPARE(bench->grid().current_table, corto);
        const tabla& merged = ws->tablas.dframe(corto);
        QCOMPARE(merged.tipo, QStringLiteral("j"));
        QCOMPARE(merged.ope, QStringLiteral("Merge|%1|field:['id']|left|%2|field:['id']").arg(a, b));
        QCOMPARE(testing::pyText(QStringLiteral("list(t['_merge'])"), {{QStringLiteral("t"), merged.data}}),
                 QStringLiteral("['left_only', 'both', 'both']"));
        QVERIFY(uiOf(win()).label6->text().startsWith(QStringLiteral("Merge... table 1: clientes field: ['id'] left")));
        QCOMPARE(uiOf(win()).label6->palette().color(QPalette::WindowText), QColor(Qt::black));
        // The merged table's own fields now take the grid's place, and "Merge" waits for a new analysis.
        QVERIFY(grid()->isHidden() && uiOf(win()).compa2->isVisible());
        QVERIFY(!uiOf(win()).btnJoint->isEnabled());
    }

    void wheelCyclesTheClickedRow()
    {
        analyse();
        QTreeWidgetItem* first = grid()->topLevelItem(0);   // id-cod, white when built
        QTreeWidgetItem* second = grid()->topLevelItem(1);  // id-id, cyan when built

        // Unselected grid: the wheel is the grid's own.
        wheel(second);
        QCOMPARE(second->text(kAction), QStringLiteral("..."));

        click(second);
        QCOMPARE(uiOf(win()).label6->text(), QStringLiteral("I002"));
        QVERIFY(uiOf(win()).btndc->isEnabled());
        wheel(second);
        wheel(second, -120);  // either direction steps on
        QCOMPARE(second->text(kAction), QStringLiteral("right"));
        QVERIFY(second->font(0).bold());
        QCOMPARE(second->background(0).color(), QColor("#b7fffc"));
        QCOMPARE(first->background(0).color(), QColor("#ffffff"));
        // A row under the pointer other than the one the status line names does not cycle.
        wheel(first);
        QCOMPARE(first->text(kAction), QStringLiteral("..."));
        QCOMPARE(second->text(kAction), QStringLiteral("right"));

        // A white row cycled turns every white row of the build pale red.
        click(first);
        for (int i = 0; i < 7; ++i)
            wheel(first);
        QCOMPARE(first->text(kAction), QStringLiteral("=="));  // numeric field b: comparisons follow
        for (int i = 0; i < grid()->topLevelItemCount(); ++i)
            QCOMPARE(grid()->topLevelItem(i)->background(0).color(),
                     QColor(i % 2 == 0 ? "#fff2f2" : "#b7fffc"));
        for (int i = 0; i < 6; ++i)
            wheel(first);
        QCOMPARE(first->text(kAction), QStringLiteral("..."));
        QVERIFY(!first->font(0).bold());

        // The mark survives a search, which refills the grid from the records.
        uiOf(win()).search_entry->setText(QStringLiteral("i"));
        QCOMPARE(grid()->topLevelItem(0)->text(kFieldB), QStringLiteral("id"));
        QCOMPARE(grid()->topLevelItem(0)->text(kAction), QStringLiteral("right"));
        uiOf(win()).search_entry->setText(QString());
        QCOMPARE(grid()->topLevelItemCount(), 6);

        // Rows the search hides take no part in the merge.
        uiOf(win()).search_entry->setText(QStringLiteral("nombre"));
        QTest::mouseClick(uiOf(win()).btnJoint, Qt::LeftButton);
        QCOMPARE(merges(), 0);
        uiOf(win()).search_entry->setText(QString());
        QTest::mouseClick(uiOf(win()).btnJoint, Qt::LeftButton);
        QCOMPARE(merges(), 1);
        QCOMPARE(ws->tablas.dframe(uiOf(win()).tv->currentItem()->text(0)).ope,
                 QStringLiteral("Merge|%1|field:['id']|right|%2|field:['id']").arg(a, b));
    }

    void mergeWithoutMarksOrWithBadKeys()
    {
        analyse();
        QTest::mouseClick(uiOf(win()).btnJoint, Qt::LeftButton);
        QCOMPARE(uiOf(win()).label6->text(), kMergeStarting);
        QCOMPARE(merges(), 0);
        QVERIFY(grid()->isVisible());

        // A text key against a number key: red, nothing registered, the grid stays for a retry.
        chooseFromMenu(gridRow("nombre", "id"), QStringLiteral("Inner"));
        const std::size_t lines = ws->log.size();
        QTest::mouseClick(uiOf(win()).btnJoint, Qt::LeftButton);
        QCOMPARE(merges(), 0);
        QCOMPARE(uiOf(win()).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
        QVERIFY(!uiOf(win()).label6->text().isEmpty() && uiOf(win()).label6->text() != kMergeStarting);
        QCOMPARE(ws->log.size(), lines);
        QVERIFY(grid()->isVisible());
    }
};

QTEST_MAIN(TestMergeController)
#include "tst_mergecontroller.moc"
