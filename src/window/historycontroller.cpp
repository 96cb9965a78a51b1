/*
 * Opens the history and single-record windows for the table selected in the tree and writes the
 * PDF history report. A history window asks for the report through its generatePdf signal, which
 * carries the table name, and the outcome goes to the main status line. The record window combines
 * the sheet's selected row with the table's column names; failures there are shown in a message
 * box.
 */
#include "window/historycontroller.h"

#include "core/console.h"
#include "core/frame.h"
#include "core/workspace.h"
#include "output/historyreport.h"
#include "view/gridmodel.h"
#include "view/gridview.h"
#include "view/recordview.h"
#include "window/historywindow.h"
#include "window/mainwindow.h"
#include "window/tablegrid.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QMessageBox>

#include <algorithm>

namespace tarvo {

HistoryController::HistoryController(Workspace& ws, MainWindow& window, TableGrid& grid)
    : ws_(ws), win_(window), grid_(grid)
{
    win_.bind(Command::History, this, [this] { mostrar_historia(); });
    win_.bind(Command::Show, this, [this] { mostrar_registro(); });
}

HistoryController::~HistoryController() = default;

HistoryWindow* HistoryController::mostrar_historia()
{
    const QString corto = win_.firstSelectedText();
    if (corto.isEmpty()) {
        console::line(QStringLiteral("❌ History: no table selected in the tree."));
        return nullptr;
    }
    return mostrar_historial_labels(corto);
}

HistoryWindow* HistoryController::mostrar_historial_labels(const QString& corto)
{
    // Each call makes another window with the main window as parent; two calls for the same table
    // give two windows.
    auto* window = new HistoryWindow(ws_, win_.icons(), corto, &win_);
    connect(window, &HistoryWindow::generatePdf, this,
            [this](const QString& c) { generar_pdf_historial(c); });
    window->show();
    window->raise();
    return window;
}

bool HistoryController::generar_pdf_historial(const QString& corto)
{
    // The qualifier picks the free function; without it the name would resolve to this method.
    Result r = tarvo::generar_pdf_historial(ws_, corto);
    // The report tells the console; the main status line tells the user, who is looking at
    // the window and not at the console.
    if (r.failures == 0) {
        r.status = QStringLiteral("✅ PDF report saved: ") + historyReportFileName(corto) +
                   QStringLiteral(" in the folder ") + QDir::toNativeSeparators(QDir::currentPath());
        r.colour = Result::Colour::Black;
    } else {
        // The first console line is shown as the reason; the empty check is needed because
        // constFirst requires an element.
        r.status = r.console.isEmpty() ? QStringLiteral("❌ The PDF report could not be written.")
                                       : r.console.constFirst();
        r.colour = Result::Colour::Red;
    }
    win_.showResult(r);
    return r.failures == 0;
}

RecordView* HistoryController::mostrar_registro()
{
    QStringList fields;
    QStringList values;
    try {
        // Fetched before the row is looked for, so a lookup that throws is reported as the error
        // below and not as a missing selection.
        const tabla& table = ws_.tablas.dframe(win_.firstSelectedText());
        GridView* sheet = grid_.sheet;
        int row = -1;
        // The topmost selected row wins: rows 7, 3 and 5 give 3. A missing sheet, model or
        // selection leaves -1, so the model is dereferenced only after the check below.
        if (sheet && sheet->gridModel() && sheet->selectionModel()) {
            for (const QModelIndex& index : sheet->selectionModel()->selectedIndexes())
                row = row < 0 ? index.row() : std::min(row, index.row());
        }
        if (row < 0) {
            message(true, QStringLiteral("Attention"), QStringLiteral("No row selected."));
            return nullptr;
        }
        const GridModel& model = *sheet->gridModel();
        // Values come from the grid and names from the table; position alone pairs them.
        for (int c = 0; c < model.columnCount(); ++c)
            values << model.cellText(row, c);
        for (const ColumnSummary& column : FrameAccess::summary(table.data))
            fields << column.name;
    } catch (const std::exception& e) {
        message(false, QStringLiteral("Error"),
                QStringLiteral("Couldn't get selected record.\n") + QString::fromUtf8(e.what()));
        return nullptr;
    }
    auto* view = new RecordView(fields, values, &win_);
    view->show();
    view->raise();
    return view;
}

// The box is modal to the window but does not block the loop, so a test can read and close it.
void HistoryController::message(bool warning, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Critical, title, text,
                                QMessageBox::Ok, &win_);
    // open returns at once, so the box lives on the heap and is deleted when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace tarvo
