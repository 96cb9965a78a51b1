// Time to filter a table by a two-term panel filter and show the result in the grid (`filtrar`
// from the panel's marks to the painted first page), against two baselines on the same frame in
// the same interpreter: the expression alone (the row mask) and `df.loc[expression]`. The three
// run in turn in each round, the order rotating from round to round so that each comes first,
// second and last equally often; medians and ranges are given for each, and per order of the
// baselines (mask before `loc` and after). Paints of the grid's cells and of all widgets per
// filter are counted. Wall time and the thread's CPU time (everything here runs on the one
// thread, so on a shared machine the CPU time is the steadier figure). Run by hand (Release build); figures go to bench/README.md.
//
//   QT_QPA_PLATFORM=offscreen ./filter_bench [rows] [rounds]     (default: 1000000 rows, 12)
#include "window/hintentry.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "window/analystcontroller.h"
#include "operations/filterorder.h"
#include "window/fieldoverview.h"
#include "view/gridview.h"
#include "window/tablegrid.h"

#include "timing.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tarvo;
using benchtiming::loadAverage;

namespace {

PyRef makeTable(qint64 rows)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral(R"(
n = %1
i = np.arange(n)
rng = np.random.default_rng(7)
df = pd.DataFrame({
    'id': i.astype('int64'),
    'qty': pd.arrays.IntegerArray((i % 100).astype('int64'), (i % 7) == 0),
    'price': rng.random(n) * 10000,
    'name': np.array(['alpha', 'beta', 'gamma', 'delta', None], dtype=object)[i % 5],
    'city': np.array(['Lima', 'Quito', 'Bogota'], dtype=object)[i % 3],
    'when': pd.date_range('2020-01-01', periods=n, freq='min'),
})
)")
                .arg(rows),
            ns);
    return py.get(ns, QStringLiteral("df"));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString spread(const std::vector<double>& v)
{
    if (v.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2-%3)")
        .arg(median(v), 0, 'f', 1)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
}

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Counts paint events: the grid's cells, and every widget.
struct PaintCounter : QObject {
    TableGrid* grid = nullptr;
    int grid_paints = 0;
    int all = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++all;
            if (grid->sheet && watched == grid->sheet->viewport())
                ++grid_paints;
        }
        return false;
    }
};

// Marks two rows of the panel as the in-place editor would leave them.
void mark(MainWindow& w, FieldOverview& overview, const QString& field, const QString& action,
          const QString& value)
{
    for (int i = 0; i < w.compa2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.compa2->topLevelItem(i);
        if (item->text(1) != field)
            continue;
        item->setText(3, action);
        item->setText(4, value);
    }
    overview.reorderData();
}

