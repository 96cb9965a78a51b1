/*
 * Turns either the marked fields of the overview panel or a stored chart record into a ChartSpec,
 * builds the figure from it and opens the figure in its own window. Both ways meet in plot2: each
 * fills a spec and a DrawnChart, and from there the same code builds, shows and reports. The
 * DrawnChart travels with the window's save signal, so a later save uses what was drawn. Failures
 * end on the status line with a null return and no window.
 */
#include "window/chartcontroller.h"

#include "core/console.h"
#include "core/frame.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "output/chart.h"
#include "output/exportname.h"
#include "view/chartwindow.h"
#include "window/fieldoverview.h"
#include "window/mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <exception>

namespace tarvo {

ChartController::ChartController(Workspace& ws, MainWindow& window, ChartWidgets ui,
                                 FieldOverview& overview)
    : ws_(ws), win_(window), ui_(ui), overview_(overview)
{
    // An empty name makes plot2 start a new chart from the panel instead of looking up a record.
    win_.bind(Command::Plot, this, [this] { plot2(QString()); });
    // The tree asks once per kind the node's text mentions; only the record's own kind draws.
    connect(&win_, &MainWindow::chartShown, this, [this](const QString& corto, const QString& type) {
        try {
            const tabla& t = ws_.tablas.dframe(corto);
            // Tables of another kind also arrive here; only a record of type "d" holds a chart
            // description.
            if (t.tipo != QLatin1String("d"))
                return;
            // A description that cannot be read is let through on purpose: read.spec is empty, so
            // plot2 runs and reports the reason on the status line.
            const ChartSpecRead read = readChartDescription(t.ope);
            if (read.spec && read.spec->kind != type)
                return;
        } catch (const NotFoundError&) {
            return;
        }
        plot2(corto);
    });
}

ChartController::~ChartController()
{
    // The list holds QPointers, so a window already destroyed reads as null and its delete does
    // nothing.
    for (const auto& w : windows_)
        delete w.data();
}

QList<ChartWindow*> ChartController::windows() const
{
    QList<ChartWindow*> out;
    for (const auto& w : windows_)
        if (w)
            out << w.data();
    return out;
}

ChartWindow* ChartController::plot2(const QString& chart)
{
    ChartSpec spec;
    Drawn drawn;
    if (chart.isEmpty()) {
        spec.kind = ui_.chart_type_combo->currentText();
        const PanelRows rows = overview_.rows();
        // Rows with any other action are passed over, and the fields keep the panel's order within
        // x and y.
        for (const PanelRow& r : rows) {
            if (r.action == QLatin1String("plot x"))
                spec.x << r.field;
            else if (r.action == QLatin1String("plot y"))
                spec.y << r.field;
        }
        // This check has to come before rows.back() below, which is undefined on an empty list.
        if (rows.empty()) {
            win_.showResult(chartFailure(spec.kind, QStringLiteral("select a table and mark its fields first")));
            return nullptr;
        }
        // The last row's table is the source for the whole chart, even if earlier rows name
        // another table.
        spec.source = rows.back().tabla;
        try {
            const tabla& source = ws_.tablas.dframe(spec.source);
            drawn.kind = spec.kind;
            drawn.nombre = chartName(source.nombre, spec.kind, ws_.tablas.tablav(source.scriptName()));
            // The short name is the next table number, a dot and the name: number 7 and name
            // "sales" give "7. sales".
            drawn.corto = ws_.tablas.numnewtab() + QStringLiteral(". ") + drawn.nombre;
            drawn.ope = chartDescription(spec);
            drawn.data = source.data;
        } catch (const std::exception& e) {
            win_.showResult(chartFailure(spec.kind, QString::fromUtf8(e.what())));
            return nullptr;
        }
        console::line(drawn.corto);
    } else {
        QString kind;
        try {
            const tabla& record = ws_.tablas.dframe(chart);
            const ChartSpecRead read = readChartDescription(record.ope);
            // The kind is the text before the first "|", so "bar|a|b" gives "bar". It is taken
            // before the spec is checked because the failure messages need it even when no spec
            // could be read.
            kind = record.ope.section(u'|', 0, 0);
            if (!read.spec) {
                win_.showResult(chartFailure(kind, read.error));
                return nullptr;
            }
            spec = *read.spec;
            // The description lost the blanks of the field names; find the columns again.
            QStringList columns;
            for (const ColumnSummary& c : FrameAccess::summary(record.data))
                columns << c.name;
            QString missing;
            const auto x = resolveFields(spec.x, columns, &missing);
            // y is looked up only once x has succeeded, so `missing` names the field that failed
            // first.
            const auto y = x ? resolveFields(spec.y, columns, &missing) : std::nullopt;
            if (!x || !y) {
                win_.showResult(chartFailure(spec.kind, QStringLiteral("no field '") + missing +
                                                            QStringLiteral("' in ") + spec.source));
                return nullptr;
            }
            spec.x = *x;
            spec.y = *y;
            drawn = {spec.kind, record.nombre, record.corto, record.ope, record.data};
        } catch (const PyError& e) {
            win_.showResult(chartFailure(kind, e.text()));
            return nullptr;
        } catch (const std::exception& e) {
            win_.showResult(chartFailure(kind, QString::fromUtf8(e.what())));
            return nullptr;
        }
    }

    ChartBuild build = describeChart(spec, drawn.data);
    if (!build.ok()) {
        win_.showResult(build.result);
        return nullptr;
    }
    auto* window = new ChartWindow(std::move(build.figure), &win_);
    // Qt::Window keeps the chart a separate top-level window even though the main window is handed
    // to it.
    window->setWindowFlag(Qt::Window);
    windows_ << QPointer<ChartWindow>(window);
    // `drawn` is captured by copy because the local ends with this call while the window stays
    // open. The raw window pointer is valid inside the slot, since the window itself is the
    // sender.
    connect(window, &ChartWindow::saveRequested, this,
            [this, drawn, window] { win_.showResult(saveDraw(drawn, *window)); });
    window->show();
    window->raise();
    // A drawn chart replaces an earlier failure on the status line.
    win_.showResult(Result::ok(QStringLiteral("✅ Chart: ") + spec.source + QStringLiteral(" Type: ") + spec.kind));
    return window;
}

Result ChartController::saveDraw(const Drawn& drawn, ChartWindow& window)
{
    return saveChart(ws_.tablas, drawn,
                     [&window](const QString& path) { return window.renderImage().save(path, "PNG"); },
                     win_.nodeInserter());
}

}  // namespace tarvo
