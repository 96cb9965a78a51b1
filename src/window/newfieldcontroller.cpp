/*
 * Runs the entry row that defines a field and the list of saved definitions behind it. New Field
 * mode puts the field list in the panel's place and resets the row; Conditions mode swaps in the
 * conditions list, where choosing a line loads its definition back into the row. "Do it" reads the
 * texts into one input, hands it to the operation with the overview's rows and the workspace, then
 * shows the result in the window. Placeholders are real text in the entries, so code that reads an
 * entry has to tell a hint from a typed value.
 */
#include "window/newfieldcontroller.h"

#include "core/workspace.h"
#include "operations/conditions.h"
#include "operations/newfield.h"
#include "window/analystcontroller.h"
#include "window/busycursor.h"
#include "window/controlstate.h"
#include "window/fieldoverview.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

namespace tarvo {

namespace {

// Columns of `compa3`.
enum Compa3Column { kTable = 0, kField = 1, kType = 2, kCondition = 3, kValue = 4 };

const QColor kWhite(QStringLiteral("#ffffff"));
const QColor kLightBlue(QStringLiteral("#c0e8ff"));

// The hint becomes the entry's text, so `text()` returns it. Readers of the position entry compare
// with `kPositionHint` before they take the text as a position.
void showPlaceholder(HintEntry* entry, const QString& text)
{
    entry->setText(text);
    setTextColour(entry, QStringLiteral("gray"));
}

// Sets black each time, because the entry may still be grey from a placeholder.
void showValue(QLineEdit* entry, const QString& text)
{
    entry->setText(text);
    setTextColour(entry, QStringLiteral("black"));
}

}  // namespace

// The workspace, window and analyst are kept as references and have to outlive this controller.
NewFieldController::NewFieldController(Workspace& ws, MainWindow& window, ConditionWidgets ui,
                                       AnalystController& analyst)
    : ws_(ws), win_(window), ui_(ui), analyst_(analyst)
{
    connect(&win_, &MainWindow::projectReset, this, [this] { ui_.compa3->clear(); });
    // The entries clear their own placeholder on focus and put it back when left empty; the
    // position entry has its own rule (below), so it gets no hint of its own.
    win_.entryn->setHint(kNameHint);
    win_.entryn->setRestoreOnLeave(true);
    win_.entryv->setHint(kValueHint);
    win_.entryv->setRestoreOnLeave(true);
    // The casts give the braced list one element type. The filter only sees focus changes of these
    // three entries.
    for (QLineEdit* e : {static_cast<QLineEdit*>(win_.entryn), static_cast<QLineEdit*>(win_.entryv),
                         static_cast<QLineEdit*>(win_.entrypo)})
        e->installEventFilter(this);

    win_.bind(Command::NewField, this, [this] { habilitarncol(); });
    win_.bind(Command::Conditions, this, [this] { habilitarncond(); });
    win_.bind(Command::DoIt, this, [this] { newColSave(); });
    // Return in the value entry runs "Do it" through the value suggestions; the name and
    // position entries run it directly.
    for (QLineEdit* e : {static_cast<QLineEdit*>(win_.entryn), static_cast<QLineEdit*>(win_.entrypo)})
        connect(e, &QLineEdit::returnPressed, this, [this] { win_.command(Command::DoIt)->trigger(); });

    // One line at a time, since `actions_tables_3` loads just the first selected one into the row.
    ui_.compa3->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(ui_.compa3, &QTreeWidget::itemSelectionChanged, this,
            &NewFieldController::actions_tables_3);
    // A selected table fills its list before its field overview takes the place again.
    connect(&win_, &MainWindow::conditionsShown, this, &NewFieldController::mostrarCompa3);
}

NewFieldController::~NewFieldController() = default;

// Adjusts texts and commands around a focus change but never consumes the event: each path ends in
// the base class, so the entries still do their own focus handling.
bool NewFieldController::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::FocusOut)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::FocusIn) {
        // Focus turns the position hint into the selected row's number. A negative row, as for no
        // selection, becomes 0; row 3 gives "3". A number already there is kept.
        if (watched == win_.entrypo && win_.entrypo->text() == kPositionHint)
            showValue(win_.entrypo, QString::number(std::max(0, selectedPanelRow())));
        if (watched == win_.entryv || watched == win_.entrypo) {
            win_.enable(Command::DoIt);
            win_.disable(Command::FilterOrder);
        }
    } else {
        // An emptied position falls back to 0, so leaving the entry does not leave it blank.
        if (watched == win_.entrypo && win_.entrypo->text().isEmpty())
            showValue(win_.entrypo, QStringLiteral("0"));
        win_.enable(Command::FilterOrder);
    }
    return QObject::eventFilter(watched, event);
}

