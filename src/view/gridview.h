#pragma once
// The table grid widget. A QTableView keeps one header section per row, which for ten million
// rows costs a third of a second and 80 MB before anything is painted; this view has uniform
// rows and works out what it paints from the scroll position, so its cost does not depend on
// the number of rows. The row labels are a header over the rows in sight only.

#include <QAbstractItemView>
#include <QSize>

class QHeaderView;
class QAbstractButton;

namespace tarvo {

class GridModel;
class RowLabelModel;

class GridView : public QAbstractItemView {
    Q_OBJECT
public:
    // Plain: single cell or single row selection. Explicit: cell, row, column, whole-table and
    // drag selection, Ctrl+C and select all. Neither edits. Both copy from the right-click menu.
    enum class Mode { Plain, Explicit };

    GridView(Mode mode, QSize preferredSize, QWidget* parent = nullptr);
    ~GridView() override;

    Mode mode() const { return mode_; }
    // Turns the grid into the other display, so a new page of either kind reuses it.
    void setMode(Mode mode, QSize preferredSize);
    GridModel* gridModel() const { return grid_; }
    // Takes a GridModel (not owned); other models are refused.
    void setModel(QAbstractItemModel* model) override;

    QHeaderView* horizontalHeader() const { return columns_; }
    QHeaderView* verticalHeader() const { return rowHeader_; }  // the rows in sight
    QAbstractButton* cornerButton() const { return corner_; }
    int rowHeight() const;
    int topRow() const;
    // Counts the pages shown (every reset of the view): what was read of an earlier page, such
    // as a screen reader's cells, knows it no longer stands.
    quint64 pageGeneration() const { return generation_; }

    // Selected cells as tab-separated shown texts, one line per row, rows and columns in order.
    QString selectedText() const;
    void copySelection() const;

    QSize sizeHint() const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void keyboardSearch(const QString&) override {}  // would scan every row
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Tell assistive technology which cell is current and that the selection changed; the base
    // class cannot name our cells.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    // The base class asks for the rectangle of every changed cell; a whole-page change would
    // cost a call per cell of the page.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    int rowsInSight() const;  // rows at least partly visible
    int fullRowsInSight() const;
    int columnAtX(int x) const;  // clamped to the columns there are
    qint64 rowAtY(int y) const;  // unclamped
    void settleScrollBars();
    bool syncRowLabels();  // true when the row header had to widen
    int labelWidth(int from, int count) const;
    void fitColumn(int column);
    // Every column as wide as its title and the first rows of the page, within a cap.
    void fitColumnsToPage();
    void pressRow(int section);
    void enterRow(int section);
    void pressColumn(int column);
    void enterColumn(int column);
    void selectLines(int anchor, int to, Qt::Orientation lines, bool add);

    Mode mode_;
    QSize preferred_;
    GridModel* grid_ = nullptr;
    QHeaderView* columns_ = nullptr;
    QHeaderView* rowHeader_ = nullptr;
    RowLabelModel* rowLabels_ = nullptr;
    QAbstractButton* corner_ = nullptr;
    int rowHeaderWidth_ = 0;
    int lineAnchor_ = -1;  // row or column where a header press started
    Qt::Orientation lineOrientation_ = Qt::Vertical;
    bool lineAdd_ = false;
    bool inGeometry_ = false;
    bool settling_ = false;
    quint64 generation_ = 0;
};

}  // namespace tarvo
