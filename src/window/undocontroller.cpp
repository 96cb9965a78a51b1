/*
 * Records undo and redo steps by comparing snapshots taken before and after an operation, so
 * operations need not know how to reverse themselves. The window's command hook leads to
 * onCommand, which runs the operation through runStep; a difference in workspace or tree becomes a
 * step in the history. settled_ and settledView_ hold the last state accounted for, and catchUp
 * compares against them to pick up changes made outside a command. depth_ is above zero while an
 * operation runs, which makes nested commands part of the outer step. Undo and redo share travel,
 * which applies a step and files its reverse on the other list.
 */
#include "window/undocontroller.h"

#include "core/console.h"
#include "core/workspace.h"
#include "project/projectstore.h"
#include "window/commandhook.h"
#include "window/mainwindow.h"
#include "window/restore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace tarvo {

namespace {

// Operations that may change the selected table's frame in place rather than put a new one.
bool changesInPlace(Command c)
{
    // For these commands runStep copies the selected tables' frames beforehand, so the old values
    // survive the change. A new command that edits a frame in place has to be listed here.
    // FilterOrder is decided here only when no filterChangesData callback is set.
    switch (c) {
    case Command::Type:
    case Command::Delete:
    case Command::Reset:
    case Command::NewField:
    case Command::Conditions:
    case Command::DoIt:
    case Command::FilterOrder:
    case Command::Dummies:
    case Command::Edit:
        return true;
    default:
        return false;
    }
}

// Replays recompute every table from the script: a history of the tables before it would
// restore results the script no longer makes.
bool isReplay(Command c) { return c == Command::UpdateTable || c == Command::RunNext; }

int openWindows()
{
    // The main window is counted as well when visible. Only the difference between two calls
    // matters, not the number itself.
    int n = 0;
    for (const QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}

}  // namespace

bool UndoController::Node::operator==(const Node& o) const
{
    // expanded is left out on purpose: opening or closing a node is not a change worth a step.
    // QIcon has no equality operator, so icons are compared by cache key, which copies of one icon
    // share.
    return texts == o.texts && id == o.id && tag == o.tag && font == o.font &&
           foreground == o.foreground && background == o.background && toolTip == o.toolTip &&
           icon.cacheKey() == o.icon.cacheKey() && children == o.children;
}

UndoController::UndoController(Workspace& ws, MainWindow& window, int limit)
    : ws_(ws), w_(window), history_(limit)
{
    undo_ = new QAction(QStringLiteral("Undo"), this);
    undo_->setObjectName(QStringLiteral("action_undo"));
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = new QAction(QStringLiteral("Redo"), this);
    redo_->setObjectName(QStringLiteral("action_redo"));
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(undo_, &QAction::triggered, this, [this] { undo(); });
    connect(redo_, &QAction::triggered, this, [this] { redo(); });
    // Adding the actions to the window itself lets their shortcuts work without the menu being
    // opened.
    w_.addAction(undo_);
    w_.addAction(redo_);

    menu_ = new QMenu(QStringLiteral("Edit"), &w_);
    menu_->setObjectName(QStringLiteral("menu_edit"));
    menu_->addAction(undo_);
    menu_->addAction(redo_);
    // Right after "Begin".
    const QList<QAction*> menus = w_.menuBar()->actions();
    // insertMenu places the menu before the given action, so index 1 makes it the second menu.
    // With fewer than two menus there is no such action and it goes to the end.
    if (menus.size() > 1)
        w_.menuBar()->insertMenu(menus.at(1), menu_);
    else
        w_.menuBar()->addMenu(menu_);

    // The hook captures this object, which is why the destructor has to take it out again.
    w_.setCommandHook([this](Command c, const std::function<void()>& operation) {
        onCommand(c, operation);
    });
    // Run recomputes every table.
    connect(&w_, &MainWindow::ranAll, this, [this] {
        // This comparison has to come before clearHistory, which overwrites settled_ with the
        // current state and would hide the change.
        if (workspaceChanged(settled_, captureWorkspace(ws_)))
            dirty_ = true;
        clearHistory();
    });
    // First baseline. Whatever changes in the workspace or tree after this point without a command
    // is picked up by catchUp as a step.
    settle();
    updateActions();
}

UndoController::~UndoController()
{
    w_.setCommandHook({});
}

void UndoController::setLimit(int limit)
{
    // The menu texts name the next step, which a smaller limit may have dropped, so they are
    // rebuilt.
    history_.setLimit(limit);
    updateActions();
}

void UndoController::clearHistory()
{
    // Taking a new baseline matters as much as emptying the lists: otherwise changes made earlier
    // would come back as a step at the next catchUp. The dirty flag is left to the caller.
    history_.clear();
    joinNext_ = false;
    settle();
    updateActions();
}

// Takes effect when called from inside a running operation, since runStep clears the flag just
// before it starts one.
void UndoController::noteProjectLoaded() { projectLoaded_ = true; }

void UndoController::wrapOperation(std::function<void()>& operation, const QString& label,
                                   std::function<bool()> inPlace)
{
    if (!operation)
        return;
    // Replaces the caller's function with one that records a step around it. inPlace is asked at
    // each call, not at wrapping time, and a missing inPlace counts as true, so frames are copied.
    // The new function captures this controller and must not be called after it is gone.
    operation = [this, inner = operation, label, inPlace = std::move(inPlace)] {
        runStep(label, inner, !inPlace || inPlace());
    };
}

// ---------------------------------------------------------------------------------------------
// Steps

void UndoController::onCommand(Command c, const std::function<void()>& operation)
{
    // The tree menu only opens a menu; its entries are commands of their own.
    if (c == Command::TreeMenu || depth_ > 0) {
        operation();
        return;
    }
    // The veto applies to outermost commands only; nested ones have already passed above.
    if (mayRun && !mayRun(c))
        return;

    // These values are read before the operation because it changes them. The save counter tells a
    // completed save from one that did not happen.
    const int savesBefore = ws_.session_state.saves;
    const bool clean = !dirty_;
    const bool wasEmpty = ws_.tablas.empty();
    const bool inPlace = c == Command::FilterOrder && filterChangesData ? filterChangesData()
                                                                        : changesInPlace(c);
    runStep(commandLabel(c), operation, inPlace);

    if (c == Command::Save || c == Command::SaveProjectAs) {
        // An unchanged counter means nothing was saved, so the dirty flag and the history stay as
        // they are.
        if (ws_.session_state.saves != savesBefore) {
            const QString store = ws_.session_state.savedStore;
            dirty_ = false;
            clearHistory();
            if (projectSaved)
                projectSaved(store);
        }
    } else if (c == Command::NewProject || c == Command::CloseProject) {
        dirty_ = false;
        clearHistory();
    } else if (isReplay(c)) {
        // Only the history goes; dirty_ keeps the value runStep gave it, as recomputed tables may
        // still need saving.
        clearHistory();
    }
    // A store read into an empty, unchanged workspace is the saved project as it stands.
    if (projectLoaded_ && clean && wasEmpty)
        dirty_ = false;
    updateActions();
}

void UndoController::runStep(const QString& label, const std::function<void()>& operation,
                             bool inPlace)
{
    // A command triggered by another one adds no step; its changes show up in the outer step's
    // comparison.
    if (depth_ > 0) {
        operation();
        return;
    }
    // Changes made since the last step are filed first, so they do not end up in this operation's
    // step and under its label.
    catchUp();
    const WorkspaceState before = captureWorkspace(ws_);
    const View beforeView = captureView();
    FrameCopies copies;
    // The copies have to be taken before the operation runs. The three sources together cover the
    // whole selection and the tables the window treats as first.
    if (inPlace) {
        QStringList selected = w_.selected_tables();
        selected << w_.firstSelectedText() << w_.primera_table();
        copies = copyFrames(ws_, selected);
    }
    projectLoaded_ = false;
    const int windowsBefore = openWindows();
    ++depth_;
    try {
        operation();
    } catch (...) {
        // Without this the depth would stay raised and all later commands would pass as nested,
        // leaving no steps. Settling accepts whatever the failed operation left behind, so it is
        // not filed later as a change of its own.
        --depth_;
        settle();
        throw;
    }
    --depth_;

    const WorkspaceState after = captureWorkspace(ws_);
    const View afterView = captureView();
    // Selection, current node and expansion do not count as changes; they are merely stored along
    // with a step that has one.
    const bool changed =
        workspaceChanged(before, after, copies) || !(beforeView.tree == afterView.tree);
    // Later changes without a command belong to the last operation that changed something or
    // opened a window (a selection window, a form).
    const bool openedWindow = openWindows() > windowsBefore;
    if (changed || openedWindow)
        lastLabel_ = label;
    if (projectLoaded_) {
        // Loading a project starts the history afresh.
        history_.clear();
        // A load can leave the workspace different from any saved project, so a change marks it
        // dirty here; onCommand clears the mark again when the load went into a clean, empty
        // workspace.
        dirty_ = dirty_ || changed;
        joinNext_ = false;
    } else if (changed) {
        history_.push(makeStep(label, before, beforeView, after, afterView, copies));
        dirty_ = true;
        // An operation that made a change and left a window open may not be finished: what is done
        // in that window is joined to this step by the next catchUp.
        joinNext_ = openedWindow;
    }
    settled_ = after;
    settledView_ = afterView;
    updateActions();
}

void UndoController::catchUp()
{
    const WorkspaceState now = captureWorkspace(ws_);
    const View nowView = captureView();
    // The usual case: nothing happened outside the commands and no step is needed.
    if (!workspaceChanged(settled_, now) && settledView_.tree == nowView.tree)
        return;
    Step step = makeStep(lastLabel_.isEmpty() ? QStringLiteral("last change") : lastLabel_,
                         settled_, settledView_, now, nowView, {});
    if (joinNext_ && history_.canUndo()) {
        // One operation, one step: its own change and what was done in the window it opened.
        Step opened = history_.takeUndo();
        // Deltas are applied from front to back, so the newest goes in front. If the command made
        // D1 and its window later made D2, the joined list is D2, D1: D2 leads back to the state
        // right after the command, and D1 to the state before it.
        opened.workspace.insert(opened.workspace.begin(), step.workspace.begin(),
                                step.workspace.end());
        // The opened step's tree is the older one and wins. The later tree is used only when the
        // command itself left the tree alone, in which case it equals the one before the command.
        if (!opened.tree)
            opened.tree = std::move(step.tree);
        step = std::move(opened);
    }
    history_.push(std::move(step));
    dirty_ = true;
    settled_ = now;
    settledView_ = nowView;
}

void UndoController::settle()
{
    // Accepts the present state as the baseline without recording a step.
    settled_ = captureWorkspace(ws_);
    settledView_ = captureView();
}

UndoController::Step UndoController::makeStep(const QString& label, const WorkspaceState& before,
                                              const View& beforeView, const WorkspaceState& after,
                                              const View& afterView,
                                              const FrameCopies& copies) const
{
    Step s;
    s.label = label;
    s.workspace.push_back(workspaceDelta(before, after, copies));
    // The tree is stored only when it differs; an unset tree tells apply to leave the nodes in
    // place. The remaining view fields are stored each time, and all of them describe the state
    // before the change.
    if (!(beforeView.tree == afterView.tree))
        s.tree = beforeView.tree;
    s.branchesOpen = beforeView.branchesOpen;
    s.selected = beforeView.selected;
    s.current = beforeView.current;
    s.projectName = beforeView.projectName;
    s.mergeGrid = beforeView.mergeGrid;
    return s;
}

void UndoController::undo() { travel(true); }

void UndoController::redo() { travel(false); }

// Undo and redo are one move in opposite directions: the step taken from one list goes back
// onto the other as the step that reverses it.
void UndoController::travel(bool back)
{
    // A change made outside the commands becomes a step first, so it is the first thing undone,
    // and the test below sees it.
    catchUp();
    if (back ? !history_.canUndo() : !history_.canRedo()) {
        w_.setStatus(back ? QStringLiteral("Nothing to undo.") : QStringLiteral("Nothing to redo."));
        return;
    }
    Step step = back ? history_.takeUndo() : history_.takeRedo();
    // A change found after this move gets a step of its own instead of joining whichever step is
    // now on top.
    joinNext_ = false;
    const WorkspaceState cur = captureWorkspace(ws_);
    const View curView = captureView();
    // Commands that re-show the restored views run inside this move, not as steps of their own.
    {
        const Restore<int> nested(depth_, depth_ + 1);
        apply(step);
    }
    const WorkspaceState now = captureWorkspace(ws_);
    const View nowView = captureView();
    // The state before the move is the target of the reverse step. Undoing a step labelled "last
    // change" thus files a redo step with the same label that leads forward again.
    Step reverse = makeStep(step.label, cur, curView, now, nowView, {});
    if (back)
        history_.pushRedo(std::move(reverse));
    else
        history_.pushUndo(std::move(reverse));
    settled_ = now;
    settledView_ = nowView;
    // Any move counts as an unsaved change; the result is not compared with what was last saved.
    dirty_ = true;
    updateActions();
    const QString text = (back ? QStringLiteral("Undo: ") : QStringLiteral("Redo: ")) + step.label;
    w_.setStatus(text);
    console::line(QStringLiteral("ℹ️ ") + text);
}

void UndoController::apply(const Step& step)
{
    // Order matters: a joined step lists its newest delta first, and each one starts from the
    // state the previous one restored.
    for (const WorkspaceDelta& delta : step.workspace)
        restoreWorkspace(ws_, delta);
    w_.setProjectName(step.projectName);

    const QList<QTreeWidgetItem*> branches = w_.branches();
    {
        // Tree signals stay blocked until the end of this block, so no handler reacts to a
        // half-built tree. The views are refreshed once afterwards by reshowSelection.
        const QSignalBlocker block = w_.quietTree();
        w_.clearTreeSelection();
        if (step.tree) {
            for (int i = 0; i < branches.size() && i < static_cast<int>(step.tree->size()); ++i) {
                QTreeWidgetItem* branch = branches[i];
                // The top-level branches stay and only their contents are replaced, matched by
                // position. Item pointers taken earlier from below a branch are invalid from here
                // on, which is why selection and current node are stored as ids.
                qDeleteAll(branch->takeChildren());
                for (const Node& n : step.tree->at(static_cast<std::size_t>(i)))
                    branch->addChild(makeNode(n));
            }
            // Expansion is set once the nodes hang in the tree.
            const std::function<void(QTreeWidgetItem*, const Node&)> expand =
                [&](QTreeWidgetItem* item, const Node& n) {
                    item->setExpanded(n.expanded);
                    // Children pair up with their nodes by index, which holds because makeNode has
                    // just built them from the same list in the same order.
                    for (int k = 0; k < item->childCount(); ++k)
                        expand(item->child(k), n.children.at(static_cast<std::size_t>(k)));
                };
            for (int i = 0; i < branches.size() && i < static_cast<int>(step.tree->size()); ++i) {
                QTreeWidgetItem* branch = branches[i];
                const auto& nodes = step.tree->at(static_cast<std::size_t>(i));
                for (int k = 0; k < branch->childCount(); ++k)
                    expand(branch->child(k), nodes.at(static_cast<std::size_t>(k)));
            }
        }
        for (int i = 0; i < branches.size() && i < static_cast<int>(step.branchesOpen.size()); ++i)
            branches[i]->setExpanded(step.branchesOpen[static_cast<std::size_t>(i)]);
        if (QTreeWidgetItem* current = w_.nodeById(step.current))
            w_.setCurrentNode(current, false);
        // Selected after the current node is set, since making a node current may alter the
        // selection. Ids no longer in the tree are skipped.
        for (const QString& id : step.selected)
            if (QTreeWidgetItem* item = w_.nodeById(id))
                item->setSelected(true);
    }
    // Every view shows the restored state: the selected table as selecting it shows it, the
    // merge grid where it was shown, the start views when nothing is selected.
    w_.reshowSelection();
    // The overview is triggered only if several tables are still selected. travel has raised
    // depth_, so this command adds no step.
    if (step.mergeGrid && w_.selected_tables().size() > 1)
        w_.command(Command::Compatibility)->trigger();
}

// ---------------------------------------------------------------------------------------------
// Tree and selection

UndoController::Node UndoController::captureNode(QTreeWidgetItem* item)
{
    Node n;
    // Text is taken from all columns, the other data from column 0. makeNode reads back the same
    // fields, so a new one has to be added in both places and, if it should count as a change, in
    // operator== too.
    for (int c = 0; c < item->columnCount(); ++c)
        n.texts << item->text(c);
    n.id = item->data(0, kNodeIdRole);
    n.tag = item->data(0, kNodeTagRole);
    n.font = item->data(0, Qt::FontRole);
    n.foreground = item->data(0, Qt::ForegroundRole);
    n.background = item->data(0, Qt::BackgroundRole);
    n.toolTip = item->data(0, Qt::ToolTipRole);
    n.icon = item->icon(0);
    n.expanded = item->isExpanded();
    for (int i = 0; i < item->childCount(); ++i)
        n.children.push_back(captureNode(item->child(i)));
    return n;
}

QTreeWidgetItem* UndoController::makeNode(const Node& n)
{
    // The caller owns the returned item until it is added to a parent. Expansion is not restored
    // here, because an item outside a tree widget cannot hold it.
    auto* item = new QTreeWidgetItem(n.texts);
    item->setData(0, kNodeIdRole, n.id);
    item->setData(0, kNodeTagRole, n.tag);
    item->setData(0, Qt::FontRole, n.font);
    item->setData(0, Qt::ForegroundRole, n.foreground);
    item->setData(0, Qt::BackgroundRole, n.background);
    item->setData(0, Qt::ToolTipRole, n.toolTip);
    item->setIcon(0, n.icon);
    for (const Node& child : n.children)
        item->addChild(makeNode(child));
    return item;
}

UndoController::View UndoController::captureView() const
{
    View v;
    // Index i in tree and in branchesOpen stands for the same branch, and apply relies on that
    // pairing. A branch contributes its children and its open state, not its own text or icon.
    for (QTreeWidgetItem* branch : w_.branches()) {
        std::vector<Node> nodes;
        for (int k = 0; k < branch->childCount(); ++k)
            nodes.push_back(captureNode(branch->child(k)));
        v.tree.push_back(std::move(nodes));
        v.branchesOpen.push_back(branch->isExpanded());
    }
    for (QTreeWidgetItem* item : w_.selectedNodes())
        v.selected << item->data(0, kNodeIdRole).toString();
    if (QTreeWidgetItem* current = w_.currentNode())
        v.current = current->data(0, kNodeIdRole).toString();
    v.projectName = w_.projectName();
    // All four conditions describe the merge grid being on screen for several tables; apply uses
    // the flag to decide whether to show it again.
    v.mergeGrid = ws_.session_state.compax == 0 && w_.isShown(Panel::Overview) && w_.isShown(Panel::Merge) &&
                  w_.selected_tables().size() > 1;
    return v;
}

// ---------------------------------------------------------------------------------------------

void UndoController::updateActions()
{
    // Both actions stay enabled even with empty lists: a change not yet filed is found only when
    // travel calls catchUp, and if there is none the user gets a status message.
    undo_->setEnabled(true);
    redo_->setEnabled(true);
    // With a next step labelled "last change" the entry reads "Undo last change" and its tooltip
    // "Undo last change (Ctrl+Z)"; with none it reads "Undo".
    undo_->setText(history_.canUndo() ? QStringLiteral("Undo ") + history_.nextUndo().label
                                      : QStringLiteral("Undo"));
    redo_->setText(history_.canRedo() ? QStringLiteral("Redo ") + history_.nextRedo().label
                                      : QStringLiteral("Redo"));
    undo_->setToolTip(undo_->text() + QStringLiteral(" (Ctrl+Z)"));
    redo_->setToolTip(redo_->text() + QStringLiteral(" (Ctrl+Shift+Z)"));
}

}  // namespace tarvo
