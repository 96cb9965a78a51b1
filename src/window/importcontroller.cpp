#include "window/importcontroller.h"

#include "core/branch.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "window/busycursor.h"
#include "core/console.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "import/batch.h"
#include "import/importer.h"
#include "window/settingspanel.h"

namespace tarvo {

ImportController::ImportController(Workspace& ws, MainWindow& window)
    : ws_(ws), window_(window) {

    chooseFiles = [this] {
        // "*" rather than "*.*": on this platform "*.*" would hide files without a dot.
        return QFileDialog::getOpenFileNames(
            &window_, QStringLiteral("Abrir"), QString(),
            QStringLiteral("All Files (*);;tarvo Files (*.tarvo);;Excel Files (*.xlsx);;"
                           "PDF Files (*.pdf);;Text Files (*.txt);;CSV Files (*.csv)"));
    };

    chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(&window_, QStringLiteral("Selecciona una carpeta"));
    };

    window_.bind(Command::FileUpload, this, [this] { openFilescall(); });
    window_.bind(Command::FolderUpload, this, [this] { on_button_click(); });
    window_.bindBatch([this](const QString& key) { funcionesrapidas(key); });
}

ImportController::~ImportController() = default;

SettingsPanel& ImportController::panel() { return window_.settingsPanel(); }

void ImportController::select(const QString& corto) {
    // A table imported again keeps its node; clearing first makes the selection a change, so
    // the views show the new contents.
    window_.clearTreeSelection();
    window_.expandir_y_seleccionar_rama(branchId(Branch::Tables), corto);
}

ImportUi ImportController::ui() {
    ImportUi ui;
    ui.status = [this](const QString& text, bool failure) { window_.setStatus(text, failure); };
    ui.fileInfo = [this](const QString& text) { window_.setFileInfo(text); };
    ui.insertNode = window_.nodeInserter();
    ui.select = [this](const QString& corto) { select(corto); };
    ui.setProjectName = [this](const QString& name) { window_.setProjectName(name); };
    ui.projectName = [this] { return window_.projectName(); };
    ui.openProject = [this](const QString& path) {
        if (openProject) return openProject(path);
        window_.notAvailable(QStringLiteral("Open Project"));
        return true;
    };
    return ui;
}

void ImportController::importLayout() {
    window_.showPanel(Panel::Overview);
    window_.showPanel(Panel::Fields);
    window_.closePlace(Place::Body);
}

void ImportController::importFolder(const QString& folder) {
    QElapsedTimer timer;
    timer.start();
    importLayout();
    window_.enable(Command::Assistant);
    ImportUi u = ui();
    u.select = [this](const QString& corto) {
        select(corto);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    Result result;
    {
        const BusyCursor busy;
        result = process_files_recursive(ws_, folder, QString(), panel().values(), u);
    }
    console::line(QStringLiteral("⏱ Reading Time: %1 segundos")
                      .arg(static_cast<double>(timer.elapsed()) / 1000.0, 0, 'f', 2));
    // Each table was selected as it came; a failure's red text stays on the status line.
    if (result.show != Result::Show::Select)
        window_.expandir_y_seleccionar_rama(branchId(Branch::Tables), QString());
}

void ImportController::on_button_click() {
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (folder.isEmpty()) {
        // Nothing chosen: the start page, as after a file dialog left without a choice; only the
        // left panel goes back to the tree instead of the settings.
        window_.new_file();
        window_.expandir_y_seleccionar_rama(branchId(Branch::Tables), QString());
        return;
    }
    importFolder(folder);
}

void ImportController::funcionesrapidas(const QString& key) {
    window_.enable(Command::Assistant);
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (folder.isEmpty()) return;
    if (key == QLatin1String("cargar_recursiva")) {
        importFolder(folder);
        return;
    }
    if (nombreLote(key, QTime()).isEmpty()) {
        window_.notAvailable(key);
        return;
    }
    Result result;
    {
        const BusyCursor busy;
        result = importarLote(ws_, key, folder, panel().values(), ui(),
                              clock ? clock() : QTime::currentTime());
    }
    // Nothing registered: the status line keeps what the batch said last.
    if (result.show != Result::Show::Select) return;
    importLayout();
    select(result.table);
}

void ImportController::openFiles() {
    QElapsedTimer timer;
    timer.start();
    const QStringList paths = chooseFiles ? chooseFiles() : QStringList();

    window_.showPanel(Panel::Overview);
    window_.showPanel(Panel::Fields);
    window_.closePlace(Place::Body);
    window_.enable(Command::Assistant);

    Result result;
    {
        const BusyCursor busy;
        result = importarArchivos(ws_, paths, panel().values(), ui());
    }
    // A failure ends the import where it stands: its red text stays on the status line.
    if (!result.failed()) {
        console::line(QStringLiteral("⏱ Reading Time: %1 segundos")
                          .arg(static_cast<double>(timer.elapsed()) / 1000.0, 0, 'f', 2));
        if (!result.table.isEmpty()) {
            select(result.table);
        } else {
            window_.expandir_y_seleccionar_rama(branchId(Branch::Tables), QString());
        }
    }
    if (paths.isEmpty()) {
        window_.new_file();
        window_.setStatus(kNoFilesChosen, true);
    }
}

}  // namespace tarvo
