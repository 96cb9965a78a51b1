#pragma once
// The file import in the window: fills the settings panel, gives "File Upload..." (button,
// menu entry and the five welcome cards) its operation, and runs the import driver `openFiles`.

#include <QObject>
#include <QString>
#include <QTime>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/pyref.h"

namespace tarvo {

class MainWindow;
class SettingsPanel;
struct ImportUi;
struct Workspace;

class ImportController : public QObject {
public:
    ImportController(Workspace& ws, MainWindow& window);
    ~ImportController();
    ImportController(const ImportController&) = delete;
    ImportController& operator=(const ImportController&) = delete;

    // The driver: asks for files, imports each, shows the last one.
    void openFiles();
    void openFilescall() { openFiles(); }

    // "Folder Upload...": asks for a folder and imports every supported file of its tree.
    void on_button_click();
    // A quick-access entry by its function key ("cargar_recursiva", ...).
    void funcionesrapidas(const QString& key);

    SettingsPanel& panel();

    // The file dialog; tests put their own choice here.
    std::function<QStringList()> chooseFiles;
    // The folder dialog ("Selecciona una carpeta"); tests put their own choice here.
    std::function<QString()> chooseFolder;
    // The time a quick-access entry names its table after; tests put their own here.
    std::function<QTime()> clock;
    // Merges a chosen project store in; false when it could not be opened (already reported).
    std::function<bool(const QString& path)> openProject;

private:
    ImportUi ui();
    void select(const QString& corto);
    void importLayout();
    void importFolder(const QString& folder);

    Workspace& ws_;
    MainWindow& window_;
};

}  // namespace tarvo
