/*
 * Handles the upkeep of the tree: context menus, process folders, the recycle bin, deletion,
 * replay targets and the place of a loaded table's node. The operations change the registered
 * tables at once but do not touch the tree; they return a list of TreeEdit for the caller to carry
 * out. A table's place is kept in `tipo`, as a plain kind or as a kind behind a prefix and "|",
 * and nodePlaceFor reads that back into a branch or folder. Nodes are tied to tables by their
 * text, which is looked up in the registry.
 */
#include "operations/housekeeping.h"

#include "core/registry.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "operations/conditions.h"

namespace tarvo {

namespace {

const QString kRecycle = branchId(Branch::Recycle);
const QString kProcess = branchId(Branch::Process);
const QString kRecyclePrefix = QStringLiteral("recycle");

// "Tables" to "Plots": the branches whose own node opens no menu.
bool isWorkBranch(const QString& id) {
    const std::optional<Branch> b = branchFromId(id);
    return b && *b != Branch::Recycle && *b != Branch::Process;
}

// Says what can be part of a table name in a signature; refersTo uses it to tell a full name from
// a piece of a longer one.
bool isNameChar(QChar c) {
    return c == u'_' || c.isLetterOrNumber();
}

TreeEdit insertEdit(const QString& parentId, const QString& text) {
    TreeEdit e;
    e.kind = TreeEdit::Kind::Insert;
    e.parentId = parentId;
    e.text = text;
    return e;
}

// The last argument is the new parent for a move and the text otherwise; removals leave it empty.
TreeEdit nodeEdit(TreeEdit::Kind kind, const QString& nodeId, const QString& parentOrText = {}) {
    TreeEdit e;
    e.kind = kind;
    e.nodeId = nodeId;
    if (kind == TreeEdit::Kind::Move)
        e.parentId = parentOrText;
    else
        e.text = parentOrText;
    return e;
}

QString whatFailed(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

// ---- The context menu -------------------------------------------------------------------------

MenuChoice mostrar_menu(Workspace& ws, const std::optional<TreeNode>& node, bool restoreShown) {
    MenuChoice c;
    if (!node) return c;
    const QString& parent = node->parentId;
    if (!parent.isEmpty()) {
        if (isWorkBranch(parent)) {
            c.menu = MenuKind::General;
        } else if (parent == kRecycle && !restoreShown) {
            // Asked for when the entry is not there yet. With restoreShown set the chain falls
            // through, and the node still ends with a menu but without a second Restore.
            c.appendRestore = true;
            c.menu = MenuKind::General;
        } else if (parent == kProcess) {
            c.menu = MenuKind::Folder;
        } else if (node->text.contains(QLatin1String("email_sending_table"), Qt::CaseInsensitive)) {
            // Tested after the branches and folders, so a mail table placed directly under a work
            // branch gets the general menu.
            c.menu = MenuKind::MailTable;
        } else {
            c.menu = MenuKind::General;
        }
    } else if (node->id == kProcess) {
        c.menu = MenuKind::Process;
    } else if (!isWorkBranch(node->id)) {
        c.menu = MenuKind::General;  // the "Recycle" branch itself
    }
    // agregar_subproceso takes its parent from this field, so the node must be stored before the
    // menu's action runs. Without a menu the earlier value stays.
    if (c.menu != MenuKind::None) ws.session_state.selected_item = node->id;
    return c;
}

const std::vector<MenuEntry>& generalMenuEntries() {
    static const std::vector<MenuEntry> entries = {
        {QStringLiteral("Edit..."), QStringLiteral("editar.png"), {}, QStringLiteral("edit")},
        {QStringLiteral("History"), QStringLiteral("hist.png"), {}, QStringLiteral("history")},
        {QStringLiteral("Favorite"), QStringLiteral("fav.png"), QSize(25, 22),
         QStringLiteral("on_item_click")},
        {QStringLiteral("Code"), QStringLiteral("code.png"), {}, QStringLiteral("code")},
        {QStringLiteral("Delete"), QStringLiteral("del.png"), {}, QStringLiteral("deletetable")},
        {QStringLiteral("Update..."),
         QStringLiteral("reset.png"),
         {},
         QStringLiteral("updatetable")},
        {QStringLiteral("Run next..."),
         QStringLiteral("run.png"),
         {},
         QStringLiteral("updatenext")},
        {QStringLiteral("To Excel..."), QStringLiteral("xs.png"), {}, QStringLiteral("excel")},
        {QStringLiteral("To CSV..."), QStringLiteral("csv.png"), QSize(25, 25),
         QStringLiteral("csv")},
        {QStringLiteral("To TXT..."), QStringLiteral("txt.png"), QSize(25, 25),
         QStringLiteral("txt")},
        {QStringLiteral("Send By Email..."),
         QStringLiteral("mensaje.png"),
         {},
         QStringLiteral("mail")},
        {QStringLiteral("Recycle..."), QStringLiteral("bin.png"), {}, QStringLiteral("movebin")},
        {QStringLiteral("Move to another folder..."),
         QStringLiteral("process.png"),
         {},
         QStringLiteral("mover_item")},
    };
    return entries;
}

const MenuEntry& restoreEntry() {
    static const MenuEntry e{
        QStringLiteral("Restore"), QStringLiteral("restore.png"), {}, QStringLiteral("restorebin")};
    return e;
}

const MenuEntry& folderMenuEntry() {
    static const MenuEntry e{
        QStringLiteral("✏️ Rename"), {}, {}, QStringLiteral("renombrar_item")};
    return e;
}

const MenuEntry& processMenuEntry() {
    static const MenuEntry e{
        QStringLiteral("➕ Add subprocess"), {}, {}, QStringLiteral("agregar_subproceso")};
    return e;
}

const MenuEntry& mailMenuEntry() {
    static const MenuEntry e{QStringLiteral("Delete Email..."),
                             QStringLiteral("del.png"),
                             {},
                             QStringLiteral("delete_email")};
    return e;
}

// ---- Process folders --------------------------------------------------------------------------

QPoint renameFormPosition(QPoint pointer) {
    return pointer + QPoint(50, -100);
}

// Past x 900 the form opens to the left of the pointer: 1000 gives 400, while 100 gives 150. The
// limit itself, 900, still opens to the right, at 950.
QPoint moveFormPosition(QPoint pointer) {
    return pointer.x() > 900 ? pointer + QPoint(-600, -30) : pointer + QPoint(50, -300);
}

// The part up to the first bar is swapped for the folder: "g" becomes "Ventas|g", and so does
// "Compras|g". A deeper prefix stays: "recycle|Compras|g" becomes "Ventas|Compras|g".
QString folderKind(const QString& folder, const QString& tipo) {
    const qsizetype bar = tipo.indexOf(u'|');
    return folder + u'|' + (bar < 0 ? tipo : tipo.mid(bar + 1));
}

Housekeeping renombrar_item(Workspace& ws, const TreeNode& node,
                            const std::vector<TreeNode>& children, const QString& typed) {
    Housekeeping h;
    const QString name = typed.trimmed();
    if (name.isEmpty()) return h;
    // The text of a table's node is its key, and a branch's label is fixed.
    bool isTable = true;
    // The lookup is used as a yes or no question. NotFoundError means no; another exception leaves
    // the function.
    try {
        ws.tablas.dframe(node.text);
    } catch (const NotFoundError&) {
        isTable = false;
    }
    if (node.parentId.isEmpty() || isTable) {
        h.result = Result::fail(QStringLiteral("Only a Process folder can be renamed."));
        return h;
    }
    // The folder's name is the prefix of its tables' kinds, cut at the first "|"; "recycle" would
    // send them to the bin when the project is loaded again.
    if (name.contains(u'|') || name == kRecyclePrefix) {
        h.result =
            Result::fail(QStringLiteral("A folder name cannot hold \"|\" nor be \"recycle\"."));
        return h;
    }
    h.edits.push_back(nodeEdit(TreeEdit::Kind::Rename, node.id, name));
    h.closeFormAfterMs = kRenameCloseMs;
    if (node.parentId != kProcess) return h;
    // The folder's name is also stored in its tables' kinds, so they must follow the rename;
    // otherwise nodePlaceFor would put them under the old folder name.
    for (const TreeNode& child : children) {
        try {
            tabla& t = ws.tablas.dframe(child.text);
            t.tipo = folderKind(name, t.tipo);
            h.result.console << QStringLiteral("✅ Tabla '") + t.corto +
                                    QStringLiteral("' tipo cambiado a '") + t.tipo + u'\'';
        } catch (const NotFoundError&) {
            // a folder inside the folder: its own tables carry its own name
        }
    }
    return h;
}

Housekeeping agregar_subproceso(const Workspace& ws) {
    Housekeeping h;
    // mostrar_menu stores this id when it offers a menu. If it is empty there is nowhere to
    // insert, and the result has no edits.
    const QString parent = ws.session_state.selected_item;
    if (parent.isEmpty()) return h;
    TreeEdit e = insertEdit(parent, QStringLiteral("Subprocess"));
    e.processIcon = true;
    e.expanded = true;
    h.edits.push_back(e);
    h.reattachSelection = true;
    return h;
}

namespace {

bool isSelected(const std::vector<TreeNode>& selected, const QString& id) {
    for (const TreeNode& n : selected)
        if (n.id == id) return true;
    return false;
}

}  // namespace

// Lists folder names, not ids, with duplicates merged, and leaves out selected folders so that one
// is not offered as its own target. mover_item applies the same exclusion when it turns the chosen
// name back into a node.
MoveChoice moveDestinations(const std::vector<TreeNode>& selected,
                            const std::vector<TreeNode>& folders) {
    MoveChoice m;
    if (selected.empty()) {
        m.result = Result::fail(QStringLiteral("⚠ Select one or more items to move."));
        return m;
    }
    for (const TreeNode& f : folders)
        if (!isSelected(selected, f.id) && !m.destinations.contains(f.text))
            m.destinations << f.text;
    if (m.destinations.isEmpty())
        m.result = Result::fail(QStringLiteral("⚠ No available destination folders under I009."));
    return m;
}

Housekeeping mover_item(Workspace& ws, const std::vector<TreeNode>& selected,
                        const std::vector<TreeNode>& folders, const QString& chosen) {
    Housekeeping h;
    const TreeNode* destination = nullptr;
    for (const TreeNode& f : folders)
        if (!isSelected(selected, f.id) && f.text == chosen)
            destination = &f;  // a later folder of the same name stands for both
    if (destination == nullptr) return h;
    for (const TreeNode& node : selected) {
        if (node.id == destination->id) continue;
        if (node.parentId.isEmpty()) {
            h.result.console << QStringLiteral("⚠️ The branch '") + node.text +
                                    QStringLiteral("' stays in its place.");
            continue;
        }
        // The move is queued before the table lookup, so a node that is no table still moves; the
        // failed lookup just leaves a console line and the loop goes on.
        h.edits.push_back(nodeEdit(TreeEdit::Kind::Move, node.id, destination->id));
        try {
            tabla& t = ws.tablas.dframe(node.text);
            t.tipo = folderKind(destination->text, t.tipo);
            h.result.console << QStringLiteral("✅ Tabla '") + t.corto +
                                    QStringLiteral("' tipo cambiado a '") + t.tipo + u'\'';
        } catch (const std::exception& e) {
            h.result.console << QStringLiteral("❌ Error al cambiar tipo de tabla: ") +
                                    whatFailed(e);
        }
    }
    h.closeFormAfterMs = kMoveCloseMs;
    return h;
}

// ---- Recycle bin ------------------------------------------------------------------------------

Housekeeping movebin(Workspace& ws, const std::vector<TreeNode>& selected) {
    Housekeeping h;
    if (selected.empty()) return h;
    // Works on the first selected node and ignores further ones, as restorebin and replayTarget
    // do.
    const TreeNode& node = selected.front();
    try {
        tabla& t = ws.tablas.dframe(node.text);
        // Both tests are needed: section returns the whole text when there is no bar, so a plain
        // kind of "recycle" would otherwise pass as already binned.
        if (t.tipo.section(u'|', 0, 0) == kRecyclePrefix && t.tipo.contains(u'|'))
            return h;  // already in the bin
        // The old kind stays behind the new prefix: "Ventas|g" becomes "recycle|Ventas|g", from
        // which restorebin takes the last part.
        t.tipo = kRecyclePrefix + u'|' + t.tipo;
        // The node is replaced, not moved: a new one goes under the bin and the old id is removed,
        // so that id must not be used afterwards.
        h.edits.push_back(insertEdit(kRecycle, t.corto));
        h.edits.push_back(nodeEdit(TreeEdit::Kind::Remove, node.id));
        h.reattachSelection = true;
    } catch (const std::exception& e) {
        h.result = Result::fail(whatFailed(e));
    }
    return h;
}

Housekeeping restorebin(Workspace& ws, const std::vector<TreeNode>& selected) {
    Housekeeping h;
    if (selected.empty()) return h;
    const TreeNode& node = selected.front();
    try {
        tabla& t = ws.tablas.dframe(node.text);
        if (!t.tipo.contains(u'|')) return h;
        // The kind it had before any bin or folder: a table recycled out of a folder, or twice,
        // comes back under its own branch too.
        const QString base = t.tipo.section(u'|', -1);
        // The branch is found before the record is changed, so an unknown kind fails with `tipo`
        // as it was and no edits queued.
        const QString branch = branchForKind(base);
        if (branch.isEmpty()) {
            h.result = Result::fail(QStringLiteral("No branch for the kind ") + base + u'.');
            return h;
        }
        t.tipo = base;
        h.edits.push_back(insertEdit(branch, t.corto));
        h.edits.push_back(nodeEdit(TreeEdit::Kind::Remove, node.id));
        h.reattachSelection = true;
    } catch (const std::exception& e) {
        h.result = Result::fail(whatFailed(e));
    }
    return h;
}

// ---- Deleting ---------------------------------------------------------------------------------

bool refersTo(const QString& signature, const QString& corto) {
    // indexOf finds empty text at position 0, so without this test a signature could count as
    // referring to a nameless table.
    if (corto.isEmpty()) return false;
    for (qsizetype at = signature.indexOf(corto); at >= 0; at = signature.indexOf(corto, at + 1)) {
        const qsizetype end = at + corto.size();
        // For ventas, "agg|ventas|..." matches because both neighbours are bars, while
        // "agg|ventas_gby|..." does not because "_" counts as part of a name. The start and end of
        // the signature count as clean edges.
        const bool startsClean = at == 0 || !isNameChar(signature.at(at - 1));
        const bool endsClean = end == signature.size() || !isNameChar(signature.at(end));
        if (startsClean && endsClean) return true;
    }
    return false;
}

QStringList dependents(const Workspace& ws, const QString& corto) {
    QStringList out;
    for (const auto& r : ws.tablas.records())
        if (r->corto != corto && refersTo(r->ope, corto)) out << r->corto;
    return out;
}

Housekeeping deletetable(Workspace& ws, const std::vector<TreeNode>& selected) {
    Housekeeping h;
    // Dependents are looked up anew for each node, after earlier ones have gone, so selecting a
    // derived table before its source lets both be deleted in one call.
    for (const TreeNode& node : selected) {
        try {
            const tabla& t = ws.tablas.dframe(node.text);
            // Copies, because `t` refers to the registry's record and both names are used after
            // that record has been removed.
            const QString corto = t.corto;
            const QString s = t.scriptName();
            if (!dependents(ws, corto).isEmpty()) {
                h.result.status =
                    corto + QStringLiteral(" cannot be deleted because dependencies exist! ");
                h.result.colour = Result::Colour::Red;
                // A refusal skips this table and goes on. The status holds one message, so a later
                // node's outcome replaces it.
                continue;
            }
            h.edits.push_back(nodeEdit(TreeEdit::Kind::Remove, node.id));
            StepRecorder step(ws, QStringLiteral("delete"));
            step.setTarget(corto, s);
            ws.log.append(QStringLiteral("# Delete: ") + corto);
            ws.tablas.remove(corto);
            borrar_tupla(ws, corto, {}, {});
            // A later table may get the same short name; it must not inherit the marks.
            ws.session_state.xyzfavoritos.removeAll(corto);
            ws.session_state.xyzfavoritos.removeAll(corto + QStringLiteral("like"));
            ws.log.append(QStringLiteral("del ") + s, s);
            h.clearTableArea = true;
            ws.log.markDeleted(s);
            ws.steps.markDeleted(s);
            h.result.status = corto + QStringLiteral(" deleted! ");
            h.result.colour = Result::Colour::Black;
        } catch (const std::exception& e) {
            h.result.status = whatFailed(e);
            h.result.colour = Result::Colour::Red;
            // An exception ends the loop, unlike a refusal. Tables deleted before it stay deleted,
            // and their edits are still returned.
            break;
        }
    }
    return h;
}

// ---- Partial replays ---------------------------------------------------------------------------

ReplayTarget replayTarget(const Workspace& ws, const std::vector<TreeNode>& selected) {
    ReplayTarget target;
    if (selected.empty()) return target;
    try {
        target.scriptName = ws.tablas.dframe(selected.front().text).scriptName();
    } catch (const std::exception& e) {
        target.result = Result::fail(whatFailed(e));
    }
    return target;
}

// ---- Loading ----------------------------------------------------------------------------------

std::optional<NodePlace> nodePlaceFor(const tabla& record) {
    const QString& kind = record.tipo;
    NodePlace place;
    // Cut at the first bar, so the outermost prefix decides: "recycle|Ventas|g" goes to the bin,
    // "Ventas|g" to the folder Ventas, and "|g" has no place.
    const qsizetype bar = kind.indexOf(u'|');
    if (bar >= 0) {
        const QString prefix = kind.left(bar);
        if (prefix == kRecyclePrefix)
            place.parentId = kRecycle;
        else if (!prefix.isEmpty())
            place.folder = prefix;
        else
            return std::nullopt;
        return place;
    }
    const QString branch = branchForKind(kind);
    if (branch.isEmpty()) return std::nullopt;
    place.parentId = branch;
    // `color` is read in two ways: as the icon for kind "t" and, for kind "j", as a mark that
    // makes the node bold when it is 99. For other kinds it has no effect here.
    if (kind == QLatin1String("t")) place.icon = record.color;
    place.bold = kind == QLatin1String("j") && record.color == 99;
    return place;
}

}  // namespace tarvo
