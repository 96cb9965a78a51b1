#pragma once
// Reset of the shown table's view (`reset`) and column deletion (`deletecol`), with the rules by
// which a condition record of New Field holds on to a field.

#include "core/result.h"
#include "core/workspace.h"
#include "operations/panelrows.h"
#include "operations/placeholders.h"

#include <QString>
#include <vector>

namespace tarvo {

// What Reset puts back; the window applies it. `result.show` is Changed for the selected table
// (grid from its first page and the field overview rebuilt, every action "..."), Nothing when
// no node is selected.
struct ResetState {
    Result result;
    bool hideSuggestions = true;  // the value-suggestion lists
    bool hideEditor = true;       // the panel's in-place editor
    QString filterEntry = kFilterHint;  // each in grey, as a placeholder
    QString valueEntry = kValueHint;
    QString nameEntry = kNameHint;
};
// `selected`: the `corto` of the first selected tree node, empty when none.
ResetState reset(const Workspace& ws, const QString& selected);

// `rows`: the panel's rows now shown; `focused`: index in `rows` of the row that has the focus
// (the row last clicked), -1 when none. Nothing happens with no rows or no focused row.
// The field's own unconditional record leaves the conditions list through `borrar_tupla`; when
// that refuses (another record holds on to the field), red "The field: <f> is referenced in
// another field." and nothing changes. Otherwise the field is dropped in place (Show::Changed).
Result deletecol(const PanelRows& rows, int focused, Workspace& ws);

}  // namespace tarvo
