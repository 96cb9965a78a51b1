// Charts in the assembled workbench: fields marked "plot x"/"plot y" and "Plot" open a chart
// window; "Save Draw" registers the chart under "Plots" once and writes its PNG; selecting the
// chart record draws it again; a failure shows red with the kind.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "view/chartwindow.h"
#include "window/analystcontroller.h"
#include "window/chartcontroller.h"
#include "window/fieldoverview.h"
#include "window/mainwindow.h"
#include "workbench.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// init() gives every test a new workspace and workbench with one table, "ventas", selected so that
// its fields fill the grid. A test marks fields through mark(), plots, and then checks three
// places that must agree: the open chart windows, the records of tipo "d" in the workspace and the
// nodes under I007.
class TestChartController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    // Works on *ws, so it is reset before it in cleanup().
    std::unique_ptr<Workbench> bench;
    // Lives as long as the test object, so PNG files from one test are still there in the next.
    QTemporaryDir dir;
    // The table's numbered label, "1. ventas". It serves as key in the workspace, as text of the
    // tree node and as part of the chart titles.
    QString corto;

    MainWindow& w() { return bench->window(); }
    // Column 1 of the grid holds the field name. Gives nullptr when the field is not listed.
    QTreeWidgetItem* row(const QString& field)
    {
        for (int i = 0; i < uiOf(w()).compa2->topLevelItemCount(); ++i)
            if (uiOf(w()).compa2->topLevelItem(i)->text(1) == field)
                return uiOf(w()).compa2->topLevelItem(i);
        return nullptr;
    }
    void mark(const QString& field, const QString& action)
    {
        QTreeWidgetItem* r = row(field);
        QVERIFY(r);
        // The action is passed without a field and applies to the current row, so the row has to
        // be made current first.
        uiOf(w()).compa2->setCurrentItem(r);
        bench->analyst().overview().seleccionar_sugerencia_a(action);
    }
    QTreeWidgetItem* plots() { return w().nodeById(QStringLiteral("I007")); }
    int chartRecords() const
    {
        int n = 0;
        // The comparison gives 0 or 1, which adds up to the number of chart records.
        for (const auto& t : ws->tablas.records())
            n += t->tipo == QLatin1String("d");
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine();
        QVERIFY(dir.isValid());
        // Save Draw writes into the current folder, so the temporary one is made current for the
        // whole run.
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void init()
    {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        corto = testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine()).corto;
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        // The marks need a filled grid; this stops the test here if selecting the table did not
        // show its fields.
        QVERIFY(row(QStringLiteral("b")));
    }
    void cleanup()
    {
        // The workbench goes first because it still refers to the workspace and its tables.
        bench.reset();
        ws->tablas.clear();
        ws.reset();
    }

    void plotSaveAndRedraw_data()
    {
        QTest::addColumn<QString>("kind");
        // Rows come from chartKinds(), so a kind added there is tested without a change here,
        // provided its expected fields fit the rule below.
        for (const QString& k : chartKinds())
            QTest::newRow(qPrintable(k)) << k;
    }
    void plotSaveAndRedraw()
    {
        QFETCH(QString, kind);
        mark(QStringLiteral("a"), QStringLiteral("plot x"));
        mark(QStringLiteral("b"), QStringLiteral("plot y"));
        // pie and squarify are drawn from one y field; the other kinds get two. The expected `ope`
        // further down makes the same distinction, so both places change together.
        if (kind != QLatin1String("pie") && kind != QLatin1String("squarify"))
            mark(QStringLiteral("c"), QStringLiteral("plot y"));
        uiOf(w()).chart_type_combo->setCurrentText(kind);
        QVERIFY(uiOf(w()).btnpl->isEnabled());
        QTest::mouseClick(uiOf(w()).btnpl, Qt::LeftButton);

        auto windows = bench->charts().windows();
        QCOMPARE(windows.size(), 1);
        // The newest window is at the back of the list.
        ChartWindow* chart = windows.back();
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        QCOMPARE(chart->windowTitle(), QStringLiteral("Char in Tarvo"));
        QCOMPARE(chart->figure().kind, kind);
        QCOMPARE(chart->figure().title, corto + QStringLiteral(" Type: ") + kind);
        QCOMPARE(chartRecords(), 0);  // drawing alone keeps nothing

        // Save Draw: one record under "Plots", its PNG at the figure's size, the status line.
        const QString name = QStringLiteral("ventas_") + kind + QStringLiteral("_1");
        const QString chartCorto = QStringLiteral("2. ") + name;
        QTest::mouseClick(chart->saveButton(), Qt::LeftButton);
        QCOMPARE(chartRecords(), 1);
        const tabla& record = ws->tablas.dframe(chartCorto);
        QCOMPARE(record.nombre, name);
        QCOMPARE(record.tipo, QStringLiteral("d"));
        // The chart record shares the frame of its table and makes no copy.
        QVERIFY(record.data.sameObject(ws->tablas.dframe(corto).data));
        // Kind, table, x fields and y fields, parted by bars, as in "bar|1.
        // ventas|['a']|['b','c']", or ['b'] alone at the end for pie. It names all that the redraw
        // further down needs.
        const QString expectedOpe = kind + u'|' + corto + QStringLiteral("|['a']|") +
                                    (kind == QLatin1String("pie") || kind == QLatin1String("squarify")
                                         ? QStringLiteral("['b']")
                                         : QStringLiteral("['b','c']"));
        QCOMPARE(record.ope, expectedOpe);
        QCOMPARE(plots()->childCount(), 1);
        QCOMPARE(plots()->child(0)->text(0), chartCorto);
        const QString png = QDir(dir.path()).filePath(chartCorto + QStringLiteral(".png"));
        // A missing or unreadable file gives a null image of size 0 by 0, so comparing the size
        // also proves that the PNG was written.
        const QImage image(png);
        QCOMPARE(image.size(), kFigureSize);
        QCOMPARE(uiOf(w()).label6->text(),
                 QStringLiteral("The graph was saved in the folder ") +
                     QDir::toNativeSeparators(QDir::currentPath()) + QStringLiteral(" with the name: ") +
                     chartCorto + QStringLiteral(".png"));
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::black));

        // Saving again keeps one record and one node.
        QTest::mouseClick(chart->saveButton(), Qt::LeftButton);
        QCOMPARE(chartRecords(), 1);
        QCOMPARE(plots()->childCount(), 1);

        // Selecting the record draws it again without saving anything.
        QFile::remove(png);
        w().expandir_y_seleccionar_rama(QStringLiteral("I007"), chartCorto);
        windows = bench->charts().windows();
        // The redraw opens a second window and leaves the first open, so both figures can be
        // compared.
        QCOMPARE(windows.size(), 2);
        QCOMPARE(windows.back()->figure().title, chart->figure().title);
        QCOMPARE(windows.back()->figure().series.size(), chart->figure().series.size());
        QVERIFY(!QFileInfo::exists(png));
        QCOMPARE(chartRecords(), 1);
        // Its Save Draw refreshes the same record and file.
        QTest::mouseClick(windows.back()->saveButton(), Qt::LeftButton);
        QCOMPARE(chartRecords(), 1);
        QVERIFY(QFileInfo::exists(png));
    }

    void drawingTwiceBeforeSavingKeepsOneRecord()
    {
        // No x field is marked and no kind is chosen: the chart still draws, as a line, which the
        // name "2. ventas_line_1" shows.
        mark(QStringLiteral("b"), QStringLiteral("plot y"));
        w().command(Command::Plot)->trigger();
        w().command(Command::Plot)->trigger();
        const auto windows = bench->charts().windows();
        QCOMPARE(windows.size(), 2);
        // Both windows were opened before any record existed. The second save has to find the
        // record the first one made.
        QTest::mouseClick(windows[0]->saveButton(), Qt::LeftButton);
        QTest::mouseClick(windows[1]->saveButton(), Qt::LeftButton);
        QCOMPARE(chartRecords(), 1);
        QCOMPARE(plots()->childCount(), 1);
        QCOMPARE(plots()->child(0)->text(0), QStringLiteral("2. ventas_line_1"));
    }

    void failureShowsRedWithTheKind()
    {
        // An x field without any y field cannot be drawn as a bar chart, which forces the failure.
        mark(QStringLiteral("a"), QStringLiteral("plot x"));
        uiOf(w()).chart_type_combo->setCurrentText(QStringLiteral("bar"));
        w().command(Command::Plot)->trigger();
        QVERIFY(bench->charts().windows().isEmpty());
        QVERIFY(uiOf(w()).label6->text().startsWith(QStringLiteral("error chart: bar: ")));
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::red));

        // A later chart that draws takes the failure off the status line.
        mark(QStringLiteral("b"), QStringLiteral("plot y"));
        w().command(Command::Plot)->trigger();
        QCOMPARE(bench->charts().windows().size(), 1);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("✅ Chart: ") + corto + QStringLiteral(" Type: bar"));
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
};

QTEST_MAIN(TestChartController)
#include "tst_chartcontroller.moc"
