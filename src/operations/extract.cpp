/*
 * Turns the field overview's marks and the filter entry into a few lines of pandas code, runs them
 * in a scratch interpreter and publishes the resulting table. It settles on one filter first, then
 * collects the kept fields and the order, and linesFor writes the code from these. The lines run
 * once under a provisional name, which gives the data and the counts, and are written again for
 * the name that publish passes in. Python and standard exceptions end as a failed Result, headed
 * by the stage text of that moment.
 */
#include "operations/extract.h"

#include "core/publish.h"
#include "core/steps.h"

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/filterexpr.h"
#include "operations/filterorder.h"
#include "operations/scratch.h"

#include <stdexcept>

namespace tarvo {

namespace {

enum class FilterSource { None, Typed, Search, Marks };

bool isExtractOrFilter(const QString& a) { return a == QLatin1String("extract") || isFilterAction(a); }

}  // namespace

Result extract(const PanelRows& rows, const QString& entry, Workspace& ws,
               const NodeInserter& insert)
{
    StepRecorder step(ws, QStringLiteral("extract"));
    Result out;
    QString stage;
    try {
        if (rows.empty())
            throw std::runtime_error("No table is listed in the field overview.");
        tabla& source = ws.tablas.dframe(rows.front().tabla);
        stage = QStringLiteral("Error in: ");

        const QString t = source.scriptName();
        const int version = ws.tablas.tablav(t);
        const QString suffix = QStringLiteral("_ext_") + QString::number(version);
        // Cuts the script name at its first underscore, so an extract of an extract piles up no
        // suffixes: "sales_ext_1" with version 2 gives "sales_ext_2". `nombre` below keeps the
        // whole source name and adds the suffix to it.
        const QString provisional = t.section(u'_', 0, 0) + suffix;
        const QString nombre = source.nombre + suffix;

        // The filter: the entry's expression or search text, else the panel's marks.
        FilterSource filter = FilterSource::None;
        QString filterText;  // with `df` for the table, as the signature and status show it
        QString mask;        // the same over the source's script name
        const bool entryGiven = !entry.isEmpty() && entry != QLatin1String("Filter...");
        bool anyFilterRow = false;
        for (const PanelRow& r : rows)
            anyFilterRow = anyFilterRow || isFilterAction(r.action);
        // The text "df[" alone decides how the entry is read: with it as an expression, without it
        // as text to search for. Either way the panel's filter marks no longer choose rows, but
        // they still count for the kept fields.
        if (entryGiven && entry.contains(QLatin1String("df["))) {
            filter = FilterSource::Typed;
            filterText = entry;
            mask = replaceDfName(entry, t);
            stage += entry + QStringLiteral(":  ") + kConditionsHint;
        } else if (entryGiven) {
            filter = FilterSource::Search;
            filterText = searchMask(QString(), entry).mid(1);  // "apply(lambda fila: ...)"
            mask = searchMask(t, entry);
        } else if (anyFilterRow) {
            filter = FilterSource::Marks;
            const BuiltFilter built = buildFilter(rows, FilterForm::Extract);
            // Set before the refusal is looked at, so that a refused "in" list is reported with
            // its rows and the hint.
            if (built.hadInList)
                stage = QStringLiteral("error: ") + filterRowsText(rows, isFilterAction) + kInListHint;
            if (!built.refusal.isEmpty())
                throw std::runtime_error(built.refusal.toStdString());
            // buildFilter drops a comparison on a type it has no term for, such as
            // timedelta64[ns], without a refusal. If nothing else was marked, .loc would get an
            // empty mask.
            if (built.expression.isEmpty())
                throw std::runtime_error("The marks give no filter expression.");
            filterText = built.expression;
            mask = replaceDfName(filterText, t);
        } else {
            stage = QStringLiteral("error: ");
        }

        QStringList kept;
        bool anyExtract = false;
        for (const PanelRow& r : rows)
            anyExtract = anyExtract || r.action == QLatin1String("extract");
        QStringList orderFields, orders;
        for (const PanelRow& r : rows) {
            // Once some field is marked "extract", the filtered fields are kept with it: a
            // "extract", b ">" and c "asc" keep a and b. Without such a mark the list stays empty
            // and all columns remain.
            if (anyExtract && isExtractOrFilter(r.action))
                kept << r.field;
            if (isOrderAction(r.action)) {
                orderFields << r.field;
                orders << r.action;
            }
        }
        const bool ordered = !orderFields.isEmpty();
        const QString sortArgs = sortArguments(rows);

        // The lines, for whichever script name the result ends up with. The order comes before
        // the kept fields so that a field marked only for the order can still order the rows.
        bool renumber = false;
        auto linesFor = [&](const QString& s) {
            QStringList lines;
            bool assigned = false;
            // Only the first line reads the source. Later ones must read the result so far, or
            // they would undo the step before: s = t.loc[..] is followed by s = s.sort_values(..).
            auto from = [&] { return assigned ? s : t; };
            if (filter != FilterSource::None) {
                lines << s + QStringLiteral(" = ") + t + QStringLiteral(".loc[") + mask +
                             QStringLiteral("].reset_index(drop=True)");
                assigned = true;
            }
            if (ordered) {
                lines << s + QStringLiteral(" = ") + from() + QStringLiteral(".sort_values(") + sortArgs + u')';
                assigned = true;
            }
            if (!kept.isEmpty()) {
                lines << s + QStringLiteral(" = ") + from() + u'[' + code::listLiteral(kept) + u']';
                assigned = true;
            }
            // With no filter, order or kept fields this line is still needed, since nothing else
            // would create s.
            if (renumber || !assigned)
                lines << s + QStringLiteral(" = ") + from() + QStringLiteral(".reset_index(drop=True)");
            return lines;
        };

        Scratch scratch;
        scratch.bind(t, source.data);
        const qint64 total = scratch.length(t);
        qint64 n = total;
        const QStringList lines = linesFor(provisional);
        for (int i = 0; i < lines.size(); ++i) {
            scratch.run(lines[i]);
            // Only the filter line changes the number of rows, so they are counted right after it.
            // For marks, later failures are then headed by the expression.
            if (i == 0 && filter != FilterSource::None) {
                n = scratch.length(provisional);
                if (filter == FilterSource::Marks)
                    stage = filterText + QStringLiteral(" error: ");
            }
        }
        // The rows are renumbered from 0; one more line does it when the lines above leave
        // other labels (an order, or a source that is itself a sample).
        if (!scratch.truth(provisional + QStringLiteral(".index.equals(pd.RangeIndex(len(") +
                           provisional + QStringLiteral(")))"))) {
            // Must be set before linesFor is called, which makes the renumbering line the last
            // one. It stays set, so the published lines hold that step too. An order that leaves
            // the labels 2, 0, 1 comes here.
            renumber = true;
            scratch.run(linesFor(provisional).constLast());
        }

        out.status = filter == FilterSource::None
                         ? QStringLiteral("Extract: ") + nombre + QStringLiteral("          (") +
                               QString::number(total) + QStringLiteral(" of ") +
                               QString::number(total) + QStringLiteral(" records)")
                         : filterLine(filter == FilterSource::Marks ? filterText : entry, n, total);

        QString signature;
        if (filter != FilterSource::None)
            signature += QStringLiteral("Filter|") + source.corto + u'|' + filterText;
        if (!kept.isEmpty())
            signature += QStringLiteral(" Extract|") + source.corto + u'|' + code::listLiteral(kept);
        if (ordered)
            signature += QStringLiteral(" Order|") + source.corto + u'|' +
                         code::listLiteral(orderFields) + code::listLiteral(orders);

        Publication p;
        p.kind = QStringLiteral("extract");
        p.target.data = scratch.get(provisional);
        p.target.nombre = nombre;
        p.target.tipo = QStringLiteral("e");
        p.target.color = 0;
        p.target.ope = signature;
        p.scriptName = provisional;
        p.sources = {source.corto};
        p.params.insert(QStringLiteral("signature"), signature);
        p.branch = Branch::Extracts;
        // Captures local variables by reference, so it may be called only while extract is still
        // running.
        p.lines = [&](const QString& s) { return QStringList{QStringLiteral("# Extract")} + linesFor(s); };
        const Published done = publish(ws, std::move(p), insert);
        out.colour = Result::Colour::Black;
        return out.selecting(done.branchId, done.record->corto);
    } catch (const PyError& e) {
        return Result::fail(stage + e.text());
    } catch (const std::exception& e) {
        return Result::fail(stage + QString::fromUtf8(e.what()));
    }
}

}  // namespace tarvo
