#pragma once
// "To CSV..." and "To TXT...": the selected table as a delimited text file "<corto>.csv" or
// "<corto>.txt" in the working folder (UTF-8 with a byte-order mark, no row labels, fields quoted
// only when they hold the separator, a quote or a line break).

#include "core/result.h"

#include <QString>

namespace tarvo {

struct Workspace;

enum class TextFormat { Csv, Txt };

// The generated line that writes `corto`'s table to `fileName` (relative to the working folder).
QString textExportLine(TextFormat format, const QString& scriptName, const QString& fileName);

// `toCSV` / `toTXT` of the table named `corto`. The file is written by running the very line the
// log gets, so a replay writes the same bytes. "To CSV: <corto>" (or TXT) black, or red with the
// failure; "# toCSV"/"# toTXT" is logged first in any case.
Result toText(TextFormat format, const QString& corto, Workspace& ws);

}  // namespace tarvo
