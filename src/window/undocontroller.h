#pragma once
// Undo and redo of the window's operations. Every command runs as one step: before it the
// workspace and the tree are noted (references, not copies), after it what changed is kept so
// the step can be taken back. Changes made outside a command (a selection window's button, a
// form closing on a timer) are kept as a step of their own, under the command that opened them.
// Run, Save, New Project and loading a project start the history afresh.
//
// It also knows whether anything changed since the project was last saved or loaded.

#include "window/commands.h"
#include "core/undostack.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QTreeWidgetItem;

namespace tarvo {

class MainWindow;
struct Workspace;

class UndoController : public QObject {
public:
    UndoController(Workspace& ws, MainWindow& window, int limit);
    ~UndoController() override;
    UndoController(const UndoController&) = delete;
    UndoController& operator=(const UndoController&) = delete;

    void undo();
    void redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    std::size_t undoCount() const { return history_.undoCount(); }
    std::size_t redoCount() const { return history_.redoCount(); }
    int limit() const { return history_.limit(); }
    void setLimit(int limit);
    void clearHistory();

    // Runs `operation` as one step named `label`. A step inside a step belongs to the outer one.
    // `inPlace`: the operation may change the selected tables' frames in place, so they are
    // copied first.
    void runStep(const QString& label, const std::function<void()>& operation, bool inPlace = false);
    // Makes an operation that runs without a command (a mark in the field overview) a step;
    // `inPlace` tells, each time it runs, whether it may change the tables' frames in place.
    void wrapOperation(std::function<void()>& operation, const QString& label,
                       std::function<bool()> inPlace);
    // Whether the filter run will change the table itself (a fill or a replace mark). Only then
    // is the table copied first: a plain filter changes no data, and copying a large table
    // before each one would cost more than the filter. Unset, every run is taken as one that may.
    std::function<bool()> filterChangesData;
    // Called while a step runs: a project store was read into the workspace.
    void noteProjectLoaded();

    // Anything changed since the last save, load or new project.
    bool isDirty() const { return dirty_; }
    // The workspace is what a store holds (a project was just opened into an empty one).
    void markClean() { dirty_ = false; }

    // Asked before a command runs; false leaves it undone (the unsaved-work question).
    std::function<bool(Command)> mayRun;
    // A project store was written at this path by Save or Save as.
    std::function<void(const QString& storePath)> projectSaved;

    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QMenu* editMenu() const { return menu_; }

private:
    struct Node {
        QStringList texts;  // one per column
        QVariant id, tag, font, foreground, background, toolTip;
        QIcon icon;
        bool expanded = false;
        std::vector<Node> children;
        bool operator==(const Node& o) const;
    };
    using Tree = std::vector<std::vector<Node>>;  // the nodes under each branch
    struct View {
        Tree tree;
        std::vector<bool> branchesOpen;
        QStringList selected;  // node ids
        QString current;
        QString projectName;
        bool mergeGrid = false;  // the merge grid of the selected tables was shown
    };
    struct Step {
        QString label;
        // Applied in order: a change made later in a window the operation opened comes first.
        std::vector<WorkspaceDelta> workspace;
        std::optional<Tree> tree;  // only when the step changed it
        std::vector<bool> branchesOpen;
        QStringList selected;
        QString current;
        QString projectName;
        bool mergeGrid = false;
    };

    void onCommand(Command c, const std::function<void()>& operation);
    View captureView() const;
    static Node captureNode(QTreeWidgetItem* item);
    static QTreeWidgetItem* makeNode(const Node& n);
    Step makeStep(const QString& label, const WorkspaceState& before, const View& beforeView,
                  const WorkspaceState& after, const View& afterView,
                  const FrameCopies& copies) const;
    void travel(bool back);
    void apply(const Step& step);
    void settle();
    // Keeps what changed since the last step as a step of its own.
    void catchUp();
    void updateActions();

    Workspace& ws_;
    MainWindow& w_;
    UndoHistory<Step> history_;
    WorkspaceState settled_;
    View settledView_;
    QString lastLabel_;
    int depth_ = 0;
    bool projectLoaded_ = false;
    // The last step opened a window: changes made in it join that step.
    bool joinNext_ = false;
    bool dirty_ = false;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace tarvo
