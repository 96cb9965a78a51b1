// The tree's selection handler and what it switches, the favourite marks and node placement.
#include "window/mainwindow.h"
#include "window/settingspanel.h"

#include "core/console.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "core/workspace.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <utility>

namespace tarvo {

namespace {

// The labels of the branches that gg treats as mere headings. Recycle is left out because gg shows
// it the way it shows a table. The list is built once, at the first call.
const QStringList& workBranchLabels() {
    static const QStringList labels = [] {
        QStringList out;
        for (Branch b : kBranches)
            if (b != Branch::Recycle) out << branchLabel(b);
        return out;
    }();
    return labels;
}

// gg looks for these in a node's text and drops the underscore to get the chart type. The
// underscore also keeps the types apart: "barh_x" holds "barh_" but not "bar_".
const QStringList& chartPrefixes() {
    static const QStringList prefixes = {QStringLiteral("line_"), QStringLiteral("scatter_"),
                                         QStringLiteral("bar_"),  QStringLiteral("barh_"),
                                         QStringLiteral("pie_"),  QStringLiteral("squarify_")};
    return prefixes;
}

// Changes the font and the tag stored under kNodeTagRole together, so the mark can be read from
// the node without looking at its font.
void setBold(QTreeWidgetItem* item, bool bold) {
    QFont f = item->font(0);
    if (bold) f = QFont(QStringLiteral("Helvetica"), 9, QFont::Bold);
    else f = QFont();
    item->setFont(0, f);
    item->setData(0, kNodeTagRole, bold ? QStringLiteral("bold") : QString());
}

// A click on the one selected node changes no selection, so the selection handler would not
// run; the user still expects the node shown anew (leaving the Conditions view, for one).
class ReclickWatch : public QObject {
public:
    // The tree is the parent, so the watch goes away with it.
    ReclickWatch(MainWindow& window, QTreeWidget* tree)
        : QObject(tree), window_(window), tree_(tree) {
        setObjectName(QStringLiteral("reclick_watch"));
        // Mouse events of a scroll area arrive at its viewport; a filter on the tree itself would
        // not see the presses.
        tree_->viewport()->installEventFilter(this);
        connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
            // The noted selection is used up by one click, so it cannot count for a later one.
            const QList<QTreeWidgetItem*> before = std::exchange(before_, {});
            const QList<QTreeWidgetItem*> only{item};
            // The node must have been the whole selection before the press and still be so after
            // the click. The stored pointers are only compared, so an item deleted in between does
            // no harm here.
            if (before == only && tree_->selectedItems() == only) window_.gg();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            // The filter runs before the tree handles the press, so selectedItems() still gives
            // the old selection.
            const auto* press = static_cast<QMouseEvent*>(event);
            // A plain left click only: Ctrl and Shift clicks change the selection themselves.
            before_ = press->button() == Qt::LeftButton && press->modifiers() == Qt::NoModifier
                          ? tree_->selectedItems()
                          : QList<QTreeWidgetItem*>{};
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MainWindow& window_;
    QTreeWidget* tree_;
    QList<QTreeWidgetItem*> before_;
};

}  // namespace

void MainWindow::watchReclicks() {
    // The watch is found by its object name, so a second call adds no second watch, which would
    // run gg twice per click.
    if (tv->findChild<QObject*>(QStringLiteral("reclick_watch"), Qt::FindDirectChildrenOnly)) return;
    new ReclickWatch(*this, tv);
}

QString MainWindow::floatPrecisionText() const { return settingsPanel_->entryfp->text(); }

// Reads the tree's selection into selected_tables_, then switches the controls for one of three
// cases: several nodes, a branch heading, or a single node to show. Only the last sends the
// signals that show something.
void MainWindow::gg() {
    // A selection shows the overview, but leaves the assistant open for the tables it made.
    if (!isShown(Panel::Chat)) showPanel(Panel::Overview);

    QList<QTreeWidgetItem*> selected;
    // The iterator walks the tree from top to bottom, so the list follows the tree and not the
    // order of the clicks.
    for (QTreeWidgetItemIterator it(tv, QTreeWidgetItemIterator::Selected); *it; ++it) selected << *it;
    // Changes only while a single node is selected. Click B, then Ctrl-click A above it: the tree
    // order is A, B, but selected_tables_ becomes B, A, with the first clicked in front.
    if (selected.size() == 1) primera_table_ = selected.first()->text(0);
    selected_tables_.clear();
    bool firstIn = false;
    for (auto* item : selected) firstIn = firstIn || item->text(0) == primera_table_;
    if (firstIn) selected_tables_ << primera_table_;
    for (auto* item : selected) {
        if (!(firstIn && item->text(0) == primera_table_)) selected_tables_ << item->text(0);
    }
    // With nothing selected the list is left empty and the controls stay as they were.
    if (selected.isEmpty()) return;

    const QString text = selected.first()->text(0);
    Q_EMIT filterReset();

    // Several nodes: only the actions that take more than one stay on, and no table is shown.
    if (selected.size() > 1) {
        for (QWidget* w : {btnd, moveall, btn}) habilitar(w);
        for (QWidget* w : std::initializer_list<QWidget*>{entryc, btnt, btns, btnf, btng, btnJoint,
                                                          btne, btnorder, btna, btnn, btnc, btnv,
                                                          btnr}) {
            deshabilitar(w);
        }
        return;
    }

    // The test goes by text alone, so a node below a branch that has the same text as a heading is
    // handled as one.
    if (workBranchLabels().contains(text)) {
        for (QWidget* w : std::initializer_list<QWidget*>{btn, entryv, entryn, entryc, btna, btndc,
                                                          btne, btnorder, btnf, btnt, btns, btng,
                                                          btnJoint, btnn, btnc, btnr}) {
            deshabilitar(w);
        }
        habilitar(btnv);
        return;
    }

    // A table, the "Recycle" branch or a Process folder.
    setStatus(QStringLiteral("uploading ") + text + QStringLiteral("..."));
    deleteDeletesColumn_ = true;
    deshabilitar(btn);
    habilitare(entryc);
    entryc->setText(QStringLiteral("Filter..."));
    entryv->setText(QStringLiteral("Value Field..."));
    setTextColour(entryv, QStringLiteral("gray"));
    entryn->setText(QStringLiteral("Name Field..."));
    setTextColour(entryn, QStringLiteral("gray"));
    for (QWidget* w : std::initializer_list<QWidget*>{btnn, btnc, btnt, btns, btnv, btnr}) habilitar(w);
    habilitar(entrys);
    entrys->setHint(kSampleHint);
    entrys->showHint();
    for (QWidget* w : std::initializer_list<QWidget*>{entryv, entryn, btna, btndc, btne, btnorder, btnf}) {
        deshabilitar(w);
    }
    entryc->setHint(QStringLiteral("Filter..."));
    entryc->setRestoreOnLeave(true);
    showPanel(Panel::Table);

    QStringList charts;
    for (const QString& p : chartPrefixes()) {
        // The prefix counts wherever it stands in the text, and a text with two of them gives two
        // types.
        if (text.contains(p)) charts << p.chopped(1);
    }
    if (!charts.isEmpty()) {
        for (const QString& type : charts) {
            // If nothing listens to chartShown, the user is told so instead of the click having no
            // effect.
            if (isSignalConnected(QMetaMethod::fromSignal(&MainWindow::chartShown)))
                Q_EMIT chartShown(text, type);
            else
                notAvailable(QStringLiteral("Plot"));
        }
        // A chart node still shows its table but sends neither conditionsShown nor fieldsShown.
        Q_EMIT tableShown(text);
        return;
    }
    Q_EMIT tableShown(text);
    Q_EMIT conditionsShown(text);
    Q_EMIT fieldsShown(text);
}

void MainWindow::expandir_y_seleccionar_rama(const QString& parentId, const QString& text) {
    QTreeWidgetItem* parent = nodeById(parentId);
    if (parent == nullptr) return;
    parent->setExpanded(true);
    bool matched = false;
    bool changed = false;
    // The lambda writes to a local variable, so the connection has to be cut before this method
    // returns.
    const auto watch = connect(tv, &QTreeWidget::itemSelectionChanged, this, [&changed] { changed = true; });
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (child->text(0) == text) {
            // ClearAndSelect replaces the selection each time, so if several children have the
            // text, the last one stays selected.
            tv->setCurrentItem(child, 0, QItemSelectionModel::ClearAndSelect);
            matched = true;
        }
    }
    disconnect(watch);
    // Selecting the node that is already selected still shows it anew (a refreshed table).
    if (matched && !changed) gg();
    // Runs even when no child matched; only an unknown parent skips it.
    load_tree();
}

// Puts the favourite mark on the children that `entry` names. For the child "ventas", the entry
// "ventas" gives icon 999 and "ventaslike" gives icon 1000. on_item_click uses the same two icons.
void MainWindow::seleccionar_rama(const QString& parentId, const QString& entry) {
    QTreeWidgetItem* parent = nodeById(parentId);
    if (parent == nullptr) return;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (child->text(0) == entry) {
            setBold(child, true);
            child->setIcon(0, QIcon(icons_.ico(999)));
        } else if (child->text(0) + QStringLiteral("like") == entry) {
            setBold(child, true);
            child->setIcon(0, QIcon(icons_.ico(1000)));
        }
    }
}

