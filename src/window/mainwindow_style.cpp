/*
 * Builds styled frames, labels, buttons and tree views for the window, and gives buttons and
 * labels that shorten their text when room is short. The shortening is decided afresh at each
 * paint: the widget compares its width with what the text needs, passes the result to followCut
 * for the tooltip, then draws. The widget's text itself stays whole, so text() still returns the
 * full string. The builders hand each new widget to the parent they are given, which then owns it.
 */
#include "window/mainwindow_style.h"

#include "window/controlstate.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace tarvo::ui {
namespace {

class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base hint is asked first so that the width still follows the cell's content; only
        // the height is fixed.
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(30);
        return s;
    }
};

// Keeps the tooltip in step with the cut: the whole text while cut, the own tooltip otherwise.
void followCut(QWidget* w, const QString& whole, bool cut, QString& shown)
{
    const QString want = cut ? whole.trimmed() : QString();
    // `shown` holds the tooltip written here last. A tooltip that is neither empty nor equal to it
    // was set by other code, and stays.
    if (w->toolTip() == shown || w->toolTip().isEmpty()) {
        if (w->toolTip() != want)
            w->setToolTip(want);
        shown = want;
    }
}

class ElidingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Down to the icon and an ellipsis; the layout gives more when there is room.
    QSize minimumSizeHint() const override
    {
        const QSize full = sizeHint();
        const QFontMetrics fm = fontMetrics();
        // Full width less the text leaves icon and padding. With a hint of 120, a text of 80 and
        // 22 for "Ab…", the least is 62.
        const int least = full.width() - fm.horizontalAdvance(text()) +
                          fm.horizontalAdvance(QStringLiteral("Ab…"));
        return QSize(std::min(full.width(), least), full.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // Negative when pixels are missing: a hint of 120 in a width of 100 gives -20, so a text
        // of 80 is cut to 60.
        const int spare = width() - sizeHint().width();
        const bool cut = spare < 0 && !text().isEmpty();
        if (cut) {
            const QFontMetrics fm = fontMetrics();
            opt.text = fm.elidedText(text(), Qt::ElideRight,
                                     std::max(0, fm.horizontalAdvance(text()) + spare));
        }
        followCut(this, text(), cut, tipShown_);
        p.drawControl(QStyle::CE_PushButton, opt);
    }

private:
    QString tipShown_;
};

class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        const QSize full = QLabel::minimumSizeHint();
        return QSize(std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("Ab…"))),
                     full.height());
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        const QRect room = contentsRect();
        const QFontMetrics fm = fontMetrics();
        const bool cut = !text().isEmpty() && fm.horizontalAdvance(text()) > room.width();
        followCut(this, text(), cut, tipShown_);
        if (!cut) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        // Palette and foreground role are passed on so that a colour set on the label's palette
        // also holds for the cut text.
        style()->drawItemText(&p, room, int(alignment()), palette(), isEnabled(),
                              fm.elidedText(text(), Qt::ElideRight, room.width()),
                              foregroundRole());
    }

private:
    QString tipShown_;
};

}  // namespace

QLabel* elidingLabel(QWidget* parent, const QString& text, const QFont& font)
{
    auto* l = new ElidingLabel(text, parent);
    l->setFont(font);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return l;
}

QFont segoe(int points, bool bold)
{
    QFont f(QStringLiteral("Segoe UI"), points, bold ? QFont::Bold : QFont::Normal);
    return f;
}

QFrame* frame(QWidget* parent, const char* name, const QString& background, const QString& extra)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    // The #name selector keeps the background off child frames and labels, as QLabel is a QFrame
    // too. The object name must therefore be set first.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; %3 }")
                         .arg(f->objectName(), background, extra));
    return f;
}

QLabel* label(QWidget* parent, const QString& text, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QIcon& icon,
                    QSize iconSize, const QString& css)
{
    auto* b = new ElidingButton(icon, text, parent);
    // A push button's default horizontal policy does not let it go below its size hint; Preferred
    // lets it shrink to minimumSizeHint.
    b->setSizePolicy(QSizePolicy::Preferred, b->sizePolicy().verticalPolicy());
    b->setObjectName(QString::fromLatin1(name));
    b->setIconSize(iconSize);
    b->setFlat(true);
    setControlStyle(b, css);
    return b;
}

int lineEditWidthFor(QLineEdit* entry, const QString& text)
{
    // Style sheet font and padding count only once the widget is polished, so this comes before
    // measuring.
    entry->ensurePolished();
    // QLineEdit's size hint is room for 17 "x" plus its chrome; swap the x's for the text.
    const QFontMetrics fm = entry->fontMetrics();
    // With a hint of 160 and an "x" of 7, the chrome is 160 - 119 = 41; a text of 90 then needs
    // 132.
    const int chrome = entry->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    return chrome + fm.horizontalAdvance(text) + 1;
}

void styleTreeView(QTreeWidget* tree)
{
    // The view does not take ownership of a delegate, so the tree is made its parent.
    tree->setItemDelegate(new RowHeightDelegate(tree));
    tree->setStyleSheet(kTreeView);
}

}  // namespace tarvo::ui
