/*
 * Connects the chat panel to the assistant: it sends typed or spoken requests, asks before
 * statements run, writes the answer out word by word and completes words while the user types.
 * callchatgpt gathers the selected tables, the text and the service settings, and gives the
 * assistant callbacks into the window. Speech joins the same path, since capture_voice puts the
 * recognised text into the request area and then calls callchatgpt. lastSources_ carries the
 * request's tables over to clear_chatgpt_tables, which may return the grid to one of them. The
 * timer writer_ paces the answer and is stopped before the answer is replaced or cleared.
 */
#include "window/assistantcontroller.h"

#include "assistant/assistant.h"
#include "assistant/blocks.h"
#include "assistant/completion.h"
#include "assistant/speech.h"
#include "core/console.h"
#include "core/workspace.h"
#include "window/busycursor.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace tarvo {

namespace {

// Every node of the tree whose text is listed, children before their parents.
void collectNodes(QTreeWidgetItem* item, const QStringList& texts, QList<QTreeWidgetItem*>& out)
{
    // The order matters to clear_chatgpt_tables, which deletes the items in turn: deleting a
    // parent first would also delete its children and leave their pointers in the list dangling.
    for (int i = 0; i < item->childCount(); ++i)
        collectNodes(item->child(i), texts, out);
    if (texts.contains(item->text(0)))
        out << item;
}

// Gives the shapes in the order of the selection. A name without a record holding data is passed
// over.
QList<assistant::TableShape> selectedShapes(Workspace& ws, const QStringList& selected)
{
    QList<assistant::TableShape> shapes;
    for (const QString& corto : selected)
        for (const auto& r : ws.tablas.records())
            if (r->corto == corto && r->data) {
                // A table whose shape can't be read is reported on the console and left out; the
                // others are still used.
                try {
                    shapes << assistant::tableShape(*r);
                } catch (const std::exception& e) {
                    console::line(QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
                }
                // Only the first record with the name counts, even if reading its shape failed.
                break;
            }
    return shapes;
}

}  // namespace

AssistantController::AssistantController(Workspace& ws, MainWindow& window, AssistantWidgets ui)
    : ws_(ws), win_(window), ui_(ui)
{
    // Both steps that need a person, the question and the microphone, are held as replaceable
    // functions; callers check them for being empty before use.
    confirm = [this](const QStringList& blocks) { return askConfirmation(blocks); };
    record = [] { return assistant::recordFromMicrophone(); };

    // One word each 50 ms, so an answer of 100 words takes about 5 seconds. The timer stays idle
    // until escribir_progresivo starts it.
    writer_.setInterval(50);
    connect(&writer_, &QTimer::timeout, this, [this] { escribir(); });

    win_.bind(Command::Assistant, this, [this] { toggle_chat_area(); });
    win_.bind(Command::Play, this, [this] { callchatgpt(); });
    win_.bind(Command::GoBack, this, [this] { clear_chatgpt_tables(); });
    win_.bind(Command::Capture, this, [this] { capture_voice(); });

    ui_.text_area->installEventFilter(this);
    connect(ui_.listboxa, &QListWidget::itemClicked, this, [this] { on_select(); });
    connect(ui_.listboxa, &QListWidget::itemActivated, this, [this] { on_select(); });
    connect(&win_, &MainWindow::projectReset, this,
            [this] { ui_.text_area->setPlainText(kPromptStart); });
}

AssistantController::~AssistantController()
{
    if (ui_.text_area)
        ui_.text_area->removeEventFilter(this);
}

void AssistantController::toggle_chat_area()
{
    // Any panel other than the chat leads to the chat, and the chat leads back to the overview.
    win_.showPanel(win_.isShown(Panel::Chat) ? Panel::Overview : Panel::Chat);
}

QString AssistantController::requestText() const
{
    return ui_.text_area->toPlainText() + u'\n';
}

// Sends the request area's text with the tables selected at this moment. The call returns when the
// assistant is done, while the answer is still being written out by the timer.
void AssistantController::callchatgpt()
{
    ui_.listboxa->hide();
    assistant::AssistantRequest request;
    request.selected = win_.selected_tables();
    // Kept for clear_chatgpt_tables, because the selection may have changed by the time it runs.
    lastSources_ = request.selected;
    request.text = requestText();
    request.service = {win_.settings().apiUrl, win_.settings().apiKey, timeoutMs};

    assistant::AssistantUi ui;
    ui.status = [this](const QString& text, bool failure) { win_.setStatus(text, failure); };
    // An empty confirm counts as a refusal, so without someone to ask the answer is no.
    ui.confirm = [this](const QStringList& blocks) { return confirm && confirm(blocks); };
    ui.writeAnswer = [this](const QString& text) { escribir_progresivo(text); };
    ui.insert = win_.nodeInserter();
    ui.select = [this](const QString& branch, const QString& corto) {
        win_.expandir_y_seleccionar_rama(branch, corto);
    };
    Result result;
    {
        const BusyCursor busy;
        result = assistant::callchatgpt(ws_, request, ui);
    }
    win_.showResult(result);
}

// Shows the statements numbered and in full, and returns true only when the run button is chosen;
// closing the dialog or pressing Escape counts as no.
bool AssistantController::askConfirmation(const QStringList& blocks)
{
    QDialog dialog(&win_);
    dialog.setObjectName(QStringLiteral("assistant_confirm"));
    dialog.setWindowTitle(QStringLiteral("Run the assistant's statements?"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        blocks.size() == 1
            ? QStringLiteral("The answer holds 1 statement. It runs on your tables only if you say so:")
            : QStringLiteral("The answer holds %1 statements. They run on your tables, in this "
                             "order, only if you say so:")
                  .arg(blocks.size()),
        &dialog));
    auto* list = new QPlainTextEdit(&dialog);
    list->setObjectName(QStringLiteral("assistant_statements"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setFont(QFont(QStringLiteral("Consolas"), 10));
    QStringList numbered;
    for (int i = 0; i < blocks.size(); ++i)
        numbered << QStringLiteral("[%1]\n%2").arg(i + 1).arg(blocks.at(i));
    list->setPlainText(numbered.join(QStringLiteral("\n\n")));
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* run = buttons->addButton(QStringLiteral("Run them"), QDialogButtonBox::AcceptRole);
    run->setObjectName(QStringLiteral("assistant_run"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Don't run"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("assistant_cancel"));
    // Return pressed without a choice declines.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(640, 360);
    // The wait cursor of the request must not stand over the question.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    QApplication::restoreOverrideCursor();
    return accepted;
}

// Starts writing an answer and returns at once; escribir adds the words on later ticks. An answer
// still being written is dropped in favour of the new one.
void AssistantController::escribir_progresivo(const QString& text)
{
    writer_.stop();
    ui_.response_area->clear();
    ui_.response_area->setReadOnly(false);
    words_ = assistant::answerWords(text);
    nextWord_ = 0;
    writer_.start();
}

void AssistantController::escribir()
{
    QTextEdit* area = ui_.response_area;
    // Reached when the answer has no words: the first tick then just ends the writing.
    if (nextWord_ >= words_.size()) {
        writer_.stop();
        area->setReadOnly(true);
        return;
    }
    // A cursor of its own at the document's end, so words are appended wherever the user has put
    // the caret.
    QTextCursor cursor(area->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(words_.at(nextWord_++) + u' ');
    // Keeps the newest words in view as the text grows.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // Ends in the same tick as the last word, so the area turns read-only without waiting another
    // 50 ms.
    if (nextWord_ >= words_.size()) {
        writer_.stop();
        area->setReadOnly(true);
    }
}

// Removes the assistant's tables. The workspace side lies in the assistant's function; the
// callback removes the matching tree nodes and returns the texts of those it deleted.
void AssistantController::clear_chatgpt_tables()
{
    // Without this, the next tick would write the rest of the answer into the emptied area.
    writer_.stop();
    ui_.response_area->clear();
    const Result result = assistant::clear_chatgpt_tables(ws_, [this](const QStringList& texts) {
        QList<QTreeWidgetItem*> found;
        for (QTreeWidgetItem* branch : win_.branches())
            collectNodes(branch, texts, found);
        QStringList deleted;
        // Asked before the loop, since deleting the current item makes the tree move on to another
        // one.
        const bool shownGoes = found.contains(win_.currentNode());
        for (QTreeWidgetItem* item : found) {
            deleted << item->text(0);
            delete item;
        }
        // The grid must not go on showing a table that is gone: the first table the request
        // was about is shown instead, when it is still there.
        if (shownGoes)
            for (const QString& corto : lastSources_)
                for (const auto& r : ws_.tablas.records())
                    if (r->corto == corto && !deleted.contains(corto)) {
                        win_.expandir_y_seleccionar_rama(branchForKind(r->tipo), corto);
                        return deleted;
                    }
        return deleted;
    });
    win_.setStatus(result.status);
    win_.dimStatus();
}

// Records, has the speech recognised and sends the text as a request. It waits for each step in
// turn, so the window handles no input of its own code's making in between.
void AssistantController::capture_voice()
{
    ui_.listboxa->hide();
    ui_.text_area->setPlainText(assistant::kSaySomething);
    // Painted at once, because the recording that follows holds up the event loop and a normal
    // update would appear too late.
    ui_.text_area->repaint();
    const QString language = ui_.language_combo->currentData().toString();
    assistant::Recording recording;
    {
        const BusyCursor busy;
        // An empty record function gives a recording that carries an error text and no samples.
        recording = record ? record() : assistant::Recording{{}, 16000, QStringLiteral("no recorder")};
    }
    if (!recording.ok()) {
        // Nothing is sent; the area keeps its prompt to speak.
        console::line(QStringLiteral("❌ ") + recording.error);
        return;
    }
    ui_.text_area->clear();
    // A recording without samples is answered here, without a call to the speech service.
    if (recording.samples.empty()) {
        console::line(QStringLiteral("ℹ️ No speech was heard."));
        ui_.text_area->setPlainText(assistant::kNotUnderstood);
        return;
    }
    assistant::Transcription heard;
    {
        const BusyCursor busy;
        const QString url = win_.settings().speechUrl;
        heard = assistant::recognize(url, recording, language, assistant::detectar_proxy(url));
    }
    switch (heard.kind) {
    case assistant::Transcription::Kind::Text:
        // The text has to be in the area first, because both requestText and callchatgpt read it
        // from there.
        ui_.text_area->setPlainText(heard.text);
        win_.setStatus(QStringLiteral("Processing... ") + requestText());
        callchatgpt();
        break;
    case assistant::Transcription::Kind::NotUnderstood:
        ui_.text_area->setPlainText(assistant::kNotUnderstood);
        break;
    // The message goes to the console and into the request area; no request is sent to the
    // assistant.
    case assistant::Transcription::Kind::Failed:
        console::line(QStringLiteral("❌ ") + assistant::kRequestFailed + heard.text);
        ui_.text_area->setPlainText(assistant::kRequestFailed + heard.text);
        break;
    }
}

bool AssistantController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_.text_area) {
        switch (event->type()) {
        case QEvent::KeyRelease:
            on_key_release(static_cast<QKeyEvent*>(event)->key());
            break;
        case QEvent::FocusOut:
            // A click on the list takes the focus from the request first: the list stays for it.
            if (!ui_.listboxa->hasFocus() && !ui_.listboxa->underMouse())
                ui_.listboxa->hide();
            break;
        // The list is a separate widget, so it has to be closed when the request area disappears,
        // for instance with its panel.
        case QEvent::Hide:
            ui_.listboxa->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Offers completions from the selected tables. It runs on the release, when the text already holds
// the typed character, and reads the selection anew each time, so a change of tables takes effect
// at the next key.
void AssistantController::on_key_release(int key)
{
    QListWidget* list = ui_.listboxa;
    if (key == Qt::Key_Escape) {
        list->hide();
        return;
    }
    const QStringList words = assistant::completionWords(selectedShapes(ws_, win_.selected_tables()));
    const auto matches =
        assistant::completionMatches(ui_.text_area->toPlainText(), words, key == Qt::Key_Space);
    // No match result closes the list and leaves the text alone.
    if (!matches) {
        list->hide();
        return;
    }
    // The list's top sits 30 px above the lower edge of the cursor's line, in the window.
    const QRect cursor = ui_.text_area->cursorRect();
    // If the cursor's line is scrolled out of sight, the list is refilled below but neither moved
    // nor opened.
    if (ui_.text_area->viewport()->rect().intersects(cursor)) {
        const QPoint lower = ui_.text_area->viewport()->mapTo(&win_, cursor.bottomLeft());
        const QPoint inWindow(40, lower.y() - 30);
        // At most 10 rows are given room and the rest scroll. With a row height of 20 and a frame
        // of 1, 3 matches make 66 pixels and 12 matches make 206.
        const int rows = std::min<int>(static_cast<int>(matches->size()), 10);
        const int rowHeight = list->fontMetrics().height() + 4;
        // The position is worked out in the window and converted to the list's parent, so both
        // widgets must lie within the window.
        list->setGeometry(QRect(list->parentWidget()->mapFrom(&win_, inWindow),
                                QSize(265, rows * rowHeight + 2 * list->frameWidth() + 4)));
        list->raise();
        list->show();
    }
    list->clear();
    list->addItems(*matches);
}

void AssistantController::on_select()
{
    QListWidgetItem* item = ui_.listboxa->currentItem();
    // An item can be current without being selected; only a selected one is taken.
    if (item == nullptr || !item->isSelected())
        return;
    ui_.text_area->setPlainText(
        assistant::chooseCompletion(ui_.text_area->toPlainText(), item->text()));
    // setPlainText puts the caret at the start; moving it to the end and returning the focus lets
    // the user go on typing.
    ui_.text_area->moveCursor(QTextCursor::End);
    ui_.listboxa->hide();
    ui_.text_area->setFocus();
}

}  // namespace tarvo
