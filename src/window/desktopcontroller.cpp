/*
 * Adds the desktop habits around the main window: the unsaved-work question, drag and drop, the
 * recent projects menu and keyboard shortcuts. Most of it does no work of its own but triggers the
 * window's existing commands, so these run the same operation as a button press. For drops and
 * recent projects it swaps the importer's file or folder chooser for a function that returns the
 * known path, triggers the upload command and lets the chooser return to what it was.
 * UndoController supplies the dirty state on which every save question depends, and calls back
 * here before commands and after saves.
 */
#include "window/desktopcontroller.h"
#include "window/restore.h"

#include "core/console.h"
#include "core/workspace.h"
#include "window/hintentry.h"
#include "window/importcontroller.h"
#include "window/mainwindow.h"
#include "window/projectcontroller.h"
#include "window/undocontroller.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace tarvo {

namespace {

// Keeps only URLs that name local files, so a dragged web link gives an empty list, which callers
// take as "not for us".
QStringList localPaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    return paths;
}

}  // namespace

DesktopController::DesktopController(Workspace& ws, MainWindow& window, UndoController& undo,
                                     ImportController& imports, ProjectController& projects,
                                     const QString& settingsPath)
    : ws_(ws), w_(window), undo_(undo), imports_(imports), projects_(projects),
      recent_(settingsPath)
{
    // The question goes through a replaceable function, so a caller can answer it without a
    // message box on screen.
    askToSave = [this](const QString& question) { return askInBox(question); };

    // Each save puts its store on the recent list and rebuilds the menu at once.
    undo_.projectSaved = [this](const QString& store) {
        recent_.add(store);
        refreshRecentMenu();
    };
    // Only these two commands throw the current work away through the hook, so only they can be
    // held back; all others run without a question.
    undo_.mayRun = [this](Command c) {
        if (c == Command::NewProject || c == Command::CloseProject)
            return mayDiscard(QStringLiteral(
                "The project has changes that are not saved. Save them before starting anew?"));
        return true;
    };

    w_.setAcceptDrops(true);
    // The whole program's events: the window's close and drops, and Escape in its other windows.
    qApp->installEventFilter(this);
    addShortcuts();
    addRecentMenu();
}

