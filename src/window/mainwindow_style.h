#pragma once
// Looks and small builders shared by the mainwindow_*.cpp files.

#include <QFont>
#include <QIcon>
#include <QSize>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tarvo::ui {

// Flat toolbar and header buttons as created.
inline const QString kToolbarButton = QStringLiteral(
    "QPushButton { background-color: #FFFFFF; color: #B6B6B6; font: bold 9pt \"Helvetica\";"
    " border: none; padding: 5px 6px; }"
    "QPushButton:pressed { background-color: #e0e0e0; }");
// The model template's buttons: enabled while the template is open, and however they get
// disabled, they say so.
inline const QString kModelButton = kToolbarButton + QStringLiteral(
    "QPushButton:disabled { background-color: #ffffff; color: #B6B6B6; }");
inline const QString kHeaderButton = QStringLiteral(
    "QPushButton { background-color: #FFFFFF; color: #B6B6B6; font: bold 9pt \"Helvetica\";"
    " border: 1px solid #dddddd; padding: 2px 4px; }"
    "QPushButton:pressed { background-color: #e0e0e0; }");
inline const QString kTreeButton = QStringLiteral(
    "QPushButton { background-color: #F2EFE9; color: #2E2E2E; font: bold 10pt \"Helvetica\";"
    " border: 1px solid #d6d2ca; padding: 6px 6px; min-width: 47px; }"
    "QPushButton:focus { border: 2px solid #00F5FF; }"
    "QPushButton:pressed { background-color: #ffffff; color: #00F5FF; }");
inline const QString kSwitchButton = QStringLiteral(
    "QPushButton { background-color: #ffffff; color: black; font: bold 10pt \"Helvetica\";"
    " border: 1px solid black; padding: 2px 9px; text-align: left; }"
    "QPushButton:hover { background-color: #f5f5f5; }"
    "QPushButton:pressed { background-color: #f2f2f2; }");
inline const QString kQuickButton = QStringLiteral(
    "QPushButton { background-color: #ffffff; color: #333333; font: 10pt \"Segoe UI\";"
    " border: 2px groove #d0d0d0; padding: 6px 10px; text-align: left; }"
    "QPushButton:pressed { background-color: #f2f2f2; }");
inline const QString kUploadButton = QStringLiteral(
    "QPushButton { background-color: #ffffff; color: #B6B6B6; font: bold 12pt \"Helvetica\";"
    " border: none; padding: 10px 20px; }"
    "QPushButton:pressed { background-color: #e0e0e0; }");
inline const QString kPlainButton = QStringLiteral(
    "QPushButton { background-color: #ffffff; color: #333333; font: 10pt \"Segoe UI\";"
    " border: 1px solid #cccccc; padding: 4px 10px; }"
    "QPushButton:pressed { background-color: #f2f2f2; }");
inline const QString kPagerButton = QStringLiteral(
    "QPushButton { background-color: #ffffff; color: #B6B6B6; font: bold 9pt \"Helvetica\";"
    " border: none; padding: 2px 6px; }"
    "QPushButton:pressed { background-color: #e0e0e0; }");
inline const QString kWorkEntry = QStringLiteral(
    "QLineEdit { font: bold 10pt \"Arial\"; border: 1px solid #cccccc; padding: 2px; }");
inline const QString kSuggestionList = QStringLiteral(
    "QListWidget { font: bold 10pt \"Arial\"; border: %1px solid black; }"
    "QListWidget::item:selected { background-color: #0078D7; color: white; }");
inline const QString kTreeView = QStringLiteral(
    "QTreeWidget { background-color: #ffffff; border: 1px solid #dddddd; }"
    "QHeaderView::section { font: bold 10pt \"Arial\"; color: black; background-color: #ffffff;"
    " border: none; border-bottom: 1px solid #dddddd; padding-left: 4px; }");

QFont segoe(int points, bool bold = false);

// A frame painted with its own background; `extra` adds declarations (borders, paddings).
QFrame* frame(QWidget* parent, const char* name, const QString& background,
              const QString& extra = {});
QLabel* label(QWidget* parent, const QString& text, const QFont& font);
// A label whose text, when cut, ends in an ellipsis and is said whole in the tooltip.
QLabel* elidingLabel(QWidget* parent, const QString& text, const QFont& font);
// Buttons shrink to their icon and an ellipsis when room is short; the tooltip then says the
// whole text.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QIcon& icon,
                    QSize iconSize, const QString& css);
// The width at which `entry` shows `text` whole, with its frame, padding and margins.
int lineEditWidthFor(QLineEdit* entry, const QString& text);
// Row height 30 and the bold heading, for every tree view of the window.
void styleTreeView(QTreeWidget* tree);

}  // namespace tarvo::ui
