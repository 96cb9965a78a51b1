#pragma once
// The merge on the window: the compatibility grid `compa` filled by the analysis, the marks the
// user puts on its rows (double-click menu, mouse wheel) and "Merge", which joins the marked
// pairs. The operations are the plain functions of compatibility.h, mergerows.h and merge.h;
// this class gathers their inputs from the grid and shows their outputs.

#include "operations/mergerows.h"
#include "window/panelwidgets.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class QPoint;
class QTreeWidgetItem;

namespace tarvo {

class FieldOverview;
class MainWindow;
struct Workspace;

class MergeController : public QObject {
    Q_OBJECT
public:
    MergeController(Workspace& ws, MainWindow& window, MergeWidgets ui, FieldOverview& overview);
    // The search box's text narrows the grid to the rows that match it.
    void searchGrid(const QString& text);
    ~MergeController() override;

    // "Compatibility": analyses the selected tables and fills the grid, highest score first.
    void compatibilidadT();
    // "Merge": one merged table per pair of tables with a row marked with a join kind.
    void mergeexe();

    // A click on a grid row: its identifier on the status line, "Delete" for columns.
    void on_tree_click_merge(QTreeWidgetItem* item);
    // A double-click on a grid row: it becomes the selected row and the action menu opens at
    // `globalPos`.
    void double_click(QTreeWidgetItem* item, const QPoint& globalPos);
    // A menu entry: the selected row takes the action, the rows are put marked-first.
    void seleccionar_sugerencia_b(const QString& action);
    // One wheel step over the selected row: its action moves on by one.
    void action_merge();

    // The grid's rows now shown, in grid order.
    MergeRows shownRows() const;
    // The action menu last opened (null once closed).
    QMenu* menu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid(const MergeRows& rows);
    void keepActionInData(const MergeRow& row);

    Workspace& ws_;
    MainWindow& win_;
    MergeWidgets ui_;
    FieldOverview& overview_;
    QPointer<QMenu> menu_;
    int wheelRemainder_ = 0;  // eighths of a degree not yet worth a whole step
};

}  // namespace tarvo
