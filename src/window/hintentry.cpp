/*
 * Swaps placeholder text in and out on focus changes; the hint is ordinary text, so text() returns
 * it while it is shown.
 */
#include "window/hintentry.h"

#include "window/controlstate.h"

namespace tarvo {

HintEntry::HintEntry(const QString& hint, QWidget* parent) : QLineEdit(parent), hint_(hint) {}

void HintEntry::showHint()
{
    setText(hint_);
    setTextColour(this, QStringLiteral("gray"));
}

void HintEntry::focusInEvent(QFocusEvent* e)
{
    if (showingHint()) {
        clear();
        setTextColour(this, QStringLiteral("black"));
    }
    QLineEdit::focusInEvent(e);
}

void HintEntry::focusOutEvent(QFocusEvent* e)
{
    if (restore_ && !hint_.isEmpty() && text().isEmpty())
        showHint();
    QLineEdit::focusOutEvent(e);
}

PromptArea::PromptArea(QWidget* parent) : QPlainTextEdit(parent) {}

void PromptArea::focusInEvent(QFocusEvent* e)
{
    // Checked at each focus, so text typed by the user is cleared too while the marker is still in
    // it.
    if (!marker_.isEmpty() && toPlainText().contains(marker_))
        clear();
    QPlainTextEdit::focusInEvent(e);
}

}  // namespace tarvo
