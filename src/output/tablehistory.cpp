/*
 * Finds which tables a table came from, by joining the lineage or name parts with a walk that
 * matches short names against operation signatures. The name sources are looked up first, because
 * the walk leaves them out and the result lists them ahead. The walk's pointers are borrowed from
 * the registry's records and last no longer than those do. Small helpers read a signature's parts
 * and a table's row count.
 */
#include "output/tablehistory.h"

#include "core/registry.h"
#include "output/xlsxdata.h"

#include <algorithm>

namespace tarvo {

std::vector<const tabla*> nameSources(const Registry& tablas, const QString& nombre)
{
    // A table of the registry: its lineage. A name alone is read by its parts, as the names of
    // merges join their sources' names.
    if (const tabla* target = tablas.lastNamed(nombre))
        return tablas.sourcesOf(*target);
    std::vector<const tabla*> out;
    for (const QString& part : nombre.split(u'_'))
        if (const tabla* t = tablas.buscartabla(part))
            out.push_back(t);
    return out;
}

std::vector<const tabla*> tableHistory(const Registry& tablas, const tabla& target)
{
    std::vector<const tabla*> history = nameSources(tablas, target.nombre);
    const std::vector<const tabla*> first = history;
    auto inFirst = [&](const tabla* t) {
        return std::any_of(first.begin(), first.end(),
                           [t](const tabla* f) { return f->corto == t->corto; });
    };
    std::vector<const tabla*> walk;  // newest first
    const auto& records = tablas.records();
    // Newest first lets a chain resolve in one pass: with C made from B and B from A, C is taken,
    // its signature brings in B, and B's brings in A.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const tabla* t = it->get();
        bool take = t->corto == target.corto;
        if (!take && !inFirst(t))
            take = std::any_of(walk.begin(), walk.end(),
                               [t](const tabla* w) { return w->ope.contains(t->corto); });
        if (take)
            walk.push_back(t);
    }
    history.insert(history.end(), walk.rbegin(), walk.rend());
    return history;
}

QStringList signatureParts(const QString& ope)
{
    QStringList parts = ope.split(u'|');
    while (parts.size() < 6)
        parts << QString();
    return parts;
}

std::optional<qint64> obtener_registros(const Registry& tablas, const QString& corto)
{
    const QString wanted = corto.trimmed();
    for (const auto& t : tablas.records())
        if (t->corto.startsWith(wanted))
            return xlsx::rowCount(t->data);
    return std::nullopt;
}

}  // namespace tarvo
