#pragma once
// Source colouring of the grid: which columns of the view take the pastel colour of the source
// table they came from, and which source tables the legend lists.

#include <QColor>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarvo {

class Registry;

inline constexpr int kLegendSlots = 12;

struct LegendEntry {
    QString nombre;
    int color = 0;
};

struct SourceColouring {
    std::vector<std::optional<QColor>> colours;  // per view column; none = not coloured
    std::vector<LegendEntry> legend;             // slot order, at most kLegendSlots
    QSet<QString> numericColumns;                // columns numeric in some source table
    bool failed = false;  // the page size did not parse: colouring stopped where it was
};

// Source tables are those of the last record named `nombre` (`Registry::sourcesOf`); for a name
// no record has, the records whose `nombre` equals a part of it split at "_", taken part by part
// and in registry order. Each colours the view columns it has that no earlier source
// coloured; above 20000 rows per page ("All" counts as 0), or with 80 view columns or more, only
// its first such column. Records whose data is not a table are passed over.
SourceColouring colourBySource(const Registry& tablas, const QString& nombre,
                               const QStringList& viewColumns, const QString& rowsPerPage);

}  // namespace tarvo
