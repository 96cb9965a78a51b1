/*
 * Lays out, as cells in memory, the References and Graph sheets that document an exported table,
 * and works out the fills for the columns of its data sheet. buildReferences lists the source
 * tables with their colours, then the table's history and the conditions recorded for the tables
 * in it. buildGraph takes its steps from the finished References sheet, read by row and column
 * number, and draws them as boxes and arrows. The column layout of the history block is therefore
 * a contract between the two, and buildReferences has to run first.
 */
#include "output/excelsheets.h"

#include "core/colours.h"
#include "core/workspace.h"
#include "output/tablehistory.h"
#include "output/xlsxdata.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

const SheetCell* SmallSheet::find(int row, int col) const
{
    const auto r = rows_.find(row);
    if (r == rows_.end())
        return nullptr;
    const auto c = r->second.find(col);
    return c == r->second.end() ? nullptr : &c->second;
}

// A missing cell and an empty one read alike, which buildGraph uses to end its loop over the
// sources of a concat.
QString SmallSheet::text(int row, int col) const
{
    const SheetCell* c = find(row, col);
    return c ? c->text : QString();
}

std::optional<double> SmallSheet::number(int row, int col) const
{
    const SheetCell* c = find(row, col);
    return c ? c->number : std::nullopt;
}

QString historyTitle(const QString& projectName, const QString& isoDate)
{
    return QStringLiteral("Project: ") + projectName + QStringLiteral(".tarvo     |     Date: ") + isoDate;
}

namespace {

// Drops the alpha byte that QRgb carries: 0xFF336699 becomes 0x336699.
std::uint32_t paletteRgb(int colour) { return obtener_color_lindo(colour).rgb() & 0xFFFFFFu; }

// Sets bold and size on each call, back to plain when they are left out, but leaves a fill already
// given to the cell.
void put(SmallSheet& s, int row, int col, const QString& text, bool bold = false, int size = 0)
{
    SheetCell& c = s.at(row, col);
    c.text = text;
    c.style.bold = bold;
    c.style.size = size;
}

// An unknown count creates no cell, so it stays distinct from a count of 0.
void putCount(SmallSheet& s, int row, int col, std::optional<qint64> count)
{
    if (count)
        s.at(row, col).number = static_cast<double>(*count);
}

}  // namespace

References buildReferences(const Workspace& ws, const tabla& target, const QString& title)
{
    References out;
    SmallSheet& s = out.sheet;
    const Registry& tablas = ws.tablas;
    int row = 0;
    put(s, row, 0, QStringLiteral("Table"), true);
    put(s, row, 1, QStringLiteral("Color"), true);
    put(s, row, 2, QStringLiteral("Qty Records"), true);
    ++row;
    // The order matters: when two sources share a field name, fieldFills takes the colour of the
    // one listed first.
    const std::vector<const tabla*> sources = nameSources(tablas, target.nombre);
    for (const tabla* src : sources) {
        const std::uint32_t rgb = paletteRgb(src->color);
        try {
            for (const QString& f : xlsx::shapeOf(src->data).fields)
                out.fieldColours.emplace_back(f, rgb);
        } catch (const std::exception&) {
            // A source without fields colours nothing; its row is still listed.
        }
        put(s, row, 0, src->corto);
        s.at(row, 1).style.fill = rgb;
        putCount(s, row, 2, xlsx::rowCount(src->data));
        ++row;
    }
    put(s, row, 0, QStringLiteral("calculations"));
    // The legend entry for fields found in no source table; fieldFills falls back to the same
    // grey.
    s.at(row, 1).style.fill = kCalculationsGrey;
    row += 3;

    put(s, row, 0, QStringLiteral("--- Table History ---"), true, 12);
    put(s, row, 2, title, true, 12);
    ++row;
    out.headerRow = row;
    // buildGraph reads these columns by position: step in column 1, sources in 2 and 5, join type
    // in 4. A change of order here must be matched there.
    static const char* const headers[8] = {"Target Table", "Step", "1° Source Table", "Condition/Fields",
                                           "Join Type",    "2° Source Table", "Condition/Fields",
                                           "Qty Records"};
    for (int c = 0; c < 8; ++c)
        put(s, row, c, QString::fromUtf8(headers[c]), true);
    ++row;

    for (const tabla* h : tableHistory(tablas, target)) {
        const QStringList parts = signatureParts(h->ope);
        put(s, row, 0, h->corto);
        for (int i = 0; i < parts.size(); ++i)
            if (!parts[i].isEmpty())
                put(s, row, 1 + i, parts[i]);
        // The count follows the last part, so a signature of six parts puts it in column 7, under
        // "Qty Records", where targetCount reads it.
        putCount(s, row, 1 + static_cast<int>(parts.size()), obtener_registros(tablas, h->corto));
        ++row;

        std::vector<const Condicion*> conditions;
        for (const Condicion& c : ws.xyzcondiciones)
            if (c.tabla == h->corto)
                conditions.push_back(&c);
        if (conditions.empty())
            continue;
        ++row;  // an empty row opens the block
        put(s, row, 0, QStringLiteral("        --- Conditions for table: ") + h->corto + QStringLiteral(" ---"), true);
        ++row;
        s.at(row, 0).style.bold = true;
        put(s, row, 1, QStringLiteral("Table"), true);
        put(s, row, 2, QStringLiteral("Field"), true);
        put(s, row, 3, QStringLiteral("Condition"), true);
        put(s, row, 4, QStringLiteral("Value"), true);
        ++row;
        for (const Condicion* c : conditions) {
            put(s, row, 1, c->tabla);
            put(s, row, 2, c->campo);
            put(s, row, 3, c->condicion);
            put(s, row, 4, c->valor);
            ++row;
        }
        ++row;  // and an empty row closes it
    }
    s.widths = {{0, 35}, {1, 22}, {2, 30}, {3, 30}, {4, 14}, {5, 30}, {6, 30}, {7, 14}};
    return out;
}