int NewFieldController::selectedPanelRow() const
{
    return analyst_.overview().selectedRow();
}

// The overview's table wins; the tree selection counts only while the overview lists none. That
// node may be no table, which `fillCompa3` reports by returning false.
QString NewFieldController::currentTable() const
{
    const QString shown = analyst_.overview().shownTable();
    return shown.isEmpty() ? win_.firstSelectedText() : shown;
}

// ---------------------------------------------------------------------------------------------
// Modes

void NewFieldController::habilitarncol()
{
    win_.disable({Command::ToExcel, Command::Sample, Command::GroupBy, Command::Merge,
                  Command::Extract, Command::Order, Command::Plot, Command::Type});
    win_.enable(Command::Conditions);
    win_.enable(Command::DoIt);
    win_.showPanel(Panel::Fields);
    win_.setDeleteDeletesColumn(true);
    for (HintEntry* e : {win_.entryn, win_.entryv}) {
        habilitare(e);
        e->showHint();
    }
    habilitar(win_.entrypo);
    // Starts from the selected row at once, not from the grey hint, so "Do it" has a position even
    // if the entry is never focused.
    showValue(win_.entrypo, QString::number(std::max(0, selectedPanelRow())));
}

void NewFieldController::habilitarncond()
{
    // An open in-place editor belongs to the field list, whose place the conditions list is about
    // to take.
    analyst_.overview().closeEditor();
    win_.enable(Command::DoIt);
    win_.setDeleteDeletesColumn(false);
    // Delete needs a chosen definition first.
    win_.disable(Command::Delete);
    habilitare(win_.entryc);
    win_.entryc->setHint(kFilterHint);
    win_.entryc->showHint();
    win_.disable({Command::FilterOrder, Command::Extract, Command::Order, Command::ToExcel,
                  Command::Sample});
    mostrarCompa3(currentTable());
    for (HintEntry* e : {win_.entryn, win_.entryv}) {
        habilitare(e);
        e->showHint();
    }
    habilitare(win_.entrypo);
    // Here the position stays a hint until it gets focus, when `eventFilter` replaces it with the
    // selected row, or until "Do it" turns it into 0.
    showPlaceholder(win_.entrypo, kPositionHint);
}

// ---------------------------------------------------------------------------------------------
// The conditions list

bool NewFieldController::fillCompa3(const QString& corto)
{
    QTreeWidget* list = ui_.compa3;
    // Clearing and refilling must not fire `itemSelectionChanged`, which would run
    // `actions_tables_3` and overwrite the row's entries.
    const QSignalBlocker block(list);
    list->clear();
    // The `tarvo::` prefix is needed: inside the class the plain name finds the member
    // `mostrarCompa3`, which calls this method. The list is already cleared, so a failed listing
    // leaves it empty.
    const ConditionsListing listing = tarvo::mostrarCompa3(ws_, corto);
    if (!listing.ok) {
        win_.showResult(listing.result);
        return false;
    }
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const ConditionRow& r = listing.rows[i];
        // The texts must follow the order of `Compa3Column`, because loading and deleting rebuild
        // a `ConditionRow` from these cells.
        auto* item = new QTreeWidgetItem({r.tabla, r.campo, r.tipo, r.condicion, r.valor});
        for (int c = 0; c < item->columnCount(); ++c)
            item->setBackground(c, i % 2 == 0 ? kWhite : kLightBlue);
        items << item;
    }
    // The tree widget takes ownership of the items, and the next `clear()` deletes them.
    list->addTopLevelItems(items);
    return true;
}

