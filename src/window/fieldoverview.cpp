/*
 * Shows one row per field of a table, lets the user mark a row with an action and a value, and
 * enables the commands that fit. mostrarCompa2 builds the rows; a double click opens a menu whose
 * choice goes to seleccionar_sugerencia_a, which may open the in-place editor that save_edit
 * closes. Besides the widget there is a second copy of the rows, the encoded records in
 * session_state.data: reorderData writes the panel's marks into it and filter_data refills the
 * panel from it. A refill replaces the items, so no item pointer may be kept across a search.
 */
#include "window/fieldoverview.h"

#include "core/console.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "operations/filterexpr.h"
#include "core/frame.h"

#include <QSet>
#include <QCursor>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <stdexcept>

namespace tarvo {

namespace {

using namespace overview;

constexpr int kTable = 0;  // the table a row's field belongs to

// Set on rows that still carry the background the build gave them.
constexpr int kBuildBackgroundRole = Qt::UserRole + 1;

const QColor kWhite(QStringLiteral("#ffffff"));
const QColor kCyan(QStringLiteral("#b7fffc"));

void paintRow(QTreeWidgetItem* item, const QColor& background)
{
    for (int c = 0; c < item->columnCount(); ++c)
        item->setBackground(c, background);
}

void fontRow(QTreeWidgetItem* item, const QFont& font)
{
    for (int c = 0; c < item->columnCount(); ++c)
        item->setFont(c, font);
}

QFont arialBold(int points) { return QFont(QStringLiteral("Arial"), points, QFont::Bold); }

// Fields and type names of a table, in order. Throws when a name occurs twice.
std::vector<std::pair<QString, QString>> fieldsOf(const PyRef& data)
{
    // The vector keeps the column order, the set serves the duplicate check. Lookups by name such
    // as rowOfField rely on that check; mostrarCompa2 catches the throw and leaves the panel
    // empty.
    std::vector<std::pair<QString, QString>> fields;
    QSet<QString> seen;
    for (const ColumnSummary& c : FrameAccess::summary(data)) {
        if (seen.contains(c.name))
            throw std::runtime_error("two fields have the same name");
        seen.insert(c.name);
        fields.emplace_back(c.name, c.dtype);
    }
    return fields;
}

}  // namespace

QList<GridRecord> get_treeview_data(QTreeWidget* grid)
{
    QList<GridRecord> out;
    const int columns = grid->columnCount();
    for (int i = 0; i < grid->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = grid->topLevelItem(i);
        GridRecord r;
        for (int c = 0; c < columns; ++c)
            r << item->text(c);
        out << r;
    }
    return out;
}

void populate_treeview(QTreeWidget* grid, const QList<GridRecord>& records)
{
    grid->clear();
    const int columns = grid->columnCount();
    // The action sits at index 3 in the five-cell rows of the fields panel and at index 9 in grids
    // of six or more columns.
    const int action = columns < 6 ? 3 : 9;
    QList<QTreeWidgetItem*> items;
    items.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const GridRecord& r = records[i];
        auto* item = new QTreeWidgetItem;
        for (int c = 0; c < columns; ++c)
            item->setText(c, r.value(c));
        if (r.value(action) != QLatin1String("..."))
            fontRow(item, arialBold(11));
        // Row 0 is cyan and row 1 white here, the reverse of mostrarCompa2. The new items also
        // lack kBuildBackgroundRole, so marking one after a search turns it white.
        paintRow(item, i % 2 == 0 ? kCyan : kWhite);
        items << item;
    }
    grid->addTopLevelItems(items);
}

FieldOverview::FieldOverview(MainWindow& window, Workspace& ws, OverviewWidgets ui,
                             QObject* parent)
    : QObject(parent), win_(window), ws_(ws), ui_(ui)
{
    connect(&win_, &MainWindow::noTableShown, this, &FieldOverview::clear);
    QTreeWidget* panel = ui_.compa2;
    // With at most one row selected, the methods below can take the first selected item as the
    // selection.
    panel->setSelectionMode(QAbstractItemView::SingleSelection);
    panel->setExpandsOnDoubleClick(false);
    connect(panel, &QTreeWidget::itemSelectionChanged, this, &FieldOverview::on_tree_selec);
    connect(panel, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { on_tree_click(item); });
    connect(ui_.entryt, &QLineEdit::returnPressed, this, &FieldOverview::save_edit);
    // textChanged also fires for setText from code, so putting the hint in runs filter_data as
    // well when it changes the text.
    connect(ui_.search_entry, &QLineEdit::textChanged, this, &FieldOverview::filter_data);
    // The value editor belongs to the row it was opened over.
    connect(&win_, &MainWindow::panelShown, ui_.entryt, &QWidget::hide);
    ui_.entryt->setFixedSize(350, 40);
    connect(&win_, &MainWindow::fieldsShown, this, &FieldOverview::mostrarCompa2);
}

