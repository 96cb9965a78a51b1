#pragma once
// The values of the import settings panel at the moment a reader runs. A placeholder is no
// value: each reader compares the text with the exact placeholder and treats a match as unset.

#include <QString>
#include <optional>

namespace tarvo {

inline const QString kHintRow = QStringLiteral("row num...");
inline const QString kHintColumns = QStringLiteral("columns: A:D,F");
inline const QString kHintSheet = QStringLiteral("sheet num...");
inline const QString kHintDelimiter = QStringLiteral("delimiter...");
inline const QString kHintFloat = QStringLiteral("float precision...");
inline const QString kHintHeader = QStringLiteral("header row...");

struct ImportSettings {
    // Texts as the entries hold them; the defaults are the state at start-up.
    QString entrycsvd = kHintDelimiter;
    QString entrytxtd = kHintDelimiter;
    QString entrycsvh = kHintHeader;  // header row of CSV and delimited TXT files
    QString entrynr = kHintRow;
    QString entryns = kHintSheet;
    QString entrync = kHintColumns;
    int checkbox_var = 0;
    int checkbox_varpdf = 0;

    // The CSV delimiter, any length, unchanged; none for the placeholder. An empty entry is
    // what the user sees as the placeholder while typing, so it means "detect" too.
    std::optional<QString> csvDelimiter() const;
    // The TXT delimiter when it is exactly one character and not the placeholder.
    std::optional<QString> txtDelimiter() const;
    // The header row of CSV and delimited TXT files: N (1 is the first line) when set, 0 for
    // "no header line"; none for the placeholder or any other text, which means "detect".
    std::optional<int> csvHeaderRow() const;
};

// A whole number as the Excel settings take it: optional blanks and sign, digits.
std::optional<int> wholeNumber(const QString& text);

}  // namespace tarvo