DesktopController::~DesktopController()
{
    // The application object and the undo controller can outlive this object. The filter and both
    // callbacks point to it, so they are taken back here.
    qApp->removeEventFilter(this);
    undo_.mayRun = nullptr;
    undo_.projectSaved = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Project stores among imported files

bool DesktopController::openProjectStore(const QString& path)
{
    // A store chosen or dropped over work in progress is merged into it: ask first, as
    // opening does, and keep the merge one step that Undo takes back.
    const bool merging = !ws_.tablas.empty();
    // An empty workspace has nothing to merge with and a clean one nothing to lose, so both go on
    // without a question. `merging` was read before opening, because opening fills the tables.
    if (merging && undo_.isDirty() && askToSave) {
        const Answer answer = askToSave(
            QStringLiteral("The project has changes that are not saved. Save them before "
                           "merging %1 into it?")
                .arg(QFileInfo(path).fileName()));
        if (answer == Answer::Cancel) {
            w_.setStatus(QStringLiteral("Not merged: %1").arg(QFileInfo(path).fileName()));
            return false;
        }
        if (answer == Answer::Save)
            w_.command(Command::Save)->trigger();
    }
    const bool ok = projects_.openProject(path);
    if (ok) {
        // Only a store opened into an empty workspace counts as freshly loaded. After a merge the
        // workspace holds more than the store does, so it is not noted as such.
        if (!merging)
            undo_.noteProjectLoaded();
        recent_.add(path);
        refreshRecentMenu();
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Unsaved work

DesktopController::Answer DesktopController::askInBox(const QString& question)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved changes"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &w_);
    box.setObjectName(QStringLiteral("unsaved_changes"));
    box.setDefaultButton(QMessageBox::Save);
    // Escape, or closing the box by its frame, counts as Cancel, the answer that keeps the work.
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // The button that ended the box decides, however it was pressed: a mouse click, a key, or a
    // screen reader's press action (which clicks it a moment later, from a timer). The code
    // exec() returns is the dialog's result, which need not be the button's.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Save: return Answer::Save;
    case QMessageBox::Discard: return Answer::Discard;
    default: return Answer::Cancel;
    }
}

// Returns true when the caller may go on and drop the current work. A clean project passes without
// a question; Discard passes as well, Cancel does not, and Save passes only if the project is
// clean afterwards.
bool DesktopController::mayDiscard(const QString& question)
{
    if (!undo_.isDirty())
        return true;
    // With no question function set, the answer is Cancel, so unsaved work is kept rather than
    // lost.
    const Answer answer = askToSave ? askToSave(question) : Answer::Cancel;
    if (answer == Answer::Discard)
        return true;
    if (answer == Answer::Cancel)
        return false;
    // trigger() runs the bound operation before it returns, so the dirty state read below already
    // reflects the save.
    w_.command(Command::Save)->trigger();
    // A cancelled or failed save keeps the work and says why on the status line.
    return !undo_.isDirty();
}

// Sees the events of every object in the program, because it is installed on the application.
// Returning true swallows an event; falling through to the base class lets it reach its target.
// isWidgetType() is tested before the cast to QWidget, since watched objects need not be widgets.
bool DesktopController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Escape closes the program's own windows (history, charts) as it closes a dialog.
        QWidget* top = static_cast<QWidget*>(watched)->window();
        // Popups and ordinary dialogs have other window types and keep their own Escape handling.
        // The cast also leaves out a QDialog that was given the plain window type.
        if (top != &w_ && top->windowType() == Qt::Window && !qobject_cast<QDialog*>(top) &&
            top->isVisible()) {
            top->close();
            return true;
        }
    }
    // From here on only the main window's own events matter.
    if (watched != &w_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close: {
        // A second request to close while the question is open (or its save runs) is the same
        // request: the first one's answer decides, and the user is not asked twice.
        if (closing_) {
            event->ignore();
            return true;
        }
        // The flag is set only for the length of this case, so after a Cancel the next close
        // request asks again.
        const Restore<bool> asking(closing_, true);
        // On a refusal the event is ignored and swallowed, so the window stays open. Otherwise the
        // case breaks out and the window handles its close as usual.
        if (!mayDiscard(QStringLiteral(
                "The project has changes that are not saved. Save them before closing?"))) {
            event->ignore();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!localPaths(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty())
            break;
        drop->acceptProposedAction();
        dropPaths(paths);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void DesktopController::dropPaths(const QStringList& paths)
{
    QStringList files;
    QStringList folders;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isDir())
            folders << info.absoluteFilePath();
        else
            files << info.absoluteFilePath();
    }
    // All files go into one upload, but each folder needs its own, because the folder chooser
    // returns a single path. Three files and two folders therefore trigger three commands: one
    // file upload and two folder uploads.
    if (!files.isEmpty()) {
        // The replaced chooser must stay in place until trigger() has returned, so the guard
        // shares the block with it.
        const Restore<std::function<QStringList()>> choice(imports_.chooseFiles,
                                                           [files] { return files; });
        w_.command(Command::FileUpload)->trigger();
    }
    for (const QString& folder : folders) {
        const Restore<std::function<QString()>> choice(imports_.chooseFolder,
                                                       [folder] { return folder; });
        w_.command(Command::FolderUpload)->trigger();
    }
}

// ---------------------------------------------------------------------------------------------
// Recent projects

void DesktopController::addRecentMenu()
{
    recentMenu_ = new QMenu(QStringLiteral("Recent Projects"), &w_);
    recentMenu_->setObjectName(QStringLiteral("menu_recent"));
    w_.addBeginSubmenu(recentMenu_);
    // Refreshing just before the menu opens picks up changes to the list made since the last
    // rebuild.
    connect(recentMenu_, &QMenu::aboutToShow, this, &DesktopController::refreshRecentMenu);
    refreshRecentMenu();
}

void DesktopController::refreshRecentMenu()
{
    if (!recentMenu_)
        return;
    recentMenu_->clear();
    const QStringList paths = recent_.list();
    if (paths.isEmpty()) {
        // A disabled entry stands in for an empty list, so the submenu still opens and says why it
        // has nothing to offer.
        recentMenu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
        return;
    }
    const QStringList labels = recentLabels(paths);
    int n = 0;
    // `labels` runs parallel to `paths`. n is raised while the label is read, so the entry number
    // starts at 1: a first label "a&b" becomes "&1 a&&b", shown as "1 a&b" with 1 as its access
    // key.
    for (const QString& path : paths) {
        // "&" would become an accelerator mark.
        QString name = labels[n++];
        name.replace(u'&', QStringLiteral("&&"));
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(name));
        a->setToolTip(path);
        a->setStatusTip(path);
        a->setData(path);
        // The path is captured by copy, because the list it comes from is local to this call.
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    recentMenu_->setToolTipsVisible(true);
}

void DesktopController::openRecent(const QString& path)
{
    // Tested before the save question, so an entry whose store has gone does not make the user
    // decide about unsaved work for nothing.
    if (!QFileInfo::exists(path)) {
        recent_.remove(path);
        refreshRecentMenu();
        const QString text = QStringLiteral("The project %1 is no longer there; it was taken off "
                                            "the recent projects.")
                                 .arg(path);
        w_.setStatus(text, true);
        console::line(QStringLiteral("⚠️ ") + text);
        return;
    }
    if (!mayDiscard(QStringLiteral("The project has changes that are not saved. Save them before "
                                   "opening another project?")))
        return;
    bool loaded = false;
    // Emptying the workspace and loading the store form one step, so the history notes them
    // together as "Open Project".
    undo_.runStep(QStringLiteral("Open Project"), [&] {
        // Called directly rather than through the New Project command, whose hook would put the
        // save question a second time. It comes first so that the store does not land among the
        // old tables.
        projects_.new_proyecto();
        const Restore<std::function<QStringList()>> choice(imports_.chooseFiles,
                                                           [path] { return QStringList{path}; });
        // Wraps the importer's open function to learn whether the store really loaded, which
        // trigger() cannot tell. `open` is a copy taken before the replacement, so the wrapper
        // calls the earlier function and not itself.
        const Restore<std::function<bool(const QString&)>> watch(
            imports_.openProject, [&, open = imports_.openProject](const QString& p) {
                loaded = open(p);
                return loaded;
            });
        w_.command(Command::FileUpload)->trigger();
    });
    // Done after the step has ended, since the step itself changes the workspace. If nothing was
    // loaded, the state is left as the step made it.
    if (loaded)
        undo_.markClean();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void DesktopController::addShortcuts()
{
    const std::pair<Command, QKeySequence> keys[] = {
        {Command::FileUpload, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {Command::FolderUpload, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {Command::Save, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {Command::SaveProjectAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {Command::NewProject, QKeySequence(Qt::CTRL | Qt::Key_N)},
    };
    for (const auto& [c, key] : keys) {
        QAction* a = w_.command(c);
        a->setShortcut(key);
        // Gives tips such as "Save (Ctrl+S)"; NativeText writes the keys the way the platform
        // does.
        w_.setCommandTip(c, commandLabel(c) + QStringLiteral(" (") +
                                key.toString(QKeySequence::NativeText) + u')');
        // Active wherever the focus is in the window, in a menu or not.
        w_.addAction(a);
    }

    run_ = new QAction(QStringLiteral("Run"), this);
    run_->setObjectName(QStringLiteral("action_run"));
    run_->setShortcut(QKeySequence(Qt::Key_F5));
    connect(run_, &QAction::triggered, this, [this] {
        // The shortcut does not pass through the Run button, so whether running is allowed has to
        // be asked here.
        if (w_.runEnabled())
            w_.runAll();
    });
    w_.addAction(run_);

    search_ = new QAction(QStringLiteral("Search"), this);
    search_->setObjectName(QStringLiteral("action_search"));
    search_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(search_, &QAction::triggered, this, [this] {
        // focusSearch() returning false means there was no search box to go to, and the status
        // line says how to get one.
        if (!w_.focusSearch())
            w_.setStatus(QStringLiteral("Select a table: the search box is above its fields."));
    });
    w_.addAction(search_);

    // Delete on the tree's nodes is the tree menu's "Delete", with its dependency check. Only
    // while the tree has the focus: Delete in an entry or a grid keeps its own meaning.
    QAction* del = w_.command(Command::DeleteTable);
    del->setShortcut(QKeySequence(QKeySequence::Delete));
    del->setShortcutContext(Qt::WidgetShortcut);
    w_.addTreeAction(del);
    w_.setRunTip(QStringLiteral("Run (F5)"));
    w_.setSearchTip(QStringLiteral("Search the fields (Ctrl+F)"));
}

}  // namespace tarvo
