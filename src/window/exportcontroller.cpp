/*
 * Turns the export commands into calls of the output functions for the first selected tree node
 * and shows the result in the window. The Excel route also hands over callbacks through which the
 * export can write to the status line and toggle the node's mark; the text route passes just a
 * format and a name.
 */
#include "window/exportcontroller.h"

#include "core/workspace.h"
#include "output/excelexport.h"
#include "output/textexport.h"
#include "window/busycursor.h"
#include "window/mainwindow.h"

#include <QLineEdit>
#include <QTreeWidget>

namespace tarvo {

ExportController::ExportController(Workspace& ws, MainWindow& window) : ws_(ws), win_(window)
{
    win_.bind(Command::ToExcel, this, [this] { toExcel(); });
    win_.bind(Command::TableToExcel, this, [this] { toExcel(); });
    win_.bind(Command::ToCsv, this, [this] { toCSV(); });
    win_.bind(Command::ToTxt, this, [this] { toTXT(); });
}

ExportController::~ExportController() = default;

QTreeWidgetItem* ExportController::firstSelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = win_.selectedNodes();
    return selected.isEmpty() ? nullptr : selected.first();
}

Result ExportController::toExcel() { return toExcel(ExcelLimits{}); }

Result ExportController::toExcel(const ExcelLimits& limits)
{
    QTreeWidgetItem* item = firstSelectedItem();
    ExcelOptions options;
    options.projectName = win_.projectName();
    options.limits = limits;
    options.progress = [this](const QString& text) { win_.setStatus(text); };
    // The lambda holds the raw item pointer, so the node must stay in the tree for as long as the
    // export may call this.
    options.toggleMark = [this, item](const QString& corto) { toggleExportMark(item, corto); };
    BusyCursor busy;
    const Result result = tarvo::toExcel(item ? item->text(0) : QString(), ws_, options);
    win_.showResult(result);
    return result;
}

void ExportController::toCSV() { toText(TextFormat::Csv); }
void ExportController::toTXT() { toText(TextFormat::Txt); }

void ExportController::toText(TextFormat format)
{
    BusyCursor busy;
    win_.showResult(tarvo::toText(format, win_.firstSelectedText(), ws_));
}

void ExportController::toggleExportMark(QTreeWidgetItem* item, const QString& corto)
{
    // For "abc" the entry is "abclike". It is toggled even without a node, since only the node's
    // look needs one.
    const QString entry = corto + QStringLiteral("like");
    const int state = win_.gestionar_favoritos(entry);
    if (item == nullptr)
        return;
    // State 0 restores the node's look; otherwise the parent's id locates the branch, so a node
    // without a parent is left as it is.
    if (state == 0) {
        win_.unmarkNode(item);
    } else if (QTreeWidgetItem* parent = item->parent()) {
        win_.seleccionar_rama(parent->data(0, kNodeIdRole).toString(), entry);
    }
}

}  // namespace tarvo
