#pragma once
// The analyst's main loop on the window: the field overview panel, filter and order, Extract and
// the value suggestions, wired to their controls. The operations themselves are the plain
// functions of filterorder.h, extract.h and suggestions.h; this class gathers their inputs from
// the widgets and shows their outputs.

#include "core/pyref.h"
#include "window/panelwidgets.h"

#include <QObject>
#include <QString>
#include <functional>

class QListWidget;
class QLineEdit;

namespace tarvo {

class FieldOverview;
class MainWindow;
class TableGrid;
struct Workspace;

class AnalystController : public QObject {
    Q_OBJECT
public:
    // Results reach the grid through the window's `rowsShown`/`tableShown`.
    AnalystController(Workspace& ws, MainWindow& window, OverviewWidgets ui);
    ~AnalystController() override;

    FieldOverview& overview() { return *overview_; }

    // Filter and order from the panel's marks; true after a fill or a replace.
    bool filtrar();
    // The filter entry's expression or search text.
    void aplicarfiltro();
    // "Extract" and "Order".
    void extract();

    // Key releases in the value and condition entries.
    void sugerir_texto(int key);
    void sugerir_texto_c(int key);
    void seleccionar_sugerencia();
    void seleccionar_sugerencia_c();
    void cerrar_sugerencia();
    void cerrar_sugerencia_c();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire();
    void refresh(QLineEdit* entry, QListWidget* list, bool condition);
    void choose(QLineEdit* entry, QListWidget* list);

    Workspace& ws_;
    MainWindow& win_;
    OverviewWidgets ui_;
    FieldOverview* overview_ = nullptr;
    QObject* returnPressedIn_ = nullptr;  // the entry that saw the Return being pressed
};

}  // namespace tarvo
