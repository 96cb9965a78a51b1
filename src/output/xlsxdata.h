#pragma once
// Bridge between the engine's tables and the workbook writer: the data sheet is written straight
// from the DataFrame's buffers, value by value, without building Python objects per cell.
// pybind11 stays inside xlsxdata.cpp.

#include "core/pyref.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

namespace tarvo::xlsx {

// len() of a table; none when the object has no length (or no table is there).
std::optional<qint64> rowCount(const PyRef& data);

// Rows and field names (their str()) of a DataFrame. Throws PyError when `df` is none.
struct FrameShape {
    qint64 rows = 0;
    QStringList fields;
};
FrameShape shapeOf(const PyRef& df);

// Writes `df` to `sheet` from its first cell: row 1 the field names (bold, framed), column A the
// row labels, the values from row 2. `fills[i]`, when given, is the RGB fill of field i from row
// 1 to the last row. Numbers, booleans, dates and durations are written as such, missing values
// as empty cells. The sheet must be empty and the workbook may be in constant-memory mode (rows
// are written in order). Throws PyError or std::runtime_error.
void writeDataSheet(lxw_workbook* workbook, lxw_worksheet* sheet, const PyRef& df,
                    const std::vector<std::optional<std::uint32_t>>& fills);

}  // namespace tarvo::xlsx
