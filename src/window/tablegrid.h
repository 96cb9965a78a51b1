#pragma once
// The table grid of the main window and its pager: the plain display of a registered table
// (`mostrardatos2`), the explicit display of rows handed to it (`mostrardatos`), paging, and the
// legend of the source tables. One per window; it installs itself on the window's controls.

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "core/pyref.h"
#include "view/gridformat.h"
#include "view/gridmodel.h"
#include "window/panelwidgets.h"

class QWidget;

namespace tarvo {

struct Workspace;
struct tabla;
class MainWindow;
class GridView;
struct LegendEntry;

class TableGrid : public QObject {
    Q_OBJECT
public:
    TableGrid(Workspace& ws, MainWindow& window, GridWidgets ui, QObject* parent = nullptr);
    ~TableGrid() override;

    // Plain display of the registered table `corto` ("" = the current one); source 0 starts at
    // the first page, 1 keeps the current page.
    void mostrardatos2(const QString& corto, int source);
    // Explicit display of `rows` (a table, or kept rows: see FrameAccess::of) under the short
    // name `corto` ("" = the current one).
    void mostrardatos(const QString& corto, PyRef rows, int source);
    // The current view again from the first page.
    void mostrardatos3();
    void pagina_anterior();
    void pagina_siguiente();
    // Destroys every widget inside `container`.
    static void limpiar_frame(QWidget* container);
    void resetFilter() { current_filter = 0; }

    QString current_table;
    qint64 current_page = 0;
    QString rows_per_page = QStringLiteral("50000");  // the pager's text at the last display
    qint64 totalrows = 0;
    PyRef df_filtro;  // the rows the explicit display shows, either form
    // Those rows as a table of their own (taken on demand).
    PyRef filteredRows() const;
    int current_filter = 0;  // 1 while a filter result is shown
    QPointer<GridView> sheet;

private:
    const tabla* firstRecord(const QString& corto) const;
    void hideCodeView();
    void clearLegend();
    void fillLegend(const std::vector<LegendEntry>& entries);
    static GridModel::Page pageContent(const FrameAccess& frame, const grid::Page& page,
                                       int decimals, bool explicitDisplay);
    // Shows `content` of the table `name` in the table area: in the grid already there, or in a
    // new one that replaces what the area held.
    GridView* showGrid(bool explicitDisplay, GridModel::Page content, const QString& name);
    void showExplicit(const tabla& record, const FrameAccess& frame, const QString& name);
    void redisplay();

    Workspace& ws_;
    MainWindow& win_;
    GridWidgets ui_;
    QPointer<MainWindow> alive_;  // the window may go first in a test's teardown
};

}  // namespace tarvo
