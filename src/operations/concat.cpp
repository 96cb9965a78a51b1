/*
 * Stacks the rows of the selected tables by generating a short pandas script, running it in a
 * scratch namespace and publishing the outcome as a derived table. Marked panel rows become column
 * positions in the panel table, and those positions are applied to each selected table whatever
 * its own field names. One line generator serves both the run here and publish. Exceptions thrown
 * after the empty-panel check come back as a failed Result.
 */
#include "operations/concat.h"

#include "core/publish.h"
#include "core/steps.h"

#include "core/workspace.h"
#include "operations/derived.h"

#include <stdexcept>

namespace tarvo {

QList<qint64> concatPositions(const PanelRows& rows, const QStringList& columns)
{
    // Whether unmarked rows count is known only after a look at the whole panel, hence two passes.
    // With columns a, b, c and rows c (concat), a, b (concat), the answer is [2, 1].
    bool anyMarked = false;
    for (const PanelRow& r : rows)
        anyMarked = anyMarked || r.action == QLatin1String("concat");
    QList<qint64> positions;
    for (const PanelRow& r : rows) {
        if (anyMarked && r.action != QLatin1String("concat"))
            continue;
        const qsizetype at = columns.indexOf(r.field);
        if (at < 0)
            throw std::runtime_error(
                QStringLiteral("KeyError: '%1' is not a field of %2").arg(r.field, r.tabla).toStdString());
        positions << at;
    }
    return positions;
}

Result makeConcat(const PanelRows& rows, const QStringList& selected, Workspace& ws,
                  const NodeInserter& insert, const std::function<void(const QString&)>& progress)
{
    if (progress)
        progress(kConcatStarting);
    StepRecorder step(ws, QStringLiteral("concat"));
    ws.log.append(QStringLiteral("# Concat"));
    if (rows.empty())
        return Result::fail(kConcatNoFields);
    try {
        const tabla& panelTable = ws.tablas.dframe(rows.front().tabla);
        std::vector<const tabla*> tables;
        for (const QString& corto : selected)
            tables.push_back(&ws.tablas.dframe(corto));
        // pd.concat raises on an empty list, so an empty selection stops here with a clearer
        // message.
        if (tables.empty())
            throw std::runtime_error("No table is selected.");

        Scratch scratch;
        const QString panelName = panelTable.scriptName();
        scratch.bind(panelName, panelTable.data);
        const QList<qint64> positions = concatPositions(rows, columnNames(scratch, panelName));
        QStringList numbers;
        for (qint64 p : positions)
            numbers << QString::number(p);
        const QString positionList = u'[' + numbers.join(QLatin1String(", ")) + u']';

        // Table script names are letters, digits and underscores; no field name enters the lines.
        auto linesFor = [&](const QString& s) {
            // The lambda holds tables and positionList by reference, so it may only be called
            // while this function is running.
            QStringList lines;
            lines << QStringLiteral("# Concat: ") + s << QStringLiteral("tabla_seleccionadas = []");
            bool first = true;
            for (const tabla* t : tables) {
                lines << QStringLiteral("tabla_seleccionada = ") + t->scriptName() + QStringLiteral(".iloc[:, ") +
                             positionList + u']';
                // pd.concat aligns columns by name. Later tables therefore take the first table's
                // names; otherwise a differently named field would become an extra column padded
                // with missing values.
                if (first) {
                    lines << QStringLiteral("nombres_columnas_nuevas = tabla_seleccionada.columns");
                } else {
                    lines << QStringLiteral("nombres_columnas_viejos = tabla_seleccionada.columns")
                          << QStringLiteral("tabla_seleccionada = tabla_seleccionada.set_axis("
                                            "nombres_columnas_nuevas, axis=1)");
                }
                first = false;
                lines << QStringLiteral("tabla_seleccionadas.append(tabla_seleccionada)");
            }
            lines << s + QStringLiteral(" = pd.concat(tabla_seleccionadas, ignore_index=True)");
            return lines;
        };

        // This name serves the trial run. publish gets the generator too, so the lines can be
        // written again for another script name.
        const DerivedName name = derivedName(ws.tablas, panelTable, QStringLiteral("concat"));
        for (const tabla* t : tables)
            scratch.bind(t->scriptName(), t->data);
        for (const QString& line : linesFor(name.scriptName))
            if (!line.startsWith(u'#'))
                scratch.run(line);

        // Tables a and b with positions 0 and 2 give "concat|a|b|columns[0, 2]". Selection order
        // is part of the signature, and parseSignature depends on this layout.
        QString signature = QStringLiteral("concat|");
        for (const tabla* t : tables)
            signature += t->corto + u'|';
        signature += QStringLiteral("columns") + positionList;

        Publication p;
        p.kind = QStringLiteral("concat");
        p.target.data = scratch.get(name.scriptName);
        p.target.nombre = name.nombre;
        p.target.tipo = QStringLiteral("c");
        p.target.color = 0;
        p.target.ope = signature;
        p.scriptName = name.scriptName;
        for (const tabla* t : tables)
            p.sources << t->corto;
        p.branch = Branch::Concats;
        p.position = 3;
        p.lines = linesFor;
        p.params.insert(QStringLiteral("positions"), positionList);
        const Published done = publish(ws, std::move(p), insert);
        return Result::ok(QStringLiteral("Concat: ") + done.record->corto)
            .selecting(done.branchId, done.record->corto);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace tarvo
