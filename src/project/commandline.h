#pragma once
// The program's command line: which mode the arguments ask for, the files a window opens, and
// the help text that lists every mode with its exit codes (also the source of the manual page).

#include <QDate>
#include <QString>
#include <QStringList>

namespace tarvo {

enum class LaunchMode {
    Window,   // the workbench, opening `files` once it shows
    Run,      // --run
    Script,   // --script
    Import,   // --import
    Help,     // --help: the help text on stdout, exit 0
    Version,  // --version
    Manual,   // --manual: the manual page (roff) on stdout
    Usage,    // arguments the program does not take: `problem` and the usage on stderr, exit 64
};

struct Launch {
    LaunchMode mode = LaunchMode::Window;
    QStringList files;  // Window: projects and data files, as given
    QString problem;    // Usage: what was wrong
};

// Reads the arguments before any application object exists. The toolkit's own options
// (-platform NAME, -style NAME, -display D, ...) pass through to it untouched.
Launch parseLaunch(int argc, char** argv);

// "usage: ..." and every mode with its options and exit codes, as --help prints it.
QString helpText();
// One line for errors: "usage: tarvo [OPTION]... [FILE]...", and where to find more.
QString shortUsage();
// The same text as a manual page in roff, for `man 1 tarvo`.
QString manualPage(const QString& version, const QDate& date);

}  // namespace tarvo
