#pragma once
// Python helpers every reader asks the engine: the first lines of a text file (for the delimiter)
// and the sheet names of a workbook. Run into a reader's own namespace before its own helpers.

#include <QString>

namespace tarvo {

const QString& readHelperCode();

}  // namespace tarvo
