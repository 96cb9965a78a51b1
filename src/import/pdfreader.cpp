#include "import/pdfreader.h"

#include "core/codewriter.h"
#include "core/interpreter.h"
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

QString bloquePdfTablaTexto(const QString& name) {
    return QStringList{
        QStringLiteral("if lineas:"),
        indent(3, name + QStringLiteral(" = pd.DataFrame(lineas, columns=['text'])")),
        QStringLiteral("else:"),
        indent(3, name + QStringLiteral(" = pd.DataFrame(columns=['text'])")),
    }.join(u'\n');
}

QString bloquePdfTablas(const QString& path) {
    return QStringList{
        QStringLiteral("with pdfplumber.open(") + code::literal(path) + QStringLiteral(") as pdf:"),
        indent(3, QStringLiteral("for page_num, page in enumerate(pdf.pages):")),
        indent(6, QStringLiteral("table = page.extract_table()")),
        indent(6, QStringLiteral("if table:")),
        indent(16, QStringLiteral("encabezado = table[0] if table else []")),
        indent(16, QStringLiteral("encabezado_limpio = [f'Column{index+1}' for index, col in "
                                  "enumerate(encabezado)]")),
        indent(16, QStringLiteral("df = pd.DataFrame(table[1:], columns=encabezado_limpio)")),
        indent(16, QStringLiteral("data_frames.append(df)")),
    }.join(u'\n');
}

PyRef readpdf(Workspace& ws, const QString& path, int t, int last, const QString& name,
              bool textMode, const std::function<void(const QString&)>& status) {
    auto& py = Interpreter::instance();
    if (status)
        status(QStringLiteral("Uploading file: %1 of %2 : %3").arg(t + 1).arg(last + 1).arg(name));
    ws.log.append(QStringLiteral("# Uploading file: ") + fileNameOf(path), name);
    ws.log.append(QStringLiteral("# Extracting tables from the PDF"), name);

    const Namespace ns = py.freshNamespace();
    auto step = [&](const QString& code) {
        py.exec(code, ns);
        ws.log.append(code, name);
    };
    if (textMode) {
        step(bloquePdfTexto(path));
        step(QStringLiteral("lineas = [linea for linea in text_lines if linea.strip()]"));
        step(bloquePdfTablaTexto(name));
    } else {
        step(QStringLiteral("data_frames = []"));
        step(bloquePdfTablas(path));
        const QString concat = name + QStringLiteral(" = pd.concat(data_frames, ignore_index=True)");
        // No table on any page: the window shows an empty table; the logged line stays as it is
        // and fails at a replay, which then says so.
        if (py.str(py.eval(QStringLiteral("len(data_frames)"), ns)) == QLatin1String("0")) {
            py.exec(name + QStringLiteral(" = pd.DataFrame()"), ns);
            ws.log.append(concat, name);
        } else {
            step(concat);
        }
        step(name + QStringLiteral(" = ") + name +
             QStringLiteral(".applymap(lambda x: str(x).replace('\\n', ' '))"));
    }
    ws.log.append(QStringLiteral("# PDF Files Processed."), name);
    return py.get(ns, name);
}

}  // namespace tarvo
