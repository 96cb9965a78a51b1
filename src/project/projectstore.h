#pragma once
// The project store: `guardar_proyecto` writes the workspace as "<name>.tarvo" (HDF5, the five
// description keys) with one Parquet file per record in "<name>_parquet"; `leer_proyecto` merges
// such a project into the workspace. Both work on the workspace alone; what they show and the
// tree work go through `ProjectUi`, so the window and the headless run share them.

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "core/pyref.h"

namespace tarvo {

struct Workspace;
struct tabla;

// Unset callbacks are skipped.
struct ProjectUi {
    std::function<void(const QString& text, bool failure)> status;  // status line, painted at once
    std::function<void(const QString& text)> fileInfo;              // file label, black on white
    std::function<void(const QString& text)> overviewHeader;        // field overview header
    std::function<QString()> projectName;                           // the project name entry
    std::function<void(const QString& name)> setProjectName;
    // A loaded record: its tree node, unless its branch already has a node with that text.
    std::function<void(const tabla& record)> addNode;
    // A favourite of a loaded project: toggles it and sets its marks. Unset: the workspace's
    // list is toggled.
    std::function<void(const QString& entry)> favourite;
    // Opens "Tables" and selects that node, which shows the table.
    std::function<void(const QString& corto)> selectTable;
};

inline const QString kLoadFilesHint = QStringLiteral(
    "Load one or more files xlsx, csv, pdf, json, o project .tarvo and any file with plain text - "
    "To do this you can click on the File Upload button...");

// One row of `xyzcampos` as `convertir_campos` reads it.
struct CampoRow {
    QString campo;
    QString tipo;
};

// Writes the project "<name>.tarvo" and "<name>_parquet" in `folder` (the current folder when
// empty). Gives 1 when written, 2 on failure after reporting it. Every file is written under a
// temporary name and put in place only once all of them are written, so a save that fails
// leaves the previous project as it was.
// The file `guardar_proyecto` writes for `name` in `folder` (the current folder when empty).
QString storePathFor(const QString& name, const QString& folder = {});
int guardar_proyecto(Workspace& ws, const ProjectUi& ui, const QString& name,
                     const QString& folder = {});

struct LoadResult {
    int loaded = 0;
    QStringList missing;  // short names found neither as Parquet file nor in the store
    // Tables left unread by `deferRebuilt`: their records hold no data until `loadDeferred`.
    struct Deferred {
        QString corto;
        QString parquet;
        std::vector<CampoRow> campos;
    };
    std::vector<Deferred> deferred;
};

// Merges a project into the workspace. `storePath` empty: "<project name>.tarvo" in the current
// folder, the name taken from `ui.projectName` with blanks removed. The table folder is the
// store's path without its extension followed by "_parquet". Throws (store::StoreError, PyError)
// when the store, one of its keys or a table file cannot be read; nothing is merged when the
// store itself is unreadable.
//
// `deferRebuilt`, for a run that replays the log at once: a table kept in a Parquet file whose
// script name tags entries of the log is not read now, as the replay rebuilds it; its record is
// merged without data and listed in `deferred`.
LoadResult leer_proyecto(Workspace& ws, const ProjectUi& ui, const QString& storePath = {},
                         bool deferRebuilt = false);

// The project's outline into an empty workspace, for the check before Run: the log, the steps,
// the last run's failures and the table records without their data. Reads no table and needs
// no engine. Gives the short names whose data the store holds neither as Parquet file nor as
// key. Throws StoreError as `leer_proyecto` does for a damaged store.
QStringList leer_esquema(Workspace& ws, const QString& storePath);

// Reads the deferred tables whose records still hold no data: those the replay did not rebuild
// (no line bound them, or their lines failed). Throws as `leer_proyecto` does.
void loadDeferred(Workspace& ws, const LoadResult& loaded);

// (column name, type name) per column, in table order.
std::vector<std::pair<QString, QString>> obtener_atributos(const PyRef& table);

// Restores the recorded column types of a loaded table in place and gives it back. A column
// without a row, recorded as "object", wholly missing, or whose conversion fails stays as loaded.
PyRef convertir_campos(const PyRef& table, const std::vector<CampoRow>& campos);

// "<store path without extension>_parquet".
QString tableFolderOf(const QString& storePath);

// The path of "<corto>.parquet" in `folder`, or an empty text when the short name would name
// anything else: a path separator, NUL, "." or ".." in it, or (for a file that exists) a link
// that resolves outside the folder. Stored short names come from files a user received.
QString tableFileIn(const QString& folder, const QString& corto);

// The project name of a store path: its file name without ".tarvo", blanks made "_".
QString projectNameFromPath(const QString& path);

}  // namespace tarvo
