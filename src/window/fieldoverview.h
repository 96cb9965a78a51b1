#pragma once
// The field overview panel `compa2`: one row per field of the selected table with its type, the
// action the user chose for it and a value. The rows are the input of every table operation;
// the rules that do not need the widget are plain functions in fieldoverview_rules.h.

#include "operations/panelrows.h"
#include "view/fieldoverview_rules.h"
#include "window/panelwidgets.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace tarvo {

class MainWindow;
struct Workspace;

// `get_treeview_data`: the grid's rows as records, in row order.
QList<GridRecord> get_treeview_data(QTreeWidget* grid);
// `populate_treeview`: refills the grid from records; rows with an action are bold, backgrounds
// alternate "#b7fffc" and white.
void populate_treeview(QTreeWidget* grid, const QList<GridRecord>& records);

class FieldOverview : public QObject {
    Q_OBJECT
public:
    FieldOverview(MainWindow& window, Workspace& ws, OverviewWidgets ui,
                  QObject* parent = nullptr);

    // `filtrar`, run by the marks that filter at once and by `save_edit`.
    std::function<void()> runFilter;

    // A row is marked "FillNA" or "replace": the filter run will change the table itself.
    bool changesData() const;

    void mostrarCompa2(const QString& corto);
    void on_tree_selec();
    void on_tree_click(QTreeWidgetItem* item);
    void seleccionar_sugerencia_a(const QString& action);
    void save_edit();
    void actions_tables(QTreeWidgetItem* item);
    void filter_data();
    // Marked-first order of the `data` list.
    void reorderData();

    // The rows the panel shows now, in panel order.
    PanelRows rows() const;
    QMenu* menu() const { return menu_; }

    // What the other operations ask of the panel.
    void clear();
    void closeEditor();
    void hideSuggestions();
    void hideValueSuggestions();
    // The search box empty again, showing its hint.
    void resetSearch();
    // The row of the selected field, and of the focused one; -1 for none.
    int selectedRow() const;
    int focusedRow() const;
    // The table whose fields are shown; empty while none are.
    QString shownTable() const;
    // Focuses row `index` when it shows `field` of `table`: "Delete" removes that field.
    void focusRow(int index, const QString& table, const QString& field);
    // Puts restored actions on the rows that show their field, in bold as chosen ones.
    void restoreMarks(const PanelRows& rows);

Q_SIGNALS:
    // The search box asks for the merge grid's rows that match `text`.
    void mergeGridSearched(const QString& text);

private:
    QTreeWidgetItem* rowOfField(const QString& field) const;
    void placeEditor(QTreeWidgetItem* row);
    void enableFor(const QString& action, const QString& type);
    void report(const QString& failure, const QString& where);

    MainWindow& win_;
    Workspace& ws_;
    OverviewWidgets ui_;
    QPointer<QMenu> menu_;
    QString editedField_;  // the row under the in-place editor, by field name: refills replace items
};

}  // namespace tarvo
