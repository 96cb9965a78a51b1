#pragma once
// The script header's names in a namespace, heavy libraries loaded on first use.
#include "core/interpreter.h"

#include <QString>

namespace tarvo {

// Runs one line of the script header in `ns`. Names whose library is not loaded yet are bound
// to stand-ins that import it on first use and then behave as the real module, class or
// function; a library that is not installed fails here, as its import would. Throws PyError.
void bindHeaderLine(const QString& line, const Namespace& ns);

}  // namespace tarvo
