// Project save and load against the raw bytes of the same columns, and a full Run against the
// same lines run as one plain script, in one run.
//
//   project_bench [rows] [folder]     (defaults: 1000000 rows, a temporary folder)
//
// The workspace holds one table of `rows` x 10 columns: two int64, two nullable Int64 (with
// missing values), two float64, two text ("object" until the first save turns them into
// "string") and two datetime64[ns] (one with missing values).
//
// Floor: each column's raw bytes (values, masks, text bytes and offsets, prepared beforehand)
// written with numpy's tofile and read back with fromfile. Save: one `guardar_proyecto` of the
// workspace (the "Save" button writes two: the backup and the project). Load: `leer_proyecto`
// into an empty workspace, types restored. Run: `execute_code` of a log of 20 operations against
// exec of the same lines, in log order, as one script in a fresh namespace.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "core/console.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "project/projectstore.h"

#include "twentyops.h"

using namespace tarvo;
using tarvo::bench::kOps;
using tarvo::bench::tagOf;

namespace {

// Wall time and the process's CPU time (the steadier figure on a shared machine).
struct Time {
    double wall = 0;
    double cpu = 0;
};

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double median(const std::vector<Time>& v, double Time::*part) {
    std::vector<double> x;
    for (const Time& t : v) x.push_back(t.*part);
    return median(x);
}

void print(const char* what, const std::vector<Time>& v) {
    std::fprintf(stderr, "%-34s wall median %7.3f s   cpu median %7.3f s\n", what,
                 median(v, &Time::wall), median(v, &Time::cpu));
}

void ratio(const char* what, const std::vector<Time>& a, const std::vector<Time>& b) {
    std::fprintf(stderr, "%-34s wall %6.2f   cpu %6.2f\n", what,
                 median(a, &Time::wall) / median(b, &Time::wall),
                 median(a, &Time::cpu) / median(b, &Time::cpu));
}

Time timed(const std::function<void()>& f) {
    QElapsedTimer t;
    const double cpu = cpuNow();
    t.start();
    f();
    return {static_cast<double>(t.nsecsElapsed()) / 1e9, cpuNow() - cpu};
}

const char* kTable = R"(
rng = np.random.default_rng(11)
n = %1
def nullable(values, every):
    a = pd.array(values, dtype='Int64')
    a[::every] = pd.NA
    return a
words = np.array(['norte', 'sur', 'este', 'oeste', 'centro', 'ñandú', 'año'])
fechas = np.datetime64('2020-01-01T00:00') + rng.integers(0, 5 * 365 * 24 * 60, n).astype('timedelta64[m]')
con_nat = fechas.copy()
con_nat[::13] = np.datetime64('NaT')
df = pd.DataFrame({
    'id': np.arange(n, dtype='int64'),
    'cantidad': rng.integers(0, 1000, n),
    'codigo': nullable(rng.integers(0, 10**9, n), 7),
    'stock': nullable(rng.integers(-500, 500, n), 3),
    'precio': rng.random(n) * 1000,
    'descuento': rng.random(n),
    'cliente': np.char.add('cliente_', rng.integers(0, 50000, n).astype(str)).astype(object),
    'region': words[rng.integers(0, len(words), n)].astype(object),
    'alta': fechas,
    'baja': con_nat,
})
)";

// The raw bytes of every column, ready to write: values, masks, and text bytes with offsets.
const char* kRaw = R"(
def raw_parts(df):
    parts = []
    for c in df.columns:
        s = df[c]
        if str(s.dtype) == 'Int64':
            parts += [s.array._data, s.array._mask]
        elif s.dtype == object or str(s.dtype) == 'string':
            enc = [v.encode('utf-8') for v in s.astype(object)]
            parts += [np.frombuffer(b''.join(enc), dtype=np.uint8),
                      np.cumsum([0] + [len(b) for b in enc], dtype=np.int64)]
        elif str(s.dtype).startswith('datetime64'):
            parts += [s.to_numpy().view('int64')]
        else:
            parts += [s.to_numpy()]
    return parts
parts = raw_parts(df)
raw_bytes = sum(p.nbytes for p in parts)
)";

const char* kRawWrite = R"(
for i, p in enumerate(parts):
    p.tofile(os.path.join(folder, 'raw_%d.bin' % i))
)";

