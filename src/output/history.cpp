/*
 * Adapts registry lookups to the plain structs and text that the history window and the report
 * show, copying names, colours and signature parts out of the records so that callers hold no
 * record pointers.
 */
#include "output/history.h"

#include "core/workspace.h"
#include "output/tablehistory.h"

namespace tarvo {

QString obtener_registros(const Workspace& ws, const QString& corto)
{
    // The registry's overload gives a number; a count of 0 becomes "0", while empty text means no
    // match.
    const std::optional<qint64> n = obtener_registros(ws.tablas, corto);
    return n ? QString::number(*n) : QString();
}

std::vector<NameSource> fuentesDeNombre(const Workspace& ws, const QString& nombre)
{
    std::vector<NameSource> out;
    if (nombre.isEmpty())
        return out;
    for (const tabla* t : nameSources(ws.tablas, nombre))
        out.push_back({t->corto, t->color});
    return out;
}

std::vector<HistoryEntry> historial(const Workspace& ws, const QString& corto)
{
    // The table itself: the last record with that short name, as every lookup finds it.
    const tabla* self = nullptr;
    for (const auto& t : ws.tablas.records())
        if (t->corto == corto)
            self = t.get();
    // An unknown short name gives an empty list.
    std::vector<HistoryEntry> out;
    if (!self)
        return out;
    for (const tabla* t : tableHistory(ws.tablas, *self))
        out.push_back(HistoryEntry{t->corto, t->nombre, t->ope, t->color, signatureParts(t->ope),
                                   obtener_registros(ws, t->corto)});
    return out;
}

}  // namespace tarvo
