#pragma once
// Workbooks are zip files whose few kilobytes can describe a sheet of 16,384 columns by
// 1,048,576 rows, or gigabytes of shared strings. Before pandas reads an Office Open XML
// workbook (.xlsx, .xlsm, .xltx, .xltm) in the embedded interpreter, we look into the zip
// ourselves (the central directory, the shared strings' size, each sheet's rows and cells) and
// refuse a read whose estimate passes the load budget (load/memory_limit_mb in tarvo.conf).
// The check sits under pandas' own reader, so File Upload, folder import, the quick-access
// combination and a replayed pd.read_excel line all pass through it.

#include <QString>

namespace tarvo {

// Registers the embedded module `tarvo_excel` and puts its check under pandas' openpyxl reader.
// Needs pandas loaded; throws PyError.
void installExcelGuard();

}  // namespace tarvo
