// The assistant panel: prompt, answer and the voice controls.
#include "window/mainwindow.h"
#include "window/mainwindow_style.h"

#include "window/controlstate.h"
#include "window/hintentry.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tarvo {

// Builds the panel where a prompt is typed on the left and an answer appears on the right, with a
// row of voice and language controls below. Its widgets go into members because other methods
// finish the work: wireOperations connects the three buttons to commands, and enterWorkingState
// fills in the starting prompt. right_frame must already have its layout, with toolbar_container
// in it, since the last step places the panel by that widget's position.
void MainWindow::buildAssistant()
{
    grid_framegpt = ui::frame(right_frame, "grid_framegpt", QStringLiteral("#ffffff"));
    grid_framegpt->setFixedHeight(280);
    auto* v = new QVBoxLayout(grid_framegpt);
    v->setContentsMargins(8, 4, 8, 4);
    v->setSpacing(4);
    v->addWidget(ui::label(grid_framegpt, QStringLiteral("ChatGPT connect."), ui::segoe(10, true)));

    auto* chat = ui::frame(grid_framegpt, "chat_frame", QStringLiteral("#ffffff"),
                           QStringLiteral("border: 2px groove #d0d0d0;"));
    auto* h = new QHBoxLayout(chat);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(8);

    assistantUi_.text_area = new PromptArea(chat);
    assistantUi_.text_area->setObjectName(QStringLiteral("text_area"));
    assistantUi_.text_area->setMarker(QStringLiteral("Select one or more tables"));
    setControlStyle(assistantUi_.text_area, QStringLiteral(
        "QPlainTextEdit { font: 10pt \"Segoe UI\"; background-color: #fafafa; color: #333333;"
        " border: 1px solid #a3a3a3; padding: 10px; }"
        "QPlainTextEdit:focus { border: 1px solid #4eded9; }"));
    // Ten lines asked for; the panel's fixed height has the last word.
    assistantUi_.text_area->setMaximumHeight(QFontMetrics(ui::segoe(10)).lineSpacing() * 10 + 24);
    // Stretch 1 here and on the answer area splits the row's width evenly between the two.
    h->addWidget(assistantUi_.text_area, 1);

    assistantUi_.response_area = new QTextEdit(chat);
    assistantUi_.response_area->setObjectName(QStringLiteral("response_area"));
    assistantUi_.response_area->setReadOnly(true);
    assistantUi_.response_area->setLineWrapMode(QTextEdit::WidgetWidth);
    assistantUi_.response_area->setStyleSheet(QStringLiteral(
        "QTextEdit { font: 10pt \"Segoe UI\"; background-color: #fefefe; color: #1a1a1a;"
        " border: 1px solid #dddddd; }"));
    h->addWidget(assistantUi_.response_area, 1);
    // Of the panel's 280 px, margins take 8, the two gaps 8 and the control row 50, so the title
    // and this row share 214. This row has the only stretch and takes what the title does not
    // need.
    v->addWidget(chat, 1);

    auto* controls = ui::frame(grid_framegpt, "gpt_controls", QStringLiteral("#f7f7f7"),
                               QStringLiteral("border: 1px solid #cccccc;"));
    controls->setFixedHeight(50);
    auto* c = new QHBoxLayout(controls);
    c->setContentsMargins(8, 4, 8, 4);
    c->setSpacing(6);
    const QSize s2522(25, 22), s20(20, 20);
    btnplay = ui::button(controls, "btnplay", QStringLiteral("Play"),
                         icons_.icon(QStringLiteral("gpt.png"), s2522), s2522, ui::kPlainButton);
    btnback = ui::button(controls, "btnback", QStringLiteral("go Back"),
                         icons_.icon(QStringLiteral("goback.png"), s2522), s2522, ui::kPlainButton);
    btncapture = ui::button(controls, "btncapture", QStringLiteral("Capture"),
                            icons_.icon(QStringLiteral("mic.png"), s20), s20, ui::kPlainButton);
    assistantUi_.language_combo = new QComboBox(controls);
    assistantUi_.language_combo->setObjectName(QStringLiteral("language_combo"));
    // Shown name and language code. The code is stored as item data, so row 0 reads "Español
    // (España)" while currentData() gives "es-ES"; the names can be reworded without touching the
    // codes.
    const std::pair<const char*, const char*> languages[] = {
        {"Español (España)", "es-ES"},     {"Inglés (EE.UU.)", "en-US"},
        {"Francés (Francia)", "fr-FR"},    {"Alemán (Alemania)", "de-DE"},
        {"Portugués (Portugal)", "pt-PT"}, {"Portugués (Brasil)", "pt-BR"}};
    for (const auto& [name, code] : languages)
        assistantUi_.language_combo->addItem(QString::fromUtf8(name), QString::fromLatin1(code));
    assistantUi_.language_combo->setCurrentIndex(0);
    // The casts give the braced list one element type; with both QPushButton* and QComboBox* in
    // it, the loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(btnplay), static_cast<QWidget*>(btnback),
                       static_cast<QWidget*>(btncapture),
                       static_cast<QWidget*>(assistantUi_.language_combo)})
        c->addWidget(w);
    c->addStretch(1);
    v->addWidget(controls);

    // Upper panels sit directly above the toolbar area.
    auto* right = static_cast<QVBoxLayout*>(right_frame->layout());
    // Inserting at the toolbar's own index pushes the toolbar down: at index 2, the panel becomes
    // 2 and the toolbar 3.
    right->insertWidget(right->indexOf(toolbar_container), grid_framegpt);
}

}  // namespace tarvo
