#pragma once
// "To Excel": the selected table written to "<corto>.xlsx" in the working folder. Up to half a
// million rows the workbook also documents where the table came from: its columns coloured by
// source table, a "References" sheet and a "Graph" sheet of its history. Everything is written
// in one pass and saved once.

#include "core/result.h"

#include <QDate>
#include <QString>
#include <functional>

namespace tarvo {

struct Workspace;
struct tabla;
struct ReplayExport;

// What a workbook sheet holds, and the sizes above which the export does less.
struct ExcelLimits {
    qint64 sheetRows = 1048576;       // rows of a sheet, the field names' row included
    int sheetColumns = 16384;         // columns of a sheet, the row labels' column included
    qint64 documentedRows = 500000;   // above: the data sheet only
    qint64 runColouringRows = 20000;  // above (or above runColouringFields): one fill per colour run
    int runColouringFields = 80;
};

struct ExcelOptions {
    QString projectName;                       // the project-name entry's text
    QDate date = QDate::currentDate();         // of the history title
    ExcelLimits limits;
    // Status line as the export goes (painted at once).
    std::function<void(const QString&)> progress;
    // Toggles the table's export mark ("<corto>like" in the favourites) and the node's look.
    std::function<void(const QString& corto)> toggleMark;
};

// `toExcel` of the table named `corto` (the first selected tree item's text). Logs "# toExcel"
// first, and the line that rewrites the data sheet once the file is saved. Black
// "✅ Excel '<file>' was created successfully and is ready to open." or red with the failure;
// the console gets the elapsed time.
Result toExcel(const QString& corto, Workspace& ws, const ExcelOptions& options = {});

// The workbook of `t` as the export writes it, "<corto>.xlsx" in the working folder, without
// the log lines and without the export mark (`options.toggleMark` is called when set). The
// status tells the outcome as `toExcel` does; the console gets the file's full path.
Result writeExcelWorkbook(const tabla& t, const Workspace& ws, const ExcelOptions& options = {});

// The line an export of `t` logs: "<S>.to_excel('<file>',sheet_name='<sheet>')".
QString excelExportLine(const tabla& t);

// For a replay: an entry that is exactly a table's export line rewrites the workbook with
// `writeExcelWorkbook` (colours, References and Graph included), the history titled with
// `projectName()` and the day of the run.
ReplayExport excelReplayExport(const Workspace& ws, std::function<QString()> projectName);

}  // namespace tarvo
