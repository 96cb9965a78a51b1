#pragma once
// Pastel colours of the colour numbers, used to mark the columns a source table contributed
// (grid, exports), and the cycle the table icons share.

#include <QColor>

namespace tarvo {

// Entry of the 25-entry cycle a colour number takes (icons and pastels alike).
int colourEntry(int number);

// `obtener_color_lindo`: the pastel colour of a colour number (same 25-entry cycle as the icons).
QColor obtener_color_lindo(int number);

}  // namespace tarvo
