#include "view/chartwindow.h"

#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QGraphicsLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace tarvo {

namespace {

// Many points drawn with markers would be one blot and slow; markers only up to this many rows.
constexpr qint64 kMarkerRows = 500;

QFont boldFont(int points)
{
    QFont f;
    f.setPointSize(points);
    f.setBold(true);
    return f;
}

// A chart view whose plot area ends at 80 % of the width, leaving the right fifth to the legend.
class FigureView : public QChartView {
public:
    FigureView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
    {
        setRenderHint(QPainter::Antialiasing);
        setRubberBand(QChartView::RectangleRubberBand);  // drag to zoom, right click to zoom out
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QChartView::resizeEvent(event);
        const QSizeF s = chart()->size();
        if (s.width() > 0 && s.height() > 0)
            chart()->setPlotArea(QRectF(s.width() * 0.09, s.height() * 0.09, s.width() * 0.71,
                                        s.height() * 0.71));
    }
};

// Unique texts for an axis that refuses repeated labels; the added characters do not show.
QString uniqueLabel(const QString& text, QStringList& used)
{
    QString label = text.isEmpty() ? QStringLiteral(" ") : text;
    while (used.contains(label))
        label += QChar(0x200B);
    used << label;
    return label;
}

// Row labels along a category axis: thinned, turned 45 degrees on a horizontal axis.
QCategoryAxis* categoryAxis(const ChartFigure& f, const QString& title, bool horizontal,
                            const std::vector<double>& positions)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const qint64 n = f.categories.size();
    axis->setRange(-0.5, std::max<double>(0.5, static_cast<double>(n) - 0.5));
    QStringList used;
    for (qint64 r : labelledRows(n)) {
        const double at = positions.empty() ? static_cast<double>(r) : positions[static_cast<std::size_t>(r)];
        axis->append(uniqueLabel(f.categories.at(r), used), at);
    }
    if (horizontal)
        axis->setLabelsAngle(-45);
    // The axis measures a label's room from the category boundaries, which leaves the thinned
    // labels as bare "…"; they are spaced out already, so they are shown whole.
    axis->setTruncateLabels(false);
    axis->setTitleText(title);
    axis->setTitleFont(boldFont(12));
    axis->setGridLineVisible(false);
    return axis;
}

// A value axis whose labels carry the thousands separator and two decimals.
QCategoryAxis* valueAxis(double lo, double hi, const QString& title)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const std::vector<double> ticks = niceTicks(lo, hi);
    axis->setRange(ticks.front(), ticks.back());
    axis->setStartValue(ticks.front());
    for (double t : ticks)
        axis->append(formatChartNumber(t), t);
    axis->setTitleText(title);
    axis->setTitleFont(boldFont(12));
    return axis;
}

