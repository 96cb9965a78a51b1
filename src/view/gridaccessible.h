#pragma once
// The table grid as assistive technology sees it: a table whose columns are headed by the field
// names and whose rows by the row labels, and whose cells read as the grid shows them. Qt gives
// a table interface to its own table and list views only; our grid is neither, so it would be an
// empty pane to a screen reader.
//
// A page may hold millions of cells: nothing is read ahead. Cells and headers become interfaces
// one at a time, when asked for, and only a bounded number of them are kept; a new page drops
// them all. As with Qt's own, hold them by id (QAccessible::uniqueId), not by pointer, across
// turns of the event loop.

#include <QAccessibleWidget>
#include <QHash>
#include <QPair>
#include <QPointer>

class QModelIndex;

namespace tarvo {

class GridView;

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(GridView* view);
    ~GridAccessible() override;

    // Child layout: the column headers first, then per row its row header and its cells.
    static qint64 cellChildIndex(qint64 row, qint64 column, qint64 columns);

    // QAccessibleInterface
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int columnCount() const override;
    int rowCount() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The header cells, for the cells that name them (-1 when out of range).
    QAccessibleInterface* columnHeader(int column) const;
    QAccessibleInterface* rowHeader(int row) const;

    GridView* view() const;

private:
    // Row -1: a column header; column -1: a row header.
    using Key = QPair<int, int>;
    QAccessibleInterface* item(int row, int column) const;
    void forget() const;
    void trim() const;
    void sync() const;

    mutable QHash<Key, QAccessible::Id> items_;
    mutable quint64 generation_ = 0;
    mutable bool trimPending_ = false;
};

// Makes Qt's accessibility ask us for the grid's interface; once per process is enough.
void installGridAccessibility();

}  // namespace tarvo
