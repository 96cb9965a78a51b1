// Time from selecting a table's node to the first painted page of the grid, for tables of 10^4,
// 10^6 and 10^7 rows at page sizes "50000" and "All", and the resident memory the grid adds for
// the largest table. Run by hand (Release build); figures go to bench/README.md.
//
//   QT_QPA_PLATFORM=offscreen ./grid_bench [rows ...]     (default: 10000 1000000 10000000)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "view/gridmodel.h"
#include "view/gridview.h"
#include "window/tablegrid.h"

using namespace tarvo;

namespace {

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Ten mixed columns: whole numbers, nullable whole numbers with gaps, decimals (two with NaN),
// texts, dates and booleans. Text columns hold a few shared strings so 10^7 rows fit in memory.
PyRef makeTable(qint64 rows) {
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
    'ratio': rng.random(n).astype('float32'),
    'name': np.array(['alpha', 'beta', 'gamma', 'delta', None], dtype=object)[i % 5],
    'city': np.array(['Lima', 'Quito', 'Bogota'], dtype=object)[i % 3],
    'when': pd.date_range('2020-01-01', periods=n, freq='min'),
    'flag': (i % 2) == 0,
    'code': (i % 1000).astype('int32'),
    'score': np.where(i % 11 == 0, np.nan, rng.random(n)),
})
)")
                .arg(rows),
            ns);
    return py.get(ns, QStringLiteral("df"));
}

QTreeWidgetItem* node(MainWindow& w, const QString& text) {
    for (QTreeWidgetItemIterator it(w.tv); *it; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}

// Counts the paints of the grid's cells.
struct PaintCounter : QObject {
    TableGrid* grid = nullptr;
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && grid->sheet && watched == grid->sheet->viewport())
            ++paints;
        return false;
    }
};

// Selects the node (the tree's handler shows the table) and lets the event loop run until
// everything pending is done, so the page has been painted; paints the grid if it was not.
double showMs(MainWindow& w, TableGrid& grid, PaintCounter& counter, QTreeWidgetItem* item) {
    w.tv->clearSelection();
    QCoreApplication::processEvents();
    counter.paints = 0;
    QElapsedTimer t;
    t.start();
    item->setSelected(true);
    QCoreApplication::processEvents();
    if (counter.paints == 0 && grid.sheet) grid.sheet->viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

double scrollToEndMs(TableGrid& grid) {
    GridView* v = grid.sheet;
    QElapsedTimer t;
    t.start();
    v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
    v->viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();

    {
        Workspace ws;
        MainWindow window(ws, InstallationSettings{}, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        TableGrid grid(ws, window);
        window.resize(1600, 900);
        window.show();
        QCoreApplication::processEvents();
        PaintCounter counter;
        counter.grid = &grid;
        app.installEventFilter(&counter);

        std::vector<qint64> sizes;
        for (const QString& a : QCoreApplication::arguments().mid(1))
            sizes.push_back(a.toLongLong());
        if (sizes.empty()) sizes = {10'000, 1'000'000, 10'000'000};
        int colour = 0;
        for (qint64 rows : sizes) {
            NodeRequest req{QStringLiteral("I001"), {}, -1, colour};
            tabla t;
            t.data = makeTable(rows);
            t.nombre = QStringLiteral("bench%1").arg(rows);
            t.tipo = QStringLiteral("t");
            ws.tablas.registerByName(
                std::move(t), [&] { return colour++; }, req, window.nodeInserter());
        }
        QCoreApplication::processEvents();
        const tabla* small = ws.tablas.records().front().get();
        const tabla* largest = ws.tablas.records().back().get();

        // Warm-up: fonts, styles and the first grid's one-time costs.
        showMs(window, grid, counter, node(window, small->corto));
        showMs(window, grid, counter, node(window, ws.tablas.records()[1]->corto));

        std::printf("%-12s %-6s %10s %10s %10s %12s\n", "rows", "page", "first ms", "median ms",
                    "max ms", "to end ms");
        long rssBefore = 0, rssAfter = 0;
        for (const auto& rec : ws.tablas.records()) {
            for (const char* size : {"50000", "All"}) {
                window.combopag->setCurrentText(QString::fromLatin1(size));
                if (rec.get() == largest && rssBefore == 0) {
                    showMs(window, grid, counter, node(window, small->corto));
                    QCoreApplication::processEvents();
                    rssBefore = rssKiB();
                }
                std::vector<double> times;
                for (int run = 0; run < 7; ++run)
                    times.push_back(showMs(window, grid, counter, node(window, rec->corto)));
                const double end = scrollToEndMs(grid);
                if (rec.get() == largest) rssAfter = std::max(rssAfter, rssKiB());
                std::printf("%-12s %-6s %10.1f %10.1f %10.1f %12.1f   rows shown %d\n",
                            qPrintable(QString::number(grid.totalrows)), size, times.front(),
                            median(times), *std::max_element(times.begin(), times.end()), end,
                            grid.sheet ? grid.sheet->gridModel()->rowCount() : -1);
            }
        }
        std::printf(
            "\nresident memory: before showing the largest table (%lld rows) %ld KiB,"
            " after %ld KiB (+%ld KiB)\n",
            static_cast<long long>(sizes.back()), rssBefore, rssAfter, rssAfter - rssBefore);
        ws.tablas.clear();
    }
    return 0;
}
