/*
 * Connects the window's table commands to the operations that carry them out. Each handler
 * collects marks from the field overview, the tree selection or an entry, passes them to the free
 * function of the same name and gives the result to showResult(). Reset also updates the panel and
 * the entries. Edit runs in two timed steps, selecting the source and then restoring its marks,
 * and editRun_ ties both steps to the latest run.
 */
#include "window/tableopscontroller.h"

#include "core/workspace.h"
#include "operations/columns.h"
#include "operations/concat.h"
#include "operations/editope.h"
#include "operations/groupby.h"
#include "operations/sample.h"
#include "operations/typechange.h"
#include "view/fieldoverview_rules.h"
#include "window/controlstate.h"
#include "window/fieldoverview.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace tarvo {

TableOpsController::TableOpsController(Workspace& ws, MainWindow& window, FieldOverview& overview)
    : ws_(ws), win_(window), overview_(overview)
{
    // Until another operation is assigned here, deleting a condition only reports the command as
    // not available.
    deleteCondition = [this] { win_.notAvailable(commandLabel(Command::Delete)); };
    win_.bind(Command::GroupBy, this, [this] { groupby(); });
    win_.bind(Command::Concat, this, [this] { makeConcat(); });
    win_.bind(Command::Sample, this, [this] { sample(); });
    win_.bind(Command::Reset, this, [this] { reset(); });
    win_.bind(Command::Delete, this, [this] { deleteSelected(); });
    win_.bind(Command::Type, this, [this] { changetype(); });
    win_.bind(Command::Edit, this, [this] { editope(); });
}

TableOpsController::~TableOpsController() = default;

std::function<void(const QString&)> TableOpsController::progress()
{
    // The callback captures this, so it must not be called after the controller is gone.
    return [this](const QString& text) { win_.setStatus(text); };
}

void TableOpsController::groupby()
{
    // The tarvo:: prefix is required: inside the class the bare name finds the member, which hides
    // the free function.
    win_.showResult(tarvo::groupby(overview_.rows(), win_.firstSelectedText(), ws_,
                                   win_.nodeInserter(), progress()));
}

void TableOpsController::makeConcat()
{
    QStringList selected = win_.selected_tables();
    // With no tables reported as selected, the first selected text stands in as a list of one; if
    // that is empty too, the operation receives an empty list.
    if (selected.isEmpty() && !win_.firstSelectedText().isEmpty())
        selected << win_.firstSelectedText();
    win_.showResult(tarvo::makeConcat(overview_.rows(), selected, ws_, win_.nodeInserter(), progress()));
}

void TableOpsController::sample()
{
    win_.showResult(tarvo::sample(win_.firstSelectedText(), win_.sampleSizeText(), ws_,
                                  win_.nodeInserter(), progress()));
}

void TableOpsController::reset()
{
    const ResetState state = tarvo::reset(ws_, win_.firstSelectedText());
    win_.showResult(state.result);
    // The result is shown in any case, but the panel and the entries are touched only when the
    // reset changed something.
    if (state.result.show != Result::Show::Changed)
        return;
    if (state.hideSuggestions)
        overview_.hideSuggestions();
    if (state.hideEditor)
        overview_.closeEditor();
    const std::pair<QLineEdit*, QString> entries[] = {
        {win_.entryc, state.filterEntry}, {win_.entryv, state.valueEntry}, {win_.entryn, state.nameEntry}};
    for (const auto& [entry, text] : entries) {
        entry->setText(text);
        setTextColour(entry, QStringLiteral("gray"));
    }
}

void TableOpsController::deleteSelected()
{
    if (win_.deleteDeletesColumn())
        deletecol();
    else if (deleteCondition)
        deleteCondition();
}

void TableOpsController::deletecol()
{
    win_.showResult(tarvo::deletecol(overview_.rows(), overview_.focusedRow(), ws_));
}

void TableOpsController::changetype()
{
    win_.showResult(tarvo::changetype(overview_.rows(), win_.firstSelectedText(), ws_, progress()));
}

// ---------------------------------------------------------------------------------------------
// Edit

void TableOpsController::editope()
{
    // Each start takes a new number, even one that turns out to have nothing to do. If run 2
    // starts while run 1 is waiting, run 1's timers find 1 != 2 and do nothing.
    const int run = ++editRun_;
    // The plan is shared because the timer callbacks run after this function has returned.
    auto plan = std::make_shared<EditPlan>(tarvo::editope(ws_, win_.firstSelectedText()));
    if (!plan->act) {
        win_.showResult(plan->result);
        return;
    }
    // The source is selected first, so the panel lists its fields when the marks come back.
    const auto select = [this, run, plan] {
        if (run == editRun_)
            win_.showResult(plan->result);
    };
    // A delay of 0 selects before this function returns, and a positive one waits: 100 ms at a
    // scale of 0.5 becomes 50 ms. A negative delay means no selection step.
    if (plan->selectDelayMs == 0)
        select();
    else if (plan->selectDelayMs > 0)
        QTimer::singleShot(qRound(plan->selectDelayMs * editDelayScale), this, select);
    else
        win_.showResult(plan->result);  // a source of no branch: only its status, if any

    // This delay counts from now, not from the selection, so with 100 and 1,500 ms the marks
    // follow 1,400 ms after it. The rows are read when the timer fires, so they are those of the
    // source selected by then. Passing this as context drops the callback if the controller is
    // destroyed first.
    QTimer::singleShot(qRound(plan->marksDelayMs * editDelayScale), this, [this, run, plan] {
        if (run != editRun_)
            return;
        applyMarks(continuar_groupby(*plan, overview_.rows()));
    });
}

void TableOpsController::applyMarks(const EditMarks& marks)
{
    win_.showResult(marks.result);
    if (marks.changed) {
        overview_.restoreMarks(marks.rows);
        // The search box refills the panel from the `data` list: the marks must be in it too.
        overview_.reorderData();
    }
    // An unset filter entry leaves the text alone. Black replaces the gray that reset() gives this
    // entry.
    if (marks.filterEntry) {
        win_.entryc->setText(*marks.filterEntry);
        setTextColour(win_.entryc, QStringLiteral("black"));
    }
    // These flags only ever enable commands; a false one leaves the command as it was.
    if (marks.enableExtractOrder) {
        win_.enable(Command::Extract);
        win_.enable(Command::Order);
    }
    if (marks.enableGroupBy)
        win_.enable(Command::GroupBy);
}

}  // namespace tarvo
