#pragma once
// Read access to a pandas DataFrame's columns without copying them: numeric columns are read
// straight from their numpy buffers, other columns value by value for the rows asked for.

#include "core/pyref.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace tarvo {

enum class ColumnKind {
    Float,  // float16/32/64, plain or nullable
    Int,    // signed, unsigned, plain or nullable
    Bool,   // plain or nullable
    Other,  // text, dates, categories, mixed: shown as the value's text
};

struct ColumnAccess {
    QString name;
    QString dtype;  // str(df[c].dtype), as users see it
    ColumnKind kind = ColumnKind::Other;
    bool nullable = false;

    // Numeric buffer (Float, Int, Bool): element i is at data + i * stride.
    const char* data = nullptr;
    qint64 stride = 0;
    int itemSize = 0;
    char typeKind = 0;  // numpy kind: 'f', 'i', 'u', 'b'
    const char* mask = nullptr;  // nullable columns: true = missing
    qint64 maskStride = 0;

    PyRef values;  // keeps the buffers alive
    PyRef maskArray;
    PyRef series;  // the column, for value-by-value access

    // Rows read through kept positions: row i is the table's row positions[i].
    const qint64* positions = nullptr;

    bool numeric() const { return kind == ColumnKind::Float || kind == ColumnKind::Int; }
    bool missing(qint64 row) const;
    double number(qint64 row) const;  // Float and Int columns; NaN for Float missing

private:
    qint64 at(qint64 row) const { return positions ? positions[row] : row; }
};

// A column's name, its type name and whether that type is numeric (whole or decimal, plain or
// nullable; not bool), without touching its values. The one way to ask for the fields and types
// of a table.
struct ColumnSummary {
    QString name;          // str() of the label
    bool numeric = false;
    QString dtype;         // str(df[c].dtype), as users see it
    bool textName = true;  // the label is a text (a read file can give numbers, dates, None)
};

class FrameAccess {
public:
    FrameAccess() = default;
    // `rows` is a DataFrame, or kept rows: a pair (DataFrame, positions) whose positions (1-D
    // integers) are read in place, what `df.take(positions)` would hold without the copy.
    // Throws PyError for anything else.
    static FrameAccess of(const PyRef& rows);
    // The columns of a DataFrame in order; one Python call. Throws PyError when `df` is none.
    static std::vector<ColumnSummary> summary(const PyRef& df);

    qint64 rows() const { return rows_; }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const ColumnAccess& column(int c) const { return columns_[static_cast<std::size_t>(c)]; }
    const std::vector<ColumnAccess>& columns() const { return columns_; }
    const PyRef& frame() const { return df_; }
    const PyRef& positions() const { return positions_; }

    // str() of each value of column `c` in rows [from, from + count).
    QStringList texts(int c, qint64 from, qint64 count) const;
    // str() of the row labels in rows [from, from + count).
    QStringList indexTexts(qint64 from, qint64 count) const;

private:
    static FrameAccess ofKept(const PyRef& df, const PyRef& positions);
    // Positions [from, from + count) of the shown rows, as a Python object for iloc.
    PyRef rowSlice(qint64 from, qint64 count) const;

    PyRef df_;
    PyRef positions_;  // int64, contiguous; empty when every row is shown
    qint64 rows_ = 0;
    std::vector<ColumnAccess> columns_;
};

// Rows as a table of their own: a DataFrame as it is; kept rows (a pair as above) taken,
// `df.take(positions)`, which is what `df.loc[mask]` gives for the mask they come from.
// Throws PyError.
PyRef takeRows(const PyRef& rows);
// The number of rows `rows` holds, either form.
qint64 rowCount(const PyRef& rows);

}  // namespace tarvo
