// Combining a folder of CSV files (the quick-access CSV/TXT entry) against a bare loop of
// pd.read_csv over the same files and one pd.concat, in one run.
//
//   batchcsv_bench [files] [rows per file] [folder]   (defaults: 20 files, 65000 rows, ~5 MB each)
//
// Writes the files once (reused when the folder already holds them), reads them once to warm
// the page cache, then runs six rounds of one bare run and one combination (which goes first
// alternates) and prints the times and the ratio of the medians, wall and the thread's CPU time. The combination is the whole batch
// function: the walk, encoding detection and first line of each file, the logged read line, the
// two source columns, the stacking, column naming and the log.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "timing.h"
#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "import/batch.h"

using namespace tarvo;
using namespace benchtiming;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20;
    const long rows = argc > 2 ? std::atol(argv[2]) : 65000;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();

    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();

    QStringList paths;
    double bytes = 0;
    for (int f = 0; f < files; ++f) {
        // Half the files in a subfolder, as a folder tree would have them.
        const QString path = folder + (f % 2 ? QStringLiteral("/sub") : QString()) +
                             QStringLiteral("/ventas_%1.csv").arg(f, 2, 10, QLatin1Char('0'));
        QDir().mkpath(QFileInfo(path).path());
        if (!QFileInfo::exists(path)) {
            const Namespace ns = py.freshNamespace();
            py.exec(QStringLiteral(R"(
rng = np.random.default_rng(%1)
n = %2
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
}).to_csv(%3, index=False)
)")
                        .arg(f)
                        .arg(rows)
                        .arg(code::literal(path)),
                    ns);
        }
        paths << path;
        bytes += static_cast<double>(QFileInfo(path).size());
    }
    std::printf("%d files, %.1f MB in all, %ld rows x 10 columns each\n", files, bytes / 1e6, rows);

    QString bare = QStringLiteral("frames = []\n");
    for (const QString& p : paths)
        bare += QStringLiteral("frames.append(pd.read_csv(%1, sep=',', on_bad_lines='skip', "
                               "encoding='ASCII'))\n")
                    .arg(code::literal(p));
    bare += QStringLiteral("t = pd.concat(frames, ignore_index=True)\n");
    auto bareRun = [&] {
        const Namespace ns = py.freshNamespace();
        return measure([&] { py.exec(bare, ns); });
    };
    auto batchRun = [&] {
        Workspace ws;
        PyRef t;
        const Times times = measure([&] {
            t = combinar_csvs_en_carpeta(ws, folder, QStringLiteral("combinedcsv0000"),
                                         ImportSettings{}, ImportUi{});
        });
        if (!t) std::printf("combination failed\n");
        else if (Interpreter::instance().str(Interpreter::instance().eval(
                     QStringLiteral("len(t)"), [&] {
                         const Namespace ns = py.freshNamespace();
                         py.set(ns, QStringLiteral("t"), t);
                         return ns;
                     }())) != QString::number(rows * files))
            std::printf("combination read %s rows\n",
                        qPrintable(py.str(py.eval(QStringLiteral("len(t)"), [&] {
                            const Namespace ns = py.freshNamespace();
                            py.set(ns, QStringLiteral("t"), t);
                            return ns;
                        }()))));
        return times;
    };

    bareRun();  // warms the page cache
    std::vector<double> bareWall, bareCpu, batchWall, batchCpu;
    for (int i = 0; i < 6; ++i) {
        // Which goes first alternates, so neither always finds the files just read by the other.
        Times b, c;
        if (i % 2) {
            c = batchRun();
            b = bareRun();
        } else {
            b = bareRun();
            c = batchRun();
        }
        bareWall.push_back(b.wall);
        bareCpu.push_back(b.cpu);
        batchWall.push_back(c.wall);
        batchCpu.push_back(c.cpu);
    }
    print("bare loop, wall", bareWall);
    print("combination, wall", batchWall);
    print("bare loop, cpu", bareCpu);
    print("combination, cpu", batchCpu);
    std::printf("ratio combination / bare, medians: wall %.3f, cpu %.3f\n",
                median(batchWall) / median(bareWall), median(batchCpu) / median(bareCpu));
    return 0;
}
