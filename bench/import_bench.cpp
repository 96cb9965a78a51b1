// File import against a bare pandas read of the same CSV with the same options, in one run.
//
//   import_bench [rows] [folder]     (defaults: 1000000 rows, a temporary folder)
//
// Writes a rows x 10 CSV (about 80 MB for a million rows), reads it once to warm the page
// cache, then alternates five bare reads and five imports and prints the times and the ratio of
// the medians, for wall time and for the thread's CPU time (steadier on a shared machine: both
// paths run on this one thread). The import path is the whole driver: encoding detection, first line, delimiter,
// read_csv, column naming, Int64 conversion and registration.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "timing.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "import/encoding.h"
#include "import/importer.h"

using namespace tarvo;
using namespace benchtiming;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const QString path = folder + QStringLiteral("/bench_ventas.csv");

    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();

    if (!QFileInfo::exists(path)) {
        const Namespace ns = py.freshNamespace();
        py.exec(QStringLiteral(R"(
rng = np.random.default_rng(7)
n = %1
regiones = np.array(['Norte', 'Sur', 'Este', 'Oeste', 'Centro'])
pd.DataFrame({
    'id': np.arange(n),
    'cliente': np.char.add('cliente_', rng.integers(0, 50000, n).astype(str)),
    'region': regiones[rng.integers(0, 5, n)],
    'cantidad': rng.integers(1, 1000, n),
    'precio': rng.random(n).round(4) * 1000,
    'descuento': rng.random(n).round(3),
    'fecha': np.datetime_as_string(np.datetime64('2023-01-01') + rng.integers(0, 365, n).astype('timedelta64[D]')),
    'codigo': rng.integers(100000, 999999, n),
    'activo': rng.integers(0, 2, n),
    'nota': np.char.add('nota ', rng.integers(0, 100, n).astype(str)),
}).to_csv(r'%2', index=False)
)")
                    .arg(rows)
                    .arg(path),
                ns);
    }
    std::printf("file: %s, %.1f MB, %ld rows x 10 columns\n", qPrintable(path),
                static_cast<double>(QFileInfo(path).size()) / 1e6, rows);

    const QString bare =
        QStringLiteral("t = pd.read_csv(r'%1',sep=',',encoding='ASCII',on_bad_lines='skip')")
            .arg(path);
    auto bareRead = [&] {
        const Namespace ns = py.freshNamespace();
        return measure([&] { py.exec(bare, ns); });
    };
    auto importRun = [&] {
        Workspace ws;
        Result r;
        const Times t =
            measure([&] { r = importarArchivos(ws, {path}, ImportSettings{}, ImportUi{}); });
        if (r.failed()) std::printf("import failed: %s\n", qPrintable(r.status));
        ws.tablas.clear();
        return t;
    };
    auto detection = [&] {
        std::optional<QString> enc;
        const Times t = measure([&] { enc = es_archivo_csv(path); });
        if (enc != QStringLiteral("ASCII")) std::printf("unexpected encoding\n");
        return t;
    };

    bareRead();  // warms the page cache
    std::vector<double> bareWall, bareCpu, importWall, importCpu, detectWall;
    for (int i = 0; i < 7; ++i) {
        const Times b = bareRead(), m = importRun(), d = detection();
        bareWall.push_back(b.wall);
        bareCpu.push_back(b.cpu);
        importWall.push_back(m.wall);
        importCpu.push_back(m.cpu);
        detectWall.push_back(d.wall);
    }
    print("bare read, wall", bareWall);
    print("import path, wall", importWall);
    print("bare read, cpu", bareCpu);
    print("import path, cpu", importCpu);
    print("encoding detection", detectWall);
    std::printf("ratio import / bare, medians: wall %.3f, cpu %.3f\n",
                median(importWall) / median(bareWall), median(importCpu) / median(bareCpu));
    return 0;
}
