#pragma once
// The chart of a linear regression in a "Char in Tarvo" window: test rows as points with the
// regression line (one feature), or a 3-D scatter of actual and predicted values (two features)
// drawn with our own projection, turned by dragging with the mouse.

#include "ml/models.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace tarvo {

// A 12 x 8 inch figure at 100 dots per inch.
inline constexpr QSize kRegressionFigureSize{1200, 800};

class Scatter3DView : public QWidget {
    Q_OBJECT
public:
    explicit Scatter3DView(RegressionChart chart, QWidget* parent = nullptr);

    // The view's turn, in degrees: about the vertical axis and above the floor.
    double azimuth() const { return azimuth_; }
    double elevation() const { return elevation_; }
    void setView(double azimuth, double elevation);
    // Where the data point (x, y, z) lands in the widget.
    QPointF project(double x, double y, double z) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF plotBox() const;
    RegressionChart chart_;
    double lo_[3] = {0, 0, 0}, hi_[3] = {1, 1, 1};
    double azimuth_ = -60, elevation_ = 30;
    QPointF dragFrom_;
};

class RegressionChartWindow : public QWidget {
    Q_OBJECT
public:
    explicit RegressionChartWindow(const RegressionChart& chart, QWidget* parent = nullptr);
    const RegressionChart& chart() const { return chart_; }
    QWidget* figureWidget() const { return figure_; }
    // The figure at 12 x 8 inches.
    QImage renderImage(QSize size = kRegressionFigureSize) const;

private:
    RegressionChart chart_;
    QWidget* figure_ = nullptr;
};

// The figure's widget: a chart view for one feature, the 3-D scatter for two.
QWidget* makeRegressionFigure(const RegressionChart& chart, QWidget* parent = nullptr);

}  // namespace tarvo