// Gives one entry per field, in field order. With runsOnly, field colours A, A, B, A become A,
// none, B, A: a colour is given again when the run changes.
std::vector<std::optional<std::uint32_t>> fieldFills(
    const QStringList& fields, const std::vector<std::pair<QString, std::uint32_t>>& fieldColours,
    bool runsOnly)
{
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(static_cast<std::size_t>(fields.size()));
    std::optional<std::uint32_t> lastFilled;
    for (const QString& f : fields) {
        std::uint32_t colour = kCalculationsGrey;
        for (const auto& [name, rgb] : fieldColours)
            if (name == f) {
                colour = rgb;
                break;
            }
        if (runsOnly && lastFilled == colour) {
            out.emplace_back(std::nullopt);
            continue;
        }
        out.emplace_back(colour);
        lastFilled = colour;
    }
    return out;
}

namespace {

// Zero-based sheet columns. buildGraph uses them for its own sheet and also to read the history,
// where B is the step, C and F the two sources and E the join type.
constexpr int kColB = 1, kColC = 2, kColD = 3, kColE = 4, kColF = 5, kColI = 8, kColK = 10;

// The first match decides, so a step whose text holds both "filter" and "merge" takes the filter
// colour.
std::uint32_t operationFill(const QString& step)
{
    const QString s = step.toLower();
    if (s.contains(QLatin1String("filter"))) return 0xA9D0F5;
    if (s.contains(QLatin1String("merge"))) return 0xA9F5A9;
    if (s.contains(QLatin1String("group"))) return 0xE2A9F3;
    if (s.contains(QLatin1String("concat"))) return 0xF9CB9C;
    if (s.contains(QLatin1String("extract"))) return 0xFFF2CC;
    if (s.contains(QLatin1String("order")) || s.contains(QLatin1String("sample"))) return 0xD0E0E3;
    return 0xF2F2F2;
}

class GraphPainter {
public:
    GraphPainter(const Registry& tablas, const References& refs) : tablas_(tablas), refs_(refs) {}

    SmallSheet& sheet() { return g_; }

    void box(int row, int col, const QString& text)
    {
        SheetCell& c = g_.at(row, col);
        c.text = text;
        c.style.framed = true;
    }
    // Text and step are separate because a join's box text can also carry the join type, while the
    // colour depends on the step.
    void operation(int row, const QString& text, const QString& step)
    {
        box(row, kColD, text);
        g_.at(row, kColD).style.fill = operationFill(step);
    }
    void arrow(int row, int col, const QString& glyph)
    {
        SheetCell& c = g_.at(row, col);
        c.text = glyph;
        c.style.bold = true;
    }
    // `buscar_qty_tabla`: a source's count, written only when found.
    void sourceCount(int row, const QString& source)
    {
        if (source.trimmed().isEmpty())
            return;
        if (const auto n = obtener_registros(tablas_, source))
            g_.at(row, kColI).number = static_cast<double>(*n);
    }
    // `buscar_qty_target_en_historial`: the count column of the target's first history row.
    void targetCount(int row, const QString& target)
    {
        const SmallSheet& r = refs_.sheet;
        const QString wanted = target.trimmed();
        // Starts just below the header row and stops at the first row naming the target, even when
        // that row has no count.
        for (auto it = r.rows().upper_bound(refs_.headerRow); it != r.rows().end(); ++it) {
            if (r.text(it->first, 0).trimmed() != wanted)
                continue;
            if (const auto n = r.number(it->first, 7))
                g_.at(row, kColI).number = *n;
            return;
        }
    }

private:
    const Registry& tablas_;
    const References& refs_;
    SmallSheet g_;
};

}  // namespace

