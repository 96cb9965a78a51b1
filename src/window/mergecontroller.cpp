/*
 * Fills the merge grid with the rows of the compatibility analysis, lets the user mark them by
 * menu or mouse wheel, and passes the rows on show to the merge operation. The rows live in two
 * places: as text in the grid's items and as encoded records in ws_.session_state.data, from which
 * a search refills the grid. A mark therefore has to reach both, or the next search would lose it.
 * Small helpers convert between item text, GridRecord and MergeRow, relying on the order of the
 * Column enum. The operations run under a busy cursor, and their results go to the window
 * afterwards.
 */
#include "window/mergecontroller.h"

#include "core/workspace.h"
#include "operations/compatibility.h"
#include "operations/merge.h"
#include "view/fieldoverview_rules.h"
#include "window/busycursor.h"
#include "window/controlstate.h"
#include "window/fieldoverview.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"

#include <QAbstractItemDelegate>
#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QWheelEvent>

#include <cstdlib>

namespace tarvo {

namespace {

// Columns of the grid, as mergeGridColumns() lists them.
enum Column { kTablaA, kRowsA, kTablaB, kRowsB, kFieldA, kTypeA, kFieldB, kTypeB, kScore, kAction };

// Which build-time background a row still carries ("white" or "cyan"); rows refilled after a
// choice carry none. Cycling a row of the white build colour recolours all rows of that colour.
constexpr int kBuildTagRole = Qt::UserRole + 2;
// Stored under kBuildTagRole in column 0. A row without a tag yields an empty string, which
// action_merge() treats as a third case.
const QString kWhiteTag = QStringLiteral("white");
const QString kCyanTag = QStringLiteral("cyan");

const QColor kWhite(QStringLiteral("#ffffff"));
const QColor kCyan(QStringLiteral("#b7fffc"));
const QColor kCycledWhite(QStringLiteral("#fff2f2"));

// The row-count columns as the grid is laid out, before it holds any count.
constexpr int kCountColumnWidth = 20;

// One notch of an ordinary mouse wheel, in eighths of a degree.
constexpr int kWheelStep = 120;

// value() gives an empty string for a column the record lacks, so a short record yields empty
// fields instead of an access out of range.
MergeRow rowOf(const GridRecord& r)
{
    return {r.value(kTablaA), r.value(kRowsA), r.value(kTablaB), r.value(kRowsB), r.value(kFieldA),
            r.value(kTypeA),  r.value(kFieldB), r.value(kTypeB), r.value(kScore), r.value(kAction)};
}

// The texts are appended in column order, so that the position in the record equals the Column
// value; the loop therefore includes kAction, the last one.
MergeRow rowOfItem(const QTreeWidgetItem* item)
{
    GridRecord r;
    for (int c = 0; c <= kAction; ++c)
        r << item->text(c);
    return rowOf(r);
}

// The inverse of rowOf(): the order must match the Column enum, or texts land in the wrong grid
// columns.
GridRecord recordOf(const MergeRow& r)
{
    return {r.tablaA, r.rowsA, r.tablaB, r.rowsB, r.fieldA, r.typeA, r.fieldB, r.typeB, r.score, r.action};
}

MergeRows rowsOf(const QList<GridRecord>& records)
{
    MergeRows out;
    out.reserve(static_cast<std::size_t>(records.size()));
    for (const GridRecord& r : records)
        out.push_back(rowOf(r));
    return out;
}

QList<GridRecord> recordsOf(const MergeRows& rows)
{
    QList<GridRecord> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const MergeRow& r : rows)
        out << recordOf(r);
    return out;
}

void paintRow(QTreeWidgetItem* item, const QColor& background)
{
    for (int c = 0; c < item->columnCount(); ++c)
        item->setBackground(c, background);
}

// Identity of a row: two tables and two fields. Score, types, counts and action are left out, so a
// row is still recognised after its action changed. The sides matter: A and B swapped make a
// different pair.
bool samePair(const MergeRow& x, const MergeRow& y)
{
    return x.tablaA == y.tablaA && x.fieldA == y.fieldA && x.tablaB == y.tablaB && x.fieldB == y.fieldB;
}

// The two row-count columns are as wide as the widest count they hold, never narrower than
// they start, however the grid was filled (analysis, search, a choice, undo): a cut count
// ("1…") tells nothing.
void fitCountColumns(QTreeWidget* grid)
{
    // Carries the grid's font and style state into the delegate's size calculation.
    QStyleOptionViewItem option;
    option.initFrom(grid);
    // Width by text, shared by both columns: a count that repeats over many rows is measured once.
    QHash<QString, int> measured;
    for (const int column : {kRowsA, kRowsB}) {
        // Starting from the minimum also resets an empty grid to 20. With counts measured at 31
        // and 45, the column becomes 45 wide.
        int want = kCountColumnWidth;
        for (int i = 0; i < grid->topLevelItemCount(); ++i) {
            const QString text = grid->topLevelItem(i)->text(column);
            auto at = measured.constFind(text);
            if (at == measured.cend()) {
                const QModelIndex index = grid->model()->index(i, column);
                at = measured.insert(text, grid->itemDelegate()->sizeHint(option, index).width());
            }
            want = std::max(want, *at);
        }
        grid->setColumnWidth(column, want);
    }
}

}  // namespace