void clearMarks(MainWindow& w)
{
    for (int i = 0; i < w.compa2->topLevelItemCount(); ++i) {
        w.compa2->topLevelItem(i)->setText(3, QStringLiteral("..."));
        w.compa2->topLevelItem(i)->setText(4, QString());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();
    const qint64 rows = argc > 1 ? QString::fromLatin1(argv[1]).toLongLong() : 1'000'000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 12;

    {
        Workspace ws;
        MainWindow window(ws, InstallationSettings{}, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        TableGrid grid(ws, window);
        AnalystController loop(ws, window);
        window.resize(1366, 768);
        window.show();
        QCoreApplication::processEvents();
        PaintCounter counter;
        counter.grid = &grid;
        app.installEventFilter(&counter);

        tabla t;
        t.data = makeTable(rows);
        t.nombre = QStringLiteral("bench");
        t.tipo = QStringLiteral("t");
        const QString corto = ws.tablas
                                  .registerByName(std::move(t), [] { return 1; },
                                                  {QStringLiteral("I001"), {}, -1, 1},
                                                  window.nodeInserter())
                                  .record->corto;
        window.expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        QCoreApplication::processEvents();

        // The baselines read the very frame the filter reads.
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("df"), ws.tablas.dframe(corto).data);

        struct Case {
            const char* name;
            QString f1, a1, v1, f2, a2, v2;
        };
        const Case cases[] = {
            {"number & number", QStringLiteral("qty"), QStringLiteral(">"), QStringLiteral("50"),
             QStringLiteral("price"), QStringLiteral("<"), QStringLiteral("5000")},
            {"number & text", QStringLiteral("qty"), QStringLiteral(">"), QStringLiteral("50"),
             QStringLiteral("city"), QStringLiteral("find"), QStringLiteral("quito")},
        };
        std::printf("%lld rows, %d rounds, load average before: %s\n", static_cast<long long>(rows),
                    rounds, qPrintable(loadAverage()));
        for (const Case& c : cases) {
            clearMarks(window);
            mark(window, loop.overview(), c.f1, c.a1, c.v1);
            mark(window, loop.overview(), c.f2, c.a2, c.v2);
            // One filter first: its expression is what the baselines evaluate, and the first
            // display's one-time costs stay out of the figures.
            loop.filtrar();
            QCoreApplication::processEvents();
            const QString expression = window.entryc->text();
            std::vector<double> full, mask, loc, maskFirst, maskLast, locFirst, locLast;
            std::vector<double> fullCpu, maskCpu, locCpu;
            std::vector<int> gridPaints, allPaints;
            auto runFilter = [&] {
                counter.grid_paints = counter.all = 0;
                QElapsedTimer t;
                const double c0 = cpuMs();
                t.start();
                loop.filtrar();
                // Pending layouts and paints, until a pass paints nothing more: one pass left
                // what a delayed layout (the panel's) asks for to the next filter's first paint.
                for (int pass = 0; pass < 10; ++pass) {
                    const int before = counter.all;
                    QCoreApplication::processEvents();
                    if (counter.all == before && pass > 0) break;
                }
                if (counter.grid_paints == 0 && grid.sheet)
                    grid.sheet->viewport()->repaint();
                full.push_back(t.nsecsElapsed() / 1e6);
                fullCpu.push_back(cpuMs() - c0);
                gridPaints.push_back(counter.grid_paints);
                allPaints.push_back(counter.all);
            };
            auto runMask = [&](bool beforeLoc) {
                QElapsedTimer t;
                const double c0 = cpuMs();
                t.start();
                py.exec(QStringLiteral("_m = ") + expression, ns);
                const double ms = t.nsecsElapsed() / 1e6;
                maskCpu.push_back(cpuMs() - c0);
                mask.push_back(ms);
                (beforeLoc ? maskFirst : maskLast).push_back(ms);
                py.exec(QStringLiteral("del _m"), ns);
            };
            auto runLoc = [&](bool beforeMask) {
                QElapsedTimer t;
                const double c0 = cpuMs();
                t.start();
                py.exec(QStringLiteral("_r = df.loc[") + expression + u']', ns);
                const double ms = t.nsecsElapsed() / 1e6;
                locCpu.push_back(cpuMs() - c0);
                loc.push_back(ms);
                (beforeMask ? locFirst : locLast).push_back(ms);
                py.exec(QStringLiteral("del _r"), ns);  // same memory state for the next
            };
            for (int round = 0; round < rounds; ++round) {
                switch (round % 6) {
                case 0: runFilter(); runMask(true); runLoc(false); break;
                case 1: runLoc(true); runMask(false); runFilter(); break;
                case 2: runMask(true); runLoc(false); runFilter(); break;
                case 3: runFilter(); runLoc(true); runMask(false); break;
                case 4: runLoc(true); runFilter(); runMask(false); break;
                default: runMask(true); runFilter(); runLoc(false); break;
                }
            }
            std::printf("\n%s: %s\n  kept: %s\n", c.name, qPrintable(expression),
                        qPrintable(window.label9->text()));
            std::printf("  expression alone     %s ms  (before loc %s, after %s)\n",
                        qPrintable(spread(mask)), qPrintable(spread(maskFirst)),
                        qPrintable(spread(maskLast)));
            std::printf("  df.loc[expression]   %s ms  (before mask %s, after %s)\n",
                        qPrintable(spread(loc)), qPrintable(spread(locFirst)),
                        qPrintable(spread(locLast)));
            std::printf("  filtrar + painted    %s ms\n", qPrintable(spread(full)));
            std::printf("  filtrar - expression %.1f ms (medians); vs loc %.2fx\n",
                        median(full) - median(mask), median(full) / median(loc));
            std::printf("  CPU: expression %s, loc %s, filtrar %s ms; filtrar - expression %.1f ms,"
                        " vs loc %.2fx\n",
                        qPrintable(spread(maskCpu)), qPrintable(spread(locCpu)),
                        qPrintable(spread(fullCpu)), median(fullCpu) - median(maskCpu),
                        median(fullCpu) / median(locCpu));
            std::printf("  paints per filter: grid %d-%d, all widgets %d-%d\n",
                        *std::min_element(gridPaints.begin(), gridPaints.end()),
                        *std::max_element(gridPaints.begin(), gridPaints.end()),
                        *std::min_element(allPaints.begin(), allPaints.end()),
                        *std::max_element(allPaints.begin(), allPaints.end()));
        }
        std::printf("\nload average after: %s\n", qPrintable(loadAverage()));
        app.removeEventFilter(&counter);
        ws.tablas.clear();
    }
    return 0;
}
