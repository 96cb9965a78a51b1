/*
 * Shows a linear regression either as a flat Qt chart or as a hand-projected 3-D scatter, and
 * hosts the figure in a window that can also render it to an image. makeRegressionFigure chooses
 * the kind from the chart's dimensions, and both kinds get their scales from range. The scatter
 * fixes its scales in its constructor; a drag then changes just the two angles through setView,
 * and the repaint sends corners, labels and points through project. The window keeps its own copy
 * of the chart, so renderImage can build a second figure and give it the angles of the shown one.
 */
#include "view/regressionchart.h"

#include "output/chart.h"
#include "view/chartwindow.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarvo {

namespace {

const QColor kBlue(QStringLiteral("#1f77b4"));

QFont boldFont(int points)
{
    QFont f;
    f.setPointSize(points);
    f.setBold(true);
    return f;
}

// Finds the common limits of both vectors, skipping NaN and infinities; callers with a single
// vector pass {} for the other.
void range(const std::vector<double>& a, const std::vector<double>& b, double& lo, double& hi)
{
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (const auto* v : {&a, &b})
        for (double d : *v)
            if (std::isfinite(d)) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
    // lo is still infinite only when no finite value was met, as with empty data; the limits then
    // become 0 to 1.
    if (!std::isfinite(lo)) {
        lo = 0;
        hi = 1;
    }
    // Data with a single value, say 7 throughout, become 6.5 to 7.5, so that project divides by 1
    // and not by zero.
    if (hi - lo < 1e-12) {
        lo -= 0.5;
        hi += 0.5;
    }
}

QWidget* makePlane(const RegressionChart& c, QWidget* parent)
{
    auto* chart = new QChart;
    auto* points = new QScatterSeries;
    points->setName(c.actualLabel);
    points->setColor(kBlue);
    points->setBorderColor(kBlue);
    points->setMarkerSize(9);
    auto* line = new QLineSeries;
    line->setName(c.predictedLabel);
    line->setPen(QPen(Qt::red, 2));
    QList<QPointF> pts, linePts;
    // The vectors may differ in length, so each series checks its own. A row with a non-finite
    // value is left out of that series alone, and the line then joins its neighbours directly.
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (i < c.actual.size() && std::isfinite(c.actual[i]))
            pts.append(QPointF(c.x[i], c.actual[i]));
        if (i < c.predicted.size() && std::isfinite(c.predicted[i]))
            linePts.append(QPointF(c.x[i], c.predicted[i]));
    }
    points->replace(pts);
    line->replace(linePts);
    chart->addSeries(points);
    chart->addSeries(line);
    double xlo, xhi, ylo, yhi;
    range(c.x, {}, xlo, xhi);
    range(c.actual, c.predicted, ylo, yhi);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    // A margin of 5% on each side keeps markers off the frame: x from 0 to 10 is set as -0.5 to
    // 10.5. applyNiceNumbers may then move the ends to round tick values.
    const double xm = (xhi - xlo) * 0.05, ym = (yhi - ylo) * 0.05;
    x->setRange(xlo - xm, xhi + xm);
    y->setRange(ylo - ym, yhi + ym);
    x->setTitleText(c.xLabel);
    y->setTitleText(c.yLabel);
    for (QValueAxis* a : {x, y}) {
        a->setGridLineVisible(false);
        a->setTitleFont(boldFont(11));
        a->applyNiceNumbers();
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Series and axes must belong to the chart before they can be attached, hence this loop comes
    // after addSeries and addAxis. The list names its type because the two pointers have different
    // ones.
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{points, line}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    chart->setTitle(c.title);
    chart->setTitleFont(boldFont(14));
    chart->legend()->setAlignment(Qt::AlignTop);
    // The chart owns its series and axes, and the view owns the chart, so deleting the returned
    // widget frees everything made here.
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setRubberBand(QChartView::RectangleRubberBand);
    return view;
}

}  // namespace

Scatter3DView::Scatter3DView(RegressionChart chart, QWidget* parent) : QWidget(parent), chart_(std::move(chart))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMinimumSize(320, 240);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Drag to turn the chart"));
    // Measured once from the whole data; turning the view does not rescale it. The vertical axis
    // spans actual and predicted values together, so both sets share one scale.
    range(chart_.x, {}, lo_[0], hi_[0]);
    range(chart_.y, {}, lo_[1], hi_[1]);
    range(chart_.actual, chart_.predicted, lo_[2], hi_[2]);
}