const char* kRawRead = R"(
back = [np.fromfile(os.path.join(folder, 'raw_%d.bin' % i), dtype=p.dtype) for i, p in enumerate(parts)]
)";


}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    QDir().mkpath(folder);

    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();
    installParquetEngine();
    // The console lines of saves and runs would drown the figures; they go to a file.
    std::freopen(
        QFile::encodeName(QDir(folder).filePath(QStringLiteral("console.txt"))).constData(), "w",
        stdout);

    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral("import os\nfolder = %1").arg(QStringLiteral("r'") + folder + u'\''),
            ns);
    py.exec(QString::fromUtf8(kTable).arg(rows), ns);
    py.exec(QString::fromUtf8(kRaw), ns);
    std::fprintf(stderr, "table: %ld rows x 10 columns, %.1f MB of raw column bytes\n", rows,
                 py.str(py.eval(QStringLiteral("raw_bytes"), ns)).toDouble() / 1e6);

    Workspace ws;
    auto rec = std::make_unique<tabla>();
    rec->data = py.get(ns, QStringLiteral("df"));
    rec->nombre = QStringLiteral("ventas");
    rec->corto = QStringLiteral("1. ventas");
    rec->tipo = QStringLiteral("t");
    rec->color = 1;
    ws.tablas.append(std::move(rec));
    const ProjectUi ui;

    const Time first = timed([&] {
        if (guardar_proyecto(ws, ui, QStringLiteral("bench"), folder) != 1)
            std::fprintf(stderr, "save failed\n");
    });
    std::fprintf(stderr, "%-34s wall %7.3f s   cpu %7.3f s\n", "first save (object -> string)",
                 first.wall, first.cpu);

    // The Parquet file alone, to tell the codec's share from the store's.
    const QString bareWrite =
        QStringLiteral("df.to_parquet(os.path.join(folder, 'bare.parquet'), index=False)");
    const QString bareRead =
        QStringLiteral("back = pd.read_parquet(os.path.join(folder, 'bare.parquet'))");
    std::vector<Time> rawW, rawR, saves, loads, pqW, pqR;
    for (int i = 0; i < 7; ++i) {
        rawW.push_back(timed([&] { py.exec(QString::fromUtf8(kRawWrite), ns); }));
        // What a read gives is let go outside the timing: freeing a million texts is not reading.
        const QString forget = QStringLiteral("back = None");
        py.exec(forget, ns);
        rawR.push_back(timed([&] { py.exec(QString::fromUtf8(kRawRead), ns); }));
        pqW.push_back(timed([&] { py.exec(bareWrite, ns); }));
        py.exec(forget, ns);
        pqR.push_back(timed([&] { py.exec(bareRead, ns); }));
        py.exec(forget, ns);
        saves.push_back(timed([&] { guardar_proyecto(ws, ui, QStringLiteral("bench"), folder); }));
        Workspace back;
        loads.push_back(timed([&] {
            const LoadResult r =
                leer_proyecto(back, ui, QDir(folder).filePath(QStringLiteral("bench.tarvo")));
            if (r.loaded != 4) std::fprintf(stderr, "load incomplete\n");
        }));
        back.tablas.clear();
    }
    print("raw tofile (floor)", rawW);
    print("bare DataFrame.to_parquet", pqW);
    print("guardar_proyecto", saves);
    print("raw fromfile (floor)", rawR);
    print("bare pd.read_parquet", pqR);
    print("leer_proyecto", loads);
    ratio("ratio save / raw write", saves, rawW);
    ratio("ratio load / raw read", loads, rawR);
    ratio("ratio save / bare Parquet write", saves, pqW);
    ratio("ratio load / bare Parquet read", loads, pqR);

    // Run: the same 20 lines as a log replayed table by table, and as one plain script.
    Workspace run;
    QStringList script;
    for (const QString& op : kOps) {
        const QString text = op.contains(QLatin1String("%1")) ? op.arg(rows) : op;
        const QString tag = tagOf(text);
        run.log.append(QStringLiteral("# ") + tag);
        run.log.append(text, tag);
        script << text;
        if (!run.tablas.buscartabla(tag)) {
            auto t = std::make_unique<tabla>();
            t->nombre = tag;
            t->corto = run.tablas.numnewtab() + QStringLiteral(". ") + tag;
            t->tipo = QStringLiteral("t");
            run.tablas.append(std::move(t));
        }
    }
    const QString plain = script.join(u'\n');
    std::vector<Time> replays, plains;
    int failures = 0;
    for (int i = 0; i < 7; ++i) {
        Namespace plainNs = py.freshNamespace();
        plains.push_back(timed([&] { py.exec(plain, plainNs); }));
        plainNs = Namespace();
        replays.push_back(timed([&] { failures += execute_code(run, ReplayUi{}).failures; }));
    }
    if (failures > 0) std::fprintf(stderr, "%d replayed entries failed\n", failures);
    print("plain script (20 lines)", plains);
    print("Run (execute_code)", replays);
    ratio("ratio Run / plain script", replays, plains);
    run.tablas.clear();
    ws.tablas.clear();
    return 0;
}
