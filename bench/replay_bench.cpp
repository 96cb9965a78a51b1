// Run inside the program on a log of many cheap statements: the window's Run (replay of the log,
// its progress on the status line, the re-selection of the last table) against the same lines
// exec'd as one plain script in a fresh namespace of the same interpreter. Pairs alternate which
// goes first; medians and ranges for each order. Run by hand (Release build); figures go to
// bench/README.md.
//
//   QT_QPA_PLATFORM=offscreen ./replay_bench [entries] [tables] [pairs]
//   (defaults: 2500 entries over 50 tables, 9 pairs)
//
// The console lines of the run go to /dev/null, as they would to a terminal nobody reads.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "workbench.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "window/mainwindow.h"

#include "timing.h"

using namespace tarvo;
using benchtiming::loadAverage;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString spread(const std::vector<double>& v) {
    return QStringLiteral("%1 ms (%2–%3)")
        .arg(median(v), 0, 'f', 1)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();
    const int entries = argc > 1 ? std::max(2, std::atoi(argv[1])) : 2500;
    const int tables = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int pairs = argc > 3 ? std::max(2, std::atoi(argv[3])) : 9;

    {
        Workspace ws;
        Workbench bench(ws, InstallationSettings{}, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        MainWindow& window = bench.window();
        window.resize(1366, 768);
        window.show();
        QCoreApplication::processEvents();

        // Each table is made by one line and changed by the next ones: a column added, cheap.
        ws.log.writeHeader(QDateTime::currentDateTime());
        QStringList script{QStringLiteral("import pandas as pd"), QStringLiteral("import numpy as np")};
        const int perTable = std::max(1, entries / tables);
        const Namespace made = py.freshNamespace();
        for (int t = 0; t < tables; ++t) {
            const QString name = QStringLiteral("t%1").arg(t);
            for (int k = 0; k < perTable; ++k) {
                const QString line =
                    k == 0 ? name + QStringLiteral(" = pd.DataFrame({'a': [1, 2, 3]})")
                           : QStringLiteral("%1['c%2'] = %1['a'] + %2").arg(name).arg(k);
                ws.log.append(line, name);
                script << line;
                py.exec(line, made);
            }
            auto rec = std::make_unique<tabla>();
            rec->nombre = name;
            rec->corto = QStringLiteral("%1. %2").arg(t + 1).arg(name);
            rec->tipo = QStringLiteral("t");
            rec->data = py.get(made, name);
            ws.tablas.append(std::move(rec));
        }
        const QString plain = script.join(u'\n');
        std::freopen("/dev/null", "w", stdout);

        auto runWindow = [&] {
            QElapsedTimer t;
            t.start();
            window.execute_code();
            QCoreApplication::processEvents();  // the re-selection's display and paints
            return t.nsecsElapsed() / 1e6;
        };
        // The engine's replay alone, without the window: where the window's share shows.
        auto runReplay = [&] {
            QElapsedTimer t;
            t.start();
            tarvo::execute_code(ws, ReplayUi{});
            return t.nsecsElapsed() / 1e6;
        };
        // The same lines exec'd one by one, as the replay runs them.
        auto runLines = [&] {
            const Namespace ns = py.freshNamespace();
            QElapsedTimer t;
            t.start();
            for (const QString& line : script) py.exec(line, ns);
            return t.nsecsElapsed() / 1e6;
        };
        auto runScript = [&] {
            const Namespace ns = py.freshNamespace();
            QElapsedTimer t;
            t.start();
            py.exec(plain, ns);
            return t.nsecsElapsed() / 1e6;
        };
        // The replay of the header alone: what a run pays before its first entry.
        Workspace headerOnly;
        headerOnly.log.writeHeader(QDateTime::currentDateTime());
        auto runHeader = [&] {
            QElapsedTimer t;
            t.start();
            tarvo::execute_code(headerOnly, ReplayUi{});
            return t.nsecsElapsed() / 1e6;
        };
        // REPLAY_BENCH_GC=freeze: everything alive now moved out of the collector's reach, to
        // see how much of a difference is the collector walking the tables held by the workspace.
        if (qgetenv("REPLAY_BENCH_GC") == "freeze")
            py.exec(QStringLiteral("import gc\ngc.collect()\ngc.freeze()"), py.freshNamespace());
        runWindow();  // warm
        runScript();
        std::vector<double> w1, s1, w2, s2, ratios, bare, lines, header;
        const QString loadBefore = loadAverage();
        for (int i = 0; i < pairs; ++i) {
            double w = 0, s = 0;
            if (i % 2 == 0) {
                w = runWindow();
                s = runScript();
                w1.push_back(w);
                s1.push_back(s);
            } else {
                s = runScript();
                w = runWindow();
                w2.push_back(w);
                s2.push_back(s);
            }
            ratios.push_back(w / s);
            bare.push_back(runReplay());
            lines.push_back(runLines());
            header.push_back(runHeader());
        }
        std::fprintf(stderr, "%d entries over %d tables, %d pairs; load average %s → %s\n",
                     perTable * tables, tables, pairs, qPrintable(loadBefore),
                     qPrintable(loadAverage()));
        std::fprintf(stderr, "| order | Run in the window | plain script | ratio of medians |\n");
        std::fprintf(stderr, "| Run first | %s | %s | %.2f× |\n", qPrintable(spread(w1)),
                     qPrintable(spread(s1)), median(w1) / median(s1));
        std::fprintf(stderr, "| script first | %s | %s | %.2f× |\n", qPrintable(spread(w2)),
                     qPrintable(spread(s2)), median(w2) / median(s2));
        std::fprintf(stderr, "replay without the window (after each pair): %s\n",
                     qPrintable(spread(bare)));
        std::fprintf(stderr, "the lines exec'd one by one (after each pair): %s\n",
                     qPrintable(spread(lines)));
        std::fprintf(stderr, "the header's replay alone (after each pair): %s\n",
                     qPrintable(spread(header)));
        std::fprintf(stderr, "per-pair ratio: median %.2f×, range %.2f–%.2f×\n", median(ratios),
                     *std::min_element(ratios.begin(), ratios.end()),
                     *std::max_element(ratios.begin(), ratios.end()));
        ws.tablas.clear();
    }
    return 0;
}
