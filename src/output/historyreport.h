#pragma once
// The PDF report of a table's history: A4, one section per table of the history (each table
// once), with the colour boxes of its source tables, the parts of its signature and the new
// fields and conditions defined on it.

#include "core/result.h"

#include <QDate>
#include <QString>

namespace tarvo {

struct Workspace;

// "<corto>_history.pdf", with every character a file name cannot hold (path separators, the
// characters Windows refuses, control characters) replaced by "_", so the report always lands
// in the folder it is written to.
QString historyReportFileName(const QString& corto);

// `generar_pdf_historial`: writes the report of table `corto` into `folder` (the working
// folder when empty), replacing an earlier one. The file appears whole or not at all; an
// earlier report stays as it was when the new one cannot be written. The outcome is told on
// the console only: "✅ PDF generado: <file name>", or a "❌" line and `failures` 1.
Result generar_pdf_historial(const Workspace& ws, const QString& corto, const QString& folder = {},
                             const QDate& date = QDate::currentDate());

}  // namespace tarvo
