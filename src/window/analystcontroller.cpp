/*
 * Runs filtering, ordering and extraction for the analyst, and offers suggestions under the value
 * and condition entries. Commands and key events arrive through the bindings of wire and through
 * eventFilter; each operation reads the overview's rows or the condition entry, calls a plain
 * function and passes its Result to the window. Both entries share refresh, which fills and places
 * a suggestion list, and choose, which puts the picked item into the entry. returnPressedIn_ ties
 * the release of Return to the entry where it was pressed.
 */
#include "window/analystcontroller.h"

#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "window/paintlater.h"
#include "core/workspace.h"
#include "operations/extract.h"
#include "operations/filterorder.h"
#include "operations/suggestions.h"
#include "window/fieldoverview.h"
#include "window/tablegrid.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace tarvo {

AnalystController::AnalystController(Workspace& ws, MainWindow& window, OverviewWidgets ui)
    : ws_(ws), win_(window), ui_(ui)
{
    overview_ = new FieldOverview(window, ws, ui, this);
    // Lets the overview start the same filter run as the FilterOrder command. overview_ has to
    // exist before a command fires, since the handlers read its rows.
    overview_->runFilter = [this] { filtrar(); };
    wire();
}

AnalystController::~AnalystController() = default;

void AnalystController::wire()
{
    // Extract and Order run the same method.
    win_.bind(Command::Extract, this, [this] { extract(); });
    win_.bind(Command::Order, this, [this] { extract(); });
    win_.bind(Command::FilterOrder, this, [this] { filtrar(); });
    // The filter sees the entries' key events and the lists' loss of focus, both handled in
    // eventFilter.
    win_.entryv->installEventFilter(this);
    win_.entryc->installEventFilter(this);
    ui_.listbox->installEventFilter(this);
    ui_.listboxc->installEventFilter(this);
    connect(ui_.listbox, &QListWidget::itemSelectionChanged, this, &AnalystController::seleccionar_sugerencia);
    connect(ui_.listboxc, &QListWidget::itemSelectionChanged, this, &AnalystController::seleccionar_sugerencia_c);
    connect(ui_.listbox, &QListWidget::itemDoubleClicked, this, &AnalystController::cerrar_sugerencia);
    connect(ui_.listboxc, &QListWidget::itemDoubleClicked, this, &AnalystController::cerrar_sugerencia_c);
    // The suggestions belong to the panel they were offered over.
    connect(&win_, &MainWindow::panelShown, this, [this] {
        cerrar_sugerencia();
        cerrar_sugerencia_c();
    });
}

// Observes without consuming: each path ends in the base class's filter, so the widgets still get
// their events. Suggestions work on key releases because by then the entry's text holds the typed
// character.
bool AnalystController::eventFilter(QObject* watched, QEvent* event)
{
    const bool entry = watched == win_.entryv || watched == win_.entryc;
    if (entry && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            returnPressedIn_ = watched;
    } else if (entry && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // A Return pressed elsewhere (the panel's editor, which hides and passes the focus on)
        // must not run this entry's Return as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (returnPressedIn_ != watched)
                return QObject::eventFilter(watched, event);
            // Cleared once used, so the next Return needs a press of its own in the entry.
            returnPressedIn_ = nullptr;
        }
        if (watched == win_.entryv)
            sugerir_texto(key);
        else
            sugerir_texto_c(key);
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == ui_.listbox)
            cerrar_sugerencia();
        else if (watched == ui_.listboxc)
            cerrar_sugerencia_c();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Filter and order

bool AnalystController::filtrar()
{
    win_.setStatus(QStringLiteral("Initiating Filter process... please wait"));
    // Every row is read, marked rows first; emptying an already empty box refills all the same.
    if (ui_.search_entry->text().isEmpty())
        overview_->filter_data();
    else
        ui_.search_entry->setText(QString());

    // Runs after the search box is emptied, because rows() has to cover all fields by now.
    const Result out = filterAndOrder(overview_->rows(), ws_);
    // The condition built from the marks goes into the condition entry, where extract reads it and
    // the user can edit it for aplicarfiltro.
    if (out.show == Result::Show::Rows && !out.entryText.isEmpty()) {
        win_.entryc->setText(out.entryText);
        setTextColour(win_.entryc, QStringLiteral("black"));
    }
    {
        // The rows are shown and nothing long follows: one paint for all of it.
        const PaintLater once;
        win_.showResult(out);
        if (out.show == Result::Show::Rows && !out.entryText.isEmpty()) {
            win_.setStatus(win_.statusText());
            win_.enable(Command::Extract);
            win_.enable(Command::Order);
        }
    }
    // True after a fill or a replace.
    return out.show == Result::Show::Changed;
}

