/*
 * Builds a top-level window that shows parallel lists of labels and values as a scrolling column
 * of read-only text boxes. The constructor does all the work: it walks the values, asks labelFor
 * for each caption and boxLines for each height, and stacks the results in one content widget that
 * the scroll area then takes over. Labels and boxes are also kept in two lists that share the
 * index of the value.
 */
#include "view/recordview.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {

namespace {

constexpr int kPadX = 8;  // inner margin of a box, left and right
constexpr int kPadY = 5;  // above and below
constexpr int kFrame = 2;  // the box's border and its highlight frame, one pixel each

QFont segoe(bool bold)
{
    QFont f(QStringLiteral("Segoe UI"), 10);
    f.setBold(bold);
    return f;
}

}  // namespace

QString RecordView::labelFor(const QStringList& fieldNames, int position)
{
    // Any position outside the names gets a numbered label, counted from one: with three names,
    // position 3 gives "Column 4". An empty name inside the list is returned as it is.
    if (position >= 0 && position < fieldNames.size())
        return fieldNames[position];
    return QStringLiteral("Column %1").arg(position + 1);
}

int RecordView::boxLines(const QString& value)
{
    // No break gives 1 line, one gives 3, two give 5, and three would give 7 but are capped at 6.
    // Wrapped lines are not counted, so a long value without breaks scrolls in a one-line box.
    return static_cast<int>(std::min<qsizetype>(6, 2 * value.count(u'\n') + 1));
}

RecordView::RecordView(const QStringList& labels, const QStringList& values, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Record Details"));
    // Closing destroys the window, so it must be created with new, and pointers to it or its boxes
    // dangle afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("recordView"));
    setStyleSheet(QStringLiteral("#recordView, #recordContent { background: #f4f4f4; }"));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        const int w = static_cast<int>(s.width() * 0.7);
        const int h = static_cast<int>(s.height() * 0.75);
        // Adding the screen's origin keeps the window centred when that screen does not start at
        // 0,0. A height of 1080 gives 810, with 135 left above.
        setGeometry(s.x() + (s.width() - w) / 2, s.y() + (s.height() - h) / 2, w, h);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    canvas_ = new QScrollArea(this);
    canvas_->setObjectName(QStringLiteral("recordCanvas"));
    canvas_->setFrameShape(QFrame::NoFrame);
    canvas_->setFocusPolicy(Qt::NoFocus);
    canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The content takes the canvas's width and the scroll range covers all of it.
    canvas_->setWidgetResizable(true);
    outer->addWidget(canvas_);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("recordContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QFont labelFont = segoe(true);
    const QFont boxFont = segoe(false);
    const int lineHeight = QFontMetrics(boxFont).lineSpacing();
    // The values set the number of fields: surplus labels are ignored, missing ones are numbered.
    for (int k = 0; k < values.size(); ++k) {
        auto* label = new QLabel(labelFor(labels, k), content);
        label->setFont(labelFont);
        label->setStyleSheet(QStringLiteral("QLabel { color: #333; background: #f4f4f4; }"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setContentsMargins(10, 10, 10, 2);
        column->addWidget(label);
        labels_ << label;

        const QString& value = values[k];
        auto* box = new QPlainTextEdit(value, content);
        box->setReadOnly(true);
        box->setFont(boxFont);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        box->document()->setDocumentMargin(0);
        box->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background: white; border: 1px solid #ccc; padding: %1px %2px; }")
                               .arg(kPadY + 1)
                               .arg(kPadX + 1));
        const int lines = boxLines(value);
        box->setProperty("lines", lines);
        // Border 1 plus padding 6 equals kPadY + kFrame, 7 pixels a side; with 4 spare, the box is
        // its text lines plus 18.
        box->setFixedHeight(lines * lineHeight + 2 * (kPadY + kFrame) + 4);
        auto* holder = new QWidget(content);  // the box's outer margins
        auto* margins = new QVBoxLayout(holder);
        margins->setContentsMargins(10, 0, 10, 10);
        margins->addWidget(box);
        column->addWidget(holder);
        boxes_ << box;
    }
    // Takes up leftover height, so a few fields stay at the top instead of spreading out.
    column->addStretch(1);
    canvas_->setWidget(content);
}

}  // namespace tarvo
