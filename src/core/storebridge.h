#pragma once
// Bridge between the project store and the tables held by the interpreter: what must cross
// into C++ as plain texts (column names and types, text columns) and the text conversion of
// "object" columns before a save. pybind11 stays in storebridge.cpp.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/pyref.h"

namespace tarvo {

// The text form of one value kept in an "object" column: text, or nothing for a missing
// value. Bytes (and bytearray, memoryview) are decoded as UTF-8, undecodable bytes dropped;
// lists, tuples, sets, arrays and columns become a JSON array of their converted elements
// (missing ones null); mappings a JSON object; date-times ISO 8601 text with "T"; anything else
// its ordinary text. DataFrame.to_parquet in the engine writes generic columns with this same
// conversion. Throws PyError.
std::optional<QString> _to_str(const PyRef& value);

namespace storebridge {

// (column name as text, str(dtype)) for every column, in table order. Throws PyError.
std::vector<std::pair<QString, QString>> columnTypes(const PyRef& frame);

// Replaces every "object" column of the frame, in place, by a "string" column holding the
// `_to_str` form of its values. Gives the number of columns converted. Throws PyError.
int convertObjectColumns(const PyRef& frame);

// The texts of one column (str of each value); missing values give a null QString.
QStringList columnTexts(const PyRef& frame, int column);

// A frame of text columns ("object" dtype) with `rows` rows; `cells` holds one list per column.
PyRef textFrame(const QStringList& columns, const std::vector<QStringList>& cells, qsizetype rows);

}  // namespace storebridge
}  // namespace tarvo