void Scatter3DView::setView(double azimuth, double elevation)
{
    // fmod keeps the sign, so 725 becomes 5 and -370 becomes -10. The elevation stops at straight
    // above or below, which keeps the box from tipping over.
    azimuth_ = std::fmod(azimuth, 360.0);
    elevation_ = std::clamp(elevation, -90.0, 90.0);
    update();
}

QRectF Scatter3DView::plotBox() const
{
    // The right fifth holds the legend, the top the title.
    return QRectF(width() * 0.05, height() * 0.12, width() * 0.72, height() * 0.84);
}

QPointF Scatter3DView::project(double x, double y, double z) const
{
    // Each axis scaled to -1..1, turned about the vertical axis, then tilted towards the viewer.
    const double v[3] = {x, y, z};
    double n[3];
    // The middle of a range becomes 0 and its ends -1 and 1: with limits 10 and 20, the value 15
    // gives 0. This relies on range having left hi above lo.
    for (int i = 0; i < 3; ++i)
        n[i] = (v[i] - lo_[i]) / (hi_[i] - lo_[i]) * 2.0 - 1.0;
    const double a = azimuth_ * M_PI / 180.0, e = elevation_ * M_PI / 180.0;
    const double sx = n[0] * std::cos(a) - n[1] * std::sin(a);
    const double depth = n[0] * std::sin(a) + n[1] * std::cos(a);
    // At elevation 0 the height alone sets sy; at 90 the height drops out and the box is seen from
    // above.
    const double sy = n[2] * std::cos(e) - depth * std::sin(e);
    const QRectF box = plotBox();
    // A corner of the -1..1 cube lies √3, about 1.73, from its centre. Its full turn spans about
    // 3.46 units, so dividing by 3.6 keeps the box inside plotBox at every angle.
    const double scale = std::min(box.width(), box.height()) / 3.6;
    // Widget y grows downwards, so sy is subtracted to put larger values higher.
    return {box.center().x() + sx * scale, box.center().y() - sy * scale};
}