void FieldOverview::clear() { ui_.compa2->clear(); }

void FieldOverview::closeEditor() { ui_.entryt->hide(); }

void FieldOverview::hideSuggestions()
{
    ui_.listbox->hide();
    ui_.listboxc->hide();
}

void FieldOverview::hideValueSuggestions() { ui_.listbox->hide(); }

void FieldOverview::resetSearch() { ui_.search_entry->showHint(); }

// Selection and focus are separate in Qt: a row can stay current with nothing selected, so this
// may give -1 while focusedRow gives an index.
int FieldOverview::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = ui_.compa2->selectedItems();
    return selected.isEmpty() ? -1 : ui_.compa2->indexOfTopLevelItem(selected.first());
}

int FieldOverview::focusedRow() const
{
    QTreeWidgetItem* current = ui_.compa2->currentItem();
    return current ? ui_.compa2->indexOfTopLevelItem(current) : -1;
}

QString FieldOverview::shownTable() const
{
    const QTreeWidgetItem* first = ui_.compa2->topLevelItem(0);
    return first ? first->text(kTable) : QString();
}

void FieldOverview::focusRow(int index, const QString& table, const QString& field)
{
    // An index out of range gives null, and a row that now holds another field fails the
    // comparison; either way the focus stays where it was. A match also selects the row, which
    // runs on_tree_selec if it was not selected before.
    if (QTreeWidgetItem* same = ui_.compa2->topLevelItem(index);
        same && same->text(kField) == field && same->text(kTable) == table)
        ui_.compa2->setCurrentItem(same);
}

void FieldOverview::restoreMarks(const PanelRows& rows)
{
    QTreeWidget* panel = ui_.compa2;
    const QFont bold(QStringLiteral("Arial"), 11, QFont::Bold);
    // Rows are paired by position: saved row 2 applies just to panel row 2, and only if both name
    // the same field. The smaller count keeps the index in range when one list is longer.
    const int count = std::min<int>(panel->topLevelItemCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = panel->topLevelItem(i);
        const PanelRow& row = rows[static_cast<std::size_t>(i)];
        if (item->text(kField) != row.field || item->text(kAction) == row.action)
            continue;
        item->setText(kAction, row.action);
        // Restored marks look like marks chosen from the menu.
        for (int c = 0; c < item->columnCount(); ++c)
            item->setFont(c, bold);
    }
}

void FieldOverview::mostrarCompa2(const QString& corto)
{
    // Set before showHint, whose text change can run filter_data at once: with 2 the search stays
    // in this panel instead of going to the merge grid. It may refill the panel from the previous
    // table's records, and the clear in either branch below removes those rows.
    ws_.session_state.compax = 2;
    ui_.search_entry->showHint();

    ui_.listbox->hide();
    ui_.listboxc->hide();
    ui_.entryt->hide();
    // The old name could match a field of the same name in the new table.
    editedField_.clear();

    QTreeWidget* panel = ui_.compa2;
    try {
        // The lookup comes before the panel switch, so if it throws, the window stays on the panel
        // it was showing.
        const tabla& table = ws_.tablas.dframe(corto);
        panel->clear();
        win_.showPanel(Panel::Fields);
        win_.disable(Command::Merge);

        const auto fields = fieldsOf(table.data);
        QList<QTreeWidgetItem*> items;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto* item = new QTreeWidgetItem(
                {corto, fields[i].first, fields[i].second, kNoAction, QString()});
            paintRow(item, i % 2 == 0 ? kWhite : kCyan);
            // While this flag is set, marking the row keeps its stripe; without it the row turns
            // white.
            item->setData(0, kBuildBackgroundRole, true);
            items << item;
        }
        panel->addTopLevelItems(items);
        // Read back from the widget, so it must follow addTopLevelItems. It replaces the previous
        // table's records, and later searches start from it.
        ws_.session_state.data = encodeRecords(get_treeview_data(panel));
    } catch (const std::exception&) {
        // The panel and the stored records are emptied together; otherwise the next search would
        // bring the previous table's rows back.
        panel->clear();
        ws_.session_state.data.clear();
        win_.setStatus(QStringLiteral("Select one or more Table."));
    }
}

