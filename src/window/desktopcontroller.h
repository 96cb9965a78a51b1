#pragma once
// What users expect of a desktop program around the operations: keyboard shortcuts, files and
// folders dropped on the window, the recent projects in the "Begin" menu, and a question before
// unsaved work is thrown away (closing the window, "Quit", "New Project", "Close Project").

#include "core/recentprojects.h"
#include "window/commands.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

namespace tarvo {

class ImportController;
class MainWindow;
class ProjectController;
class UndoController;
struct Workspace;

class DesktopController : public QObject {
public:
    enum class Answer { Save, Discard, Cancel };

    DesktopController(Workspace& ws, MainWindow& window, UndoController& undo,
                      ImportController& imports, ProjectController& projects,
                      const QString& settingsPath);
    ~DesktopController() override;
    DesktopController(const DesktopController&) = delete;
    DesktopController& operator=(const DesktopController&) = delete;

    // The unsaved-work question; tests put their own answer here.
    std::function<Answer(const QString& question)> askToSave;
    // The question as the user meets it: the "Unsaved changes" box.
    Answer askInBox(const QString& question);
    // True when the work may go: nothing unsaved, or the user saved it or chose to discard it.
    bool mayDiscard(const QString& question);

    // Imports what was dropped: files as "File Upload..." does (a project store opens the
    // project), each folder as "Folder Upload..." does.
    void dropPaths(const QStringList& paths);

    // A project store among imported files (chosen, dropped or recent): merged into the work in
    // progress after the unsaved-work question, or opened as the project when there is none.
    bool openProjectStore(const QString& path);

    // Opens a project of the recent list into a new project; a missing one leaves the list.
    void openRecent(const QString& path);
    RecentProjects& recent() { return recent_; }
    QMenu* recentMenu() const { return recentMenu_; }
    void refreshRecentMenu();

    QAction* runAction() const { return run_; }
    QAction* searchAction() const { return search_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addShortcuts();
    void addRecentMenu();

    Workspace& ws_;
    MainWindow& w_;
    UndoController& undo_;
    ImportController& imports_;
    ProjectController& projects_;
    RecentProjects recent_;
    QMenu* recentMenu_ = nullptr;
    QAction* run_ = nullptr;
    QAction* search_ = nullptr;
    bool closing_ = false;  // the close question (and its save) is under way
};

}  // namespace tarvo
