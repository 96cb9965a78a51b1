#pragma once
// The two documenting sheets of an exported workbook, built in memory before they are written:
// "References" (the source tables and the table's history with its conditions) and "Graph"
// (that history drawn as boxes and arrows, counts on a grey heat scale).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvo {

class Registry;
struct Workspace;
struct tabla;

struct CellStyle {
    bool bold = false;
    int size = 0;  // points; 0 keeps the default
    std::optional<std::uint32_t> fill;  // RGB
    bool framed = false;  // thin border on all four sides
    bool whiteText = false;

    auto key() const { return std::make_tuple(bold, size, fill.value_or(0x1000000), framed, whiteText); }
};

struct SheetCell {
    QString text;
    std::optional<double> number;
    CellStyle style;
};

// A sparse sheet; rows and columns count from 0 (row 0 is the workbook's row 1, column 0 its A).
class SmallSheet {
public:
    SheetCell& at(int row, int col) { return rows_[row][col]; }
    const SheetCell* find(int row, int col) const;
    // A text cell's text; empty for number cells and missing cells.
    QString text(int row, int col) const;
    std::optional<double> number(int row, int col) const;
    const std::map<int, std::map<int, SheetCell>>& rows() const { return rows_; }
    std::map<int, std::map<int, SheetCell>>& cells() { return rows_; }

    std::map<int, double> widths;  // column -> width in characters

private:
    std::map<int, std::map<int, SheetCell>> rows_;
};

inline constexpr std::uint32_t kCalculationsGrey = 0xE0E0E0;

struct References {
    SmallSheet sheet;
    int headerRow = 0;  // the history's header row
    // (field name, RGB of its source table) for each field of each source, in order.
    std::vector<std::pair<QString, std::uint32_t>> fieldColours;
    QStringList console;  // failures met while adding condition blocks
};

// "Project: <project>.tarvo     |     Date: <date>"
QString historyTitle(const QString& projectName, const QString& isoDate);

// The References sheet of `target`.
References buildReferences(const Workspace& ws, const tabla& target, const QString& title);

// The fill of each field of `fields`: the colour of the first source field of that name, or the
// grey of calculations; with `runsOnly`, a field whose colour equals that of the last filled
// field is left unfilled, so only the first field of each run of one colour is filled.
std::vector<std::optional<std::uint32_t>> fieldFills(
    const QStringList& fields, const std::vector<std::pair<QString, std::uint32_t>>& fieldColours,
    bool runsOnly);

// The Graph sheet drawn from the References sheet, read from its history header down.
SmallSheet buildGraph(const Registry& tablas, const References& refs, const QString& title);

}  // namespace tarvo
