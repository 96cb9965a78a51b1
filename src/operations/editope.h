#pragma once
// Edit (`editope`): reopens a derived table's operation. It reads the table's signature, selects
// the source, and 1,500 ms later (`continuar_groupby`) puts the marks that made the table back
// into the rebuilt field overview. Both steps are plain functions; the window runs the timers.

#include "core/result.h"
#include "operations/literalreader.h"
#include "operations/panelrows.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvo {

struct Workspace;

// A signature read back into what made it.
struct SignatureParts {
    enum class Kind {
        None,     // no "|": an imported table
        Extract,  // "Filter|..", " Extract|..", " Order|.." in any combination (extract results)
        GroupBy,  // "Group by|<corto>|<fields>[ agg: <mapping>]"
        Agg,      // "agg|<corto>|<mapping>"
        Concat,   // "concat|<corto>|<corto>|...|columns[...]"
        Sample,   // "sample|<corto>| size: <n>"
        Merge,    // "Merge|<corto a>|field:..|<how>|<corto b>|field:.."
        Other,    // any other word: its source is selected, nothing else is read
    };
    Kind kind = Kind::None;
    QString word;    // the operation word as written ("Filter", "Group by", ...)
    QString source;  // `corto` of the source (the first table for concat and merge)

    // Group by and agg.
    QStringList groupFields;
    AggMapping mapping;
    QString groupText, mappingText;  // as written in the signature

    // Extract: the filter (typed expression or built from marks, with `df` for the table), or the
    // search text typed in the filter entry; the kept fields; the order.
    bool hasFilter = false;
    QString filter;  // what the filter entry is to hold
    bool searchText = false;
    QStringList extractFields;
    QString extractText;
    QStringList orderFields, orders;

    // Concat.
    QStringList tables;
    QList<qint64> positions;

    QString error;  // why the parameters could not be read; empty when they were
};

SignatureParts parseSignature(const QString& ope);

// What `editope` gives the window: select `result.table` under `result.branch` after
// `selectDelayMs` (Show::Select), then at `marksDelayMs` (counted from the start) call
// `continuar_groupby` with the panel's rows.
struct EditPlan {
    Result result;
    int selectDelayMs = -1;  // 0 for a source of kind "t", 100 for "j" "g" "e" "c" "s"; -1: not selected
    int marksDelayMs = 1500;
    bool act = false;        // false: Edit does nothing further (no table, no signature)
    SignatureParts parts;
};

// `selected`: the `corto` of the first selected tree node, empty when none.
EditPlan editope(const Workspace& ws, const QString& selected);

// The restored marks, applied to the panel's rows as the window now shows them.
struct EditMarks {
    Result result;                      // console lines; nothing to show
    PanelRows rows;                     // the rows with their restored actions
    bool changed = false;               // some row's action was set
    std::optional<QString> filterEntry; // the filter entry's text (black), when the table had a filter
    bool enableExtractOrder = false;    // "Extract" and "Order"
    bool enableGroupBy = false;         // "Group | agg"
};

// Rows of another table than the source (the source could not be selected) are left alone.
EditMarks continuar_groupby(const EditPlan& plan, const PanelRows& rows);

}  // namespace tarvo
