/*
 * Holds the Python source of helpers that return JSON text: up to six leading lines of a file,
 * without their line ends, and a workbook's sheet names; _hojas needs pd in the namespace.
 */
#include "import/readhelpers.h"

namespace tarvo {

namespace {

// Names start with "_", which no generated line uses.
const QString kReadHelperCode = QStringLiteral(R"py(
import json as _json

def _primeras(path, encoding):
    # The first lines, which the delimiter is detected from.
    import itertools
    with open(path, 'r', encoding=encoding) as f:
        return _json.dumps([l.rstrip('\r\n') for l in itertools.islice(f, 6)])

def _hojas(path):
    with pd.ExcelFile(path) as x:
        return _json.dumps([str(s) for s in x.sheet_names])
)py");

}  // namespace

const QString& readHelperCode() { return kReadHelperCode; }

}  // namespace tarvo