MergeController::MergeController(Workspace& ws, MainWindow& window, MergeWidgets ui,
                                 FieldOverview& overview)
    : ws_(ws), win_(window), ui_(ui), overview_(overview)
{
    connect(&win_, &MainWindow::noTableShown, this, [this] { ui_.compa->clear(); });
    QTreeWidget* grid = ui_.compa;
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setExpandsOnDoubleClick(false);
    connect(grid, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { on_tree_click_merge(item); });
    connect(grid, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { double_click(item, QCursor::pos()); });
    // Wheel events arrive at the viewport, not at the tree widget itself, so the filter has to sit
    // there.
    grid->viewport()->installEventFilter(this);
    connect(grid->model(), &QAbstractItemModel::rowsInserted, this, [grid] { fitCountColumns(grid); });
    // A count's text or font changed in place; recolouring rows (a wheel step over many) is no
    // reason to measure again.
    connect(grid->model(), &QAbstractItemModel::dataChanged, this,
            [grid](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // An empty role list means that anything may have changed, so it counts as a
                // reason to measure.
                const bool measure = roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                                     roles.contains(Qt::FontRole);
                // Tests whether the changed range touches columns 1 to 3. A new action changes
                // column 9 alone and 9 <= 3 fails, so nothing is measured.
                if (measure && from.column() <= kRowsB && to.column() >= kRowsA)
                    fitCountColumns(grid);
            });

    win_.bind(Command::Compatibility, this, [this] { compatibilidadT(); });
    win_.bind(Command::Merge, this, [this] { mergeexe(); });
}

MergeController::~MergeController() = default;

// Filters the stored records, not the rows on show, and leaves the records as they are. A wider
// text after a narrow one thus brings rows back.
void MergeController::searchGrid(const QString& text)
{
    populate_treeview(ui_.compa,
                      overview::searchMergeGrid(decodeRecords(ws_.session_state.data), text));
}

// ---------------------------------------------------------------------------------------------
// Compatibility analysis

