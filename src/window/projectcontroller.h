#pragma once
// The project commands of the window: "Save", "Save Project as...", "New Project", "Close
// Project", "Import from Project..." and the opening of a store handed over by the file import.
// Constructed once after the main window; it binds those commands to itself.

#include <QDialog>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "project/projectimport.h"

class QTreeWidgetItem;

namespace tarvo {

class MainWindow;
struct Workspace;

class ProjectController : public QObject {
public:
    explicit ProjectController(MainWindow& window);
    ProjectController(const ProjectController&) = delete;
    ProjectController& operator=(const ProjectController&) = delete;

    // File dialogs, replaceable (tests): the chosen path or paths, empty when cancelled.
    std::function<QString()> saveDialog;
    std::function<QStringList()> openDialog;

    void save_proyecto(const QString& mode = QStringLiteral("auto"));
    void save_proyecto_as();
    void new_proyecto();
    void cerrar_proyecto() { new_proyecto(); }
    void importarproyecto();
    // Merges a project store into the workspace (the file import hands chosen stores here).
    bool openProject(const QString& path);

    // The window-bound callbacks the store functions report through.
    ProjectUi ui();
    // The selection window of the latest "Import from Project...", while it is open.
    QDialog* selectionWindow() const { return selection_; }

private:
    void addNode(const tabla& record);
    void favourite(const QString& entry);
    QTreeWidgetItem* processFolder(const QString& name);
    QStringList markParents() const;
    void unmark(const QString& parentId, const QString& entry);
    void openSelectionWindow(const ProjectSource& source, qsizetype p);

    MainWindow& w_;
    Workspace& ws_;
    QPointer<QDialog> selection_;
};

}  // namespace tarvo