void Scatter3DView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(boldFont(14));
    painter.drawText(QRectF(0, 0, width(), height() * 0.1), Qt::AlignCenter, chart_.title);

    // The box's edges, its three axes with end values and titles.
    const double* lo = lo_;
    const double* hi = hi_;
    // The bits of i pick the high end of x, y and z: corner 0 has all three low values, and corner
    // 5 (binary 101) has high x, low y and high z.
    auto corner = [&](int i) {
        return project(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
    };
    painter.setPen(QPen(QColor(QStringLiteral("#b0b0b0")), 1));
    // Corners that differ in one bit share an edge. Starting only from the corner where that bit
    // is clear draws each of the 12 edges once.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit))
                painter.drawLine(corner(i), corner(i | bit));
    QFont small;
    small.setPointSize(9);
    QFont label = boldFont(10);
    const QString titles[3] = {chart_.xLabel, chart_.yLabel, chart_.zLabel};
    for (int axis = 0; axis < 3; ++axis) {
        const int bit = 1 << axis;
        const QPointF from = corner(0), to = corner(bit);
        painter.setPen(QPen(Qt::black, 1.5));
        painter.drawLine(from, to);
        // The end values stand beyond each end of their axis, so the three low values that
        // share the corner do not overlap.
        painter.setFont(small);
        const QFontMetricsF sm(small);
        const QPointF along = to - from;
        // An axis pointing at the viewer shrinks to almost nothing on screen; the floor of 1
        // avoids dividing by zero.
        const double length = std::max(1.0, std::hypot(along.x(), along.y()));
        const QPointF unit = along / length;
        const auto endLabel = [&](const QPointF& end, double sign, double value) {
            const QString text = formatChartNumber(value);
            // Half the text's width plus 8 pixels clears the end of the axis: a text 30 wide is
            // centred 23 pixels beyond it.
            const QPointF centre = end + unit * sign * (sm.horizontalAdvance(text) / 2 + 8);
            painter.drawText(QRectF(centre.x() - 60, centre.y() - sm.height() / 2, 120, sm.height()),
                             Qt::AlignCenter, text);
        };
        endLabel(from, -1, lo[axis]);
        endLabel(to, 1, hi[axis]);
        painter.setFont(label);
        const QPointF mid = (from + to) / 2.0;
        const QPointF away = mid - project((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
        const double len = std::hypot(away.x(), away.y());
        // The title moves 28 pixels outwards from the projected centre of the box. When the axis's
        // middle falls on that centre there is no direction to follow, so it stays at the middle.
        const QPointF at = len > 1 ? mid + away / len * 28.0 : mid;
        const QFontMetricsF fm(label);
        const double w = fm.horizontalAdvance(titles[axis]);
        painter.drawText(QPointF(at.x() - w / 2, at.y()), titles[axis]);
    }

    // Points: actual values in blue, predictions in red.
    const auto drawSet = [&](const std::vector<double>& z, const QColor& colour) {
        painter.setPen(QPen(colour.darker(120), 1));
        painter.setBrush(colour);
        // Stops at the shortest of the three vectors and skips rows with a non-finite coordinate,
        // which has no place on screen.
        for (std::size_t i = 0; i < chart_.x.size() && i < chart_.y.size() && i < z.size(); ++i)
            if (std::isfinite(chart_.x[i]) && std::isfinite(chart_.y[i]) && std::isfinite(z[i]))
                painter.drawEllipse(project(chart_.x[i], chart_.y[i], z[i]), 4.5, 4.5);
    };
    // Predictions are painted second, so they lie on top where the two sets overlap.
    drawSet(chart_.actual, kBlue);
    drawSet(chart_.predicted, Qt::red);

    // Legend.
    painter.setFont(small);
    const QFontMetricsF fm(small);
    double ly = height() * 0.14;
    // Qt::red is wrapped in QColor so that both pairs have the same type, as the braced list
    // needs.
    for (const auto& [text, colour] : {std::pair{chart_.actualLabel, kBlue}, std::pair{chart_.predictedLabel, QColor(Qt::red)}}) {
        const double lx = width() * 0.80;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(lx + 6, ly + fm.height() / 2), 4.5, 4.5);
        painter.setPen(Qt::black);
        // drawText places the baseline, so the ascent is added to the line's top.
        painter.drawText(QPointF(lx + 16, ly + fm.ascent()), text);
        ly += fm.height() + 6;
    }
}

void Scatter3DView::mousePressEvent(QMouseEvent* event)
{
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void Scatter3DView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF d = event->position() - dragFrom_;
    // Moving the start along makes each event count only its own step. 100 pixels to the right in
    // total lower the azimuth by 50 degrees, and 100 downwards raise the elevation by 50, up to
    // the limit in setView.
    dragFrom_ = event->position();
    setView(azimuth_ - d.x() * 0.5, elevation_ + d.y() * 0.5);
}

QWidget* makeRegressionFigure(const RegressionChart& chart, QWidget* parent)
{
    // Every value other than 3 gives the flat chart. Without a parent the caller owns the widget.
    if (chart.dimensions == 3)
        return new Scatter3DView(chart, parent);
    return makePlane(chart, parent);
}

RegressionChartWindow::RegressionChartWindow(const RegressionChart& chart, QWidget* parent)
    : QWidget(parent), chart_(chart)
{
    setWindowTitle(QStringLiteral("Char in Tarvo"));
    // Closing destroys the window, so it has to be created with new, and pointers to it end with
    // the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    figure_ = makeRegressionFigure(chart_, this);
    layout->addWidget(figure_);
    resize(fitToScreen(QSize(1050, 700)));  // the figure's 3:2 shape
}

QImage RegressionChartWindow::renderImage(QSize size) const
{
    // A separate figure without a parent leaves the shown one at its size; the unique_ptr frees it
    // after rendering.
    std::unique_ptr<QWidget> figure(makeRegressionFigure(chart_));
    // For a flat chart both casts give null and there are no angles to copy.
    if (auto* own = qobject_cast<Scatter3DView*>(figure.get()))
        if (auto* shown = qobject_cast<Scatter3DView*>(figure_))
            own->setView(shown->azimuth(), shown->elevation());
    return renderOffscreen(figure.get(), size);
}

}  // namespace tarvo
