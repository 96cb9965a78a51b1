#pragma once
// Extract: a new table from the panel's table, holding the rows of the current filter, the
// kept fields and the marked order; registered under "Extracts" by its signature.

#include "core/registry.h"
#include "core/result.h"
#include "operations/panelrows.h"

#include <QString>
#include <QStringList>

namespace tarvo {

struct Workspace;

// `rows`: the panel's rows now shown, in panel order. `entry`: the filter entry's text. Selects
// the registered result under "Extracts" with "Filter: ..." or "Extract: ..." (black), or fails
// red with the stage that failed.
Result extract(const PanelRows& rows, const QString& entry, Workspace& ws,
                       const NodeInserter& insert);

}  // namespace tarvo
