#include "operations/concat.h"

#include "core/workspace.h"
#include "operations/derived.h"

#include <stdexcept>

namespace tarvo {

QList<qint64> concatPositions(const PanelRows& rows, const QStringList& columns)
{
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
    ws.log.append(QStringLiteral("# Concat"));
    if (rows.empty())
        return Result::fail(kConcatNoFields);
    try {
        const tabla& panelTable = ws.tablas.dframe(rows.front().tabla);
        std::vector<const tabla*> tables;
        for (const QString& corto : selected)
            tables.push_back(&ws.tablas.dframe(corto));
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
            QStringList lines;
            lines << QStringLiteral("# Concat: ") + s << QStringLiteral("tabla_seleccionadas = []");
            bool first = true;
            for (const tabla* t : tables) {
                lines << QStringLiteral("tabla_seleccionada = ") + t->scriptName() + QStringLiteral(".iloc[:, ") +
                             positionList + u']';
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

        const DerivedName name = derivedName(ws.tablas, panelTable, QStringLiteral("concat"));
        for (const tabla* t : tables)
            scratch.bind(t->scriptName(), t->data);
        for (const QString& line : linesFor(name.scriptName))
            if (!line.startsWith(u'#'))
                scratch.run(line);

        QString signature = QStringLiteral("concat|");
        for (const tabla* t : tables)
            signature += t->corto + u'|';
        signature += QStringLiteral("columns") + positionList;

        tabla result;
        result.data = scratch.get(name.scriptName);
        result.nombre = name.nombre;
        result.tipo = QStringLiteral("c");
        result.color = 0;
        result.ope = signature;
        NodeRequest node;
        node.parentId = QStringLiteral("I005");
        node.position = 3;
        const Registration reg =
            ws.tablas.registerBySignature(std::move(result), name.scriptName, node, insert);

        const QString s = reg.record->scriptName();
        for (const QString& line : linesFor(s))
            ws.log.append(line, s);
        return Result::ok(QStringLiteral("Concat: ") + reg.record->corto)
            .selecting(QStringLiteral("I005"), reg.record->corto);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace tarvo
