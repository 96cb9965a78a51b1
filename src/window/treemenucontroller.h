#pragma once
// The navigation tree's context menu and the housekeeping behind it: favourites, the per-table
// Code view, deleting tables, partial replays, the recycle bin, Process folders (add, rename,
// move into, also from the toolbar's "Move"). The menu's other entries trigger the commands that
// other controllers bind. The operations are the plain functions of housekeeping.h; this class
// describes the tree to them and applies the edits they hand back.

#include "operations/housekeeping.h"

#include <QDialog>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QTreeWidgetItem;

namespace tarvo {

class FieldOverview;
class MainWindow;
struct Workspace;

class TreeMenuController : public QObject {
    Q_OBJECT
public:
    TreeMenuController(Workspace& ws, MainWindow& window, FieldOverview& overview);
    ~TreeMenuController() override;

    // Opens the menu for the node under `window.treeMenuPosition()`.
    void mostrar_menu();
    void renombrar_item();
    void agregar_subproceso();
    void mover_item();
    void movebin();
    void restorebin();
    void deletetable();
    void updatetable();
    void updatenext();

    // The menus (the general one is shared by every table node and keeps "Restore" once added).
    QMenu* generalMenu() const { return general_; }
    // The menu opened last, none when the last right click opened nothing.
    QMenu* openedMenu() const { return opened_; }
    // The rename and move forms while they are open.
    QDialog* renameForm() const { return renameForm_; }
    QDialog* moveForm() const { return moveForm_; }

    // Where the pointer is, in screen coordinates (the forms open beside it); tests replace it.
    std::function<QPoint()> pointer;

private:
    QMenu* makeMenu(const char* name, const std::vector<MenuEntry>& entries);
    QAction* addEntry(QMenu* menu, const MenuEntry& entry);
    TreeNode describe(const QTreeWidgetItem* item) const;
    // The selected nodes in tree order.
    std::vector<TreeNode> selectedNodes() const;
    // The selected nodes in selection order: the first-chosen one in front, the others in tree
    // order. Move and Delete go through them in this order.
    std::vector<TreeNode> nodesInSelectionOrder() const;
    std::vector<TreeNode> processFolders() const;
    std::vector<TreeNode> childrenOf(const QString& id) const;
    void apply(const Housekeeping& h);
    void showEmptyTableArea();
    void closeLater(QDialog* form, int ms);

    Workspace& ws_;
    MainWindow& win_;
    FieldOverview& overview_;
    QMenu* general_ = nullptr;
    QMenu* folder_ = nullptr;
    QMenu* process_ = nullptr;
    QMenu* mail_ = nullptr;
    QPointer<QMenu> opened_;
    bool restoreShown_ = false;
    QPointer<QDialog> renameForm_;
    QPointer<QDialog> moveForm_;
};

}  // namespace tarvo
