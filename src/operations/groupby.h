#pragma once
// Group by and aggregate (`groupby`): a summary of the shown table from the panel's "groupby"
// and aggregation marks, registered under "Groupbys" by its signature.

#include "core/registry.h"
#include "core/result.h"
#include "operations/literalreader.h"
#include "operations/panelrows.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvo {

struct Workspace;

inline const QString kGroupbyStarting = QStringLiteral("Initiating Group by process... please wait");
inline const QString kGroupbyMissing = QStringLiteral("Groupby Field are missing.");

// "sum", "max", "min", "mean", "unique", "nunique", "first", "last".
bool isAggregation(const QString& action);

// The marks of the rows, in panel order: the group fields and the aggregation mapping (each
// aggregated field with its function, the last one with "size" as well).
struct GroupMarks {
    QStringList fields;
    AggMapping mapping;
};
GroupMarks groupMarks(const PanelRows& rows);

// "{'importe': ['sum'], 'cantidad': ['mean', 'size']}", every name through the literal writer.
QString mappingText(const AggMapping& mapping);

// `rows`: the panel's rows now shown, in panel order. `source`: the `corto` of the first node
// selected in the tree. `progress` gets the "please wait" text before the work starts.
// Success: black "Groupby processed: ..." / "Agg processed: ...", selecting the result under I003.
Result groupby(const PanelRows& rows, const QString& source, Workspace& ws,
               const NodeInserter& insert, const std::function<void(const QString&)>& progress = {});

}  // namespace tarvo
