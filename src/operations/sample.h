#pragma once
// Sample (`sample`): rows of the shown table drawn at random, registered under "Samples" by
// its signature (source and size). Each press draws anew with a new seed, which the logged
// line keeps, so Run rebuilds the same rows.

#include "core/registry.h"
#include "core/result.h"

#include <QString>
#include <functional>

namespace tarvo {

struct Workspace;

inline const QString kSampleStarting = QStringLiteral("Initiating Sample process... please wait");
inline const QString kSampleHint = QStringLiteral("sample size");  // the size entry's placeholder

// `source`: the `corto` of the first selected tree node. `sizeText`: the sample-size entry's
// text as it stands, the placeholder included (which fails, as any text that is no whole
// number does). Success: no status text, selecting the result under I006.
Result sample(const QString& source, const QString& sizeText, Workspace& ws, const NodeInserter& insert,
              const std::function<void(const QString&)>& progress = {});

}  // namespace tarvo
