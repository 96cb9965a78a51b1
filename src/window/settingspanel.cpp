/*
 * Builds a column of titled option boxes inside a frame it is given and turns what their controls
 * hold into an ImportSettings. The constructor empties the frame's layout, then calls box() for
 * each group and entry() or checkBox() for its controls, so the order of those calls is the order
 * on screen. Both helpers add the control to its parent's layout, so a parent must have one before
 * it is passed in. The constructor sets every control pointer, and values() and resetHints() then
 * use them without a null check.
 */
#include "window/settingspanel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "window/controlstate.h"
#include "window/hintentry.h"

namespace tarvo {

namespace {

// The title is placed in the margin area, so the 12px top margin is what leaves it room above the
// border.
const QString kBoxStyle = QStringLiteral(
    "QGroupBox { background-color: #ffffff; border: 1px groove #c8c8c8; margin-top: 12px;"
    " font: bold 10pt \"Segoe UI\"; color: #333333; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px;"
    " padding: 0 3px; color: #333333; background-color: #ffffff; }");
const QString kEntryStyle = QStringLiteral(
    "QLineEdit { font: bold 10pt \"Helvetica\"; background-color: #ffffff;"
    " border: 1px solid #cccccc; padding: 2px; }");
const QString kCheckStyle = QStringLiteral(
    "QCheckBox { background-color: #ffffff; color: gray; font: bold 10pt \"Helvetica\"; }");

}  // namespace

SettingsPanel::SettingsPanel(QFrame* settingsFrame) : frame_(settingsFrame) {
    // A frame that has no layout gets a vertical one, because box() uses frame_->layout() without
    // checking it.
    auto* lay = qobject_cast<QVBoxLayout*>(frame_->layout());
    if (lay == nullptr) lay = new QVBoxLayout(frame_);
    // The frame arrives with a placeholder title and a stretch; the boxes take their place.
    while (QLayoutItem* item = lay->takeAt(0)) {
        // takeAt() only detaches the item, so the widget and the item are deleted separately. A
        // stretch has no widget, and deleting its null pointer does nothing.
        delete item->widget();
        delete item;
    }
    lay->setAlignment(Qt::AlignTop);
    lay->setSpacing(10);

    QGroupBox* excel = box(QStringLiteral("📄 Excel Settings"));
    checkbox_var =
        checkBox(excel, "checkbox_var", QStringLiteral("Excel - Full upload, all sheets."));
    entrynr = entry(excel, "entrynr", kHintRow, 15);
    entrync = entry(excel, "entrync", kHintColumns, 15);
    entryns = entry(excel, "entryns", kHintSheet, 15);

    QGroupBox* pdf = box(QStringLiteral("📄 PDF Options"));
    checkbox_varpdf = checkBox(pdf, "checkbox_varpdf", QStringLiteral("Load PDF as plain text"));

    // Delimiter and header row side by side: the panel must still fit a 768-pixel screen.
    QGroupBox* csv = box(QStringLiteral("📑 CSV Options"));
    // The row gets its own layout before entry() is called on it. Its margins are zero because
    // box() already insets the content.
    auto* csvRow = new QWidget(csv);
    auto* csvRowLayout = new QHBoxLayout(csvRow);
    csvRowLayout->setContentsMargins(0, 0, 0, 0);
    csvRowLayout->setSpacing(6);
    csv->layout()->addWidget(csvRow);
    // A width of 0 sets no fixed size, so the layout divides the row between the two entries.
    entrycsvd = entry(csvRow, "entrycsvd", kHintDelimiter, 0);
    entrycsvh = entry(csvRow, "entrycsvh", kHintHeader, 0);
    entrycsvh->setToolTip(QStringLiteral(
        "Header row of CSV and delimited TXT files: its line number (1 is the first line), "
        "0 when the file has no header line. Left empty, a first line that does not look like "
        "the lines below it (a count line) is skipped and the header found."));
    entrytxtd = entry(box(QStringLiteral("📄 TXT Options")), "entrytxtd", kHintDelimiter, 0);
    entryfp = entry(box(QStringLiteral("🔢 Float Precision")), "entryfp", kHintFloat, 0);
}

QGroupBox* SettingsPanel::box(const QString& title) {
    auto* b = new QGroupBox(title, frame_);
    b->setStyleSheet(kBoxStyle);
    auto* l = new QVBoxLayout(b);
    l->setContentsMargins(10, 14, 10, 10);
    l->setSpacing(6);
    frame_->layout()->addWidget(b);
    return b;
}

HintEntry* SettingsPanel::entry(QWidget* parent, const char* name, const QString& hint, int chars) {
    auto* e = new HintEntry(hint, parent);
    e->setObjectName(QString::fromLatin1(name));
    setControlStyle(e, kEntryStyle);
    if (chars > 0) {
        // As wide as `chars` digits, and never narrower than the placeholder it shows.
        const QFontMetrics fm(QFont(QStringLiteral("Helvetica"), 10, QFont::Bold));
        // The metrics use the same bold 10pt Helvetica as kEntryStyle; if only one changed, the
        // width would no longer fit the text. For 15 chars, the width of fifteen zeros competes
        // with that of the hint and the larger wins.
        const int text =
            std::max(fm.horizontalAdvance(QString(chars, u'0')), fm.horizontalAdvance(hint));
        // The style's 1px border and 2px padding take 6 of these 14 pixels over both sides, which
        // leaves 8 spare.
        e->setFixedWidth(text + 14);
    }
    e->showHint();
    parent->layout()->addWidget(e);
    return e;
}

QCheckBox* SettingsPanel::checkBox(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setStyleSheet(kCheckStyle);
    parent->layout()->addWidget(c);
    return c;
}

// The result is a snapshot: later edits in the controls do not reach it. The float precision is
// not among the values copied.
ImportSettings SettingsPanel::values() const {
    ImportSettings s;
    s.entrycsvd = entrycsvd->text();
    s.entrytxtd = entrytxtd->text();
    s.entrycsvh = entrycsvh->text();
    s.entrynr = entrynr->text();
    s.entryns = entryns->text();
    s.entrync = entrync->text();
    s.checkbox_var = obtener_valor_checkbox();
    s.checkbox_varpdf = obtener_valor_checkboxpdf();
    return s;
}

void SettingsPanel::resetHints() {
    for (HintEntry* e : {entrycsvd, entrycsvh, entrytxtd, entrynr, entryns, entrync}) e->showHint();
}

int SettingsPanel::obtener_valor_checkbox() const {
    return checkbox_var->isChecked() ? 1 : 0;
}
int SettingsPanel::obtener_valor_checkboxpdf() const {
    return checkbox_varpdf->isChecked() ? 1 : 0;
}

}  // namespace tarvo
