/*
 * Reads a PDF into a table by composing Python lines, running them in the engine and logging them
 * afterwards. readpdf runs its steps in one fresh namespace, where a later step uses the names an
 * earlier one left: text_lines and then lineas for text, data_frames for tables. A step is
 * collected only once it has run, and the lines reach the log together at the end. The block
 * builders only compose text: path goes in as a literal, while name is inserted bare and so must
 * be a valid Python name.
 */
#include "import/pdfreader.h"

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "import/importrules.h"

namespace tarvo {

namespace {
QString indent(int blanks, const QString& text) { return QString(blanks, u' ') + text; }
}  // namespace

QString bloquePdfTexto(const QString& path) {
    return QStringList{
        QStringLiteral("with pdfplumber.open(") + code::literal(path) + QStringLiteral(") as pdf:"),
        indent(4, QStringLiteral("text_lines = []")),
        indent(4, QStringLiteral("for page_num, page in enumerate(pdf.pages):")),
        indent(8, QStringLiteral("text = page.extract_text()")),
        indent(8, QStringLiteral("if text:")),
        indent(12, QStringLiteral("text_lines.extend(text.strip().split('\\n'))")),
    }.join(u'\n');
}

// Both branches give the column "text", so a PDF without any text yields an empty table and not an
// error.
QString bloquePdfTablaTexto(const QString& name) {
    return QStringList{
        QStringLiteral("if lineas:"),
        indent(3, name + QStringLiteral(" = pd.DataFrame(lineas, columns=['text'])")),
        QStringLiteral("else:"),
        indent(3, name + QStringLiteral(" = pd.DataFrame(columns=['text'])")),
    }.join(u'\n');
}

// A page's first row only fixes the number of columns; its text is kept neither as names nor as
// data. A page table of 4 rows with 3 cells each gives 3 rows under Column1 to Column3. The same
// names on every page let the later concat stack them.
QString bloquePdfTablas(const QString& path) {
    return QStringList{
        QStringLiteral("with pdfplumber.open(") + code::literal(path) + QStringLiteral(") as pdf:"),
        indent(3, QStringLiteral("for page_num, page in enumerate(pdf.pages):")),
        // Ruled tables first; a page without one is read by the alignment of its text.
        indent(6, QStringLiteral("table = page.extract_table() or page.extract_table("
                                 "{\"vertical_strategy\": \"text\", \"horizontal_strategy\": \"text\"})")),
        indent(6, QStringLiteral("if table:")),
        indent(16, QStringLiteral("encabezado = table[0] if table else []")),
        indent(16, QStringLiteral("encabezado_limpio = [f'Column{index+1}' for index, col in "
                                  "enumerate(encabezado)]")),
        indent(16, QStringLiteral("df = pd.DataFrame(table[1:], columns=encabezado_limpio)")),
        indent(16, QStringLiteral("data_frames.append(df)")),
    }.join(u'\n');
}

// A pdfplumber without LOAD_LIMIT_BYTES is left as it is. The separate namespace keeps _p away
// from the reader's names, and nothing run here is logged.
void presupuestoPdf() {
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral(R"py(
import pdfplumber as _p
if hasattr(_p, 'LOAD_LIMIT_BYTES'):
    _p.LOAD_LIMIT_BYTES = %1
)py").arg(InstallationSettings::load().loadMemoryLimitBytes()),
            ns);
}

PyRef readpdf(Workspace& ws, const QString& path, int t, int last, const QString& name,
              bool textMode, const std::function<void(const QString&)>& status) {
    auto& py = Interpreter::instance();
    if (status)
        status(QStringLiteral("Uploading file: %1 of %2 : %3").arg(t + 1).arg(last + 1).arg(name));
    presupuestoPdf();
    // Logged only when the table is read: a file that fails or shows no table leaves no line
    // that would fail at a replay.
    QStringList lines{QStringLiteral("# Uploading file: ") + fileNameOf(path),
                      QStringLiteral("# Extracting tables from the PDF")};
    const Namespace ns = py.freshNamespace();
    auto step = [&](const QString& code) {
        try {
            py.exec(code, ns);
        } catch (const PyError& e) {
            // These two kinds mean the file was given up, so they become PdfFailure, whose text is
            // shown as it stands. Other Python errors pass on unchanged.
            if (e.type() == QLatin1String("PDFTooSlow") || e.type() == QLatin1String("PDFTooLarge"))
                throw PdfFailure(e.message());
            throw;
        }
        lines << code;
    };
    if (textMode) {
        step(bloquePdfTexto(path));
        step(QStringLiteral("lineas = [linea for linea in text_lines if linea.strip()]"));
        step(bloquePdfTablaTexto(name));
    } else {
        step(QStringLiteral("data_frames = []"));
        step(bloquePdfTablas(path));
        // Checked before the concat, since pd.concat raises an error on an empty list.
        if (py.str(py.eval(QStringLiteral("len(data_frames)"), ns)) == QLatin1String("0"))
            throw PdfFailure(QStringLiteral("No table was found in ") + fileNameOf(path) +
                             QStringLiteral("; tick \"Load PDF as plain text\" to read its text."));
        step(name + QStringLiteral(" = pd.concat(data_frames, ignore_index=True)"));
        // Empty cells and the cells a narrower page leaves are one missing value, not text.
        step(name + QStringLiteral(" = ") + name +
             QStringLiteral(".applymap(lambda x: None if pd.isna(x) else str(x).replace('\\n', ' '))"));
    }
    lines << QStringLiteral("# PDF Files Processed.");
    for (const QString& line : lines) ws.log.append(line, name);
    return py.get(ns, name);
}

}  // namespace tarvo
