#pragma once
// The file import without its window: the loop over the chosen files, the readers, column
// naming and registration. The window (fileimport.h) supplies the dialog and an ImportUi; tests
// supply their own ImportUi and drive the same code.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/registry.h"
#include "core/result.h"
#include "import/importrules.h"
#include "import/importsettings.h"

namespace tarvo {

struct Workspace;
class Namespace;

inline const QString kNotFound = QStringLiteral("The file was not found.");
inline const QString kNoPermission =
    QStringLiteral("You do not have permissions to open the file, or it is being used.");
inline const QString kIsDirectory =
    QStringLiteral("The specified path is a directory instead of a file.");
inline const QString kUnexpected = QStringLiteral("An unexpected error occurred: ");
inline const QString kNoFilesChosen =
    QStringLiteral("📁 No matching files found — please check your folder or file type.");

// What an import shows and where it reaches the rest of the window. Unset members are skipped.
struct ImportUi {
    std::function<void(const QString& text, bool failure)> status;  // label6, painted at once
    std::function<void(const QString& text)> fileInfo;              // label9, painted at once
    NodeInserter insertNode;                                        // a node under "Tables"
    // Opens "Tables" and selects the node with this short name, which shows the table.
    std::function<void(const QString& corto)> select;
    // A project store among the chosen files: its name goes to the project-name entry and the
    // project reader merges it in (failures are thrown).
    std::function<void(const QString& name)> setProjectName;
    std::function<QString()> projectName;  // to put back when the store cannot be opened
    std::function<bool(const QString& path)> openProject;  // false: failed, already reported
};

// The loop of the import driver (`openFiles`) over files already chosen. Selects the last table
// imported under "Tables" (none: the branch alone); a failure ends the loop, red, with its text
// (empty when the project reader reported it already).
Result importarArchivos(Workspace& ws, const QStringList& paths,
                              const ImportSettings& settings, const ImportUi& ui);

// The folder import: every supported file of `folder` and of its subfolders, each into a table
// of its own named prefix + cleaned folder name + cleaned file name (no extension); a subfolder
// is imported with the prefix extended by its parent's cleaned name. Each table is selected as it
// is registered (`ui.select`). A failure ends the folder it happened in (red, with its text) and
// the folder above goes on; the result then is red with the last failure and counts them.
// Only regular files are read (a FIFO or device is passed over), each real folder is walked once,
// and a symbolic link is followed only when it leads to somewhere inside the chosen folder.
Result process_files_recursive(Workspace& ws, const QString& folder, const QString& prefix,
                               const ImportSettings& settings, const ImportUi& ui);

// One folder of a walk as it was listed: its files and subfolders in name order.
struct CarpetaPlan {
    QString path;
    struct Entrada {
        QFileInfo info;  // as listed: a link keeps its own path
        int sub = -1;    // a subfolder: its index in the plan
    };
    std::vector<Entrada> entries;
    int files = 0;  // regular files here and below
};

// The tree under `root`, listed before anything is read, top-down (a folder, then each of its
// subfolders with theirs): regular files only, every real folder once, links followed only
// inside the tree; what is passed over is named on the console, and an unreadable folder also
// through `unreadable`. Empty when the root cannot be resolved.
std::vector<CarpetaPlan> planCarpeta(const QString& root,
                                     const std::function<void(const QString&)>& unreadable);

// Column naming against `contador`, run in `ns` where `name` holds the table: the rename line
// and the Int64 lines are run there and logged under `name`. Gives the resulting table.
PyRef formatear_dataframe(Workspace& ws, const Namespace& ns, const QString& letra,
                          const QString& name);

// Where the table of a CSV file starts: as the header-row setting says, else as its first lines
// show. A skipped first line is told on the console with what was decided.
ComienzoCsv comienzoCsv(const QString& path, const QString& encoding, const QString& sep,
                        const ImportSettings& settings);

// Runs a CSV read line in `ns`; the console says how many lines pandas skipped in `fileName`
// and whether fields beyond a short header were left out.
void leerCsv(const Namespace& ns, const QString& line, const QString& fileName);

}  // namespace tarvo
