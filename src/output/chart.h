#pragma once
// What a chart shows, without widgets: the description kept in a chart record, the series,
// labels, number formats, legend texts and treemap rectangles a chart window draws. The window
// only paints what is computed here, so these rules are tested without a screen.

#include "core/pyref.h"
#include "core/registry.h"
#include "core/result.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

// The six kinds of the chart-kind box, in its order.
const QStringList& chartKinds();
bool isChartKind(const QString& kind);
// The ten Tableau colours ("#rrggbb"), taken in order and repeated.
const QStringList& tableau10();
QString paletteColour(int i);

// What to draw: kind, source short name, x and y fields.
struct ChartSpec {
    QString kind;
    QString source;
    QStringList x, y;
};

// "['a','b']": every name quoted, every blank removed (inside names too).
QString chartFieldList(const QStringList& fields);
// "<kind>|<source>|<x list>|<y list>", e.g. "bar|3. ventas|['mes']|['total','iva']".
QString chartDescription(const ChartSpec& spec);
// The description read back; the failure text when it has not four parts, a list is not a list
// literal or the kind is not one of the six.
struct ChartSpecRead {
    std::optional<ChartSpec> spec;
    QString error;
};
ChartSpecRead readChartDescription(const QString& ope);
// "<source> Type: <kind>".
QString chartTitle(const ChartSpec& spec);
// "<source nombre>_<kind>_<n>".
QString chartName(const QString& sourceNombre, const QString& kind, int version);

// Thousands separator "," and two decimals: 1234.5 -> "1,234.50".
QString formatChartNumber(double value);
// One decimal and "%": 75 -> "75.0%".
QString formatPercent(double percent);
// About `target` round tick values (steps of 1, 2 or 5 times a power of ten) covering lo..hi.
std::vector<double> niceTicks(double lo, double hi, int target = 6);
// The rows whose category label is written on an axis: every row up to `most` rows, else
// evenly thinned so labels do not overlap.
std::vector<qint64> labelledRows(qint64 rows, qint64 most = 40);

// A rectangle of the treemap in the box it was laid out in.
struct TreemapRect {
    double x = 0, y = 0, w = 0, h = 0;
};
// Squarified layout of positive values, in the order given (largest first gives the usual
// picture): the areas are proportional to the values and together fill the box.
std::vector<TreemapRect> squarify(const std::vector<double>& values, double x, double y, double w,
                                  double h);

struct ChartSeriesData {
    QString name;
    QString colour;
    std::vector<double> values;  // one per row; NaN for a missing value
    double offset = 0;           // bars: where the series' bars stand from their row
};

// A wedge of the pie or a rectangle of the treemap, largest first.
struct ChartSlice {
    QString label;   // category label
    double value = 0;
    double percent = 0;
    QString legend;  // "<label> - <value> (<percent>%)"
    QString colour;
};

struct ChartFigure {
    QString kind;
    QString title;
    QString xTitle, yTitle;        // line, scatter, bar: x / y; barh: vertical / horizontal
    QStringList categories;        // one label per row
    std::vector<ChartSeriesData> series;
    double barWidth = 0;           // bar, barh: 0.8 / m
    std::vector<double> ticks;     // bar, barh: row k's tick at k + width * (m - 1) / 2
    std::vector<ChartSlice> slices;      // pie, squarify
    std::vector<TreemapRect> tiles;      // squarify: in the unit box, one per slice
};

struct ChartBuild {
    ChartFigure figure;
    Result result;  // red with "error chart: <kind>: <reason>" when the chart cannot be drawn
    bool ok() const { return !result.failed(); }
};

// Reads `df` for `spec`. Fails on a missing field, a non-numeric y field, an empty y list where
// the kind needs one, negative values in a pie, or row labels that do not run 0..n-1.
ChartBuild describeChart(const ChartSpec& spec, const PyRef& df);

// The fields of `wanted` resolved against the table's columns: a name read back from a
// description has lost its blanks, so a column matches when equal or equal without blanks.
// Empty optional for a name no column matches, with that name in `missing`.
std::optional<QStringList> resolveFields(const QStringList& wanted, const QStringList& columns,
                                         QString* missing);

// "error chart: <kind>: <reason>", red.
Result chartFailure(const QString& kind, const QString& reason);

// A drawn chart, ready to be kept: its record's names and description, and its table.
struct DrawnChart {
    QString kind, nombre, corto, ope;
    PyRef data;
};

// Keeps a drawn chart: writes its picture with `writePng` as "<short name>.png" in the working
// folder, then registers the chart under "Plots". A picture that cannot be written registers
// nothing, so the tree never shows a chart whose file is missing.
Result saveChart(Registry& tablas, const DrawnChart& drawn,
                 const std::function<bool(const QString& path)>& writePng,
                 const NodeInserter& insert);

}  // namespace tarvo