void NewFieldController::mostrarCompa3(const QString& corto)
{
    // A node that is no table (a folder, the bin) leaves the panel as it is.
    if (!fillCompa3(corto))
        return;
    win_.showPanel(Panel::Conditions);
}

void NewFieldController::actions_tables_3()
{
    // The signal also comes when a selection is removed; the row then keeps its texts.
    const QList<QTreeWidgetItem*> selected = ui_.compa3->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem* item = selected.first();
    const ConditionRow row{item->text(kTable), item->text(kField), item->text(kType),
                           item->text(kCondition), item->text(kValue)};
    const LoadedDefinition d = tarvo::actions_tables_3(ws_, row);
    // `habilitarncond` turned Delete off until a definition is chosen. From here it removes that
    // definition and not a column.
    win_.enable(Command::Delete);
    win_.setDeleteDeletesColumn(false);
    showValue(win_.entryn, d.name);
    showValue(win_.entryv, d.value);
    if (d.condition.isEmpty())
        win_.entryc->showHint();
    else
        showValue(win_.entryc, d.condition);
    showValue(win_.entrypo, d.position);
}

void NewFieldController::deleteCondition()
{
    QTreeWidget* list = ui_.compa3;
    QTreeWidgetItem* focused = list->currentItem();
    if (!focused || list->topLevelItemCount() == 0)
        return;
    // Table name and row are copied out before the refill, which deletes the items they come from.
    const QString corto = list->topLevelItem(0)->text(kTable);
    const ConditionRow row{focused->text(kTable), focused->text(kField), focused->text(kType),
                           focused->text(kCondition), focused->text(kValue)};
    Result r;
    {
        BusyCursor busy;
        r = deletecondicion(ws_, corto, row, [this](const QString& s) { win_.setStatus(s); });
    }
    // The list stays in the panel's place: the grid shows the table again, the list is refilled.
    if (r.show == Result::Show::Changed)
        r.show = Result::Show::Table;
    win_.showResult(r);
    // After a failure the list and Delete stay as they are, so the same row can be tried again.
    // After a success the fresh list has no chosen row, so Delete goes off.
    if (!r.failed()) {
        mostrarCompa3(corto);
        win_.disable(Command::Delete);
    }
}

// ---------------------------------------------------------------------------------------------
// Do it

void NewFieldController::newColSave()
{
    // An untouched hint would otherwise be passed on as the position text.
    if (win_.entrypo->text() == kPositionHint)
        showValue(win_.entrypo, QStringLiteral("0"));
    win_.enable(Command::DoIt);
    analyst_.overview().hideValueSuggestions();

    NewFieldInput in;
    in.condition = win_.entryc->text();
    in.name = win_.entryn->text();
    in.value = win_.entryv->text();
    in.position = win_.entrypo->text();
    in.selectedRow = selectedPanelRow();
    // No name, either empty or still the hint, means a move of an existing field. This is noted
    // before the run and decides at the end how the row is left.
    const bool move = in.name.isEmpty() || in.name == kNameHint;
    // Taken before the operation, whose result rebuilds the overview. With no rows the table name
    // stays empty.
    const PanelRows rows = analyst_.overview().rows();
    const QString corto = rows.empty() ? QString() : rows.front().tabla;

    Result r;
    {
        BusyCursor busy;
        r = tarvo::newColSave(rows, in, ws_, [this](const QString& s) { win_.setStatus(s); });
    }
    // Done before the failure check, so a corrected position shows in both outcomes.
    if (!r.entryText.isEmpty())
        showValue(win_.entrypo, r.entryText);
    if (r.failed()) {
        // The row keeps what was typed, so it can be corrected and run again.
        win_.showResult(r);
        return;
    }
    // Refills the list without switching panels, unlike `mostrarCompa3`; the result shown next
    // decides what is visible.
    fillCompa3(corto);
    win_.showResult(r);  // the grid from its first page and the rebuilt field overview
    analyst_.overview().hideValueSuggestions();
    // After a move the row starts over in New Field mode. After creating or overwriting, the typed
    // texts stay.
    if (move)
        habilitarncol();
    else
        win_.enable(Command::Conditions);
}

}  // namespace tarvo