// Runs the text of the condition entry against the first selected table.
void AnalystController::aplicarfiltro()
{
    const QString text = win_.entryc->text();
    const tabla* table = nullptr;
    try {
        // The lookup throws when it can't supply the table; its message is shown as a failure and
        // no filter runs. The pointer is declared outside so that the try covers the lookup alone.
        table = &ws_.tablas.dframe(win_.firstSelectedText());
    } catch (const std::exception& e) {
        win_.setStatus(QString::fromUtf8(e.what()), true);
        return;
    }
    const Result out =
        typedFilter(text, *table, [this](const QString& progress) { win_.setStatus(progress); });
    win_.showResult(out);
    // A failed filter leaves Extract and Order as they were.
    if (out.failed())
        return;
    win_.setStatus(win_.statusText());
    win_.enable(Command::Extract);
    win_.enable(Command::Order);
}

// ---------------------------------------------------------------------------------------------
// Extract

void AnalystController::extract()
{
    win_.setStatus(QStringLiteral("Initiating Extract process... please wait"));
    // The namespace is spelled out because this method's own name hides the free function.
    win_.showResult(tarvo::extract(overview_->rows(), win_.entryc->text(), ws_, win_.nodeInserter()));
}

// ---------------------------------------------------------------------------------------------
// Value suggestions

void AnalystController::sugerir_texto(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // "Do it" is whatever its command runs now.
        win_.command(Command::DoIt)->trigger();
        return;
    }
    // A key other than Return may have changed the value, so the filter command is made available
    // and the list is brought up to date.
    win_.enable(Command::FilterOrder);
    refresh(win_.entryv, ui_.listbox, false);
}

void AnalystController::sugerir_texto_c(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Hidden first, so the list does not cover the window while the filter runs.
        ui_.listboxc->hide();
        aplicarfiltro();
        return;
    }
    refresh(win_.entryc, ui_.listboxc, true);
}

// Rebuilds the list from the overview's current rows and the entry's text at each call, so changes
// to either show up at the next key release. With no matching item the list is hidden.
void AnalystController::refresh(QLineEdit* entry, QListWidget* list, bool condition)
{
    SuggestionFields fields;
    for (const PanelRow& r : overview_->rows())
        fields.push_back({r.field, r.type});
    const QString text = entry->text();
    const QStringList items = suggestions(
        condition ? conditionVocabulary(fields, text) : valueVocabulary(fields, text), text);
    if (items.isEmpty()) {
        list->hide();
        return;
    }
    {
        // Clearing a list that has a selected item would signal a selection change and call choose
        // in the middle of the refill.
        const QSignalBlocker block(list);
        list->clear();
        list->addItems(items);
    }
    QWidget* area = list->parentWidget();
    // The list is placed in its parent's coordinates, so that parent must also be an ancestor of
    // the entry, as mapTo requires.
    const QPoint below = entry->mapTo(area, QPoint(0, entry->height()));
    const int perItem = condition ? 18 : 20;
    // As high as the items need, but within the window so that every item can be scrolled to.
    const int height = std::min<int>(perItem * static_cast<int>(items.size()),
                                     std::max(perItem * 3, area->height() - below.y()));
    list->setGeometry(below.x(), below.y(), entry->width(), height);
    // Puts the list above the sibling widgets it overlaps.
    list->raise();
    list->show();
}

void AnalystController::choose(QLineEdit* entry, QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // The signal also comes when a selection is removed; the entry then keeps its text.
    if (selected.isEmpty())
        return;
    entry->setText(chooseSuggestion(entry->text(), selected.first()->text()));
    setTextColour(entry, QStringLiteral("black"));
}

// Picking leaves the list open, so another item can be tried. It closes on a double click, on
// losing the focus or when a panel is shown.
void AnalystController::seleccionar_sugerencia() { choose(win_.entryv, ui_.listbox); }
void AnalystController::seleccionar_sugerencia_c() { choose(win_.entryc, ui_.listboxc); }
void AnalystController::cerrar_sugerencia() { ui_.listbox->hide(); }
void AnalystController::cerrar_sugerencia_c() { ui_.listboxc->hide(); }

}  // namespace tarvo
