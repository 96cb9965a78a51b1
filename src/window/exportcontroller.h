#pragma once
// Exports of the selected table: "To Excel" (toolbar and tree menu), "To CSV..." and
// "To TXT..." (tree menu). The files are written by the operations of src/output; this class
// reads the selection and the project name and shows what they hand back.

#include "core/result.h"

#include <QObject>
#include <QString>

class QTreeWidgetItem;

namespace tarvo {

class MainWindow;
struct Workspace;
struct ExcelLimits;
enum class TextFormat;

class ExportController : public QObject {
    Q_OBJECT
public:
    ExportController(Workspace& ws, MainWindow& window);
    ~ExportController() override;

    // `toExcel` of the first selected tree item; `limits` replace the workbook's sizes (tests).
    // Gives back what it showed.
    Result toExcel();
    Result toExcel(const ExcelLimits& limits);
    void toCSV();
    void toTXT();

private:
    void toText(TextFormat format);
    // Toggles "<corto>like" and gives the node its look: bold with the export mark, or back.
    void toggleExportMark(QTreeWidgetItem* item, const QString& corto);
    QTreeWidgetItem* firstSelectedItem() const;

    Workspace& ws_;
    MainWindow& win_;
};

}  // namespace tarvo
