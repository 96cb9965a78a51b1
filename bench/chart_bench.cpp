// A line chart of a 100,000-row table with two y fields: opening the chart window (the table
// read, the window shown and its figure painted) and writing its PNG, against matplotlib in the
// engine drawing the same figure (Agg, 16 x 12 inches at 100 dpi) and saving it. Pairs alternate
// which goes first. Run by hand (Release build); figures go to bench/README.md.
//
//   QT_QPA_PLATFORM=offscreen ./chart_bench [rows] [pairs] [walk|ours]
//   (default 100000 rows of noise, 7 pairs; "walk": running sums; "ours": the window alone)
#include "core/codewriter.h"
#include "core/interpreter.h"
#include "output/chart.h"
#include "view/chartwindow.h"

#include <QtCharts/QChartView>

#include <QApplication>
#include <QGraphicsLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvo;

namespace {

struct Times {
    double draw = 0;  // ms: window shown and painted / figure drawn
    double save = 0;  // ms: PNG written
    double render = 0;  // ms: of which the figure drawn into an image (ours)
    double total() const { return draw + save; }
};

// Counts paints of the figure's viewport.
struct PaintWatch : QObject {
    QObject* target = nullptr;
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == target && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

Times ours(const PyRef& df, const QString& png)
{
    Times t;
    QElapsedTimer timer;
    timer.start();
    ChartSpec spec{QStringLiteral("line"), QStringLiteral("1. ventas"), {QStringLiteral("mes")},
                   {QStringLiteral("total"), QStringLiteral("iva")}};
    ChartBuild build = describeChart(spec, df);
    if (!build.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(build.result.status));
        std::exit(1);
    }
    auto* window = new ChartWindow(std::move(build.figure));
    PaintWatch watch;
    auto* view = qobject_cast<QChartView*>(window->figureWidget());
    watch.target = view ? static_cast<QObject*>(view->viewport()) : window->figureWidget();
    watch.target->installEventFilter(&watch);
    window->show();
    while (watch.paints == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The chart lays its series out after the first paint may have gone: one more, complete.
    if (view) {
        view->chart()->layout()->activate();
        view->viewport()->repaint();
    }
    t.draw = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    const QImage image = window->renderImage();
    t.render = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!image.save(png, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
        std::exit(1);
    }
    t.save = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    delete window;
    QApplication::processEvents();
    return t;
}

// The figure the window draws, in matplotlib: a line per y field over the row positions, labels
// of the same thinned rows turned 45 degrees, numbers with thousands separators and two
// decimals, bold titles, legend outside on the right, the plot area ending at 80 %.
Times matplotlib(const Namespace& ns, bool markers, const QString& png)
{
    auto& py = Interpreter::instance();
    py.set(ns, QStringLiteral("png"), py.eval(code::literal(png), ns));
    py.set(ns, QStringLiteral("markers"), py.eval(markers ? QStringLiteral("True") : QStringLiteral("False"), ns));
    py.exec(QStringLiteral(R"(
_t0 = time.perf_counter()
fig, ax = plt.subplots(figsize=(16, 12), dpi=100)
n = len(df)
pos = np.arange(n)
labels = df['mes'].astype(str)
for i, c in enumerate(['total', 'iva']):
    ax.plot(pos, df[c], marker='o' if markers else None, linestyle='-', color=colours[i], label=c)
step = max(1, n // 40)
ticks = pos[::step]
ax.set_xticks(ticks)
ax.set_xticklabels(labels.iloc[ticks], rotation=45, ha='right')
ax.yaxis.set_major_formatter(FuncFormatter(lambda v, p: f'{v:,.2f}'))
ax.set_xlabel('mes', fontweight='bold', fontsize=12)
ax.set_ylabel('total, iva', fontweight='bold', fontsize=12)
ax.set_title('1. ventas Type: line', fontweight='bold', fontsize=16)
ax.legend(loc='center left', bbox_to_anchor=(1, 0.5))
fig.tight_layout()
fig.subplots_adjust(right=0.8)
fig.canvas.draw()
_t1 = time.perf_counter()
fig.savefig(png)
_t2 = time.perf_counter()
plt.close(fig)
)"),
            ns);
    Times t;
    t.draw = py.str(py.eval(QStringLiteral("(_t1 - _t0) * 1000"), ns)).toDouble();
    t.save = py.str(py.eval(QStringLiteral("(_t2 - _t1) * 1000"), ns)).toDouble();
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const char* name, const std::vector<Times>& runs)
{
    if (runs.empty())
        return;
    std::vector<double> d, s, a;
    for (const Times& t : runs) {
        d.push_back(t.draw);
        s.push_back(t.save);
        a.push_back(t.total());
    }
    auto line = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("  %-6s %8.0f ms (%.0f-%.0f)\n", what, median(v), v.front(), v.back());
    };
    std::printf("%s (%zu runs)\n", name, runs.size());
    line("draw", d);
    line("save", s);
    std::vector<double> r;
    for (const Times& t : runs)
        r.push_back(t.render);
    if (r.front() > 0)
        line("render", r);
    line("total", a);
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int pairs = argc > 2 ? QByteArray(argv[2]).toInt() : 7;
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();
    QTemporaryDir dir;

    const Namespace ns = py.freshNamespace();
    // "walk": running sums instead of noise, a line that does not fill its whole band.
    const bool walk = argc > 3 && QByteArray(argv[3]) == "walk";
    py.exec(QStringLiteral("walk = ") + (walk ? QStringLiteral("True") : QStringLiteral("False")), ns);
    py.exec(QStringLiteral(R"(
import time
import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt
from matplotlib.ticker import FuncFormatter
n = %1
rng = np.random.default_rng(11)
df = pd.DataFrame({'mes': ['d%06d' % i for i in range(n)],
                   'total': rng.random(n) * 100000,
                   'iva': rng.random(n) * 21000})
if walk:
    df['total'] = df['total'].cumsum()
    df['iva'] = df['iva'].cumsum()
colours = ['#1f77b4', '#ff7f0e']
)").arg(rows),
            ns);
    const PyRef df = py.get(ns, QStringLiteral("df"));

    // "ours": the chart window alone, for profiling.
    if (argc > 3 && QByteArray(argv[3]) == "ours") {
        std::vector<Times> runs;
        for (int i = 0; i < pairs; ++i)
            runs.push_back(ours(df, dir.filePath(QStringLiteral("ours.png"))));
        report("chart window", runs);
        return 0;
    }
    // One warming round each: fonts, matplotlib's caches, Qt Charts' first chart.
    ours(df, dir.filePath(QStringLiteral("warm.png")));
    matplotlib(ns, false, dir.filePath(QStringLiteral("warm_mpl.png")));

    std::vector<Times> oursFirst, oursSecond, mplFirst, mplSecond, mplMarkers;
    for (int i = 0; i < pairs; ++i) {
        const QString a = dir.filePath(QStringLiteral("ours.png"));
        const QString b = dir.filePath(QStringLiteral("mpl.png"));
        if (i % 2 == 0) {
            oursFirst.push_back(ours(df, a));
            mplSecond.push_back(matplotlib(ns, false, b));
        } else {
            mplFirst.push_back(matplotlib(ns, false, b));
            oursSecond.push_back(ours(df, a));
        }
        mplMarkers.push_back(matplotlib(ns, true, b));
        std::fprintf(stderr, "pair %d done\n", i + 1);
    }
    std::printf("%lld rows, %d pairs\n", static_cast<long long>(rows), pairs);
    report("chart window, first in its pair", oursFirst);
    report("matplotlib, second in its pair", mplSecond);
    report("matplotlib, first in its pair", mplFirst);
    report("chart window, second in its pair", oursSecond);
    report("matplotlib with circle markers on every point (after each pair)", mplMarkers);
    std::vector<Times> allOurs = oursFirst, allMpl = mplFirst;
    allOurs.insert(allOurs.end(), oursSecond.begin(), oursSecond.end());
    allMpl.insert(allMpl.end(), mplSecond.begin(), mplSecond.end());
    report("chart window, all", allOurs);
    report("matplotlib, all", allMpl);
    return 0;
}
