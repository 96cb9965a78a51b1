#pragma once
// The PDF reader: a PDF with a text layer becomes a table, either the largest bordered table of
// each page stacked (columns Column1..N, every cell text) or its non-blank lines of text (one
// column "text"). The table is computed by running the very lines it logs, so a replay rebuilds
// the same table.

#include <QString>
#include <QStringList>
#include <functional>

#include "core/pyref.h"

namespace tarvo {

struct Workspace;

// The generated blocks, joined by line breaks, indented as they run.
QString bloquePdfTexto(const QString& path);
QString bloquePdfTablaTexto(const QString& name);
QString bloquePdfTablas(const QString& path);

// Reads `path` (file t of last+1) into a table called `name`; its lines are logged under `name`.
// Failures (not a PDF, unreadable) are thrown as PyError for the caller to report.
PyRef readpdf(Workspace& ws, const QString& path, int t, int last, const QString& name,
              bool textMode, const std::function<void(const QString&)>& status);

}  // namespace tarvo
