#pragma once
// Filter expressions built from the panel's marks: value preparation, the escape table, the
// quoted form of values and the terms of each action. Pure text work, no interpreter: the
// expressions are evaluated by filterorder and extract.

#include "operations/panelrows.h"

#include <QString>
#include <QStringList>

namespace tarvo {

// Actions that select rows, as the filter and Extract read them.
bool isFilterAction(const QString& action);  // in, not in, find, not find, empty, not empty, comparisons
bool isComparison(const QString& action);    // ==, !=, >, <, >=, <=
bool isOrderAction(const QString& action);   // asc, desc
// Actions whose Value the user types in the panel's in-place editor.
bool takesValue(const QString& action);

// `escapar_caracteres_especiales`: a backslash before " ( ) [ ] { } ^ $ * + ? . | and the
// control characters \n \r \t \b \f written as backslash sequences; everything else unchanged.
QString escapar_caracteres_especiales(const QString& text);

// A Python text literal holding `text` exactly; nothing inside can end it.
QString quoted(const QString& text);

// The raw value counts as a number as typed: digits with at most one point ("12", "1.5", "3.").
bool isPlainNumber(const QString& raw);
// A Python number literal (sign, digits, point, exponent); what a comparison on a number field
// accepts.
bool readsAsNumber(const QString& text);
// The number written so Python reads it ("007" would be a syntax error; it becomes "7").
QString canonicalNumber(const QString& text);
// An "in" list as typed: comma-separated numbers, texts between single quotes, True, False or
// None. Gives the list with its items as typed (numbers made canonical, blanks around items
// dropped), or an empty text when the value is no such list.
QString literalList(const QString& text);

// Value preparation for a row whose action takes a value. `keepEscapedPoints` is Extract's
// variant, in which escaped points are not turned back.
QString prepareValue(const PanelRow& row, bool keepEscapedPoints = false);

// New Field's prepared text value: the prepared value enclosed in single quotes, as Python reads
// that: a backslash stays before each of ( ) [ ] { } ^ $ * + ? |, every other character is itself
// (a typed backslash or quote too: it cannot end the literal the text is written into).
QString newFieldText(const QString& raw);

// The words of a "find" value: split at blanks, single quotes removed, lower case.
QStringList findWords(const QString& prepared);

// Replaces the name `df` by `name` wherever it stands as a name of the code, leaving text
// literals, attributes (x.df) and longer names alone.
QString replaceDfName(const QString& code, const QString& name);

enum class FilterForm {
    Panel,    // filter and order of the panel: find per word, points turned back
    Extract,  // Extract's own build: find as one plain search, escaped points kept
    NewField, // a New Field condition: every operator row counts, values prepared and quoted,
              // find as one plain search, comparisons on dates and other types as they read
};

struct BuiltFilter {
    QString expression;       // terms joined by " & ", with `df` standing for the table
    QString refusal;          // a value the rules refuse; empty when every value was taken
    bool hadInList = false;   // an "in" / "not in" row was met
    int stopRow = -1;         // Panel form: index of the first FillNA / replace row, which ends the build
    bool anyFilterRow = false;
};

// Builds the expression from the rows in panel order. Refusals (an "in" value that is no list,
// a comparison on a number field whose value is no number) stop the build.
BuiltFilter buildFilter(const PanelRows& rows, FilterForm form);

// "[('a', 'int64', 'in', '1,2'), ...]": the filter rows as the "in" failure texts list them.
QString filterRowsText(const PanelRows& rows, bool (*include)(const QString& action));

// Ten blanks before the parenthesis, as the status lines show it.
QString filterLine(const QString& expression, qint64 kept, qint64 total);

inline const QString kInListHint = QStringLiteral(" incluya los valores 1,2,3 o 'a','b','c'");
inline const QString kConditionsHint =
    QStringLiteral("put the conditions between () and use only ' | & == != >= <= > < ~");

}  // namespace tarvo
