// Group by of a large table by one text field with two aggregations, through the operation
// (`groupby`: panel marks to the registered summary, its lines logged) against the bare pandas
// call in the same interpreter. Run by hand (Release build); figures go to bench/README.md.
//
//   ./groupby_bench [rows]     (default: 1000000)
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/groupby.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tarvo;

namespace {

// CPU time used so far by the calling thread, in milliseconds: 1 s and 250,000,000 ns give 1250.
// Only the difference of two readings from the same thread means anything.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes a copy, so sorting leaves the caller's samples in run order. It needs at least one sample;
// seven give index 3, the true middle, while an even count would give the upper of the two middle
// values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each run adds one entry to both vectors, so the same index is the same round in each. Dropping
// the warming round relies on this.
struct Timing {
    std::vector<double> wall, cpu;
    template <typename F>
    void run(F&& f)
    {
        QElapsedTimer t;
        const double c0 = threadCpuMs();
        t.start();
        f();
        wall.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - c0);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();
    const qint64 rows = argc > 1 ? QString::fromLatin1(argv[1]).toLongLong() : 1'000'000;

    struct Case {
        const char* name;
        qint64 groups;
    };
    const Case cases[] = {{"200 regions", 200}, {"100,000 clients", 100'000}};
    std::printf("%lld rows, medians of 7 rounds (wall / thread CPU, ms)\n", static_cast<long long>(rows));
    std::printf("%-16s %16s %16s %16s %8s %8s\n", "group field", "bare agg", "agg + columns", "groupby op",
                "op/bare", "op/b+c");
    for (const Case& c : cases) {
        // Workspace and namespace are new for each case, so tables from the first do not count in
        // the second, and both are gone before the interpreter outside the loop.
        Workspace ws;
        const Namespace ns = py.freshNamespace();
        // Each arg() fills the lowest marker left, so rows must come before groups. The fixed seed
        // repeats the same data on every run. Every 97th region is emptied (10,310 of 1,000,000
        // rows), and pandas leaves rows with a null key out of the groups by default.
        py.exec(QStringLiteral(R"(
n = %1
rng = np.random.default_rng(7)
names = np.array(['g%06d' % i for i in range(%2)], dtype=object)
ventas = pd.DataFrame({
    'region': names[rng.integers(0, %2, n)],
    'importe': rng.random(n) * 1000,
    'cantidad': rng.integers(0, 100, n),
})
ventas.loc[::97, 'region'] = None
)")
                    .arg(rows)
                    .arg(c.groups),
                ns);
        tabla t;
        // The frame comes from the namespace the bare calls run in, so both sides group the same
        // data.
        t.data = py.get(ns, QStringLiteral("ventas"));
        t.nombre = QStringLiteral("ventas");
        t.tipo = QStringLiteral("t");
        const QString corto =
            ws.tablas.registerByName(std::move(t), [] { return 1; }, {QStringLiteral("I001"), {}, -1, 1}, {}).record->corto;

        PanelRows panel;
        panel.push_back({corto, QStringLiteral("region"), QStringLiteral("object"), QStringLiteral("groupby"), {}});
        panel.push_back({corto, QStringLiteral("importe"), QStringLiteral("float64"), QStringLiteral("sum"), {}});
        panel.push_back({corto, QStringLiteral("cantidad"), QStringLiteral("int64"), QStringLiteral("mean"), {}});

        const QString bare = QStringLiteral(
            "r = ventas.groupby(['region']).agg({'importe': ['sum'], 'cantidad': ['mean', 'size']}).reset_index()");
        // Aggregating with lists gives tuple column names. This joins them: ('importe', 'sum')
        // becomes importesum and ('region', '') becomes region.
        const QString flatten = QStringLiteral(
            "r.columns = ['{}{}'.format(col[0], col[1]) if isinstance(col, tuple) else col for col in r.columns]");
        Timing tBare, tFlat, tOp;
        QString status;
        // One warming round of each (dropped), then seven alternating rounds.
        for (int round = 0; round < 8; ++round) {
            tBare.run([&] { py.exec(bare, ns); });
            // The bare call is repeated here, so this time covers grouping plus renaming, and the
            // renaming gets fresh tuple names in each round.
            tFlat.run([&] {
                py.exec(bare, ns);
                py.exec(flatten, ns);
            });
            tOp.run([&] { status = groupby(panel, corto, ws, {}).status; });
        }
        for (Timing* t : {&tBare, &tFlat, &tOp}) {
            t->wall.erase(t->wall.begin());
            t->cpu.erase(t->cpu.begin());
        }
        // With seven samples left per vector, the ratios below compare these medians; 1.25 means
        // the operation took a quarter longer.
        const double wb = median(tBare.wall), wf = median(tFlat.wall), wo = median(tOp.wall);
        const double cb = median(tBare.cpu), cf = median(tFlat.cpu), co = median(tOp.cpu);
        std::printf("%-16s %7.1f / %6.1f %7.1f / %6.1f %7.1f / %6.1f %8.2f %8.2f   (cpu %4.2f %4.2f)  %s\n", c.name,
                    wb, cb, wf, cf, wo, co, wo / wb, wo / wf, co / cb, co / cf, qPrintable(status));
        // Here r is the summary left by the last plain pandas round, not the one the operation
        // made.
        std::printf("    summary rows: %s, registry records: %zu\n",
                    qPrintable(py.str(py.eval(QStringLiteral("len(r)"), ns))), ws.tablas.size());
        ws.tablas.clear();
    }
    return 0;
}
