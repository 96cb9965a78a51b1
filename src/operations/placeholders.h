#pragma once
// Placeholders of the new-field row (filter, name, value and position entries). Reset puts them
// back and Do it reads an entry still showing one as holding no text, so both take them from here.

#include <QString>

namespace tarvo {

inline const QString kFilterHint = QStringLiteral("Filter...");
inline const QString kNameHint = QStringLiteral("Name Field...");
inline const QString kValueHint = QStringLiteral("Value Field...");
inline const QString kPositionHint = QStringLiteral("Position...");

}  // namespace tarvo
