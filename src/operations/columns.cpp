/*
 * Gathers what the window needs after a reset, and removes one field from a table in place.
 * Deletion is a chain: the conditions list gives up the field's record, the drop runs in a scratch
 * namespace bound to the table's data, and the executed line is logged last, so a failed drop
 * leaves no such line.
 */
#include "operations/columns.h"
#include "core/steps.h"

#include "core/codewriter.h"
#include "operations/conditions.h"
#include "operations/derived.h"

namespace tarvo {

ResetState reset(const Workspace& ws, const QString& selected)
{
    ResetState state;
    if (selected.isEmpty())
        return state;
    try {
        // The returned table is unused; the lookup only checks that the selected name exists, so
        // an unknown one ends as an error result.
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
    StepRecorder step(ws, QStringLiteral("deletecolumn"));
    if (focused >= 0 && focused < static_cast<int>(rows.size()))
        step.setTarget(rows[static_cast<std::size_t>(focused)].tabla);
    if (rows.empty() || focused < 0 || focused >= static_cast<int>(rows.size()))
        return {};
    const PanelRow& row = rows[static_cast<std::size_t>(focused)];
    const QString& f = row.field;
    ws.log.append(QStringLiteral("# Delete Column"));
    // The record goes first, under the one reference rule; a drop that fails puts the list back.
    const std::vector<Condicion> before = ws.xyzcondiciones;
    if (borrar_tupla(ws, row.tabla, f, QString()) != 0)
        return Result::fail(QStringLiteral("The field: ") + f + QStringLiteral(" is referenced in another field."));
    try {
        tabla& table = ws.tablas.dframe(row.tabla);
        const QString t = table.scriptName();
        const QString line = t + QStringLiteral(".drop(") + code::literal(f) + QStringLiteral(", axis=1,inplace=True)");
        Scratch scratch;
        scratch.bind(t, table.data);
        try {
            scratch.run(line);
        } catch (...) {
            // Restoring here and rethrowing lets the outer handler turn the same exception into
            // the returned failure.
            ws.xyzcondiciones = before;
            throw;
        }
        ws.log.append(line, t);
        Result r;
        r.show = Result::Show::Changed;
        r.table = table.corto;
        return r;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace tarvo
