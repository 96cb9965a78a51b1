#pragma once
// Charts on the window: "Plot" draws the fields marked "plot x"/"plot y" in the field overview
// as the kind chosen in the chart-kind box; "Save Draw" keeps a chart under "Plots" with its PNG
// image in the working folder; selecting a chart record draws it again.

#include "core/pyref.h"
#include "core/result.h"
#include "output/chart.h"
#include "window/panelwidgets.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tarvo {

class ChartWindow;
class FieldOverview;
class MainWindow;
struct Workspace;

class ChartController : public QObject {
    Q_OBJECT
public:
    ChartController(Workspace& ws, MainWindow& window, ChartWidgets ui,
                    FieldOverview& overview);
    ~ChartController() override;

    // `plot2`: with "" a new chart from the field overview and the kind box, with a chart
    // record's short name that record's chart again. The window opened, or null after a failure
    // shown on the status line.
    ChartWindow* plot2(const QString& chart);

    // The chart windows still open, oldest first.
    QList<ChartWindow*> windows() const;

private:
    // What "Save Draw" registers: fixed when the chart is drawn.
    using Drawn = DrawnChart;
    ChartWindow* open(const Drawn& drawn, const Result& build, ChartWindow* window);
    Result saveDraw(const Drawn& drawn, ChartWindow& window);

    Workspace& ws_;
    MainWindow& win_;
    ChartWidgets ui_;
    FieldOverview& overview_;
    QList<QPointer<ChartWindow>> windows_;
};

}  // namespace tarvo
