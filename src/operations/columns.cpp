#include "operations/columns.h"

#include "core/codewriter.h"
#include "operations/derived.h"

namespace tarvo {

bool mentionsField(const QString& text, const QString& field)
{
    QStringList forms{QStringLiteral("df['") + field + QStringLiteral("']"),
                      QStringLiteral("df[") + code::literal(field) + u']'};
    if (!field.contains(u'"'))
        forms << QStringLiteral("df[\"") + field + QStringLiteral("\"]");
    for (const QString& f : forms)
        if (text.contains(f))
            return true;
    return false;
}

bool referencedByConditions(const std::vector<Condicion>& list, const QString& tabla, const QString& field)
{
    for (const Condicion& c : list) {
        if (c.tabla != tabla)
            continue;
        if ((c.campo != field && mentionsField(c.valor, field)) || mentionsField(c.condicion, field))
            return true;
    }
    return false;
}

bool mentionedByAnotherField(const std::vector<Condicion>& list, const QString& tabla, const QString& field)
{
    for (const Condicion& c : list)
        if (c.tabla == tabla && c.campo != field &&
            (mentionsField(c.valor, field) || mentionsField(c.condicion, field)))
            return true;
    return false;
}

ResetState reset(const Workspace& ws, const QString& selected)
{
    ResetState state;
    if (selected.isEmpty())
        return state;
    try {
        ws.tablas.dframe(selected);
    } catch (const NotFoundError& e) {
        state.result = Result::fail(QString::fromUtf8(e.what()));
        return state;
    }
    state.result.show = Result::Show::Changed;
    state.result.table = selected;
    return state;
}

Result deletecol(const PanelRows& rows, int focused, Workspace& ws)
{
    if (rows.empty() || focused < 0 || focused >= static_cast<int>(rows.size()))
        return {};
    const PanelRow& row = rows[static_cast<std::size_t>(focused)];
    const QString& f = row.field;
    ws.log.append(QStringLiteral("# Delete Column"));
    if (referencedByConditions(ws.xyzcondiciones, row.tabla, f))
        return Result::fail(QStringLiteral("The field: ") + f + QStringLiteral(" is referenced in another field."));
    try {
        tabla& table = ws.tablas.dframe(row.tabla);
        const QString t = table.scriptName();
        const QString line = t + QStringLiteral(".drop(") + code::literal(f) + QStringLiteral(", axis=1,inplace=True)");
        Scratch scratch;
        scratch.bind(t, table.data);
        scratch.run(line);
        ws.log.append(line, t);
        // The field's own unconditional record goes with it (only once the field is gone, so a
        // failing drop keeps the record).
        auto& list = ws.xyzcondiciones;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->tabla == row.tabla && it->campo == f && it->condicion.isEmpty()) {
                list.erase(it);
                break;
            }
        Result r;
        r.show = Result::Show::Changed;
        r.table = table.corto;
        return r;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace tarvo
