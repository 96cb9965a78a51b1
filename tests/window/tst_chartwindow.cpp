// The chart window on its own: what a user reads off a chart of many rows.
#include <QApplication>
#include <QTest>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChartView>

#include "view/chartwindow.h"

using namespace tarvo;

class TestChartWindow : public QObject {
    Q_OBJECT

    // A figure of `rows` rows whose x labels are the wine classes (0, 1, 2).
    static ChartFigure classes(const QString& kind, int rows)
    {
        ChartFigure f;
        f.kind = kind;
        f.title = QStringLiteral("3. wine Type: ") + kind;
        f.xTitle = QStringLiteral("class");
        f.yTitle = QStringLiteral("alcohol");
        ChartSeriesData s;
        s.name = QStringLiteral("alcohol");
        for (int i = 0; i < rows; ++i) {
            f.categories << QString::number(i * 3 / rows);
            s.values.push_back(12 + (i % 7) * 0.3);
        }
        f.series.push_back(s);
        return f;
    }

private Q_SLOTS:
    void axisLabelsAreReadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        QTest::newRow("line, 178 rows") << QStringLiteral("line") << 178;
        QTest::newRow("scatter, 178 rows") << QStringLiteral("scatter") << 178;
        QTest::newRow("line, 5,000 rows") << QStringLiteral("line") << 5000;
    }

    // The thinned row labels were once all shown as a bare "…" in the window.
    void axisLabelsAreReadable()
    {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        ChartWindow w(classes(kind, rows));
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::processEvents();
        const auto views = w.findChildren<QChartView*>();
        QCOMPARE(views.size(), 1);
        const auto axes = views.front()->chart()->axes();
        QVERIFY(axes.size() >= 2);
        for (const QAbstractAxis* axis : axes)
            QVERIFY2(!axis->labelsTruncated(), qPrintable(axis->titleText()));
    }
};

QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"
