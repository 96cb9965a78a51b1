/*
 * Writes a table to a text file by running a generated pandas line in the interpreter and logging
 * that same line once it has worked. The line is built first, then the table is bound under its
 * script name in a fresh namespace, and only then is the line run. Python errors and standard
 * exceptions raised on the way come back as a failed result.
 */
#include "output/textexport.h"

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "output/exportname.h"

#include <QDir>

#include <stdexcept>

namespace tarvo {

QString textExportLine(TextFormat format, const QString& scriptName, const QString& fileName)
{
    QString line = scriptName + QStringLiteral(".to_csv(") + code::literal(fileName);
    // to_csv separates with a comma by itself, so only the tab needs naming.
    if (format == TextFormat::Txt)
        line += QStringLiteral(", sep=") + code::literal(QStringLiteral("\t"));
    return line + QStringLiteral(", index=False, encoding=") + code::literal(QStringLiteral("utf-8-sig")) + u')';
}

Result toText(TextFormat format, const QString& corto, Workspace& ws)
{
    StepRecorder step(ws, QStringLiteral("export"));
    step.setTarget(corto);
    step.setParam(QStringLiteral("format"), format == TextFormat::Csv ? QStringLiteral("csv") : QStringLiteral("txt"));
    const bool csv = format == TextFormat::Csv;
    ws.log.append(csv ? QStringLiteral("# toCSV") : QStringLiteral("# toTXT"));
    try {
        if (corto.isEmpty())
            throw std::runtime_error("Select a table in the navigation tree first.");
        tabla& t = ws.tablas.dframe(corto);
        const QString s = t.scriptName();
        const QString fileName = exportFileName(t.corto, csv ? QStringLiteral(".csv") : QStringLiteral(".txt"));
        const QString line = textExportLine(format, s, fileName);
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, s, t.data);
        py.exec(line, ns);
        // Reached only when the run raised nothing, so a failed export leaves its heading in the
        // log but no line to replay.
        ws.log.append(line, s);
        Result out = Result::ok((csv ? QStringLiteral("To CSV: ") : QStringLiteral("To TXT: ")) + t.corto);
        out.console << (csv ? QStringLiteral("ℹ️ CSV written: ") : QStringLiteral("ℹ️ TXT written: ")) +
                           QDir::toNativeSeparators(QDir::current().absoluteFilePath(fileName));
        return out;
    } catch (const PyError& e) {
        return Result::fail(e.text());
    } catch (const std::exception& e) {
        return Result::fail(QString::fromUtf8(e.what()));
    }
}

}  // namespace tarvo
