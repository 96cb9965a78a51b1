// `tarvo --run` of a saved 20-operation project against the same lines as a plain python
// script that also runs the script header, as whole processes.
//
//   headless_bench [rows] [pairs]     (defaults: 200000 rows, 7 pairs)
//
// The project (the header, the 20 lines tagged with their tables, and the tables as the lines
// make them) is saved once into a temporary folder; then each pair runs
// `tarvo --run headless.tarvo` and `/usr/bin/python3 headless.py` (the header lines and the 20
// lines), alternating which goes first. Medians and ranges, in each order.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/scriptlog.h"
#include "core/workspace.h"
#include "project/projectstore.h"

#include "timing.h"
#include "twentyops.h"

// POSIX leaves this declaration to the program; it hands our own environment on to the spawned
// processes.
extern char** environ;

using namespace tarvo;
using tarvo::bench::kOps;
using tarvo::bench::tagOf;
using benchtiming::now;
using benchtiming::Stats;
using benchtiming::stats;

namespace {


// Runs one command to its end and returns the wall time in seconds, startup and shutdown included.
// The first argument must be a path, since posix_spawn does not search PATH. Any failure ends the
// whole benchmark, so a failed run never enters the figures.
double timeProcess(const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file, emptied at each run; the child's error output still
    // reaches our own.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the call, and the null entry ends the
    // list.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double start = now();
    pid_t pid = 0;
    // posix_spawn returns an error number rather than -1, hence the test against zero.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
    int status = 0;
    waitpid(pid, &status, 0);
    const double end = now();
    posix_spawn_file_actions_destroy(&actions);
    // The exit code has meaning only after a normal exit, so that is tested first; death by a
    // signal counts as failure too. std::exit skips the destructors in main, so the temporary
    // folder stays and the output named in the message can still be read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (see %s)\n", args[0].c_str(), out.c_str());
        std::exit(2);
    }
    return end - start;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 200000;
    // At least two pairs, so that each order has a sample; the default seven give four with tarvo
    // first and three with python first.
    const int pairs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 7;
    QTemporaryDir tmp;
    const QString folder = tmp.path();
    {
        // Preparation has its own block, so this process's interpreter and tables are gone before
        // any timing starts.
        InterpreterOptions options;
        options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
        Interpreter py(options);
        py.loadDataLibraries();
        installParquetEngine();
        Workspace ws;
        ws.log.writeHeader(QDateTime::currentDateTime());
        QStringList script = ScriptLog::header(QDateTime::currentDateTime());
        const Namespace ns = py.freshNamespace();
        for (const QString& op : kOps) {
            // Only lines with the marker take the row count; arg() on a text without one would
            // print a warning.
            const QString text = op.contains(QLatin1String("%1")) ? op.arg(rows) : op;
            const QString tag = tagOf(text);
            ws.log.append(QStringLiteral("# ") + tag);
            ws.log.append(text, tag);
            script << text;
            py.exec(text, ns);
            // A table is registered when its tag first appears; later lines on the same table find
            // that record.
            if (!ws.tablas.buscartabla(tag)) {
                auto t = std::make_unique<tabla>();
                t->nombre = tag;
                t->corto = ws.tablas.numnewtab() + QStringLiteral(". ") + tag;
                t->tipo = QStringLiteral("t");
                ws.tablas.append(std::move(t));
            }
        }
        // Frames are fetched after the last line has run, so each saved table holds its final
        // state, not the one it had when first made.
        for (const auto& r : ws.tablas.records()) r->data = py.get(ns, r->scriptName());
        // From here on this process's standard output is discarded, which is why the results are
        // printed to stderr.
        std::freopen("/dev/null", "w", stdout);
        if (guardar_proyecto(ws, ProjectUi{}, QStringLiteral("headless"), folder) != 1) return 2;
        // The file object closes at the end of this block, so the script is completely written
        // before python first reads it.
        QFile file(QDir(folder).filePath(QStringLiteral("headless.py")));
        if (!file.open(QIODevice::WriteOnly)) return 2;
        // Our stand-in modules, as the program appends them to its path.
        file.write("import sys; sys.path.append(r'" TARVO_SOURCE_DIR "/python')\n");
        file.write(script.join(u'\n').toUtf8() + "\n");
        ws.tablas.clear();
    }
    const std::string dir = QFile::encodeName(folder).toStdString();
    const std::vector<std::string> tarvo{TARVO_BINARY_PATH, "--run", dir + "/headless.tarvo"};
    const std::vector<std::string> python{"/usr/bin/python3", dir + "/headless.py"};
    const std::string out = dir + "/out.txt";
    timeProcess(tarvo, out);  // both warm in the page cache
    timeProcess(python, out);
    // Times are kept apart by order, so an advantage of running first or second shows up as a
    // difference between the two rows.
    std::vector<double> t1, p1, t2, p2, ratios;
    for (int i = 0; i < pairs; ++i) {
        double t = 0, p = 0;
        if (i % 2 == 0) {
            t = timeProcess(tarvo, out);
            p = timeProcess(python, out);
            t1.push_back(t);
            p1.push_back(p);
        } else {
            p = timeProcess(python, out);
            t = timeProcess(tarvo, out);
            t2.push_back(t);
            p2.push_back(p);
        }
        // Both runs of a pair are neighbours in time, so slow changes in machine load largely
        // cancel out: 0.9 s against 1.2 s gives 0.75.
        ratios.push_back(t / p);
    }
    // The zeros remain if the load cannot be read; only the first value, the one-minute average,
    // is printed.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    // Prints one table row, turning seconds into milliseconds. Its last column divides two
    // medians, so it can differ from the median of the per-pair ratios printed at the end.
    auto row = [](const char* label, const std::vector<double>& w, const std::vector<double>& p) {
        const Stats a = stats(w), b = stats(p);
        std::fprintf(stderr, "| %s | %.0f ms (%.0f–%.0f) | %.0f ms (%.0f–%.0f) | %.2f× |\n", label,
                     a.median * 1e3, a.low * 1e3, a.high * 1e3, b.median * 1e3, b.low * 1e3,
                     b.high * 1e3, a.median / b.median);
    };
    std::fprintf(stderr, "%ld rows\n| order | `tarvo --run` | header script | ratio of medians |\n|---|---:|---:|---:|\n", rows);
    row("tarvo first", t1, p1);
    row("python first", t2, p2);
    const Stats r = stats(ratios);
    std::fprintf(stderr, "\nper-pair ratio: median %.2f×, range %.2f–%.2f×; load average %.1f\n",
                 r.median, r.low, r.high, load[0]);
    return 0;
}
