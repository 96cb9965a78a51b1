/*
 * Picks a fixed pastel colour for a colour number by folding the number onto a table of 25
 * entries.
 */
#include "core/colours.h"

namespace tarvo {

int colourEntry(int number)
{
    if (number >= 0 && number <= 24)
        return number;
    // The second round starts over at 0: 25 gives 0 and 48 gives 23.
    if (number >= 25 && number <= 48)
        return number - 25;
    // Negative numbers and those above 48 share the last entry.
    return 24;
}

QColor obtener_color_lindo(int number) {
    static const char* const kPastels[25] = {"#f7af7e", "#F0D9E9", "#BCE6FF", "#c5f6c5", "#fff766",
                                             "#C2E9EB", "#e8f494", "#F3D1FF", "#FCE4B2", "#B9F3CB",
                                             "#fbf7b6", "#C3E8E8", "#cfbbb6", "#c5f67e", "#89f67e",
                                             "#7ef6eb", "#7ec5f6", "#7e90f6", "#f67ecc", "#f6d27e",
                                             "#def67e", "#7ef696", "#9b9fe6", "#c1e69b", "#e69bba"};
    return QColor(QLatin1String(kPastels[colourEntry(number)]));
}

}  // namespace tarvo
