#include "window/mainwindow_style.h"

#include "window/controlstate.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace tarvo::ui {
namespace {

class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(30);
        return s;
    }
};

}  // namespace

QFont segoe(int points, bool bold)
{
    QFont f(QStringLiteral("Segoe UI"), points, bold ? QFont::Bold : QFont::Normal);
    return f;
}

QFrame* frame(QWidget* parent, const char* name, const QString& background, const QString& extra)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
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
    auto* b = new QPushButton(icon, text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIconSize(iconSize);
    b->setFlat(true);
    setControlStyle(b, css);
    return b;
}

void styleTreeView(QTreeWidget* tree)
{
    tree->setItemDelegate(new RowHeightDelegate(tree));
    tree->setStyleSheet(kTreeView);
}

}  // namespace tarvo::ui
