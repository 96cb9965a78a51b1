#pragma once
// The PDF reader: a PDF with a text layer becomes a table, either the largest bordered table of
// each page stacked (columns Column1..N, every cell text) or its non-blank lines of text (one
// column "text"). The table is computed by running the very lines it logs, so a replay rebuilds
// the same table.

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "core/pyref.h"

namespace tarvo {

struct Workspace;

// A PDF that gives no table, or one given up (streams beyond the load budget, a page beyond its
// time budget): the text is for the status line as it stands.
class PdfFailure : public std::runtime_error {
public:
    explicit PdfFailure(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// Puts the installation's load budget into the pdfplumber stand-in, which bounds what a file's
// compressed streams may expand to by it.
void presupuestoPdf();

// The generated blocks, joined by line breaks, indented as they run.
QString bloquePdfTexto(const QString& path);
QString bloquePdfTablaTexto(const QString& name);
QString bloquePdfTablas(const QString& path);

// Reads `path` (file t of last+1) into a table called `name`; its lines are logged under `name`
// once the table is read, so a failure leaves nothing in the log. A PDF in which no page shows a
// table, and a file given up, are thrown as PdfFailure; other failures (not a PDF, unreadable)
// as PyError, for the caller to report.
PyRef readpdf(Workspace& ws, const QString& path, int t, int last, const QString& name,
              bool textMode, const std::function<void(const QString&)>& status);

}  // namespace tarvo