void FieldOverview::on_tree_selec()
{
    QTreeWidget* panel = ui_.compa2;
    const QList<QTreeWidgetItem*> selected = panel->selectedItems();
    // An empty selection, as after a refill, leaves the commands and the index entry as they were.
    if (selected.isEmpty())
        return;
    const int index = panel->indexOfTopLevelItem(selected.first());
    win_.setStatus(rowId(index));
    habilitare(win_.entrypo);
    win_.entrypo->setText(QString::number(index));
    win_.enable(Command::Delete);
    win_.enable(Command::DoIt);
    win_.setDeleteDeletesColumn(true);
}

void FieldOverview::on_tree_click(QTreeWidgetItem* item)
{
    QTreeWidget* panel = ui_.compa2;
    if (!item)
        return;
    // The number of tables selected in the tree decides: one opens the action menu, two or more
    // toggle the concat mark, and none does nothing.
    const int treeSelected = int(win_.selectedNodes().size());
    if (!panel->selectedItems().isEmpty() && treeSelected == 1) {
        win_.setStatus(rowId(panel->indexOfTopLevelItem(item)));
        // The menu entries carry only an action, and seleccionar_sugerencia_a applies it to the
        // current item, so the row must be current before the menu appears.
        panel->setCurrentItem(item);
        // menu_ is a QPointer and reads null once a closed menu has been deleted, so only a menu
        // still alive is deleted here.
        if (menu_)
            menu_->deleteLater();
        menu_ = new QMenu(panel);
        menu_->setObjectName(QStringLiteral("field_menu"));
        menu_->setAttribute(Qt::WA_DeleteOnClose);
        for (const MenuEntry& e : menuEntries(item->text(kType))) {
            QAction* a = e.icon.isEmpty()
                             ? menu_->addAction(e.label)
                             : menu_->addAction(win_.icons().icon(e.icon, e.iconSize), e.label);
            // Copied, because the lambda runs when the loop and its entries are gone.
            const QString action = e.action;
            connect(a, &QAction::triggered, this, [this, action] { seleccionar_sugerencia_a(action); });
        }
        // popup returns at once, so the commands below are enabled while the menu is still open.
        menu_->popup(QCursor::pos());
        win_.enable(Command::Delete);
        win_.enable(Command::DoIt);
        win_.setDeleteDeletesColumn(true);
    } else if (treeSelected >= 2) {
        actions_tables(item);
    }
}

void FieldOverview::seleccionar_sugerencia_a(const QString& action)
{
    QTreeWidgetItem* row = ui_.compa2->currentItem();
    if (!row)
        return;
    // Errors end here as console lines, since an exception must not travel through Qt's signal
    // delivery.
    try {
        row->setText(kAction, action);
        fontRow(row, arialBold(11));
        if (!row->data(0, kBuildBackgroundRole).toBool())
            paintRow(row, kWhite);

        const QString type = row->text(kType);
        // An action that takes a value leaves the stored records alone until save_edit runs. Other
        // actions close any open editor and are stored at once.
        if (takesValue(action)) {
            bool clear = false;
            const QString start = editorStartText(action, type, row->text(kValue), &clear);
            if (clear)
                row->setText(kValue, QString());
            editedField_ = row->text(kField);
            placeEditor(row);
            ui_.entryt->setText(start);
            ui_.entryt->selectAll();
            ui_.entryt->setFocus();
        } else {
            ui_.entryt->hide();
            reorderData();
        }
        enableFor(action, type);
        // Calling an empty std::function throws, so an unset runFilter is skipped.
        if (filtersAtOnce(action, type) && runFilter)
            runFilter();
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()), QStringLiteral("seleccionar_sugerencia_a"));
    }
}

void FieldOverview::placeEditor(QTreeWidgetItem* row)
{
    QTreeWidget* panel = ui_.compa2;
    // Scrolling comes first because visualItemRect gives the row's position in the viewport at
    // that moment.
    panel->scrollToItem(row);
    const QRect cell = panel->visualItemRect(row);
    // Over the Value cell, but kept inside the panel when the column ends at its right edge; and
    // centred on the row, the editor being taller than a row.
    const int x = std::max(0, std::min(panel->header()->sectionViewportPosition(kValue),
                                       panel->viewport()->width() - ui_.entryt->width()));
    // With the 350 by 40 editor, a viewport 600 wide and the column at 480, x is min(480, 250) =
    // 250; a viewport 300 wide gives -50, raised to 0. For a row 20 high at top 100, y is 100 +
    // (20 - 40) / 2 = 90.
    ui_.entryt->move(x, cell.top() + (cell.height() - ui_.entryt->height()) / 2);
    ui_.entryt->raise();
    ui_.entryt->show();
}

