// Project save and load against the raw bytes of the same columns, and a full Run against the
// same lines run as one plain script, in one run.
//
//   project_bench [rows] [folder]     (defaults: 1000000 rows, a temporary folder)
//
// The workspace holds one table of `rows` x 10 columns: two int64, two nullable Int64 (with
// missing values), two float64, two text ("object" until the first save turns them into
// "string") and two datetime64[ns] (one with missing values).
//
// Floor (a durable, fair one): each column's bytes written with numpy's tofile and fsync'd, text
// encoded to UTF-8 from its Python objects inside the timing; read back with fromfile, text
// decoded to Python objects again. Save: one `guardar_proyecto` of the
// workspace (the "Save" button writes two: the backup and the project). Load: `leer_proyecto`
// into an empty workspace, types restored. Run: `execute_code` of a log of 20 operations against
// exec of the same lines, in log order, as one script in a fresh namespace.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
# Where text bytes start: the next part holds their offsets.
text_at = set()
_k = 0
for c in df.columns:
    if str(df[c].dtype) == 'Int64':
        _k += 2
    elif df[c].dtype == object or str(df[c].dtype) == 'string':
        text_at.add(_k)
        _k += 2
    else:
        _k += 1
)";

const char* kRawWrite = R"(
def raw_write(df):
    i = 0
    def put(a):
        nonlocal i
        path = os.path.join(folder, 'raw_%d.bin' % i)
        with open(path, 'wb') as f:
            a.tofile(f)
            f.flush()
            os.fsync(f.fileno())
        i += 1
    for c in df.columns:
        s = df[c]
        if str(s.dtype) == 'Int64':
            put(s.array._data)
            put(s.array._mask)
        elif s.dtype == object or str(s.dtype) == 'string':
            enc = [v.encode('utf-8') for v in s.array.to_numpy() if isinstance(v, str)]
            put(np.frombuffer(b''.join(enc), dtype=np.uint8))
            put(np.cumsum([0] + [len(b) for b in enc], dtype=np.int64))
        elif str(s.dtype).startswith('datetime64'):
            put(s.to_numpy().view('int64'))
        else:
            put(s.to_numpy())
raw_write(df)
)";

const char* kRawRead = R"(
def raw_read():
    out = []
    i = 0
    while i < len(parts):
        p = parts[i]
        a = np.fromfile(os.path.join(folder, 'raw_%d.bin' % i), dtype=p.dtype)
        if i in text_at:
            o = np.fromfile(os.path.join(folder, 'raw_%d.bin' % (i + 1)), dtype=np.int64).tolist()
            b = a.tobytes()
            a = np.array([b[o[k]:o[k + 1]].decode('utf-8') for k in range(len(o) - 1)], dtype=object)
            i += 1
        out.append(a)
        i += 1
    return out
back = raw_read()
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
    // What a read gives is let go outside the timing: freeing a million texts is not reading.
    const QString forget = QStringLiteral("back = None");
    auto floorRound = [&] {
        rawW.push_back(timed([&] { py.exec(QString::fromUtf8(kRawWrite), ns); }));
        py.exec(forget, ns);
        rawR.push_back(timed([&] { py.exec(QString::fromUtf8(kRawRead), ns); }));
        py.exec(forget, ns);
    };
    auto codecRound = [&] {
        pqW.push_back(timed([&] { py.exec(bareWrite, ns); }));
        py.exec(forget, ns);
        pqR.push_back(timed([&] { py.exec(bareRead, ns); }));
        py.exec(forget, ns);
    };
    for (int i = 0; i < 7; ++i) {
        // Both orders: position alone moves a baseline.
        if (i % 2 == 0) {
            floorRound();
            codecRound();
        } else {
            codecRound();
            floorRound();
        }
        saves.push_back(timed([&] { guardar_proyecto(ws, ui, QStringLiteral("bench"), folder); }));
        Workspace back;
        loads.push_back(timed([&] {
            const LoadResult r =
                leer_proyecto(back, ui, QDir(folder).filePath(QStringLiteral("bench.tarvo")));
            if (r.loaded != 4) std::fprintf(stderr, "load incomplete\n");
        }));
        back.tablas.clear();
    }
    print("floor write (tofile+fsync, text)", rawW);
    print("bare DataFrame.to_parquet", pqW);
    print("guardar_proyecto", saves);
    print("floor read (fromfile, text)", rawR);
    print("bare pd.read_parquet", pqR);
    print("leer_proyecto", loads);
    ratio("ratio save / floor write", saves, rawW);
    ratio("ratio load / floor read", loads, rawR);
    ratio("ratio bare write / floor write", pqW, rawW);
    ratio("ratio bare read / floor read", pqR, rawR);
    auto range = [](const char* what, const std::vector<Time>& v) {
        std::vector<double> w, c;
        for (const Time& t : v) {
            w.push_back(t.wall);
            c.push_back(t.cpu);
        }
        std::fprintf(stderr, "%-34s wall %.3f-%.3f s   cpu %.3f-%.3f s\n", what,
                     *std::min_element(w.begin(), w.end()), *std::max_element(w.begin(), w.end()),
                     *std::min_element(c.begin(), c.end()), *std::max_element(c.begin(), c.end()));
    };
    range("range floor write", rawW);
    range("range bare write", pqW);
    range("range floor read", rawR);
    range("range bare read", pqR);
    // The codec's figures alone, without the 20-operation Run.
    if (std::getenv("PROJECT_BENCH_NO_RUN") != nullptr) return 0;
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
