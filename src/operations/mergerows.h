#pragma once
// A row of the merge grid as the merge reads it, and the rules of the grid that hold without a
// widget: its columns, the action menu, the wheel cycle, the marked-first order and the search.
// The window builds the grid from these rows and hands the rows now shown back to the merge.

#include "operations/panelrows.h"

#include <QString>
#include <vector>

namespace tarvo {

struct MergeRow {
    QString tablaA;  // "#0": `corto` of table a
    QString rowsA;   // "qa": rows of table a analysed
    QString tablaB;  // "col3": `corto` of table b
    QString rowsB;   // "qb": rows of table b analysed
    QString fieldA;  // "col1"
    QString typeA;   // "col2"
    QString fieldB;  // "col4"
    QString typeB;   // "col5"
    QString score;   // "col6": "0.000" to "1.000"
    QString action = kNoAction;  // "col7"

    bool operator==(const MergeRow&) const = default;
};
using MergeRows = std::vector<MergeRow>;

// The grid's columns in display order; the first is the tree column.
struct MergeGridColumn {
    QString id;       // "#0", "qa", "col3", ...
    QString heading;  // "table a", "", "table b", ...
    int width = 0;
};
const std::vector<MergeGridColumn>& mergeGridColumns();

namespace mergeactions {
// "left", "right", "inner", "outer", "no merge": the row's two fields are a key pair.
bool isJoinKind(const QString& action);
// "left", "right", "inner", "outer": the kinds a comparison form joins by.
bool isJoinHow(const QString& action);
// "==", "!=", ">", "<", ">=", "<=": kept rows compare field a with field b so.
bool isComparison(const QString& action);
}  // namespace mergeactions

// An entry of the menu a double-click on a grid row opens.
struct MergeMenuEntry {
    QString label;   // "Left", ...
    QString action;  // "left", ...
    QString icon;    // "img/left.png", ...
};
// The entries for a row whose field b has type `typeB`: the comparisons only when field b is of
// neither text type.
std::vector<MergeMenuEntry> mergeMenu(const QString& typeB);

// The action after one wheel step over a row (either direction).
QString nextMergeAction(const QString& current, const QString& typeB);

// The grid's records after an action was chosen: the rows now shown with an action, in grid
// order; then those without; then the records of `previous` that no row now shown stands for
// (the rows the search box hides), in their order.
MergeRows mergeMarkedFirst(const MergeRows& shown, const MergeRows& previous);

// The records the search text keeps: field a or field b contains the trimmed, lower-case term
// (all records for an empty term), ordered by action text, descending; equal actions keep their
// order.
MergeRows filterMergeRows(const MergeRows& records, const QString& text);

}  // namespace tarvo