void FieldOverview::save_edit()
{
    // Looked up by name because a search may have replaced the items since the editor opened. If
    // the field is no longer listed, the typed value is dropped, but the editor still closes and a
    // set filter still runs.
    QTreeWidgetItem* row = rowOfField(editedField_);
    if (row)
        row->setText(kValue, ui_.entryt->text());
    ui_.entryt->hide();
    reorderData();
    if (runFilter)
        runFilter();
}

void FieldOverview::enableFor(const QString& action, const QString& type)
{
    // Commands are only switched on here; those enabled for an earlier mark stay enabled.
    switch (enabledBy(action, type)) {
    case Enables::ExtractAndOrder:
        win_.enable(Command::Extract);
        win_.enable(Command::Order);
        break;
    case Enables::GroupBy: win_.enable(Command::GroupBy); break;
    case Enables::Type: win_.enable(Command::Type); break;
    case Enables::Plot: win_.enable(Command::Plot); break;
    case Enables::Nothing: break;
    }
}

void FieldOverview::actions_tables(QTreeWidgetItem* item)
{
    // These commands go off first, and Concat and Move come back once the mark is accepted. An
    // action other than none or concat returns early, so both stay off and the row keeps its
    // action.
    win_.disable({Command::GroupBy, Command::Extract, Command::Order, Command::Concat,
                  Command::Move, Command::Type, Command::ToExcel, Command::Sample, Command::Merge,
                  Command::Plot});
    const QString current = item->text(kAction);
    QString next;
    if (current == kNoAction) {
        next = QStringLiteral("concat");
    } else if (current == QLatin1String("concat")) {
        next = kNoAction;
    } else {
        report(QStringLiteral("the action '%1' of %2 is no concat mark").arg(current, item->text(kField)),
               QStringLiteral("actions_tables"));
        return;
    }
    win_.enable(Command::Concat);
    win_.enable(Command::Move);
    item->setText(kAction, next);
    fontRow(item, arialBold(10));
    for (int c = 0; c < item->columnCount(); ++c)
        item->setForeground(c, QColor(Qt::black));
    paintRow(item, kWhite);
    // The row has lost its stripe; with the flag cleared, a later choice in
    // seleccionar_sugerencia_a paints it white again.
    item->setData(0, kBuildBackgroundRole, false);
}

void FieldOverview::report(const QString& failure, const QString& where)
{
    console::line(QStringLiteral("⚠ Error general en actions_tables: ") + failure);
    console::line(QStringLiteral("  in ") + where);
}

void FieldOverview::reorderData()
{
    // After a search the panel may hold only part of the fields, so the full stored list is passed
    // along with the shown rows. Only the stored records change here; the panel is not rearranged.
    ws_.session_state.data = encodeRecords(
        markedFirst(get_treeview_data(ui_.compa2), decodeRecords(ws_.session_state.data)));
}

void FieldOverview::filter_data()
{
    const QString text = ui_.search_entry->text();
    if (ws_.session_state.compax == 2) {
        // Searching the stored records rather than the shown rows lets fields come back when the
        // text gets shorter.
        populate_treeview(ui_.compa2, searchPanel(decodeRecords(ws_.session_state.data), text));
    } else if (ws_.session_state.compax == 0) {
        Q_EMIT mergeGridSearched(text);
    }
}

PanelRows FieldOverview::rows() const
{
    // Read straight from the widget, so fields hidden by a search are missing here, as they are in
    // changesData.
    PanelRows out;
    for (const GridRecord& r : get_treeview_data(ui_.compa2))
        out.push_back({r.value(0), r.value(kField), r.value(kType), r.value(kAction), r.value(kValue)});
    return out;
}

bool FieldOverview::changesData() const
{
    QTreeWidget* panel = ui_.compa2;
    for (int i = 0; i < panel->topLevelItemCount(); ++i) {
        const QString action = panel->topLevelItem(i)->text(kAction);
        if (action == QLatin1String("FillNA") || action == QLatin1String("replace"))
            return true;
    }
    return false;
}

QTreeWidgetItem* FieldOverview::rowOfField(const QString& field) const
{
    QTreeWidget* panel = ui_.compa2;
    for (int i = 0; i < panel->topLevelItemCount(); ++i)
        if (panel->topLevelItem(i)->text(kField) == field)
            return panel->topLevelItem(i);
    return nullptr;
}

}  // namespace tarvo