void valueRange(const ChartFigure& f, bool withZero, double& lo, double& hi)
{
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (const auto& s : f.series)
        for (double v : s.values)
            if (!std::isnan(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    if (!std::isfinite(lo)) {
        lo = 0;
        hi = 1;
    }
    if (withZero) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
}

void styleLegend(QChart* chart)
{
    chart->legend()->setAlignment(Qt::AlignRight);
    QFont f;
    f.setPointSize(10);
    chart->legend()->setFont(f);
}

// Rows [first, last] of a series that stand between the axis values `from` and `to`, with one
// row more on each side so a line runs on to the edges.
std::pair<qint64, qint64> rowsInView(std::size_t n, double from, double to)
{
    const auto first = std::max<qint64>(0, static_cast<qint64>(std::floor(from)) - 1);
    const auto last = std::min<qint64>(static_cast<qint64>(n) - 1, static_cast<qint64>(std::ceil(to)) + 1);
    return {first, last};
}

// A line through many rows, reduced to what a figure can show: per group of rows, the first,
// lowest, highest and last point, in row order. The drawn line is the same to the pixel, and
// painting does not grow with the table.
constexpr qint64 kLineGroups = 1200;
QList<QPointF> visibleLine(const std::vector<double>& v, double from, double to)
{
    QList<QPointF> points;
    const auto [first, last] = rowsInView(v.size(), from, to);
    if (last < first)
        return points;
    const qint64 count = last - first + 1;
    const auto at = [&](qint64 k) { return QPointF(static_cast<double>(k), v[static_cast<std::size_t>(k)]); };
    if (count <= kLineGroups * 4) {
        points.reserve(count);
        for (qint64 k = first; k <= last; ++k)
            if (!std::isnan(v[static_cast<std::size_t>(k)]))
                points.append(at(k));
        return points;
    }
    points.reserve(kLineGroups * 4);
    for (qint64 g = 0; g < kLineGroups; ++g) {
        const qint64 b0 = first + count * g / kLineGroups;
        const qint64 b1 = first + count * (g + 1) / kLineGroups;
        qint64 lowest = -1, highest = -1, firstRow = -1, lastRow = -1;
        for (qint64 k = b0; k < b1; ++k) {
            const double value = v[static_cast<std::size_t>(k)];
            if (std::isnan(value))
                continue;
            if (firstRow < 0)
                firstRow = k;
            lastRow = k;
            if (lowest < 0 || value < v[static_cast<std::size_t>(lowest)])
                lowest = k;
            if (highest < 0 || value > v[static_cast<std::size_t>(highest)])
                highest = k;
        }
        if (firstRow < 0)
            continue;
        qint64 keep[4] = {firstRow, std::min(lowest, highest), std::max(lowest, highest), lastRow};
        qint64 previous = -1;
        for (qint64 k : keep)
            if (k != previous) {
                points.append(at(k));
                previous = k;
            }
    }
    return points;
}

// Points of a scatter, at most one per cell of a fine grid over the view: a cell already drawn
// is not drawn again, so many rows cost what the figure's pixels cost.
QList<QPointF> visiblePoints(const std::vector<double>& v, double from, double to, double lo, double hi)
{
    QList<QPointF> points;
    const auto [first, last] = rowsInView(v.size(), from, to);
    if (last < first)
        return points;
    const qint64 count = last - first + 1;
    constexpr int kColumns = 2000, kRows = 1500;
    const bool thin = count > kColumns * 2;
    std::vector<bool> used(thin ? static_cast<std::size_t>(kColumns) * kRows : 0);
    const double height = hi > lo ? hi - lo : 1.0;
    for (qint64 k = first; k <= last; ++k) {
        const double value = v[static_cast<std::size_t>(k)];
        if (std::isnan(value))
            continue;
        if (thin) {
            const auto c = std::clamp<qint64>((k - first) * kColumns / count, 0, kColumns - 1);
            const auto r = std::clamp<qint64>(static_cast<qint64>((value - lo) / height * kRows), 0, kRows - 1);
            const auto cell = static_cast<std::size_t>(c * kRows + r);
            if (used[cell])
                continue;
            used[cell] = true;
        }
        points.append(QPointF(static_cast<double>(k), value));
    }
    return points;
}

QChart* xyChart(const ChartFigure& f)
{
    auto* chart = new QChart;
    const bool scatter = f.kind == QLatin1String("scatter");
    auto* x = categoryAxis(f, f.xTitle, true, {});
    double lo = 0, hi = 1;
    valueRange(f, false, lo, hi);
    auto* y = valueAxis(lo, hi, f.yTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    const bool markers = f.categories.size() <= kMarkerRows;
    for (const auto& s : f.series) {
        QXYSeries* series = nullptr;
        if (scatter) {
            auto* sc = new QScatterSeries;
            sc->setMarkerSize(markers ? 8 : 4);
            sc->setBorderColor(QColor(s.colour));
            series = sc;
        } else {
            auto* line = new QLineSeries;
            line->setPointsVisible(markers);
            line->setMarkerSize(7);
            QPen pen(QColor(s.colour));
            // A wide pen over thousands of segments costs seconds to stroke; a thin one is as
            // legible where the line is that dense.
            pen.setWidth(markers ? 2 : 1);
            line->setPen(pen);
            series = line;
        }
        series->setName(s.name);
        series->setColor(QColor(s.colour));
        // Only what can show at the figure's resolution is handed to the series, for the rows
        // in view; zooming in hands over the finer detail of the new range.
        auto values = std::make_shared<const std::vector<double>>(s.values);
        series->replace(scatter ? visiblePoints(*values, x->min(), x->max(), lo, hi)
                                : visibleLine(*values, x->min(), x->max()));
        QObject::connect(x, &QValueAxis::rangeChanged, series, [series, values, scatter, y](qreal from, qreal to) {
            series->replace(scatter ? visiblePoints(*values, from, to, y->min(), y->max())
                                    : visibleLine(*values, from, to));
        });
        // The hovered point's label and value.
        const QStringList categories = f.categories;
        const QString name = s.name;
        QObject::connect(series, &QXYSeries::hovered, series,
                         [categories, name](const QPointF& p, bool state) {
                             if (!state) {
                                 QToolTip::hideText();
                                 return;
                             }
                             const auto k = static_cast<qsizetype>(std::lround(p.x()));
                             const QString label = k >= 0 && k < categories.size() ? categories.at(k) : QString();
                             QToolTip::showText(QCursor::pos(), name + QStringLiteral(": ") + label +
                                                                    QStringLiteral(" = ") + formatChartNumber(p.y()));
                         });
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    return chart;
}

QChart* barChart(const ChartFigure& f)
{
    auto* chart = new QChart;
    const bool horizontal = f.kind == QLatin1String("barh");
    QAbstractBarSeries* series = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                            : static_cast<QAbstractBarSeries*>(new QBarSeries);
    // The group of bars of a row is 0.8 wide in all; Qt places each field's bar beside the last.
    series->setBarWidth(0.8);
    for (const auto& s : f.series) {
        auto* set = new QBarSet(s.name);
        set->setColor(QColor(s.colour));
        set->setBorderColor(QColor(s.colour));
        QList<qreal> values;
        values.reserve(static_cast<qsizetype>(s.values.size()));
        for (double v : s.values)
            values.append(std::isnan(v) ? 0.0 : v);
        set->append(values);
        series->append(set);
    }
    const QStringList categories = f.categories;
    QObject::connect(series, &QAbstractBarSeries::hovered, series,
                     [categories](bool state, int index, QBarSet* set) {
                         if (!state) {
                             QToolTip::hideText();
                             return;
                         }
                         QToolTip::showText(QCursor::pos(),
                                            set->label() + QStringLiteral(": ") + categories.value(index) +
                                                QStringLiteral(" = ") + formatChartNumber(set->at(index)));
                     });
    chart->addSeries(series);
    // Qt centres each row's group on the row, which is where the ticks stand.
    std::vector<double> centres(static_cast<std::size_t>(f.categories.size()));
    for (std::size_t k = 0; k < centres.size(); ++k)
        centres[k] = static_cast<double>(k);
    auto* cat = categoryAxis(f, f.xTitle, !horizontal, centres);
    double lo = 0, hi = 1;
    valueRange(f, true, lo, hi);
    auto* val = valueAxis(lo, hi, f.yTitle);
    chart->addAxis(cat, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(val, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(cat);
    series->attachAxis(val);
    return chart;
}

QChart* pieChart(const ChartFigure& f)
{
    auto* chart = new QChart;
    auto* series = new QPieSeries;
    series->setPieSize(0.6);
    // 140 degrees counter-clockwise from three o'clock is 310 clockwise from twelve.
    series->setPieStartAngle(310);
    series->setPieEndAngle(310 + 360);
    QFont small;
    small.setPointSize(10);
    for (const auto& s : f.slices) {
        auto* slice = series->append(s.label, s.value);
        slice->setColor(QColor(s.colour));
        slice->setBorderColor(Qt::white);
        const QString percent = formatPercent(s.percent);
        slice->setLabel(s.label.isEmpty() ? percent : s.label + QStringLiteral("  ") + percent);
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelOutside);
        slice->setLabelFont(small);
        QObject::connect(slice, &QPieSlice::hovered, slice, [slice](bool state) { slice->setExploded(state); });
    }
    chart->addSeries(series);
    const auto markers = chart->legend()->markers(series);
    for (qsizetype i = 0; i < markers.size() && i < static_cast<qsizetype>(f.slices.size()); ++i)
        markers[i]->setLabel(f.slices[static_cast<std::size_t>(i)].legend);
    return chart;
}

}  // namespace

TreemapView::TreemapView(ChartFigure figure, QWidget* parent) : QWidget(parent), figure_(std::move(figure))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMinimumSize(320, 240);
}

void TreemapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    const double w = width(), h = height();

    painter.setFont(boldFont(16));
    painter.setPen(Qt::black);
    const QRectF titleBox(0, 0, w, h * 0.08);
    painter.drawText(titleBox, Qt::AlignCenter, figure_.title);

    // The treemap keeps the left 80 %; the legend takes the right fifth.
    const QRectF box(w * 0.04, h * 0.09, w * 0.74, h * 0.86);
    std::vector<double> values;
    for (const auto& s : figure_.slices)
        values.push_back(s.value);
    const auto tiles = squarify(values, box.x(), box.y(), box.width(), box.height());
    QFont label;
    label.setPointSize(10);
    painter.setFont(label);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto& t = tiles[i];
        const QRectF r(t.x, t.y, t.w, t.h);
        QColor c(figure_.slices[i].colour);
        c.setAlphaF(0.8);
        painter.fillRect(r, c);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(r);
        painter.setPen(Qt::black);
        const QString text = figure_.slices[i].label;
        if (QFontMetrics(label).horizontalAdvance(text) < r.width() - 4 &&
            QFontMetrics(label).height() < r.height() - 2)
            painter.drawText(r, Qt::AlignCenter, text);
    }

    // Legend: one line per kept row, largest first, as long as there is room.
    const double lx = w * 0.80;
    double ly = h * 0.12;
    const QFontMetrics fm(label);
    const double line = fm.height() + 4;
    for (const auto& s : figure_.slices) {
        if (ly + line > h)
            break;
        QColor c(s.colour);
        c.setAlphaF(0.8);
        painter.fillRect(QRectF(lx, ly + 2, 12, fm.height() - 4), c);
        painter.drawText(QRectF(lx + 18, ly, w - lx - 20, line), Qt::AlignLeft | Qt::AlignVCenter,
                         fm.elidedText(s.legend, Qt::ElideRight, static_cast<int>(w - lx - 20)));
        ly += line;
    }
}

QWidget* makeChartFigure(const ChartFigure& f, QWidget* parent)
{
    if (f.kind == QLatin1String("squarify"))
        return new TreemapView(f, parent);
    QChart* chart = nullptr;
    if (f.kind == QLatin1String("bar") || f.kind == QLatin1String("barh"))
        chart = barChart(f);
    else if (f.kind == QLatin1String("pie"))
        chart = pieChart(f);
    else
        chart = xyChart(f);
    chart->setTitle(f.title);
    chart->setTitleFont(boldFont(16));
    styleLegend(chart);
    if (f.kind != QLatin1String("pie"))
        chart->legend()->setVisible(!f.series.empty());
    return new FigureView(chart, parent);
}

ChartWindow::ChartWindow(ChartFigure figure, QWidget* parent) : QWidget(parent), figure_(std::move(figure))
{
    setWindowTitle(QStringLiteral("Char in Tarvo"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    figureWidget_ = makeChartFigure(figure_, this);
    layout->addWidget(figureWidget_, 1);
    auto* row = new QHBoxLayout;
    save_ = new QPushButton(QStringLiteral("Save Draw"), this);
    save_->setObjectName(QStringLiteral("saveDraw"));
    row->addStretch();
    row->addWidget(save_);
    row->addStretch();
    layout->addLayout(row);
    connect(save_, &QPushButton::clicked, this, &ChartWindow::saveRequested);

    // The figure's 4:3 shape, as large as the screen allows.
    resize(fitToScreen(QSize(1000, 780)));
}

QSize fitToScreen(QSize wanted)
{
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QSize avail = screen->availableSize();
        wanted = wanted.boundedTo(QSize(avail.width() * 9 / 10, avail.height() * 9 / 10));
    }
    return wanted;
}

QImage renderOffscreen(QWidget* figure, QSize size)
{
    figure->setAttribute(Qt::WA_DontShowOnScreen);
    figure->resize(size);
    figure->show();
    QCoreApplication::processEvents();
    if (auto* view = qobject_cast<QChartView*>(figure))
        view->chart()->layout()->activate();
    QImage image(size, QImage::Format_RGB32);  // opaque: painting into ARGB32 converts every operation
    image.fill(Qt::white);
    QPainter painter(&image);
    figure->render(&painter);
    painter.end();
    return image;
}

QImage ChartWindow::renderImage(QSize size) const
{
    // A fresh figure of its own, so the window's own size and zoom do not change the file.
    const std::unique_ptr<QWidget> figure(makeChartFigure(figure_));
    return renderOffscreen(figure.get(), size);
}

}  // namespace tarvo