void MergeController::compatibilidadT()
{
    ws_.session_state.compax = 0;
    win_.showPanel(Panel::Overview);
    // The records behind the search box belong to the grid from now on; the panel's must not
    // be searched into it.
    ws_.session_state.data.clear();
    overview_.resetSearch();
    win_.setStatus(compatibilityText(0));

    const QStringList tables = win_.selected_tables();
    overview_.clear();
    ui_.compa->clear();
    win_.closePlace(Place::Tools);
    win_.showPanel(Panel::Merge);
    // Part of a wheel notch turned over the old grid must not count towards a step on the new one.
    wheelRemainder_ = 0;

    // Declared outside the block so that the busy cursor is gone before the result is shown.
    CompatibilityOutcome out;
    {
        const BusyCursor busy;
        out = tarvo::compatibilidadT(tables, ws_,
                                     [this](int, const QString& text) { win_.setStatus(text); });
    }
    // An incomplete analysis leaves the grid and the stored records empty and the commands
    // untouched; its result is still reported below.
    if (out.complete) {
        fillGrid(out.rows);
        ws_.session_state.data = encodeRecords(recordsOf(out.rows));
        win_.enable(Command::Merge);
        win_.disable(Command::Concat);
        win_.disable(Command::Move);
    }
    win_.showResult(out.result);
}

// Replaces the grid's content, keeping the order of rows. Items are coloured and tagged before
// they join the grid and are added in one call, so the count columns are fitted once rather than
// row by row.
void MergeController::fillGrid(const MergeRows& rows)
{
    QTreeWidget* grid = ui_.compa;
    grid->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = new QTreeWidgetItem(recordOf(rows[i]));
        // Rows 0, 2, 4 are white and 1, 3, 5 cyan.
        const bool white = i % 2 == 0;
        paintRow(item, white ? kWhite : kCyan);
        item->setData(0, kBuildTagRole, white ? kWhiteTag : kCyanTag);
        items << item;
    }
    grid->addTopLevelItems(items);
}

// ---------------------------------------------------------------------------------------------
// Marks

MergeRows MergeController::shownRows() const
{
    // Once the field overview took the place of the grid, its rows are no longer shown.
    if (!win_.isShown(Panel::Merge))
        return {};
    // Rows filtered out by a search are not in the grid, so they do not take part in a merge
    // either.
    return rowsOf(get_treeview_data(ui_.compa));
}

void MergeController::on_tree_click_merge(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // More than a message: eventFilter() compares the status line with a row's identifier to
    // decide whether the wheel may change that row.
    win_.setStatus(overview::rowId(ui_.compa->indexOfTopLevelItem(item)));
    win_.enable(Command::Delete);
    win_.setDeleteDeletesColumn(true);
    wheelRemainder_ = 0;
}

void MergeController::double_click(QTreeWidgetItem* item, const QPoint& globalPos)
{
    if (!item)
        return;
    // The menu entries act on the current item when they are triggered, not on this pointer.
    ui_.compa->setCurrentItem(item);
    if (menu_)
        menu_->deleteLater();
    menu_ = new QMenu(ui_.compa);
    menu_->setObjectName(QStringLiteral("merge_menu"));
    // popup() returns at once, so the menu lives on the heap and deletes itself on closing; the
    // QPointer menu_ then turns null.
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    for (const MergeMenuEntry& e : mergeMenu(item->text(kTypeB))) {
        QAction* a = menu_->addAction(win_.icons().icon(QFileInfo(e.icon).fileName(), QSize(25, 25)), e.label);
        // The handler runs after this loop has ended, so it captures its own copy of the text.
        const QString action = e.action;
        connect(a, &QAction::triggered, this, [this, action] { seleccionar_sugerencia_b(action); });
    }
    menu_->popup(globalPos);
}

void MergeController::seleccionar_sugerencia_b(const QString& action)
{
    QTreeWidgetItem* row = ui_.compa->currentItem();
    if (!row)
        return;
    // The mark goes into the item first, because the grid's rows read in the next step carry it
    // into the stored records.
    row->setText(kAction, action);
    const MergeRows all =
        mergeMarkedFirst(rowsOf(get_treeview_data(ui_.compa)), rowsOf(decodeRecords(ws_.session_state.data)));
    ws_.session_state.data = encodeRecords(recordsOf(all));
    // The whole list at once: rows the search hid come back while its text stays.
    populate_treeview(ui_.compa, recordsOf(all));
}

