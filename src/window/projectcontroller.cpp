/*
 * Saves, starts, opens and imports projects on the window's commands. The work on the workspace is
 * done by free functions, which report back through the callbacks of a `ProjectUi`: status lines,
 * new tree nodes, favourites, the table to select. Saving, opening and importing catch exceptions
 * and turn them into a console line and a failed status, so callers see no throw from a failed
 * operation. The path in the session state links the steps: while it is empty, a save asks for a
 * file.
 */
#include "window/projectcontroller.h"

#include "core/branch.h"
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "window/busycursor.h"
#include "core/console.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/workingfolder.h"
#include "core/workspace.h"
#include "project/h5store.h"
#include "project/projectimport.h"
#include "project/projectlifecycle.h"

namespace tarvo {

namespace {

// Looks at direct children only and returns the first exact match in column 0. A null parent gives
// null, so the result of `nodeById` can be passed straight in.
QTreeWidgetItem* childWithText(QTreeWidgetItem* parent, const QString& text) {
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
}

// A `PyError` has its own text, which is preferred. The pointer form of `dynamic_cast` gives null
// for other exceptions, and their `what()` is read as UTF-8.
QString failureText(const std::exception& e) {
    if (const auto* py = dynamic_cast<const PyError*>(&e)) return py->text();
    return QString::fromUtf8(e.what());
}

}  // namespace

ProjectController::ProjectController(MainWindow& window) : w_(window), ws_(window.workspace()) {
    // Both dialogs are callable members, so another function can take their place. An empty answer
    // means cancelled, and so does an unset member.
    saveDialog = [this]() -> QString {
        QFileDialog dialog(&w_, QStringLiteral("Guardar Archivo"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(
            {QStringLiteral("tarvo files (*.tarvo)"), QStringLiteral("Todos los archivos (*.*)")});
        // A name typed without an extension gets this one: sales comes back as sales.tarvo.
        dialog.setDefaultSuffix(QStringLiteral("tarvo"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().first();
    };
    // The dialog allows several files, but `importarproyecto` takes the first.
    openDialog = [this]() {
        return QFileDialog::getOpenFileNames(
            &w_, QStringLiteral("Abrir"), QString(),
            QStringLiteral("All Files (*.*);;tarvo Files (*.tarvo)"));
    };

    w_.bind(Command::Save, this, [this] { save_proyecto(); });
    w_.bind(Command::NewProject, this, [this] { new_proyecto(); });
    w_.bind(Command::SaveProjectAs, this, [this] { save_proyecto_as(); });
    w_.bind(Command::CloseProject, this, [this] { cerrar_proyecto(); });
    w_.bind(Command::ImportFromProject, this, [this] { importarproyecto(); });
}

// Builds a new set of callbacks for each operation. They capture this controller, so they must not
// be called after it is gone.
ProjectUi ProjectController::ui() {
    ProjectUi ui;
    ui.status = [this](const QString& text, bool failure) { w_.setStatus(text, failure); };
    ui.fileInfo = [this](const QString& text) { w_.setFileProgress(text); };
    ui.overviewHeader = [this](const QString& text) { w_.setOverviewHeader(text); };
    ui.projectName = [this] { return w_.projectName(); };
    ui.setProjectName = [this](const QString& name) { w_.setProjectName(name); };
    ui.addNode = [this](const tabla& record) { addNode(record); };
    ui.favourite = [this](const QString& entry) { favourite(entry); };
    ui.selectTable = [this](const QString& corto) {
        w_.expandir_y_seleccionar_rama(branchId(Branch::Tables), corto);
    };
    return ui;
}

// ---------------------------------------------------------------------------------------------
// Saving

void ProjectController::save_proyecto(const QString& mode) {
    try {
        QString path = ws_.session_state.path;
        // A known path is saved to without asking; "manual" asks even then. Cancelling returns
        // before the folder step and before anything is written.
        if (mode == QLatin1String("manual") || path.isEmpty()) {
            const QString chosen = saveDialog ? saveDialog() : QString();
            if (chosen.isEmpty()) {
                w_.setStatus(QStringLiteral("Save operation canceled by user."));
                return;
            }
            path = chosen;
            ws_.session_state.path = chosen;
        }
        cambiar_directorio_por_archivo(path);
        // Created after the file dialog has closed, so the busy cursor covers only the save
        // itself.
        const BusyCursor busy;
        const Result saved = saveWithBackup(ws_, ui(), projectNameFromPath(path));
        w_.endFileProgress();
        w_.showResult(saved);
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        console::line(text);
        w_.setStatus(text, true);
    }
}

void ProjectController::save_proyecto_as() {
    ws_.session_state.path.clear();
    save_proyecto(QStringLiteral("manual"));
}

// ---------------------------------------------------------------------------------------------
// New project

void ProjectController::new_proyecto() {
    // Without a path, the next save of the new project asks for a file instead of writing to the
    // previous project's.
    ws_.session_state.path.clear();
    w_.resetForNewProject();
    resetWorkspace(ws_);

    w_.setStatus(QStringLiteral("¡New Project!"));
    w_.setFileInfo(kLoadFilesHint);
}

// ---------------------------------------------------------------------------------------------
// Opening

bool ProjectController::openProject(const QString& path) {
    // Returns true only if reading ran to the end. On an exception the busy cursor is already gone
    // when the handler shows the message, since unwinding destroys it first.
    try {
        const BusyCursor busy;
        leer_proyecto(ws_, ui(), path);
        return true;
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        console::line(QStringLiteral("❌ ") + text);
        w_.setStatus(QStringLiteral("An unexpected error occurred: ") + text, true);
        return false;
    }
}

// Puts one record into the tree under the branch of its kind. Records of kind "i", or of a kind
// with no branch, get no node.
void ProjectController::addNode(const tabla& record) {
    const QString& kind = record.tipo;
    if (kind == QLatin1String("i")) return;
    const std::optional<Branch> branch = branchOfKind(kind);
    if (!branch) return;
    QString parentId = branchId(*branch);
    // Only kind "j" with colour 99 is drawn bold; the font is set after the node exists.
    const bool bold = kind == QLatin1String("j") && record.color == 99;
    std::optional<int> icon;
    // In the tables branch the record's colour selects the icon. Nodes elsewhere are requested
    // without one.
    if (*branch == Branch::Tables) icon = record.color;
    // The folder name is the part of the kind before the first bar: "clean|x" goes into the folder
    // "clean".
    if (*branch == Branch::Process) {
        // A Process table goes into its folder, made on first use.
        QTreeWidgetItem* folder = processFolder(kind.section(u'|', 0, 0));
        parentId = folder ? folder->data(0, kNodeIdRole).toString() : QString();
    }
    if (parentId.isEmpty()) return;
    QTreeWidgetItem* parent = w_.nodeById(parentId);
    // A name already under this parent is not added twice, so loading the same record again leaves
    // the tree unchanged.
    if (childWithText(parent, record.corto)) return;
    NodeRequest r;
    r.parentId = parentId;
    r.text = record.corto;
    r.icon = icon;
    w_.insertNode(r);
    // The new node is looked up by its text, which is unique under this parent after the check
    // above.
    if (bold) {
        if (QTreeWidgetItem* item = childWithText(parent, record.corto))
            item->setFont(0, QFont(QStringLiteral("Helvetica"), 9, QFont::Bold));
    }
}

// Finds or creates the folder under the Process branch. Null means that the branch is missing or
// the name is empty, and `addNode` then adds nothing.
QTreeWidgetItem* ProjectController::processFolder(const QString& name) {
    QTreeWidgetItem* process = w_.nodeById(branchId(Branch::Process));
    if (!process || name.isEmpty()) return nullptr;
    if (QTreeWidgetItem* have = childWithText(process, name)) return have;
    NodeRequest r;
    r.parentId = branchId(Branch::Process);
    r.text = name;
    w_.insertNode(r);
    QTreeWidgetItem* folder = childWithText(process, name);
    if (folder) folder->setIcon(0, w_.icons().icon(QStringLiteral("process.png"), QSize(22, 22)));
    return folder;
}

// Gives the ids of the nodes whose children can carry a favourite mark. Process tables sit one
// level deeper, so the folders are listed in place of the branch itself; the recycle branch is
// left out.
QStringList ProjectController::markParents() const {
    QStringList ids;
    for (Branch b : kBranches)
        if (b != Branch::Recycle && b != Branch::Process) ids << branchId(b);
    if (QTreeWidgetItem* process = w_.nodeById(branchId(Branch::Process)))
        for (int i = 0; i < process->childCount(); ++i)
            ids << process->child(i)->data(0, kNodeIdRole).toString();
    return ids;
}

// The window updates the favourite first and returns its new state: 0 removes the mark under each
// parent, another value sets it.
void ProjectController::favourite(const QString& entry) {
    const int state = w_.gestionar_favoritos(entry);
    for (const QString& id : markParents()) {
        if (state == 0)
            unmark(id, entry);
        else
            w_.seleccionar_rama(id, entry);
    }
}

// A favourite toggled off by a load loses its mark, as a click on it would take it away.
void ProjectController::unmark(const QString& parentId, const QString& entry) {
    QTreeWidgetItem* parent = w_.nodeById(parentId);
    if (!parent) return;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        // An entry matches a child by its plain text or by that text plus "like": both "sales" and
        // "saleslike" unmark the child "sales". The loop goes on after a match.
        if (child->text(0) != entry && child->text(0) + QStringLiteral("like") != entry) continue;
        w_.unmarkNode(child);
    }
}

// ---------------------------------------------------------------------------------------------
// Import from another project

void ProjectController::importarproyecto() {
    const QStringList files = openDialog ? openDialog() : QStringList();
    if (files.isEmpty()) return;
    const QString& path = files.first();
    // The value is kept until the user confirms the selection, when it goes to
    // `obtener_seleccion`.
    const qsizetype p = beginProjectImport(ws_);
    // The format is checked before reading, so a wrong file gives a clear message and puts the
    // load hint back.
    if (!store::es_archivo_hdf5(path)) {
        w_.setStatus(QStringLiteral("error: The file is not in the expected format: ") +
                         QFileInfo(path).fileName(),
                     true);
        w_.setFileInfo(kLoadFilesHint);
        return;
    }
    try {
        // The source is read in full before the window opens; if reading throws, no window
        // appears.
        openSelectionWindow(leerOrigen(path), p);
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        console::line(QStringLiteral("❌ ") + text);
        w_.setStatus(text, true);
    }
}

// Shows the source's tables in a window that does not block: `show` returns at once and the import
// runs later, on the button's click. The dialog deletes itself when closed.
void ProjectController::openSelectionWindow(const ProjectSource& source, qsizetype p) {
    auto* dialog = new QDialog(&w_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("project_selection"));
    dialog->setWindowTitle(QStringLiteral("Select Tables from: ") +
                           QFileInfo(source.storePath).fileName());
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("project_tables"));
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFontMetrics fm(list->font());
    // Room for about 100 average characters and 20 lines. With a character width of 7, a line
    // spacing of 15 and a frame of 1, the minimum is 722 by 302 pixels.
    list->setMinimumSize(fm.averageCharWidth() * 100 + 2 * list->frameWidth() + 20,
                         fm.lineSpacing() * 20 + 2 * list->frameWidth());
    list->addItems(source.cortos);
    layout->addWidget(list);
    auto* button = new QPushButton(QStringLiteral("Importar selección"), dialog);
    button->setObjectName(QStringLiteral("btn_importar_seleccion"));
    layout->addWidget(button, 0, Qt::AlignHCenter);

    // The click comes after `importarproyecto` has returned and its source is gone, so the handler
    // holds its own shared copy.
    auto shared = std::make_shared<ProjectSource>(source);
    // With the dialog as context object, the connection ends when the dialog is deleted, and the
    // captured list is not used after that.
    QObject::connect(button, &QPushButton::clicked, dialog, [this, list, shared, p] {
        QStringList chosen;
        // Walking the list keeps the chosen names in list order, whatever order they were clicked
        // in.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) chosen << list->item(i)->text();
        // The handler needs its own catch: the one in `importarproyecto` has long been left, and
        // an exception must not escape into Qt's event loop.
        try {
            const BusyCursor busy;
            obtener_seleccion(ws_, ui(), *shared, chosen, p);
        } catch (const std::exception& e) {
            const QString text = failureText(e);
            console::line(QStringLiteral("❌ ") + text);
            w_.setStatus(text, true);
        }
    });
    selection_ = dialog;
    dialog->show();
}

}  // namespace tarvo
