/*
 * Turns the panel's group and aggregation marks into pandas lines, runs them in a scratch space
 * and registers the result as a new table. groupMarks sorts the rows into group fields and a
 * mapping, and which of the two is empty picks one of three forms: aggregate the whole table,
 * count rows per group, or aggregate per group. The lines come from one builder, used first for
 * the run and then passed on in the Publication, so publishing is reached once the run has
 * succeeded.
 */
#include "operations/groupby.h"

#include "core/publish.h"
#include "core/steps.h"

#include "core/codewriter.h"
#include "core/workspace.h"
#include "operations/derived.h"

namespace tarvo {

namespace {

const QString kSource = QStringLiteral("_tarvo_source");

// Aggregating with lists of functions gives two-level column names, held as tuples. This joins
// them into flat names: ('importe', 'sum') becomes importesum, and a group field ('cliente', '')
// stays cliente.
QString columnsLine(const QString& s)
{
    return s + QStringLiteral(".columns = ['{}{}'.format(col[0], col[1]) if isinstance(col, tuple) "
                              "else col for col in ") +
           s + QStringLiteral(".columns]");
}

}  // namespace

bool isAggregation(const QString& action)
{
    static const QStringList functions = {
        QStringLiteral("sum"),  QStringLiteral("max"),    QStringLiteral("min"),
        QStringLiteral("mean"), QStringLiteral("unique"), QStringLiteral("nunique"),
        QStringLiteral("first"), QStringLiteral("last")};
    return functions.contains(action);
}

GroupMarks groupMarks(const PanelRows& rows)
{
    GroupMarks m;
    for (const PanelRow& r : rows) {
        if (r.action == QLatin1String("groupby"))
            m.fields << r.field;
        else if (isAggregation(r.action))
            m.mapping.push_back({r.field, {r.action}});
    }
    // One row count per group is enough, so "size" rides on the last field alone. The test also
    // keeps back() off an empty mapping.
    if (!m.mapping.empty())
        m.mapping.back().second << QStringLiteral("size");
    return m;
}

QString mappingText(const AggMapping& mapping)
{
    QStringList parts;
    for (const auto& [field, functions] : mapping)
        parts << code::literal(field) + QStringLiteral(": ") + code::listLiteral(functions);
    return u'{' + parts.join(QLatin1String(", ")) + u'}';
}

Result groupby(const PanelRows& rows, const QString& sourceCorto, Workspace& ws,
               const NodeInserter& insert, const std::function<void(const QString&)>& progress)
{
    if (progress)
        progress(kGroupbyStarting);
    StepRecorder step(ws, QStringLiteral("groupby"));
    ws.log.append(QStringLiteral("# groupby"));
    try {
        tabla& source = ws.tablas.dframe(sourceCorto);
        const GroupMarks m = groupMarks(rows);
        if (m.fields.isEmpty() && m.mapping.empty())
            return Result::fail(kGroupbyMissing);

        const bool aggOnly = m.fields.isEmpty();
        const bool sizeOnly = m.mapping.empty();
        const QString t = source.scriptName();
        const DerivedName name =
            derivedName(ws.tablas, source, aggOnly ? QStringLiteral("agg") : QStringLiteral("gby"));
        const QString mapping = mappingText(m.mapping);
        // The logged "agg" value is the mapping without its quotes, while the table the user
        // sees holds the mapping as written: a difference kept on purpose.
        QString unquoted = mapping;
        unquoted.remove(u'\'');
        // With no group field the table is grouped by its own constant `agg` column, which puts
        // all rows in one group.
        const QString groupList = compactList(aggOnly ? QStringList{QStringLiteral("agg")} : m.fields);

        // Takes the result's name as a parameter. In the aggregate-only form the first line sets
        // the `agg` column, a position the loop below relies on.
        auto linesFor = [&](const QString& s) {
            QStringList lines;
            if (sizeOnly) {
                lines << s + u'=' + t + QStringLiteral(".groupby(") + groupList +
                             QStringLiteral(").size().reset_index(name='Size')");
                return lines;
            }
            if (aggOnly)
                lines << t + QStringLiteral("['agg'] = ") + code::literal(unquoted);
            lines << s + u'=' + t + QStringLiteral(".groupby(") + groupList + QStringLiteral(").agg(") +
                         mapping + QStringLiteral(").reset_index()");
            lines << columnsLine(s);
            return lines;
        };

        Scratch scratch;
        const QStringList lines = linesFor(name.scriptName);
        if (aggOnly) {
            // Worked on a shallow copy, so that a failing aggregation leaves the source as it was.
            scratch.bind(kSource, source.data);
            scratch.run(t + QStringLiteral(" = ") + kSource + QStringLiteral(".copy(deep=False)"));
            scratch.run(t + QStringLiteral("['agg'] = ") + code::literal(mapping));
            // Starts at 1 because lines[0] would set `agg` to the unquoted text; the run above has
            // already set it to the mapping as written.
            for (qsizetype i = 1; i < lines.size(); ++i)
                scratch.run(lines[i]);
            // Reached after the aggregation has succeeded; this is the step that adds `agg` to the
            // source table itself.
            scratch.run(kSource + QStringLiteral("['agg'] = ") + t + QStringLiteral("['agg']"));
        } else {
            // These forms just read the source, so it is bound directly, without a copy.
            scratch.bind(t, source.data);
            for (const QString& line : lines)
                scratch.run(line);
        }

        QString status;
        // Becomes the new table's `ope`, where refersTo in housekeeping looks for the source's
        // `corto` as a whole name. The bars around it keep it recognisable, and so keep
        // deletetable from dropping a source still in use.
        QString signature;
        if (aggOnly) {
            status = QStringLiteral("Agg processed: ") + source.corto + u'_';
            signature = QStringLiteral("agg|") + source.corto + u'|' + mapping;
        } else if (sizeOnly) {
            const QString joined = m.fields.join(QLatin1String("','"));
            status = QStringLiteral("Groupby processed: ") + source.corto + QStringLiteral("['") + joined +
                     QStringLiteral("']") + joined;
            signature = QStringLiteral("Group by|") + source.corto + u'|' + code::listLiteral(m.fields);
        } else {
            QString initials;
            // Fields Cliente and Mes give the initials cm; an empty name adds nothing.
            for (const QString& f : m.fields)
                initials += f.left(1).toLower();
            status = QStringLiteral("Groupby processed: ") + source.corto + u'_' + initials;
            signature = QStringLiteral("Group by|") + source.corto + u'|' + code::listLiteral(m.fields) +
                        QStringLiteral(" agg: ") + mapping;
        }

        Publication p;
        p.kind = QStringLiteral("groupby");
        p.target.data = scratch.get(name.scriptName);
        p.target.nombre = name.nombre;
        p.target.tipo = QStringLiteral("g");
        p.target.color = 0;
        p.target.ope = signature;
        p.scriptName = name.scriptName;
        p.sources = {source.corto};
        p.branch = Branch::Groupbys;
        p.lines = linesFor;
        p.params.insert(QStringLiteral("groupby"), m.fields);
        p.params.insert(QStringLiteral("agg"), mapping);
        const Published done = publish(ws, std::move(p), insert);
        return Result::ok(status).selecting(done.branchId, done.record->corto);
    } catch (const std::exception& e) {
        return failure(e);
    }
}

}  // namespace tarvo
