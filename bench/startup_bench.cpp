// Start-up as the user feels it, against `python3 -c "import pandas"`, as whole processes.
//
//   startup_bench [pairs] [--eager]   (default 9 pairs; run with QT_QPA_PLATFORM=offscreen)
//
// --eager imports every library of the script header before the window, as start-up did
// before the heavy names were bound to load on first use: the "before" figure.
//
// Each pair starts this program again as the workbench (the start-up of app/main.cpp: engine,
// window, shown maximised) and a bare `python3 -c "import pandas"`; the two alternate which
// goes first from pair to pair. The workbench's time is from the start of its process to the
// first turn of the main loop after the window's first paint, which it reports on its output
// and then leaves; python's is the whole process. Medians and ranges, in each order.
#include "core/console.h"
#include "core/scriptlog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/workspace.h"
#include "window/mainwindow.h"
#include "timing.h"
#include "workbench.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tarvo;
using benchtiming::now;
using benchtiming::Stats;
using benchtiming::stats;

namespace {

// Waits for the first paint of the window, then for the loop to come round once more.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int workbenchChild(int argc, char** argv, bool eager) {
    QApplication app(argc, argv);
    QStringList readyLines;
    const auto interpreter =
        startEngine(engineOptions(QStringLiteral(TARVO_SOURCE_DIR "/python")), &readyLines);
    if (!interpreter) return 1;
    if (eager) {
        // The earlier start-up: every header library imported before the window.
        const QStringList header = ScriptLog::header(QDateTime::currentDateTime());
        for (qsizetype i = 1; i < header.size(); ++i)
            interpreter->exec(header[i], interpreter->baseNamespace());
    }
    Workspace workspace;
    Workbench workbench(workspace, InstallationSettings::load(),
                        QStringLiteral(TARVO_SOURCE_DIR "/img"));
    FirstPaint watch;
    workbench.window().installEventFilter(&watch);
    workbench.window().showMaximized();
    QTimer::singleShot(0, &workbench.window(), [&readyLines] {
        for (const QString& l : readyLines) console::line(l);
    });
    return QApplication::exec();
}

// Seconds from spawning `args` to its "ready" line (the workbench) or its exit (python).
double timeProcess(const std::vector<std::string>& args, bool waitForReady) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double start = now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
    close(fds[1]);
    double end = 0;
    char buffer[256];
    std::string out;
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
        if (waitForReady && end == 0 && out.find("ready\n") != std::string::npos) end = now();
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!waitForReady) end = now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end == 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(2);
    }
    return end - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return workbenchChild(argc, argv, false);
    if (argc > 1 && std::string(argv[1]) == "--child-eager") return workbenchChild(argc, argv, true);
    const bool eager = argc > 2 && std::string(argv[2]) == "--eager";
    const int pairs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 9;
    const std::vector<std::string> self{argv[0], eager ? "--child-eager" : "--child"};
    // The interpreter the engine embeds (Debian's), not whatever python3 leads the PATH.
    const char* pythonPath = std::getenv("TARVO_BENCH_PYTHON");
    const std::vector<std::string> python{pythonPath ? pythonPath : "/usr/bin/python3", "-c",
                                          "import pandas"};
    timeProcess(python, false);  // both warm in the page cache
    timeProcess(self, true);
    std::vector<double> tarvoFirst[2], pythonFirst[2], ratios;
    for (int i = 0; i < pairs; ++i) {
        double t = 0, p = 0;
        if (i % 2 == 0) {
            t = timeProcess(self, true);
            p = timeProcess(python, false);
            tarvoFirst[0].push_back(t);
            tarvoFirst[1].push_back(p);
        } else {
            p = timeProcess(python, false);
            t = timeProcess(self, true);
            pythonFirst[0].push_back(t);
            pythonFirst[1].push_back(p);
        }
        ratios.push_back(t / p);
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    auto row = [](const char* label, const std::vector<double>& w, const std::vector<double>& p) {
        const Stats a = stats(w), b = stats(p);
        std::printf("| %s | %.0f ms (%.0f–%.0f) | %.0f ms (%.0f–%.0f) | %.2f× |\n", label,
                    a.median * 1e3, a.low * 1e3, a.high * 1e3, b.median * 1e3, b.low * 1e3,
                    b.high * 1e3, a.median / b.median);
    };
    std::printf("| order | painted, idle window | `import pandas` | ratio of medians |\n|---|---:|---:|---:|\n");
    row("window first", tarvoFirst[0], tarvoFirst[1]);
    row("python first", pythonFirst[0], pythonFirst[1]);
    const Stats r = stats(ratios);
    std::printf("\nper-pair ratio: median %.2f×, range %.2f–%.2f×; load average %.1f\n", r.median,
                r.low, r.high, load[0]);
    return 0;
}