// Moves the selected row to its next action, which depends on the present action and the type of
// field B. Unlike a menu choice, it leaves the order of rows alone, so the row stays under the
// pointer for the next step.
void MergeController::action_merge()
{
    QTreeWidget* grid = ui_.compa;
    const QList<QTreeWidgetItem*> selected = grid->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.first();
    const QString next = nextMergeAction(row->text(kAction), row->text(kTypeB));
    row->setText(kAction, next);
    for (int c = 0; c < row->columnCount(); ++c) {
        if (next == kNoAction) {
            // An empty QVariant removes the item's own font, so the cell falls back to the grid's.
            row->setData(c, Qt::FontRole, QVariant());
        } else {
            row->setFont(c, QFont(QStringLiteral("Arial"), 10, QFont::Bold));
            row->setForeground(c, QColor(Qt::black));
        }
    }
    const QString tag = row->data(0, kBuildTagRole).toString();
    // A white-tagged row recolours all rows with that tag, a cyan-tagged one changes no
    // background, and a row without a tag turns cyan by itself.
    if (tag == kWhiteTag) {
        for (int i = 0; i < grid->topLevelItemCount(); ++i)
            if (grid->topLevelItem(i)->data(0, kBuildTagRole).toString() == kWhiteTag)
                paintRow(grid->topLevelItem(i), kCycledWhite);
    } else if (tag != kCyanTag) {
        paintRow(row, kCyan);
    }
    keepActionInData(rowOfItem(row));
}

void MergeController::keepActionInData(const MergeRow& row)
{
    // The search box refills the grid from these records: a mark made by the wheel must survive
    // a search like one chosen from the menu.
    QList<GridRecord> records = decodeRecords(ws_.session_state.data);
    // Updates the matching records in place, so their order stays. The loop does not stop at the
    // first match: duplicates of the pair all take the action.
    for (GridRecord& r : records)
        if (samePair(rowOf(r), row))
            r[kAction] = row.action;
    ws_.session_state.data = encodeRecords(records);
}

bool MergeController::eventFilter(QObject* watched, QEvent* event)
{
    QTreeWidget* grid = ui_.compa;
    if (watched != grid->viewport() || event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    if (grid->selectedItems().isEmpty())
        return QObject::eventFilter(watched, event);  // scrolls as usual

    auto* wheel = static_cast<QWheelEvent*>(event);
    QTreeWidgetItem* under = grid->itemAt(wheel->position().toPoint());
    // The wheel steps the action only over the row named on the status line. Once another message
    // replaces the identifier, the wheel has no effect until a row is clicked again.
    if (under && win_.statusText() == overview::rowId(grid->indexOfTopLevelItem(under))) {
        const QPoint delta = wheel->angleDelta();
        // The sign is dropped, so both directions move the action forward; the horizontal delta
        // counts when there is no vertical one.
        wheelRemainder_ += std::abs(delta.y() != 0 ? delta.y() : delta.x());
        // Fine-grained devices send small deltas: three of 50 add up to 150, which makes one step
        // and leaves 30. A single delta of 240 makes two steps.
        while (wheelRemainder_ >= kWheelStep) {
            wheelRemainder_ -= kWheelStep;
            action_merge();
        }
    }
    return true;  // a selected row holds the grid still
}

// ---------------------------------------------------------------------------------------------
// Merge

void MergeController::mergeexe()
{
    // Empty when the merge panel is not on show, even if the grid still holds rows.
    const MergeRows shown = shownRows();
    Result result;
    {
        const BusyCursor busy;
        result = tarvo::mergeexe(shown, ws_, win_.nodeInserter(),
                                 [this](const QString& text) { win_.setStatus(text); });
    }
    // Nothing to show and no failure would leave the click without an answer, so the console names
    // the marks that count.
    if (result.show == Result::Show::Nothing && result.failures == 0)
        result.console << QStringLiteral(
            "ℹ️ Merge: no row of the merge grid is marked left, right, inner, outer or no merge.");
    win_.showResult(result);
}

}  // namespace tarvo
