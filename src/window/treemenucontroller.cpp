/*
 * Builds the context menus of the navigation tree and carries out the commands behind many of
 * their entries. A right click reaches mostrar_menu, which picks a menu for the node under the
 * pointer; an entry then triggers a window command, and the handlers bound in the constructor
 * answer it. The housekeeping handlers describe the selected items as plain TreeNode values, hand
 * them to a free function along with the workspace, and pass the returned edits to apply, which
 * carries them over to the tree widget. Renaming and moving open a form first and compute their
 * edits when the user confirms.
 */
#include "window/treemenucontroller.h"
#include "core/branch.h"
#include "window/placement.h"

#include "core/workspace.h"
#include "view/gridmodel.h"
#include "view/gridview.h"
#include "window/busycursor.h"
#include "window/fieldoverview.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace tarvo {

namespace {

// Id of the branch whose direct children serve as the destination folders of a move.
const QString kProcessId = branchId(Branch::Process);

// The named command behind a menu entry's action.
std::optional<Command> commandFor(const QString& action)
{
    // Keys are the action strings of the menu entries and are matched exactly, case included. A
    // new entry needs a row here as well as a handler bound to its command.
    static const std::pair<const char*, Command> map[] = {
        {"edit", Command::Edit},
        {"history", Command::History},
        {"on_item_click", Command::Favorite},
        {"code", Command::TableCode},
        {"deletetable", Command::DeleteTable},
        {"updatetable", Command::UpdateTable},
        {"updatenext", Command::RunNext},
        {"excel", Command::TableToExcel},
        {"csv", Command::ToCsv},
        {"txt", Command::ToTxt},
        {"mail", Command::SendByEmail},
        {"movebin", Command::Recycle},
        {"mover_item", Command::MoveToFolder},
        {"restorebin", Command::Restore},
        {"renombrar_item", Command::RenameFolder},
        {"agregar_subproceso", Command::AddSubprocess},
        {"delete_email", Command::DeleteEmail},
    };
    for (const auto& [name, c] : map)
        if (action == QLatin1String(name))
            return c;
    // No match is not an error: addEntry still adds the entry but leaves it unconnected, so
    // clicking it does nothing.
    return std::nullopt;
}

// The look of the rename and move forms.
QDialog* makeForm(QWidget* parent, const QString& title, QSize size)
{
    // The form deletes itself once closed, so whoever keeps a pointer to it beyond the call must
    // hold it in a QPointer.
    auto* form = new QDialog(parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowTitle(title);
    form->setFixedSize(size);
    form->setWindowModality(Qt::ApplicationModal);
    form->setStyleSheet(QStringLiteral("QDialog { background-color: #eaeaea; }"));
    // The callers cast form->layout() back to QVBoxLayout, so the layout installed here has to
    // stay of that type.
    auto* lay = new QVBoxLayout(form);
    lay->setContentsMargins(10, 10, 10, 10);
    return form;
}

// The size a menu icon is shown at when its entry names none.
QSize menuIconSize(const QString& file)
{
    // For example, "code.png" is drawn at 20x20, "bin.png" at 22x22 and a name not listed here at
    // 25x22.
    if (file == QLatin1String("code.png") || file == QLatin1String("run.png"))
        return {20, 20};
    if (file == QLatin1String("bin.png") || file == QLatin1String("process.png") ||
        file == QLatin1String("restore.png"))
        return {22, 22};
    return {25, 22};
}

QFont segoe9() { return QFont(QStringLiteral("Segoe UI"), 9); }

}  // namespace

TreeMenuController::TreeMenuController(Workspace& ws, MainWindow& window,
                                       FieldOverview& overview)
    : ws_(ws), win_(window), overview_(overview)
{
    // Default source of the pointer position; it can be replaced after construction because the
    // forms call it each time they open.
    pointer = [] { return QCursor::pos(); };

    // The menus are built once and reused for each right click. The general one can grow later,
    // when mostrar_menu appends the restore entry.
    general_ = makeMenu("tree_menu_general", generalMenuEntries());
    folder_ = makeMenu("tree_menu_folder", {folderMenuEntry()});
    process_ = makeMenu("tree_menu_process", {processMenuEntry()});
    mail_ = makeMenu("tree_menu_mail", {mailMenuEntry()});

    win_.bind(Command::TreeMenu, this, [this] { mostrar_menu(); });
    win_.bind(Command::Favorite, this, [this] { win_.on_item_click(); });
    win_.bind(Command::TableCode, this, [this] { win_.mostrar_code(); });
    win_.bind(Command::DeleteTable, this, [this] { deletetable(); });
    win_.bind(Command::UpdateTable, this, [this] { updatetable(); });
    win_.bind(Command::RunNext, this, [this] { updatenext(); });
    win_.bind(Command::Recycle, this, [this] { movebin(); });
    win_.bind(Command::Restore, this, [this] { restorebin(); });
    win_.bind(Command::MoveToFolder, this, [this] { mover_item(); });
    // Move and MoveToFolder are separate commands that open the same form.
    win_.bind(Command::Move, this, [this] { mover_item(); });
    win_.bind(Command::RenameFolder, this, [this] { renombrar_item(); });
    win_.bind(Command::AddSubprocess, this, [this] { agregar_subproceso(); });
}

// The window is the parent of the menus but may live longer than this controller, so they are
// deleted here. They are held as raw pointers, which means the controller has to be destroyed
// before the window. The forms go too, since their buttons call back into this object; a form
// already gone reads as null, and deleting null does nothing.
TreeMenuController::~TreeMenuController()
{
    for (QMenu* m : {general_, folder_, process_, mail_})
        delete m;
    delete renameForm_.data();
    delete moveForm_.data();
}

QMenu* TreeMenuController::makeMenu(const char* name, const std::vector<MenuEntry>& entries)
{
    auto* menu = new QMenu(&win_);
    menu->setObjectName(QString::fromLatin1(name));
    for (const MenuEntry& e : entries)
        addEntry(menu, e);
    return menu;
}

QAction* TreeMenuController::addEntry(QMenu* menu, const MenuEntry& entry)
{
    // An entry without an icon is added as text alone. With an icon, the entry's own size wins if
    // it is valid, and menuIconSize decides otherwise.
    QAction* a = entry.icon.isEmpty()
                     ? menu->addAction(entry.text)
                     : menu->addAction(win_.icons().icon(entry.icon, entry.iconSize.isValid()
                                                                         ? entry.iconSize
                                                                         : menuIconSize(entry.icon)),
                                       entry.text);
    // The click goes through the window's command instead of calling a handler directly, so it
    // takes the same path as other triggers of that command. The command is looked up at click
    // time.
    if (const std::optional<Command> c = commandFor(entry.action))
        connect(a, &QAction::triggered, this, [this, c] { win_.command(*c)->trigger(); });
    return a;
}

// ---------------------------------------------------------------------------------------------
// Describing the tree

TreeNode TreeMenuController::describe(const QTreeWidgetItem* item) const
{
    // A top-level item has no parent, so its parentId stays empty.
    TreeNode n;
    n.id = item->data(0, kNodeIdRole).toString();
    n.text = item->text(0);
    if (const QTreeWidgetItem* parent = item->parent())
        n.parentId = parent->data(0, kNodeIdRole).toString();
    return n;
}

std::vector<TreeNode> TreeMenuController::selectedNodes() const
{
    std::vector<TreeNode> out;
    for (QTreeWidgetItem* item : win_.selectedNodes())
        out.push_back(describe(item));
    return out;
}

std::vector<TreeNode> TreeMenuController::nodesInSelectionOrder() const
{
    // The order of `selected_tables`: the node last selected on its own, then the rest.
    std::vector<TreeNode> out = selectedNodes();
    // The match is by text, not by id. With A, B, C selected in tree order and C as primera_table,
    // the rotation gives C, A, B: the match moves to the front and the rest keep their order.
    // Without a match the tree order stands.
    const auto first = std::find_if(out.begin(), out.end(), [this](const TreeNode& n) {
        return n.text == win_.primera_table();
    });
    if (first != out.end())
        std::rotate(out.begin(), first, first + 1);
    return out;
}

std::vector<TreeNode> TreeMenuController::childrenOf(const QString& id) const
{
    std::vector<TreeNode> out;
    // Direct children only, in tree order. An id that is not in the tree gives an empty list.
    if (const QTreeWidgetItem* parent = win_.nodeById(id))
        for (int i = 0; i < parent->childCount(); ++i)
            out.push_back(describe(parent->child(i)));
    return out;
}

std::vector<TreeNode> TreeMenuController::processFolders() const { return childrenOf(kProcessId); }

void TreeMenuController::apply(const Housekeeping& h)
{
    // Edits run in the order given, and each looks its nodes up by id at its turn, so it sees the
    // tree as the earlier edits left it. An edit whose node or parent is missing is skipped and
    // the rest still run.
    for (const TreeEdit& e : h.edits) {
        switch (e.kind) {
        case TreeEdit::Kind::Insert: {
            QTreeWidgetItem* parent = win_.nodeById(e.parentId);
            if (!parent)
                break;
            win_.insertNode({e.parentId, e.text, -1, e.icon});
            // The new node is fetched as the parent's last child, so the insertion above has to
            // append.
            QTreeWidgetItem* item = parent->child(parent->childCount() - 1);
            if (e.processIcon)
                item->setIcon(0, win_.icons().icon(QStringLiteral("process.png"), QSize(22, 22)));
            item->setExpanded(e.expanded);
            // The user sees where the node went.
            parent->setExpanded(true);
            break;
        }
        case TreeEdit::Kind::Remove:
            // Deleting an item also takes it out of its parent and deletes its children. An
            // unknown id gives null, which delete ignores.
            delete win_.nodeById(e.nodeId);
            break;
        case TreeEdit::Kind::Move: {
            QTreeWidgetItem* item = win_.nodeById(e.nodeId);
            QTreeWidgetItem* destination = win_.nodeById(e.parentId);
            // Top-level branches have no parent item and are never moved.
            if (!item || !destination || !item->parent())
                break;
            // removeChild detaches the item without deleting it, so its subtree moves along. It
            // has to come first, because addChild ignores an item that still has a parent.
            item->parent()->removeChild(item);
            destination->addChild(item);
            destination->setExpanded(true);
            break;
        }
        case TreeEdit::Kind::Rename:
            if (QTreeWidgetItem* item = win_.nodeById(e.nodeId))
                item->setText(0, e.text);
            break;
        }
    }
}

void TreeMenuController::closeLater(QDialog* form, int ms)
{
    // The user may close the form before the timer fires, and closing deletes it. The guarded
    // pointer is then null and the callback does nothing. With this object as context, the timer
    // is also dropped if the controller goes first.
    QPointer<QDialog> guarded(form);
    QTimer::singleShot(ms, this, [guarded] {
        if (guarded)
            guarded->close();
    });
}

// ---------------------------------------------------------------------------------------------
// The menu

void TreeMenuController::mostrar_menu()
{
    const QPoint pos = win_.treeMenuPosition();
    QTreeWidgetItem* item = win_.nodeAt(pos);
    // Stays empty when the click hit no node; the free mostrar_menu receives that case too and
    // decides on it.
    std::optional<TreeNode> node;
    if (item)
        node = describe(item);
    const MenuChoice choice = tarvo::mostrar_menu(ws_, node, restoreShown_);
    if (opened_)
        opened_->hide();
    // Reset before the early return, so openedMenu() reports null after a click that opens
    // nothing.
    opened_ = nullptr;
    if (choice.menu == MenuKind::None)
        return;
    // The entries work on the tree's selection and not on a node passed along, so the clicked node
    // is made current before the menu appears.
    win_.setCurrentNode(item, true);
    // The general menu is shared, so the entry stays once added, and the flag keeps later clicks
    // from adding it a second time.
    if (choice.appendRestore && !restoreShown_) {
        addEntry(general_, restoreEntry());
        restoreShown_ = true;
    }
    switch (choice.menu) {
    case MenuKind::General: opened_ = general_; break;
    case MenuKind::Folder: opened_ = folder_; break;
    case MenuKind::Process: opened_ = process_; break;
    case MenuKind::MailTable: opened_ = mail_; break;
    case MenuKind::None: return;
    }
    // popup returns at once, unlike exec, so this command has ended before an entry is chosen and
    // the entry's command runs as one of its own.
    opened_->popup(win_.treeToGlobal(pos));
}

// ---------------------------------------------------------------------------------------------
// Entries

void TreeMenuController::deletetable()
{
    const std::vector<TreeNode> selected = nodesInSelectionOrder();
    if (selected.empty())
        return;
    // The tarvo:: prefix is needed: inside the class the bare name would find this method and hide
    // the free function.
    const Housekeeping h = tarvo::deletetable(ws_, selected);
    apply(h);
    if (h.clearTableArea)
        showEmptyTableArea();
    win_.showResult(h.result);
}

void TreeMenuController::showEmptyTableArea()
{
    // The views and the session data of the old table are dropped before an empty grid takes over
    // the table area.
    overview_.clear();
    win_.closePlace(Place::List);
    ws_.session_state.data.clear();
    auto* view = new GridView(GridView::Mode::Plain, QSize(900, 500));
    view->setObjectName(QStringLiteral("sheet"));
    // The view is the model's parent, so the model is freed together with it.
    view->setModel(new GridModel(view));
    win_.setTableAreaWidget(view);
}

void TreeMenuController::updatetable()
{
    std::vector<TreeNode> selected = selectedNodes();
    // An empty scriptName means there is nothing to replay; the result then carries the message
    // for the user. Otherwise the window does the replay.
    const ReplayTarget target = replayTarget(ws_, selected);
    if (target.scriptName.isEmpty()) {
        win_.showResult(target.result);
        return;
    }
    win_.updatetable();
}

void TreeMenuController::updatenext()
{
    // Same check as in updatetable; the two differ in the window method that runs afterwards.
    const ReplayTarget target = replayTarget(ws_, selectedNodes());
    if (target.scriptName.isEmpty()) {
        win_.showResult(target.result);
        return;
    }
    win_.updatenext();
}

void TreeMenuController::movebin()
{
    // The selection is passed in tree order here, unlike for delete and move, which put the
    // first-chosen node in front.
    const Housekeeping h = tarvo::movebin(ws_, selectedNodes());
    apply(h);
    win_.showResult(h.result);
}

void TreeMenuController::restorebin()
{
    const Housekeeping h = tarvo::restorebin(ws_, selectedNodes());
    apply(h);
    win_.showResult(h.result);
}

void TreeMenuController::agregar_subproceso()
{
    // Does not depend on the selection: the workspace alone is passed, and the edits that come
    // back say what to insert and where.
    const Housekeeping h = tarvo::agregar_subproceso(ws_);
    apply(h);
    win_.showResult(h.result);
}

// ---------------------------------------------------------------------------------------------
// Rename and move forms

void TreeMenuController::renombrar_item()
{
    const std::vector<TreeNode> selected = selectedNodes();
    if (selected.empty())
        return;
    // The id is kept rather than the item, because an item pointer would dangle if the node were
    // deleted while the form is open. With several nodes selected, the first in tree order is the
    // one renamed.
    const QString nodeId = selected.front().id;
    // At most one rename form is open at a time; asking again replaces it with a fresh one for the
    // current selection.
    if (renameForm_)
        renameForm_->close();

    QDialog* form = makeForm(&win_, QStringLiteral("Rename..."), QSize(240, 120));
    form->setObjectName(QStringLiteral("rename_form"));
    auto* label = new QLabel(QStringLiteral("New name:"), form);
    label->setFont(segoe9());
    auto* entry = new QLineEdit(selected.front().text, form);
    entry->setObjectName(QStringLiteral("rename_entry"));
    entry->setFont(segoe9());
    auto* confirm = new QPushButton(QStringLiteral("✅ Confirm"), form);
    confirm->setObjectName(QStringLiteral("rename_confirm"));
    // Buttons in a QDialog are auto-default, so Enter in the line edit would also click this one
    // and run the rename twice, once through returnPressed and once through clicked.
    confirm->setAutoDefault(false);
    form->layout()->addWidget(label);
    form->layout()->addWidget(entry);
    form->layout()->addWidget(confirm);

    auto run = [this, form, entry, confirm, nodeId] {
        // Looked up afresh at each attempt. If the node has gone meanwhile, there is nothing left
        // to rename and the form closes.
        QTreeWidgetItem* item = win_.nodeById(nodeId);
        if (!item) {
            form->close();
            return;
        }
        const Housekeeping h =
            tarvo::renombrar_item(ws_, describe(item), childrenOf(nodeId), entry->text());
        win_.showResult(h.result);
        if (h.edits.empty())
            return;  // a blank or refused name: the form stays for another try
        apply(h);
        // The form stays visible for a moment to let the result be read; with both widgets
        // disabled, a second click or Enter cannot rename again in that time.
        confirm->setEnabled(false);
        entry->setEnabled(false);
        closeLater(form, h.closeFormAfterMs);
    };
    connect(confirm, &QPushButton::clicked, form, run);
    connect(entry, &QLineEdit::returnPressed, form, run);

    // Read once, so that the wanted position and the placement beside the pointer work from the
    // same point.
    const QPoint at = pointer();
    placeBesidePointer(form, renameFormPosition(at), at);
    renameForm_ = form;
    form->show();
    entry->setFocus();
}

void TreeMenuController::mover_item()
{
    const MoveChoice choice = moveDestinations(selectedNodes(), processFolders());
    // Without a folder to move to, or with a selection that cannot be moved, the message is shown
    // and no form opens.
    if (choice.destinations.isEmpty() || choice.result.failed()) {
        win_.showResult(choice.result);
        return;
    }
    if (moveForm_)
        moveForm_->close();

    QDialog* form = makeForm(&win_, QStringLiteral("Move..."), QSize(500, 200));
    form->setObjectName(QStringLiteral("move_form"));
    auto* label = new QLabel(QStringLiteral("Move selected items to:"), form);
    label->setFont(segoe9());
    auto* list = new QComboBox(form);
    list->setObjectName(QStringLiteral("move_list"));
    // The folder name can be typed as well as picked, and NoInsert keeps typed text from joining
    // the list. The move therefore works from currentText and not from an index.
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems(choice.destinations);
    list->setCurrentIndex(0);
    auto* buttons = new QHBoxLayout;
    auto* move = new QPushButton(QStringLiteral("✅ Move"), form);
    move->setObjectName(QStringLiteral("move_confirm"));
    auto* cancel = new QPushButton(QStringLiteral("✖ Cancel"), form);
    cancel->setObjectName(QStringLiteral("move_cancel"));
    for (QPushButton* b : {move, cancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    form->layout()->addWidget(label);
    form->layout()->addWidget(list);
    // layout() returns a plain QLayout, which has no addStretch or addLayout; makeForm is what
    // guarantees the cast.
    static_cast<QVBoxLayout*>(form->layout())->addStretch(1);
    static_cast<QVBoxLayout*>(form->layout())->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, form, &QDialog::close);
    connect(move, &QPushButton::clicked, form, [this, form, list, move] {
        // The selection and the folders are read again at the click, so the move works on the tree
        // as it is now and not as it was when the form opened.
        const Housekeeping h =
            tarvo::mover_item(ws_, nodesInSelectionOrder(), processFolders(), list->currentText());
        // Both conditions count: a result without edits but with a closing delay is still shown,
        // and the form then closes.
        if (h.closeFormAfterMs == 0 && h.edits.empty())
            return;  // the text names no folder
        apply(h);
        win_.showResult(h.result);
        move->setEnabled(false);
        closeLater(form, h.closeFormAfterMs);
    });

    const QPoint at = pointer();
    placeBesidePointer(form, moveFormPosition(at), at);
    moveForm_ = form;
    form->show();
}

}  // namespace tarvo
