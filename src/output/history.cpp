#include "output/history.h"

#include "core/interpreter.h"
#include "core/workspace.h"

#include <algorithm>

namespace tarvo {

QStringList opeParts(const QString& ope)
{
    QStringList parts = ope.split(u'|');
    while (parts.size() < 6)
        parts << QString();
    return parts;
}

namespace {

QString rowCount(const PyRef& data)
{
    if (!data || !Interpreter::running())
        return {};
    try {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("df"), data);
        return py.str(py.eval(QStringLiteral("len(df)"), ns));
    } catch (const std::exception&) {
        return {};  // data that is no table has no count
    }
}

}  // namespace

QString obtener_registros(const Workspace& ws, const QString& corto)
{
    const QString key = corto.trimmed();
    for (const auto& t : ws.tablas.records())
        if (t->corto.startsWith(key))
            return rowCount(t->data);
    return {};
}

std::vector<NameSource> fuentesDeNombre(const Workspace& ws, const QString& nombre)
{
    std::vector<NameSource> out;
    if (nombre.isEmpty())
        return out;
    for (const QString& part : nombre.split(u'_'))
        if (const tabla* t = ws.tablas.buscartabla(part))
            out.push_back({t->corto, t->color});
    return out;
}

std::vector<HistoryEntry> historial(const Workspace& ws, const QString& corto)
{
    const auto& records = ws.tablas.records();
    auto entryOf = [&ws](const tabla& t) {
        return HistoryEntry{t.corto, t.nombre, t.ope, t.color, opeParts(t.ope),
                            obtener_registros(ws, t.corto)};
    };

    // The table itself: the last record with that short name, as every lookup finds it.
    const tabla* self = nullptr;
    for (const auto& t : records)
        if (t->corto == corto)
            self = t.get();

    std::vector<HistoryEntry> out;
    QStringList firstList;
    if (self) {
        for (const QString& part : self->nombre.split(u'_')) {
            if (const tabla* t = ws.tablas.buscartabla(part)) {
                out.push_back(entryOf(*t));
                firstList << t->corto;
            }
        }
    }

    std::vector<const tabla*> walk;  // newest first
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const tabla& t = **it;
        bool take = t.corto == corto;
        if (t.corto.isEmpty())
            continue;
        if (!take && !firstList.contains(t.corto))
            take = std::any_of(walk.begin(), walk.end(),
                               [&t](const tabla* w) { return w->ope.contains(t.corto); });
        if (take)
            walk.push_back(&t);
    }
    for (auto it = walk.rbegin(); it != walk.rend(); ++it)
        out.push_back(entryOf(**it));
    return out;
}

}  // namespace tarvo
