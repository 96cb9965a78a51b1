/*
 * Turns a user's short name into a file name or a workbook sheet name, swapping refused characters
 * for "_" one by one so that the rest of the name stays readable.
 */
#include "output/exportname.h"

namespace tarvo {

QString exportFileName(const QString& corto, const QString& extension)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString name;
    name.reserve(corto.size() + extension.size());
    for (const QChar c : corto)
        name += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c)) ? QChar(u'_') : c;
    // "." and ".." name folders, not files.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("table") + name;
    // The extension is appended unfiltered: "a/b" with ".xlsx" gives "a_b.xlsx", and empty text
    // gives "table.xlsx".
    return name + extension;
}

QString excelSheetName(const QString& corto)
{
    static const QString refused = QStringLiteral("[]:*?/\\");
    QString name;
    int characters = 0;
    // A surrogate pair moves i by two but characters by one.
    for (qsizetype i = 0; i < corto.size() && characters < 31; ++i, ++characters) {
        const QChar c = corto.at(i);
        if (c.isHighSurrogate() && i + 1 < corto.size() && corto.at(i + 1).isLowSurrogate()) {
            name += c;
            name += corto.at(++i);
            continue;
        }
        name += refused.contains(c) ? QChar(u'_') : c;
    }
    // Trimmed after the cut, which can itself leave an apostrophe last.
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    while (name.endsWith(u'\''))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

}  // namespace tarvo