void MainWindow::ponerico(int colour, const QString& text, const QString& parentId) {
    NodeRequest r;
    r.parentId = parentId;
    r.text = text;
    r.position = 3;
    r.icon = colour;
    insertNode(r);
}

// Switches a favourite on or off and returns what happened: 0 removed, 1 added, 2 added while a
// listed name followed by "like" occurs in it. With "ventas" in the list, adding "ventaslike"
// returns 2.
int MainWindow::gestionar_favoritos(const QString& entry) {
    QStringList& list = ws_.session_state.xyzfavoritos;
    if (list.contains(entry)) {
        list.removeAll(entry);
        return 0;
    }
    bool exported = false;
    for (const QString& e : list) exported = exported || entry.contains(e + QStringLiteral("like"));
    list << entry;
    return exported ? 2 : 1;
}

// Undoes the favourite mark. The icon comes back from the colour kept with the table, where 0
// means no icon.
void MainWindow::unmarkNode(QTreeWidgetItem* item) {
    setBold(item, false);
    int colour = 0;
    try {
        colour = ws_.tablas.dframe(item->text(0)).color;
    } catch (const NotFoundError&) {
        // a node without a table keeps no icon
    }
    item->setIcon(0, colour != 0 ? QIcon(icons_.ico(colour)) : QIcon());
}

// Turns the favourite mark of the first selected node, in tree order, on or off; further selected
// nodes are left alone.
void MainWindow::on_item_click() {
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(tv, QTreeWidgetItemIterator::Selected); *it; ++it) {
        item = *it;
        break;
    }
    if (item == nullptr) return;
    tabla* record = nullptr;
    try {
        // The table is looked up before the list is touched, so a node without one ends in a red
        // status and leaves the favourites unchanged.
        record = &ws_.tablas.dframe(item->text(0));
    } catch (const NotFoundError& e) {
        setStatus(QString::fromUtf8(e.what()), true);
        return;
    }
    // The list keeps the record's `corto`, while the table was found by the node's text.
    switch (gestionar_favoritos(record->corto)) {
        case 0:
            unmarkNode(item);
            break;
        case 1:
            setBold(item, true);
            item->setIcon(0, QIcon(icons_.ico(999)));
            break;
        default:
            setBold(item, true);
            item->setIcon(0, QIcon(icons_.ico(1000)));
            break;
    }
}

}  // namespace tarvo
