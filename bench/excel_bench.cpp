// Excel export of a large table through the operation (`toExcel`: data sheet, colours,
// References and Graph, saved once) against pandas' own `to_excel` (default engine, data only)
// in the same interpreter; and a table above the documented size, written as the data sheet
// only. Run by hand (Release build); figures go to bench/README.md.
//
//   ./excel_bench [rows] [data-only rows] [rounds] [folder]
//   (default: 500000 1000000 3, a temporary folder; files written to a given folder stay there)
#include "core/interpreter.h"
#include "core/workspace.h"
#include "output/excelexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvo;

namespace {

// Sorts its own copy, so the caller's list keeps the order of the rounds. Needs at least one
// value; an even count gives the upper of the two middle ones, so four rounds yield the third
// smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ten fields: three whole numbers, two decimals (one with gaps), three texts, a date, a flag.
QString tableCode(qint64 rows)
{
    // A lambda called on the spot keeps this a single expression, which eval() can take, and names
    // the row count once. arg() fills the %1 at the end; the modulo signs are followed by a space
    // and are not place markers. Row 100 gets qty 3 (100 % 97), and disc is missing in rows 0, 5,
    // 10 and so on.
    return QStringLiteral(
               "(lambda n: pd.DataFrame({"
               "'id': np.arange(n), 'qty': np.arange(n) % 97, 'code': np.arange(n) * 7 % 1000,"
               "'price': np.arange(n) * 0.25, 'disc': np.where(np.arange(n) % 5 == 0, np.nan, 0.1),"
               "'city': np.array(['Quito', 'Lima', 'Bogota', 'Madrid'], dtype=object)[np.arange(n) % 4],"
               "'name': pd.Series(np.arange(n)).map(lambda i: 'client ' + str(i % 5000)).values,"
               "'note': np.where(np.arange(n) % 3 == 0, None, 'ok'),"
               "'day': pd.Timestamp('2024-01-01') + pd.to_timedelta(np.arange(n) % 365, unit='D'),"
               "'flag': np.arange(n) % 2 == 0}))(%1)")
        .arg(rows);
}

// Builds the frame in the engine and moves its record into the workspace, returning a reference to
// the registered one. main keeps the first reference across the second call, so registering must
// leave earlier records in place.
tabla& add(Workspace& ws, const QString& name, qint64 rows, int colour)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    tabla t;
    t.data = py.eval(tableCode(rows), ns);
    t.nombre = name;
    t.tipo = QStringLiteral("t");
    t.color = colour;
    // Only text here: the frame was made in memory and no such file is opened.
    t.ope = QStringLiteral("C:/data/") + name + QStringLiteral(".csv");
    NodeRequest node;
    node.parentId = QStringLiteral("I001");
    return *ws.tablas.registerByName(std::move(t), [colour] { return colour; }, node, {}).record;
}

// Reading does not stop the timer; 2,500,000 ns gives 2.5.
double ms(QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    // Declared before the workspace and the namespace so that it is destroyed after them, as they
    // hold Python objects.
    Interpreter py(options);
    py.loadDataLibraries();
    const qint64 rows = argc > 1 ? QString::fromLatin1(argv[1]).toLongLong() : 500'000;
    const qint64 bigRows = argc > 2 ? QString::fromLatin1(argv[2]).toLongLong() : 1'000'000;
    const int rounds = argc > 3 ? QString::fromLatin1(argv[3]).toInt() : 3;

    QTemporaryDir temp;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : temp.path();
    QDir().mkpath(folder);
    // The pandas call below writes to a bare file name, which resolves against the current
    // directory.
    QDir::setCurrent(folder);
    const QDir dir(folder);
    Workspace ws;
    tabla& t = add(ws, QStringLiteral("ventas"), rows, 1);
    tabla& big = add(ws, QStringLiteral("grande"), bigRows, 2);

    std::vector<double> ours, pandas, bigOurs;
    const Namespace ns = py.freshNamespace();
    // Bound before the rounds, so the pandas time leaves out handing over the table.
    py.set(ns, QStringLiteral("ventas"), t.data);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const Result r = toExcel(t.corto, ws);
        // The time is taken before the result is checked, which keeps error handling out of it.
        ours.push_back(ms(timer));
        if (r.failed()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.status));
            return 1;
        }
        timer.restart();
        py.exec(QStringLiteral("ventas.to_excel('pandas.xlsx', sheet_name='ventas')"), ns);
        pandas.push_back(ms(timer));
        std::printf("round %d: toExcel %.0f ms, pandas to_excel %.0f ms\n", i + 1, ours.back(), pandas.back());
        std::fflush(stdout);
    }
    // No pandas counterpart here, so these times stay out of the ratio. The "data sheet only"
    // label is fixed text: toExcel gets no flag for it, and a small row count would print the same
    // words.
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const Result r = toExcel(big.corto, ws);
        bigOurs.push_back(ms(timer));
        if (r.failed()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.status));
            return 1;
        }
        std::printf("round %d: toExcel %lld rows (data sheet only) %.0f ms\n", i + 1,
                    static_cast<long long>(bigRows), bigOurs.back());
        std::fflush(stdout);
    }
    const QFileInfo a(dir.filePath(t.corto + QStringLiteral(".xlsx")));
    const QFileInfo b(dir.filePath(QStringLiteral("pandas.xlsx")));
    // Sizes are in decimal megabytes. A ratio above 1 means toExcel took longer: 9000 ms against
    // 6000 ms prints 1.50.
    std::printf("\n%lld x 10, medians of %d: toExcel (full workbook) %.0f ms (%.1f MB), pandas to_excel %.0f ms "
                "(%.1f MB), ratio %.2f\n%lld x 10 data sheet only: %.0f ms\n",
                static_cast<long long>(rows), rounds, median(ours), a.size() / 1e6, median(pandas), b.size() / 1e6,
                median(ours) / median(pandas), static_cast<long long>(bigRows), median(bigOurs));
    return 0;
}
