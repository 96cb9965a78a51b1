#include "operations/sample.h"

#include "core/publish.h"
#include "core/steps.h"

#include <QRandomGenerator>

#include "core/workspace.h"
#include "operations/derived.h"

namespace tarvo {

Result sample(const QString& sourceCorto, const QString& sizeText, Workspace& ws, const NodeInserter& insert,
              const std::function<void(const QString&)>& progress)
{
    if (progress)
        progress(kSampleStarting);
    StepRecorder step(ws, QStringLiteral("sample"));
    ws.log.append(QStringLiteral("# Sample"));
    try {
        const tabla& source = ws.tablas.dframe(sourceCorto);
        const QString t = source.scriptName();
        Scratch scratch;
        scratch.bind(t, source.data);
        // The entry's text is read as a whole number by the engine itself, so the failure text is
        // the engine's; only the number it read goes into the line.
        const QString size =
            Interpreter::instance().str(scratch.eval(QStringLiteral("int(") + code::literal(sizeText) + u')'));
        const bool merged = columnNames(scratch, t).contains(QStringLiteral("_merge"));
        // Each press draws anew, but the seed goes into the line so that Run and the script
        // rebuild the very rows shown.
        const QString draw = size + QStringLiteral(", random_state=") +
                             QString::number(QRandomGenerator::global()->bounded(1 << 30));

        // The merge indicator is dropped into the sample's own name: rebinding the source's name
        // would take `_merge` from the source for every later line of the script.
        auto linesFor = [&](const QString& s) {
            QStringList lines;
            if (merged) {
                // The source may lose `_merge` later (merged again): the line must still run.
                lines << s + QStringLiteral(" = ") + t +
                             QStringLiteral(".drop(columns=['_merge'], errors='ignore')");
                lines << s + QStringLiteral(" = ") + s + QStringLiteral(".sample(") + draw + u')';
            } else {
                lines << s + QStringLiteral(" = ") + t + QStringLiteral(".sample(") + draw + u')';
            }
            return lines;
        };

        const DerivedName name = derivedName(ws.tablas, source, QStringLiteral("sample"));
        for (const QString& line : linesFor(name.scriptName))
            scratch.run(line);

        Publication p;
        p.kind = QStringLiteral("sample");
        p.target.data = scratch.get(name.scriptName);
        p.target.nombre = name.nombre;
        p.target.tipo = QStringLiteral("s");
        p.target.color = 0;
        p.target.ope = QStringLiteral("sample|") + source.corto + QStringLiteral("| size: ") + sizeText;
        p.scriptName = name.scriptName;
        p.sources = {source.corto};
        p.params.insert(QStringLiteral("size"), size);
        p.params.insert(QStringLiteral("draw"), draw);
        p.branch = Branch::Samples;
        p.position = 1;
        p.lines = linesFor;
        const Published done = publish(ws, std::move(p), insert);
        return Result::ok().selecting(done.branchId, done.record->corto);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace tarvo
