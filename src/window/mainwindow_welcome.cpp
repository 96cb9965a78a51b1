// The welcome area under the toolbar: greeting and upload buttons, the texts and the five
// format cards.
#include "window/mainwindow.h"
#include "window/mainwindow_style.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

// Builds two siblings under right_frame, bottom with the welcome content and table_frame, and
// stores them with btnBF, btnB and cards in members. No signal is connected here, so the buttons
// do nothing until other code hooks them up. icons_ has to be ready before the call, since the
// icons are fetched during it.
void MainWindow::buildWelcome()
{
    bottom = ui::frame(right_frame, "bottom", QStringLiteral("#ffffff"));
    auto* outer = new QVBoxLayout(bottom);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The greeting and the upload buttons stay in sight above whatever scrolls: on a laptop
    // screen only this strip of the welcome area shows under the toolbar.
    auto* top = new QWidget(bottom);
    top->setObjectName(QStringLiteral("welcome_top"));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(20, 8, 20, 4);
    topRow->setSpacing(20);
    auto* heading = ui::label(top, QStringLiteral("Welcome to Tarvo!"), ui::segoe(18, true));
    heading->setObjectName(QStringLiteral("welcome_heading"));
    topRow->addWidget(heading);
    // The stretch takes the spare width, which holds the heading at the left edge and the two
    // upload buttons at the right.
    topRow->addStretch(1);
    btnBF = ui::button(top, "btnBF", QStringLiteral("Folder Upload..."),
                       icons_.icon(QStringLiteral("folderico.png"), QSize(25, 22)), QSize(25, 22),
                       ui::kUploadButton);
    btnB = ui::button(top, "btnB", QStringLiteral("File Upload..."),
                      icons_.icon(QStringLiteral("fileico.png"), QSize(25, 22)), QSize(25, 22),
                      ui::kUploadButton);
    topRow->addWidget(btnBF);
    topRow->addWidget(btnB);
    outer->addWidget(top);

    // On a short screen the welcome text scrolls instead of squeezing the cards.
    auto* scroll = new QScrollArea(bottom);
    scroll->setObjectName(QStringLiteral("welcome_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the texts wrap again and the cards narrow when
    // the window does. Without it the content would keep its own size and the wrapping below would
    // not react.
    scroll->setWidgetResizable(true);
    // The selector names this one object, so the rule does not spill over to the widgets inside
    // the scroll area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#welcome_scroll { background-color: #ffffff; }"));
    auto* content = ui::frame(scroll, "welcome_content", QStringLiteral("#ffffff"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(20, 10, 20, 10);
    v->setSpacing(6);

    const QString paragraphs[] = {
        QStringLiteral("Tarvo helps you analyze data and cross tables in a simple and orderly way, "
                       "¡without writing code! democratizing its use. It generates the python code "
                       "automatically."),
        QStringLiteral("Reduces data analysis time, allows documenting tasks and automates control "
                       "processes with files from different sources:"),
        QStringLiteral("Get started by selecting a dataset or exploring the available tools. You can "
                       "customize all import settings like delimiters, encoding, sheet number, or "
                       "region detection via the Settings button at any time."),
    };
    for (const QString& text : paragraphs) {
        auto* p = ui::label(content, text, ui::segoe(11));
        p->setWordWrap(true);
        p->setMaximumWidth(1200);
        v->addWidget(p);
    }

    // Created without a parent; v takes ownership in addLayout() below. The cards are already
    // children of content, the widget that v lays out, so adding them before that is fine.
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(12);
    // The name serves twice: as it stands for the icon button, and with "_frame" added for the
    // card around it.
    struct Card {
        const char* name;
        const char* icon;
        const char* caption;
        const char* note;
    };
    const Card cardsDef[] = {
        {"card_xlsx", "xs.png", "Excel (.xlsx, .xls).",
         "You can choose the sheet and configure headers from Settings."},
        {"card_pdf", "pdf.png", "PDF (.pdf).",
         "Structured tables and full Text are extracted automatically (non-scanned only)."},
        {"card_csv", "csv.png", "CSV (.csv).",
         "Delimiters and encoding are auto-detected, with full control in Settings."},
        {"card_json", "json.png", "JSON (.json).",
         "Nested data is converted to rows; keys can be customized in Settings."},
        {"card_txt", "txt.png", "Text (.txt).",
         "Best for delimited text or simple lists, with Settings defining structure."},
    };
    // This stretch and its twin after the loop share the spare width equally, which keeps the row
    // of cards centred.
    cardRow->addStretch(1);
    for (const Card& c : cardsDef) {
        // Kept in a variable because constData() points into it: "card_xlsx" gives
        // "card_xlsx_frame".
        const QByteArray frameName = QByteArray(c.name) + "_frame";
        auto* card = ui::frame(content, frameName.constData(), QStringLiteral("#f9f9f9"),
                               QStringLiteral("border: 1px ridge #d9d9d9;"));
        // Cards narrow with the window instead of pushing the text off to the right.
        card->setMinimumWidth(130);
        // Five cards at the minimum of 130 with four gaps of 12 take 698 pixels, plus 40 for the
        // margins of the content; below 738 the row no longer fits. At 200 each the row stops
        // growing at 1048.
        card->setMaximumWidth(200);
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* cv = new QVBoxLayout(card);
        cv->setContentsMargins(8, 8, 8, 8);
        cv->setSpacing(4);
        auto* icon = new QToolButton(card);
        icon->setObjectName(QString::fromLatin1(c.name));
        icon->setIcon(icons_.icon(QString::fromLatin1(c.icon), QSize(60, 60)));
        icon->setIconSize(QSize(60, 60));
        // Leaves 4 pixels around the 60-pixel icon on each side.
        icon->setFixedSize(68, 68);
        icon->setAutoRaise(true);
        icon->setCursor(Qt::PointingHandCursor);
        icon->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        cv->addWidget(icon, 0, Qt::AlignHCenter);
        auto* caption = ui::label(card, QString::fromUtf8(c.caption), ui::segoe(10, true));
        caption->setAlignment(Qt::AlignHCenter);
        cv->addWidget(caption);
        auto* note = ui::label(card, QString::fromUtf8(c.note), ui::segoe(9));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Wrapped labels under-report their height in a row of cards; reserve the lines the
        // narrowest card needs.
        note->setMinimumHeight(QFontMetrics(note->font()).lineSpacing() * 6);
        // The note takes the card's spare height, so icon and caption stay at the top and line up
        // across the row.
        cv->addWidget(note, 1);
        cardRow->addWidget(card);
        // cards holds the icon buttons, not their frames, in the order of cardsDef; moving an
        // entry there changes the indexes here.
        cards << icon;
    }
    cardRow->addStretch(1);
    v->addLayout(cardRow);

    // Spare height collects below the cards instead of spreading the paragraphs apart.
    v->addStretch(1);

    // The cast is unchecked: right_frame must already have a layout, and it must be a QVBoxLayout.
    auto* right = static_cast<QVBoxLayout*>(right_frame->layout());
    right->addWidget(bottom, 1);

    // Starts with an empty layout without margins, reachable through table_frame->layout(). It has
    // the same stretch as bottom, so the two would halve the free height if both were visible.
    table_frame = ui::frame(right_frame, "table_frame", QStringLiteral("#ffffff"));
    auto* t = new QVBoxLayout(table_frame);
    t->setContentsMargins(0, 0, 0, 0);
    right->addWidget(table_frame, 1);
}

}  // namespace tarvo