SmallSheet buildGraph(const Registry& tablas, const References& refs, const QString& title)
{
    GraphPainter p(tablas, refs);
    SmallSheet& g = p.sheet();
    const SmallSheet& r = refs.sheet;
    const QString right = QStringLiteral("⇨");
    const QString single = QStringLiteral("→");

    g.at(0, kColK) = SheetCell{title, std::nullopt, CellStyle{true, 12, std::nullopt, false, false}};
    const std::pair<int, const char*> heads[] = {
        {kColB, "Source Table"}, {kColD, "Operation"}, {kColF, "Target Table"}, {kColI, "Qty Records"}};
    for (const auto& [col, text] : heads)
        g.at(0, col) = SheetCell{QString::fromUtf8(text), std::nullopt,
                                 CellStyle{true, 0, 0xDDEBF7u, false, false}};

    int row = 1;
    for (int ref = refs.headerRow; r.find(ref, 0) && !r.text(ref, 0).isEmpty(); ++ref) {
        const QString target = r.text(ref, 0);
        const QString step = r.text(ref, kColB);
        if (step.isEmpty())
            continue;
        // Tested before the join branch: a concat lists its sources in successive columns from C,
        // so with four of them F is filled too and it would pass for a join.
        if (step.contains(QLatin1String("concat"), Qt::CaseInsensitive)) {
            QStringList sources;
            for (int c = kColC;; ++c) {
                const QString v = r.text(ref, c);
                if (v.isEmpty() || v.contains(QLatin1String("columns"), Qt::CaseInsensitive))
                    break;
                sources << v;
            }
            if (sources.size() < 2)
                continue;
            for (const QString& src : sources) {
                p.box(row, kColB, src);
                p.arrow(row, kColC, right);
                p.sourceCount(row, src);
                ++row;
            }
            // `row` is already one past the last source. Two sources on rows 1 and 2 give 3 - 1 =
            // 2; four on rows 1 to 4 give 5 - 2 = 3.
            const int mid = row - static_cast<int>(sources.size()) / 2;
            p.operation(mid, step, step);
            p.arrow(mid, kColE, right);
            p.box(mid, kColF, target);
            p.targetCount(mid, target);
            row += 3;
        } else if (!r.text(ref, kColC).isEmpty() && !r.text(ref, kColF).isEmpty()) {
            // The sources take the first and third row, and the operation and target the one
            // between, so that each of the three counts has its own cell. Adding 5 leaves two
            // empty rows.
            const QString first = r.text(ref, kColC);
            const QString second = r.text(ref, kColF);
            const QString join = r.text(ref, kColE);
            p.box(row, kColB, first);
            p.arrow(row, kColC, right);
            p.sourceCount(row, first);
            p.box(row + 2, kColB, second);
            p.arrow(row + 2, kColC, right);
            p.sourceCount(row + 2, second);
            p.operation(row + 1, join.isEmpty() ? step : step + QStringLiteral(" (") + join + u')', step);
            p.arrow(row + 1, kColE, right);
            p.box(row + 1, kColF, target);
            p.targetCount(row + 1, target);
            row += 5;
        } else {
            const QString first = r.text(ref, kColC);
            p.box(row, kColB, first);
            p.arrow(row, kColC, single);
            p.sourceCount(row, first);
            p.operation(row, step, step);
            p.arrow(row, kColE, single);
            p.box(row, kColF, target);
            // Source and target share this row's count cell. Written last, the target's count
            // replaces the source's; if none is found, the source's stays.
            p.targetCount(row, target);
            row += 3;
        }
    }

    // Heat scale over the counts: 0 light grey, the largest dark grey with white text.
    double most = 0;
    // Finds the largest whole-number count below the heading row. With no count above 0 the
    // colouring is skipped, which also avoids dividing by zero.
    for (const auto& [rowIndex, cells] : g.rows()) {
        if (rowIndex < 1) continue;
        const auto it = cells.find(kColI);
        if (it != cells.end() && it->second.number && std::floor(*it->second.number) == *it->second.number)
            most = std::max(most, *it->second.number);
    }
    if (most > 0) {
        for (auto& [rowIndex, cells] : g.cells()) {
            if (rowIndex < 1) continue;
            auto it = cells.find(kColI);
            if (it == cells.end() || !it->second.number || std::floor(*it->second.number) != *it->second.number)
                continue;
            // Maps 0 to 230 and the largest count to 50. With a largest count of 1000, 500 gives
            // 140 and keeps the default text colour, while 900 gives 68 and gets white text.
            const int level = static_cast<int>(230.0 - *it->second.number / most * 180.0);
            // Repeats the grey level in all three colour bytes: 50 is 0x32 and becomes 0x323232.
            it->second.style.fill = static_cast<std::uint32_t>(level) * 0x010101u;
            it->second.style.whiteText = level <= 80;
        }
    }
    g.widths = {{kColB, 35}, {kColD, 28}, {kColF, 35}, {kColI, 15}};
    return g;
}

}  // namespace tarvo
