#pragma once
// The chart window "Char in Tarvo": the figure of a chart description (Qt Charts for line,
// scatter, bars and pie; our own painted treemap) with the "Save Draw" button below it.

#include "output/chart.h"

#include <QImage>
#include <QSize>
#include <QWidget>

class QPushButton;

namespace tarvo {

// The figure's size in pixels: 16 x 12 inches at 100 dots per inch.
inline constexpr QSize kFigureSize{1600, 1200};

// A new widget drawing `figure`: a chart view, or the treemap.
QWidget* makeChartFigure(const ChartFigure& figure, QWidget* parent = nullptr);

// `wanted`, made smaller where needed to fit nine tenths of the screen.
QSize fitToScreen(QSize wanted);
// `figure` (a new widget, never shown on the screen) laid out at `size` and painted on white.
QImage renderOffscreen(QWidget* figure, QSize size);

// The squarified treemap with its title and legend, painted.
class TreemapView : public QWidget {
    Q_OBJECT
public:
    explicit TreemapView(ChartFigure figure, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChartFigure figure_;
};

class ChartWindow : public QWidget {
    Q_OBJECT
public:
    explicit ChartWindow(ChartFigure figure, QWidget* parent = nullptr);

    const ChartFigure& figure() const { return figure_; }
    QWidget* figureWidget() const { return figureWidget_; }
    QPushButton* saveButton() const { return save_; }
    // The figure drawn afresh at `size`, whatever the window's own size.
    QImage renderImage(QSize size = kFigureSize) const;

Q_SIGNALS:
    void saveRequested();

private:
    ChartFigure figure_;
    QWidget* figureWidget_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace tarvo
