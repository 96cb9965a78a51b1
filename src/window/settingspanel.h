#pragma once
// The import settings panel: five titled boxes in the left column's settings frame. The values
// live in the controls; readers take them through values() at the moment they run.

#include "import/importsettings.h"

#include <functional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QWidget;

namespace tarvo {

class HintEntry;

class SettingsPanel {
public:
    // Fills `settingsFrame` (its layout's placeholder title and stretch are replaced). Boxes
    // are stacked from the top, so a later box is simply added to the frame's layout.
    explicit SettingsPanel(QFrame* settingsFrame);

    ImportSettings values() const;
    // Placeholders back into both delimiters and the three Excel entries; the float precision
    // and the check boxes stay as they are.
    void resetHints();

    // Whether mail may be sent; the mail options box answers. Without one: never.
    bool mailSendingEnabled() const { return mailSending && mailSending(); }
    std::function<bool()> mailSending;
    // A titled box of the same look below the others, for a subsystem's own options.
    QGroupBox* addBox(const QString& title) { return box(title); }

    int obtener_valor_checkbox() const;
    int obtener_valor_checkboxpdf() const;

    QCheckBox* checkbox_var = nullptr;     // whole workbook
    QCheckBox* checkbox_varpdf = nullptr;  // PDF as plain text
    HintEntry* entrynr = nullptr;
    HintEntry* entrync = nullptr;
    HintEntry* entryns = nullptr;
    HintEntry* entrycsvd = nullptr;
    HintEntry* entrycsvh = nullptr;
    HintEntry* entrytxtd = nullptr;
    HintEntry* entryfp = nullptr;

private:
    QGroupBox* box(const QString& title);
    HintEntry* entry(QWidget* parent, const char* name, const QString& hint, int chars);
    QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text);

    QFrame* frame_;
};

}  // namespace tarvo
