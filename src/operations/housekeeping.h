#pragma once
// Keeping the workspace in order from the tree: which context menu a node gets, the recycle bin,
// Process folders (add, rename, move into), and deleting tables for good. These functions change
// the registry, the log and the conditions, and describe the tree's changes as plain edits that
// the window applies in order; they never see a widget.

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/result.h"

namespace tarvo {

struct Workspace;
struct tabla;

// A node of the navigation tree as the window describes it.
struct TreeNode {
    QString id;        // "I001".."I009" for the branches; the window's own id for other nodes
    QString text;      // a table's short name, a branch label, a folder name
    QString parentId;  // empty for a branch
};

// One change of the tree, applied in order.
struct TreeEdit {
    enum class Kind {
        Insert,  // a new node `text` at the end of `parentId`
        Remove,  // node `nodeId` (and what it holds)
        Move,    // node `nodeId`, with what it holds, to the end of `parentId`
        Rename,  // node `nodeId` gets the text `text`
    };
    Kind kind = Kind::Insert;
    QString nodeId;
    QString parentId;
    QString text;
    std::optional<int> icon;   // Insert: colour number of the table icon; none: no icon
    bool processIcon = false;  // Insert: the Process folder icon "img/process.png"
    bool expanded = false;     // Insert: the new node opens
};

struct Housekeeping {
    Result result;
    std::vector<TreeEdit> edits;
    bool reattachSelection = false;  // nodes were added: attach the selection handler again
    bool clearTableArea = false;     // empty and hide the field overview; an empty grid (500 x 900)
    int closeFormAfterMs = 0;        // the form closes this long after confirming; 0: it stays
};

// ---- The context menu -------------------------------------------------------------------------

enum class MenuKind {
    None,       // no menu (a work branch, or no node under the pointer)
    General,    // the general menu
    Folder,     // "✏️ Rename"
    Process,    // "➕ Add subprocess"
    MailTable,  // "Delete Email..."
};

struct MenuChoice {
    MenuKind menu = MenuKind::None;
    bool appendRestore = false;  // append "Restore" to the general menu before opening it
};

// `mostrar_menu` for the node under the pointer (none: empty space). `restoreShown`: the general
// menu already has "Restore". When a menu opens, the window first makes the node the only selected
// one; this remembers its id as `session_state.selected_item`.
MenuChoice mostrar_menu(Workspace& ws, const std::optional<TreeNode>& node, bool restoreShown);

// One entry of a menu: label, icon file (under img/), icon size (empty: the default), and the
// named action it runs.
struct MenuEntry {
    QString text;
    QString icon;
    QSize iconSize;
    QString action;
};
// The general menu in order, without "Restore"; `restoreEntry()` is appended once.
const std::vector<MenuEntry>& generalMenuEntries();
const MenuEntry& restoreEntry();
const MenuEntry& folderMenuEntry();   // "✏️ Rename"
const MenuEntry& processMenuEntry();  // "➕ Add subprocess"
const MenuEntry& mailMenuEntry();     // "Delete Email..."

// ---- Process folders --------------------------------------------------------------------------

// "Rename..." form: 50 right of and 100 above the pointer; the move form: 600 left of and 30
// above it when its x is past 900, else 50 right of and 300 above.
QPoint renameFormPosition(QPoint pointer);
QPoint moveFormPosition(QPoint pointer);
inline constexpr int kRenameCloseMs = 600;
inline constexpr int kMoveCloseMs = 700;

// `renombrar_item` confirmed with `typed` for `node` (the first selected node). A blank name
// changes nothing and the form stays. A Process folder's tables (`children`, the nodes it holds)
// take the new name in their folder code, so a saved project brings them back under it.
Housekeeping renombrar_item(Workspace& ws, const TreeNode& node,
                            const std::vector<TreeNode>& children, const QString& typed);

// `agregar_subproceso`: a folder "Subprocess" with the Process icon, open, under
// `session_state.selected_item`.
Housekeeping agregar_subproceso(const Workspace& ws);

// The move form's list: the Process folders (children of I009) that are not selected, by name in
// order, a later folder of the same name standing for both. Fails (red) with nothing selected or
// no folder to move to; the form is not opened then.
struct MoveChoice {
    Result result;
    QStringList destinations;
};
MoveChoice moveDestinations(const std::vector<TreeNode>& selected,
                            const std::vector<TreeNode>& folders);

// `mover_item` after "✅ Move" with `chosen` in the list: every selected node but the destination
// goes to the end of it, in selection order, and its table's kind becomes the folder code
// ("<folder>|<kind>", a compound kind keeping the part after its first "|"). A text naming no
// destination does nothing. Branches are never moved.
Housekeeping mover_item(Workspace& ws, const std::vector<TreeNode>& selected,
                        const std::vector<TreeNode>& folders, const QString& chosen);

// The folder code of kind `tipo` in folder `folder`.
QString folderKind(const QString& folder, const QString& tipo);

// ---- Recycle bin ------------------------------------------------------------------------------

// `movebin`: the first selected node's table goes into "Recycle" with kind "recycle|<kind>".
Housekeeping movebin(Workspace& ws, const std::vector<TreeNode>& selected);
// `restorebin`: the first selected node's table (bin or folder) goes back under the branch of its
// kind. A kind without "|" changes nothing.
Housekeeping restorebin(Workspace& ws, const std::vector<TreeNode>& selected);

// ---- Deleting ---------------------------------------------------------------------------------

// Whether `signature` refers to the table `corto`: the short name stands in it as a whole, not as
// part of a longer one ("1. ventas" is not in "11. ventas" nor in "1. ventas_ext_2").
bool refersTo(const QString& signature, const QString& corto);
// Short names of the other records whose signature refers to `corto`.
QStringList dependents(const Workspace& ws, const QString& corto);

// `deletetable`: every selected node in order. A table others depend on stays ("<corto> cannot be
// deleted because dependencies exist! ", red). A deleted table leaves "# Delete: <corto>"
// (untagged) and "del <script name>" in the log, loses its conditions and its favourite mark, and
// every line of its script name is tagged "deleted", so a replay skips them.
Housekeeping deletetable(Workspace& ws, const std::vector<TreeNode>& selected);

// ---- Partial replays ---------------------------------------------------------------------------

// The script name "Update..." (`hasta`) and "Run next..." (`desde`) hand to `execute_code` for the
// first selected node. A node that is no table fails as the lookup does (red), and nothing runs.
struct ReplayTarget {
    Result result;
    QString scriptName;  // empty when the lookup failed
};
ReplayTarget replayTarget(const Workspace& ws, const std::vector<TreeNode>& selected);

// ---- Loading ----------------------------------------------------------------------------------

// Where a loaded record's node goes (none: an internal record, or a kind without a branch).
struct NodePlace {
    QString parentId;  // a branch id; empty when `folder` is given
    QString folder;    // the Process folder of that name (created with its icon when missing)
    std::optional<int> icon;  // colour icon ("t" tables)
    bool bold = false;        // a merge of colour 99
};
std::optional<NodePlace> nodePlaceFor(const tabla& record);

}  // namespace tarvo
