#pragma once
// The history of a table and the record view on the window: the tree menu's "History" opens
// the history window of the selected table (its "Generate PDF" writes the report), and the
// toolbar's "Show" opens the grid's selected row as a form of its own.

#include <QObject>
#include <QString>

namespace tarvo {

class HistoryWindow;
class MainWindow;
class RecordView;
class TableGrid;
struct Workspace;

class HistoryController : public QObject {
    Q_OBJECT
public:
    HistoryController(Workspace& ws, MainWindow& window, TableGrid& grid);
    ~HistoryController() override;

    // The history window of the first selected tree item; nothing but a console line without one.
    HistoryWindow* mostrar_historia();
    // Builds and shows the history window of `corto`.
    HistoryWindow* mostrar_historial_labels(const QString& corto);
    // Writes the report of `corto` into the working folder; true when written.
    bool generar_pdf_historial(const QString& corto);
    // The grid's selected row as a form; a warning box when no row is selected.
    RecordView* mostrar_registro();

private:
    void message(bool warning, const QString& title, const QString& text);

    Workspace& ws_;
    MainWindow& win_;
    TableGrid& grid_;
};

}  // namespace tarvo
