#pragma once
// New field: creates or overwrites a field of the panel's table with a value expression, limited
// to the rows of a condition when one is given, records the definition in the conditions list
// and re-applies the table's definitions; with no name it moves the selected field. The table
// changes in place: no record, node or selection changes.

#include <QString>

#include "core/result.h"
#include "operations/conditions.h"
#include "operations/panelrows.h"
#include "operations/placeholders.h"

namespace tarvo {

struct Workspace;

// Stage texts of a failed Do it, put before the interpreter's failure text.
inline const QString kEntryConditionHint = QStringLiteral(
    "  poner las condiciones entre () y utilizar los operadores: == != >= <= > < in find empty "
    "not | &");

// The field name rule: ASCII letters and digits only, "t" in front when the typed text begins
// with a digit, then every "df" taken out in one pass ("2024 total" -> "t2024total", "pdf_name"
// -> "pname", " 7 days" -> "7days"), so replacing the name df in a line can never touch a field
// name.
QString nombreCampo(const QString& typed);

// A condition built from the panel's operator marks, in panel row order, one term per row,
// joined with " & ", with df standing for the table: the filter's term builder in its New Field
// form (values prepared as the filter prepares them, then quoted).
struct PanelCondition {
    QString expression;  // empty when no row carries an operator
    QString
        refusal;  // a value the rules refuse ("in" that is no list, a number field's non-number)
    bool hadInList = false;
    QString marks;  // "[('field', 'in', 'value'), ...]": the operator rows, for the failure text
};
PanelCondition condicionDePanel(const PanelRows& rows);

// What the controller reads from the new-field row.
struct NewFieldInput {
    QString condition;     // entryc, "Filter..." or empty for none
    QString name;          // entryn, "Name Field..." or empty: move the selected field
    QString value;         // entryv, as typed (a placeholder stands as the value)
    QString position;      // entrypo; "Position..." counts as 0
    int selectedRow = -1;  // row selected in the field overview; -1: none (counts as 0)
};

// "Do it" (`newColSave`). The table is the one the panel's first row names.
// Success: status "Column: <F> , successfully generated." (black; none for a move),
// show Changed with the table's short name. `entryText` is "0" when the position entry showed its
// placeholder (the entry is to show it in black). Failure: red, a stage text followed by the
// interpreter's failure text; the lines already run and logged stay.
// `status` shows "Applying (...)" while the definitions are re-applied.
Result newColSave(const PanelRows& rows, const NewFieldInput& in, Workspace& ws,
                  const StatusFn& status = {});

// "Delete" in Conditions mode (`deletecondicion`): removes the focused record of table `corto`
// unless the reference rule refuses ("The field: <field> is referenced in another field.", red);
// then re-applies the table's remaining records (show Changed). Values already written stay.
Result deletecondicion(Workspace& ws, const QString& corto, const ConditionRow& focused,
                       const StatusFn& status = {});

// Selecting a row of the conditions list (`actions_tables_3`): what the row's entries receive.
struct LoadedDefinition {
    QString name;       // entryn
    QString value;      // entryv
    QString condition;  // entryc (may be empty)
    QString position;   // entrypo: the field's index in the table, "0" when it has none
};
LoadedDefinition actions_tables_3(const Workspace& ws, const ConditionRow& row);

}  // namespace tarvo
