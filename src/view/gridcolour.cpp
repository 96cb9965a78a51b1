#include "view/gridcolour.h"

#include <QHash>
#include <algorithm>

#include "core/frame.h"
#include "core/interpreter.h"
#include "core/registry.h"
#include "core/colours.h"
#include "view/gridformat.h"

namespace tarvo {

namespace {

struct Source {
    const tabla* record;
    std::vector<ColumnSummary> columns;
};

constexpr qint64 kFullColouringRows = 20000;
constexpr int kFullColouringColumns = 80;

}  // namespace

SourceColouring colourBySource(const Registry& tablas, const QString& nombre,
                               const QStringList& viewColumns, const QString& rowsPerPage) {
    SourceColouring out;
    out.colours.resize(static_cast<std::size_t>(viewColumns.size()));

    std::vector<Source> sources;
    auto take = [&sources](const tabla* t) {
        try {
            sources.push_back({t, FrameAccess::summary(t->data)});
        } catch (const PyError&) {
            // not a table (an internal record): it has no columns to colour
        }
    };
    if (const tabla* target = tablas.lastNamed(nombre)) {
        for (const tabla* t : tablas.sourcesOf(*target)) take(t);
    } else {
        // A name alone: read by its parts, as the names of merges join their sources' names.
        for (const QString& part : nombre.split(u'_'))
            for (const auto& t : tablas.records())
                if (t->nombre == part) take(t.get());
    }
    for (const Source& s : sources)
        for (const ColumnSummary& c : s.columns)
            if (c.numeric) out.numericColumns.insert(c.name);

    QHash<QString, QList<int>> positions;  // a name may occur more than once in the view
    for (int i = 0; i < viewColumns.size(); ++i) positions[viewColumns[i]].append(i);
    QSet<QString> coloured;
    const bool manyColumns = viewColumns.size() >= kFullColouringColumns;

    for (const Source& s : sources) {
        const QColor colour = obtener_color_lindo(s.record->color);
        for (const ColumnSummary& c : s.columns) {
            const auto at = positions.constFind(c.name);
            if (at == positions.constEnd() || coloured.contains(c.name)) continue;
            for (int i : *at) out.colours[static_cast<std::size_t>(i)] = colour;
            coloured.insert(c.name);
            // Tested only once a column is coloured, so an unreadable page size stops here.
            const std::optional<qint64> pageSize = grid::pageSizeForColouring(rowsPerPage);
            if (!pageSize) {
                out.failed = true;
                return out;
            }
            if (*pageSize > kFullColouringRows || manyColumns) break;
        }
        const bool listed =
            std::any_of(out.legend.begin(), out.legend.end(),
                        [&](const LegendEntry& e) { return e.nombre == s.record->nombre; });
        if (!listed && out.legend.size() < static_cast<std::size_t>(kLegendSlots))
            out.legend.push_back({s.record->nombre, s.record->color});
    }
    return out;
}

}  // namespace tarvo
