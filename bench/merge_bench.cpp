// Compatibility analysis and merge through the operations, against plain pandas on the same data,
// in one run. Run by hand; figures go to bench/README.md.
//
//   merge_bench [rows] [rows b]     (defaults: 1000000 and 100000; ROUNDS=n sets the rounds)
//
// Compatibility: two tables of `rows` rows x 10 fields (four whole-number, three decimal, three
// text), then two wide tables of 20,000 rows x 60 fields. `compatibilidadT` against a plain
// pandas loop that scores every pair of fields of the same kind with `nunique` and `isin` on the
// distinct values. Both draw their samples of 20,000 rows after seeding numpy's generator alike,
// so they score the very same samples; the scores are compared. Merge: a left merge of `rows` x
// `rows b` rows on one key through `mergeexe` (lines, scratch run, fills, indicator as text,
// registration, the earlier result replaced) against the bare `pd.merge` with and without the
// indicator, each also replacing its earlier result. Medians of seven alternating rounds (three
// for the wide tables), wall time and the thread's CPU time (steadier on a shared machine:
// every path runs on this one thread).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/compatibility.h"
#include "operations/merge.h"

using namespace tarvo;

namespace {

struct Times {
    double wall = 0, cpu = 0;
};

double cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <typename F>
Times measure(F&& f)
{
    QElapsedTimer wall;
    const double cpu = cpuNow();
    wall.start();
    f();
    return {static_cast<double>(wall.nsecsElapsed()) / 1e9, cpuNow() - cpu};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<double> wall, cpu;
    void add(const Times& t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

void print(const char* what, const Series& s)
{
    std::printf("%-34s wall %7.3f s (min %6.3f, max %6.3f)   cpu %7.3f s\n", what, median(s.wall),
                *std::min_element(s.wall.begin(), s.wall.end()), *std::max_element(s.wall.begin(), s.wall.end()),
                median(s.cpu));
}

void ratio(const char* what, const Series& op, const Series& base)
{
    std::printf("%-34s wall %5.2fx   cpu %5.2fx\n", what, median(op.wall) / median(base.wall),
                median(op.cpu) / median(base.cpu));
}

tabla& put(Workspace& ws, Interpreter& py, const QString& name, const QString& code)
{
    const Namespace ns = py.freshNamespace();
    py.exec(code, ns);
    tabla t;
    t.data = py.get(ns, QStringLiteral("df"));
    t.nombre = name;
    t.tipo = QStringLiteral("t");
    NodeRequest node;
    node.parentId = QStringLiteral("I001");
    return *ws.tablas.registerByName(std::move(t), [] { return 1; }, node, {}).record;
}

const QString kCompatibilityTable = QStringLiteral(R"(
rng = np.random.default_rng(%2)
n = %1
df = pd.DataFrame({
    'i1': rng.integers(0, 1000, n),
    'i2': rng.integers(0, 100000, n),
    'i3': np.arange(n) * %3,
    'i4': pd.array(rng.integers(0, 50, n), dtype='Int64'),
    'f1': np.round(rng.random(n) * 100, 2),
    'f2': rng.integers(0, 5000, n) / 10,
    'f3': rng.normal(size=n),
    't1': np.char.add('cliente_', rng.integers(0, 50000, n).astype(str)).astype(object),
    't2': np.array(['Norte', 'Sur', 'Este', 'Oeste', 'Centro'], dtype=object)[rng.integers(0, 5, n)],
    't3': np.char.add('p', rng.integers(0, %4, n).astype(str)).astype(object),
})
df.loc[rng.integers(0, n, n // 20), 'i4'] = None
)");

// Many fields: 30 whole-number, 20 decimal, 10 text.
const QString kWideTable = QStringLiteral(R"(
rng = np.random.default_rng(%1)
n = 20000
cols = {}
for i in range(30):
    cols[f'i{i}'] = rng.integers(0, 10 ** (1 + i % 5), n)
for i in range(20):
    cols[f'f{i}'] = np.round(rng.random(n) * 10 ** (i % 4), 1)
for i in range(10):
    cols[f't{i}'] = np.char.add('v', rng.integers(0, 10 ** (1 + i % 4), n).astype(str)).astype(object)
df = pd.DataFrame(cols)
)");

// The plain loop: both samples drawn as the analysis draws them, then nunique/isin per pair.
const QString kPlainLoop = QStringLiteral(R"(
def _plain_kind(t):
    if pd.api.types.is_bool_dtype(t) or pd.api.types.is_integer_dtype(t) or pd.api.types.is_float_dtype(t):
        return 'n'
    return 't' if str(t) in ('object', 'string') else 'o'

def plain_scores(a, b, seed):
    np.random.seed(seed)
    sa = a.sample(n=20000) if len(a) >= 500000 else a
    sb = b.sample(n=20000) if len(b) >= 500000 else b
    out = []
    for fa in sa.columns:
        for fb in sb.columns:
            ka, kb = _plain_kind(sa[fa].dtype), _plain_kind(sb[fb].dtype)
            if ka == kb and ka != 'o':
                n = sa[fa].nunique()
                shared = pd.Series(sa[fa].dropna().unique()).isin(sb[fb].dropna().unique()).sum()
                out.append((fa, fb, '%.3f' % round(int(shared) / n, 3)))
            else:
                out.append((fa, fb, '0.000'))
    return out
)");


// The analysis and the plain loop on two tables, `rounds` alternating rounds.
void compatibility(Interpreter& py, int rounds, const QString& title, const QString& codeA, const QString& codeB)
{
    Workspace ws;
    const tabla& a = put(ws, py, QStringLiteral("left"), codeA);
    const tabla& b = put(ws, py, QStringLiteral("right"), codeB);
    const QStringList selected{a.corto, b.corto};
    const Namespace ns = py.freshNamespace();
    py.exec(kPlainLoop, ns);
    py.set(ns, QStringLiteral("a"), a.data);
    py.set(ns, QStringLiteral("b"), b.data);

    Series op, plain;
    int progressCalls = 0;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        CompatibilityOutcome out;
        py.exec(QStringLiteral("np.random.seed(%1)").arg(round), ns);
        op.add(measure([&] { out = compatibilidadT(selected, ws, [&](int, const QString&) { ++progressCalls; }); }));
        plain.add(measure([&] { py.exec(QStringLiteral("scores = plain_scores(a, b, %1)").arg(round), ns); }));
        // Same samples, same scores: every pair's score of the loop among the analysis' rows.
        QStringList mine;
        for (const MergeRow& r : out.rows)
            mine << r.fieldA + u'|' + r.fieldB + u'|' + r.score;
        mine.sort();
        const QStringList theirs =
            py.str(py.eval(QStringLiteral("'\\n'.join(sorted(f'{x}|{y}|{s}' for x, y, s in scores))"), ns))
                .split(u'\n');
        same = same && out.complete && mine == theirs;
    }
    std::printf("Compatibility, %s, %d pairs\n", qPrintable(title), progressCalls / rounds - 1);
    print("compatibilidadT", op);
    print("plain nunique/isin loop", plain);
    ratio("analysis / plain loop", op, plain);
    std::printf("same scores on the same samples: %s\n\n", same ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long rowsB = argc > 2 ? std::atol(argv[2]) : 100000;
    const int rounds = qEnvironmentVariableIntValue("ROUNDS") > 0 ? qEnvironmentVariableIntValue("ROUNDS") : 7;

    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();

    compatibility(py, rounds, QStringLiteral("2 tables of %1 rows x 10 fields (samples of 20,000 rows)").arg(rows),
                  kCompatibilityTable.arg(rows).arg(1).arg(1).arg(2000),
                  kCompatibilityTable.arg(rows).arg(2).arg(3).arg(3000));
    compatibility(py, 3, QStringLiteral("2 wide tables of 20000 rows x 60 fields"), kWideTable.arg(1),
                  kWideTable.arg(2));

    {
        Workspace ws;
        const tabla& a = put(ws, py, QStringLiteral("facturas"), QStringLiteral(R"(
rng = np.random.default_rng(11)
n = %1
df = pd.DataFrame({
    'k': rng.integers(0, %2 * 6 // 5, n),
    'x': rng.random(n) * 1000,
    'y': rng.integers(0, 100, n),
    'z': np.array(['a', 'b', 'c', 'd'], dtype=object)[rng.integers(0, 4, n)],
    'w': pd.array(rng.integers(0, 9, n), dtype='Int64'),
})
)").arg(rows).arg(rowsB));
        const tabla& b = put(ws, py, QStringLiteral("clientes"), QStringLiteral(R"(
rng = np.random.default_rng(12)
n = %1
df = pd.DataFrame({
    'k': rng.permutation(n),
    'p': rng.random(n),
    'q': rng.integers(0, 10, n),
    'r': np.char.add('c', np.arange(n).astype(str)).astype(object),
})
)").arg(rowsB));
        MergeRow row;
        row.tablaA = a.corto;
        row.tablaB = b.corto;
        row.fieldA = QStringLiteral("k");
        row.fieldB = QStringLiteral("k");
        row.action = QStringLiteral("left");
        const MergeRows grid{row};
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("a"), a.data);
        py.set(ns, QStringLiteral("b"), b.data);

        Series op, bare, bareIndicator;
        QString shape;
        for (int round = 0; round < rounds; ++round) {
            Result r;
            op.add(measure([&] { r = mergeexe(grid, ws, {}); }));
            if (r.failed())
                std::printf("merge failed: %s\n", qPrintable(r.status));
            shape = py.str(py.eval(QStringLiteral("t.shape"), [&] {
                const Namespace t = py.freshNamespace();
                py.set(t, QStringLiteral("t"), ws.tablas.dframe(r.table).data);
                return t;
            }()));
            bareIndicator.add(measure([&] {
                py.exec(QStringLiteral("m = pd.merge(a, b, how='left', left_on=['k'], right_on=['k'], indicator=True)"), ns);
            }));
            bare.add(measure([&] { py.exec(QStringLiteral("m = pd.merge(a, b, how='left', left_on=['k'], right_on=['k'])"), ns); }));
        }
        std::printf("Merge, left join of %ld x %ld rows on one key, result %s\n", rows, rowsB, qPrintable(shape));
        print("mergeexe (registration included)", op);
        print("bare pd.merge, indicator=True", bareIndicator);
        print("bare pd.merge", bare);
        ratio("mergeexe / bare with indicator", op, bareIndicator);
        ratio("mergeexe / bare", op, bare);
        ws.tablas.clear();
    }
    return 0;
}
