#pragma once
// Entries that show a grey hint while they hold no value. Taking the focus while the hint is
// shown removes it and turns the text black; leaving the entry empty puts the hint back in
// grey, unless the entry is told not to (the search entry keeps its own rule).

#include <QLineEdit>
#include <QPlainTextEdit>

namespace tarvo {

class HintEntry : public QLineEdit {
    Q_OBJECT
public:
    explicit HintEntry(const QString& hint = {}, QWidget* parent = nullptr);

    const QString& hint() const { return hint_; }
    void setHint(const QString& hint) { hint_ = hint; }
    bool restoreOnLeave() const { return restore_; }
    void setRestoreOnLeave(bool on) { restore_ = on; }
    bool showingHint() const { return !hint_.isEmpty() && text() == hint_; }

    // Puts the hint in, in grey.
    void showHint();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QString hint_;
    bool restore_ = true;
};

// The assistant's prompt area: its opening text is removed on focus while it still contains
// `marker`, and is never put back.
class PromptArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PromptArea(QWidget* parent = nullptr);

    void setMarker(const QString& marker) { marker_ = marker; }
    const QString& marker() const { return marker_; }

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    QString marker_;
};

}  // namespace tarvo
