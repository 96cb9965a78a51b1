#pragma once
// Merge (`mergeexe`, `merge`): one merged table for each pair of tables whose rows in the merge
// grid are marked with a join kind, registered under "Merges" by its signature. The marks
// choose the form: a join (left, right, inner, outer), the rows of a without a partner
// (no merge), or a join filtered by comparisons of field a with field b; "View Left" and
// "View Right" rows keep only the fields they name.

#include "core/registry.h"
#include "core/result.h"
#include "operations/mergerows.h"

#include <QString>
#include <functional>

namespace tarvo {

struct Workspace;

// The status line during the merge (black on white), to be painted at once.
using MergeStatus = std::function<void(const QString& text)>;

inline const QString kMergeStarting = QStringLiteral("Initiating Merge process... please wait");

// "Merge" button. `shown`: the merge grid's rows now shown, in grid order (rows hidden by the
// search box take no part). Runs `merge` for every pair of tables that has a row with a join
// kind, in grid order; each pair succeeds or fails on its own. The result carries the status of
// the last pair (black, or red when it failed), selects the last merged table, and counts the
// pairs that failed.
Result mergeexe(const MergeRows& shown, Workspace& ws, const NodeInserter& insert,
                const MergeStatus& status = {});

// One pair: table a and table b by their short names. A failure leaves the registry as it was
// and writes no line for the pair, except the lines that drop `_merge` from a source table
// (that change of the source stays, as its lines say).
Result merge(const QString& cortoA, const QString& cortoB, const MergeRows& shown, Workspace& ws,
             const NodeInserter& insert, const MergeStatus& status = {});

}  // namespace tarvo
