#pragma once
// The compatibility analysis (`compatibilidadT`): every pair of fields of two different selected
// tables, scored by the share of the first field's distinct values that the second also holds.

#include "core/result.h"
#include "operations/mergerows.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvo {

struct Workspace;

// Tables of this many rows or more are analysed on a random sample of kSampleRows rows.
inline constexpr qint64 kSampleFrom = 500'000;
inline constexpr qint64 kSampleRows = 20'000;
// Distinct values kept between pairs; beyond it a field b's values are computed when needed.
inline constexpr qint64 kKeptValues = 4'000'000;

struct CompatibilityOutcome {
    MergeRows rows;         // highest score first, every action "..."
    Result result;          // "Analyzing Compatibility. 100 %" when complete
    bool complete = false;  // false: the grid stays empty and "Merge" stays disabled
};

// Called before the first pair and after every pair handled, with the whole-number percentage
// and the status text; the window repaints the status line with it.
using CompatibilityProgress = std::function<void(int percent, const QString& text)>;

// `tables`: the short names of the selected tables in selection order. Reads the registry only.
CompatibilityOutcome compatibilidadT(const QStringList& tables, const Workspace& ws,
                                     const CompatibilityProgress& progress = {},
                                     qint64 keptValues = kKeptValues);

// "Analyzing Compatibility. <p> %"
QString compatibilityText(int percent);

}  // namespace tarvo
