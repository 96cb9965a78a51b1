#pragma once
// The new-field row on the window: the grey placeholders of the name, value and position
// entries, "New Field" and "Conditions" modes, "Do it" (and Return in the row's entries), the
// conditions list `compa3` with loading a definition back, and deleting a definition. The
// operations themselves are the plain functions of newfield.h and conditions.h.

#include "window/panelwidgets.h"

#include <QObject>
#include <QString>

class QTreeWidgetItem;

namespace tarvo {

class AnalystController;
class MainWindow;
struct Workspace;

class NewFieldController : public QObject {
    Q_OBJECT
public:
    NewFieldController(Workspace& ws, MainWindow& window, ConditionWidgets ui,
                       AnalystController& analyst);
    ~NewFieldController() override;

    // "New Field" (`habilitarncol`) and "Conditions" (`habilitarncond`).
    void habilitarncol();
    void habilitarncond();
    // "Do it": creates, overwrites or moves a field of the table the field overview lists.
    void newColSave();
    // Fills `compa3` with the definitions of `corto` and shows it in the panel's place.
    void mostrarCompa3(const QString& corto);
    // A row of `compa3` chosen: its definition goes back into the row's entries.
    void actions_tables_3();
    // "Delete" while it deletes conditions: removes the focused row's definition.
    void deleteCondition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The table the row works on: the field overview's, else the first selected node's.
    QString currentTable() const;
    int selectedPanelRow() const;
    bool fillCompa3(const QString& corto);  // false: no such table

    Workspace& ws_;
    MainWindow& win_;
    ConditionWidgets ui_;
    AnalystController& analyst_;
};

}  // namespace tarvo
