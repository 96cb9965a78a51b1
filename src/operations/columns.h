#pragma once
// Reset of the shown table's view (`reset`) and column deletion (`deletecol`), with the rules by
// which a condition record of New Field holds on to a field.

#include "core/result.h"
#include "core/workspace.h"
#include "operations/panelrows.h"

#include <QString>
#include <vector>

namespace tarvo {

// How a condition's text can name the field `field` of its table: df['f'], and the literal
// forms a name with a quote needs (df["it's"]).
bool mentionsField(const QString& text, const QString& field);

// The reference rule of removing a field's unconditional record: another record of the table
// uses the field in its value (its own field being another), or any record of the table uses it
// in its condition.
bool referencedByConditions(const std::vector<Condicion>& list, const QString& tabla, const QString& field);

// The type-change rule: a record of the table that names another field mentions the field in
// its value or its condition.
bool mentionedByAnotherField(const std::vector<Condicion>& list, const QString& tabla, const QString& field);

inline const QString kFilterHint = QStringLiteral("Filter...");
inline const QString kValueHint = QStringLiteral("Value Field...");
inline const QString kNameHint = QStringLiteral("Name Field...");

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
// Refused in red with "The field: <f> is referenced in another field." while a condition record
// holds on to the field; otherwise the field is dropped in place (Show::Changed) and its own
// unconditional record leaves the conditions list.
Result deletecol(const PanelRows& rows, int focused, Workspace& ws);

}  // namespace tarvo
