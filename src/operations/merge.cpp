#include "operations/merge.h"

#include "core/publish.h"
#include "core/steps.h"

#include "core/codewriter.h"
#include "core/frame.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/scratch.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>
#include <utility>

namespace tarvo {

namespace {

using namespace mergeactions;

const QString kMergeColumn = QStringLiteral("_merge");

void addOnce(QStringList& list, const QString& item)
{
    if (!list.contains(item))
        list << item;
}

// What the marks of one pair ask for.
struct Plan {
    QStringList keysA, keysB;      // every gathered row: the signature's lists
    QString how;                   // action of the last gathered row
    QStringList joinA, joinB;      // comparison form: the rows with a join kind
    QString kind = QStringLiteral("left");
    std::vector<std::pair<const MergeRow*, QString>> comparisons;  // row, operator
    QStringList viewA, viewB;
    int gathered = 0;
    bool comparison = false;
    bool noMerge = false;
};

Plan planFor(const QString& cortoA, const QString& cortoB, const MergeRows& shown)
{
    Plan p;
    for (const MergeRow& r : shown) {
        const bool gathered = r.tablaA == cortoA && r.tablaB == cortoB &&
                              (isJoinKind(r.action) || isComparison(r.action));
        if (gathered) {
            ++p.gathered;
            p.keysA << r.fieldA;
            p.keysB << r.fieldB;
            p.how = r.action;
            if (isComparison(r.action)) {
                p.comparison = true;
                p.comparisons.emplace_back(&r, r.action);
            } else if (isJoinHow(r.action)) {
                p.joinA << r.fieldA;
                p.joinB << r.fieldB;
                p.kind = r.action;
            }
        }
        if (gathered || (r.tablaA == cortoA && r.action == QLatin1String("View Left")))
            addOnce(p.viewA, r.fieldA);
        if (gathered || (r.tablaB == cortoB && r.action == QLatin1String("View Right")))
            addOnce(p.viewB, r.fieldB);
    }
    p.noMerge = !p.comparison && p.how == QLatin1String("no merge");
    return p;
}

// The fields of the joined table that the fill lines cover: "Int64" fields, then "float64",
// then "Float64", each in the table's order.
QStringList fillLines(const QString& s, const QList<std::pair<QString, QString>>& fields)
{
    static const std::pair<QLatin1String, QLatin1String> kinds[] = {
        {QLatin1String("Int64"), QLatin1String(".fillna(0).astype(\"Int64\")")},
        {QLatin1String("float64"), QLatin1String(".fillna(0.00).astype(\"float64\")")},
        {QLatin1String("Float64"), QLatin1String(".fillna(0.00).astype(\"Float64\")")},
    };
    QStringList lines;
    for (const auto& [type, call] : kinds)
        for (const auto& [field, dtype] : fields)
            if (dtype == type) {
                const QString column = s + u'[' + code::literal(field) + u']';
                lines << column + QStringLiteral(" = ") + column + call;
            }
    return lines;
}

// The line that gives the pair's joined rows (two for a no merge).
QStringList joinLines(const Plan& p, const QString& s, const QString& a, const QString& b)
{
    if (p.comparison)
        return {s + QStringLiteral("= pd.merge(") + a + QStringLiteral(", ") + b + QStringLiteral(",how=") +
                code::literal(p.kind) + QStringLiteral(",left_on=") + code::listLiteral(p.joinA) +
                QStringLiteral(",right_on=") + code::listLiteral(p.joinB) + u')'};
    if (p.noMerge)
        return {s + QStringLiteral(" = pd.merge(") + a + QStringLiteral(", ") + b + u'[' +
                    code::listLiteral(p.keysB) + QStringLiteral("], how='left', left_on=") +
                    code::listLiteral(p.keysA) + QStringLiteral(", right_on=") + code::listLiteral(p.keysB) +
                    QStringLiteral(", indicator=True)"),
                s + QStringLiteral(" = ") + s + u'[' + s + u'[' + code::literal(kMergeColumn) +
                    QStringLiteral("] == 'left_only']")};
    return {s + QStringLiteral("= pd.merge(") + a + QStringLiteral(", ") + b + QStringLiteral(",how=") +
            code::literal(p.how) + QStringLiteral(",left_on=") + code::listLiteral(p.keysA) +
            QStringLiteral(",right_on=") + code::listLiteral(p.keysB) + QStringLiteral(",indicator=True)")};
}

// The lines after the join: the fills (none for a no merge, whose rows have nothing to fill),
// the comparisons with the rows numbered afresh, the indicator as text, the kept fields.
QStringList afterJoinLines(const Plan& p, const QString& s, const QList<std::pair<QString, QString>>& fields,
                           const QStringList& kept)
{
    QStringList lines;
    if (!p.noMerge)
        lines << fillLines(s, fields);
    if (p.comparison) {
        QString filter = s + u'=' + s + QStringLiteral("[(1 == 1)");
        for (const auto& [row, op] : p.comparisons)
            filter += QStringLiteral(" & (") + s + u'[' + code::literal(row->fieldA) + QStringLiteral("] ") + op +
                      u' ' + s + u'[' + code::literal(row->fieldB) + QStringLiteral("])");
        lines << filter + u']' << s + QStringLiteral(" = ") + s + QStringLiteral(".reset_index(drop=True)");
    } else {
        // The indicator's categories are the texts "both", "left_only", "right_only": as objects
        // they are the same texts astype(str) gives, at a tenth of its cost on large tables.
        const QString column = s + u'[' + code::literal(kMergeColumn) + u']';
        lines << column + QStringLiteral(" = ") + column + QStringLiteral(".astype(object)");
    }
    if (!kept.isEmpty())
        lines << s + QStringLiteral(" = ") + s + u'[' + code::listLiteral(kept) + u']';
    return lines;
}

// (name, type) of each field of a table whose name is a text.
QList<std::pair<QString, QString>> fieldsOf(Scratch& scratch, const QString& name)
{
    QList<std::pair<QString, QString>> out;
    for (const ColumnSummary& c : FrameAccess::summary(scratch.get(name)))
        if (c.textName)
            out.append({c.name, c.dtype});
    return out;
}

// Drops the join indicator a source table carries from an earlier merge, in the registry and
// in its own lines, so that its rows join without a clash and a replay drops it too.
void dropIndicator(tabla& t, Workspace& ws)
{
    const QString name = t.scriptName();
    Scratch scratch;
    scratch.bind(name, t.data);
    if (!scratch.truth(code::literal(kMergeColumn) + QStringLiteral(" in ") + name + QStringLiteral(".columns")))
        return;
    const QString line = name + QStringLiteral(" = ") + name + QStringLiteral(".drop(columns=[") +
                         code::literal(kMergeColumn) + QStringLiteral("])");
    scratch.run(line);
    t.data = scratch.get(name);
    ws.log.append(line, name);
}

}  // namespace

Result merge(const QString& cortoA, const QString& cortoB, const MergeRows& shown, Workspace& ws,
             const NodeInserter& insert, const MergeStatus& status)
{
    StepRecorder step(ws, QStringLiteral("merge"));
    try {
        tabla& a = ws.tablas.dframe(cortoA);
        tabla& b = ws.tablas.dframe(cortoB);
        const Plan p = planFor(cortoA, cortoB, shown);
        if (p.gathered == 0)
            throw std::runtime_error("Merge: no row of this pair has a join kind.");
        const QString A = a.scriptName();
        const QString B = b.scriptName();
        const QString shownText = QStringLiteral("Merge... table 1: ") + a.nombre + QStringLiteral(" field: ") +
                                  code::listLiteral(p.keysA) + u' ' + p.how + QStringLiteral(" table 2: ") +
                                  b.nombre + QStringLiteral(" field: ") + code::listLiteral(p.keysB);
        if (status)
            status(shownText);
        if (p.comparison && p.joinA.isEmpty())
            throw std::runtime_error(
                "Merge: a comparison needs a row marked \"left\", \"right\", \"inner\" or \"outer\".");

        if (!p.comparison) {
            dropIndicator(a, ws);
            dropIndicator(b, ws);
        }

        const QString nombre = a.nombre + (p.noMerge ? QStringLiteral("_no_") : QStringLiteral("_")) + b.nombre;
        const QString provisional = a.nombre.section(u'_', 0, 0) +
                                    (p.noMerge ? QStringLiteral("_nomerge_") : QStringLiteral("_merge_")) +
                                    QString::number(ws.tablas.tablav(A));
        const QString signature = QStringLiteral("Merge|") + a.corto + QStringLiteral("|field:") +
                                  code::listLiteral(p.keysA) + u'|' + p.how + u'|' + b.corto +
                                  QStringLiteral("|field:") + code::listLiteral(p.keysB);

        // Computed by the very lines the log gets, so a replay rebuilds what is registered.
        Scratch scratch;
        scratch.bind(A, a.data);
        scratch.bind(B, b.data);
        for (const QString& line : joinLines(p, provisional, A, B))
            scratch.run(line);
        const QList<std::pair<QString, QString>> joined = fieldsOf(scratch, provisional);
        // The view lists name each field once; a key pair of one name is one field of the result.
        QStringList kept;
        if (p.viewA.size() + p.viewB.size() > 2 * p.gathered)
            for (const QString& f : p.viewA + p.viewB)
                addOnce(kept, f);
        for (const QString& line : afterJoinLines(p, provisional, joined, kept))
            scratch.run(line);

        Publication pub;
        pub.kind = QStringLiteral("merge");
        pub.target.data = scratch.get(provisional);
        pub.target.nombre = nombre;
        pub.target.tipo = QStringLiteral("j");
        pub.target.color = 0;
        pub.target.ope = signature;
        pub.scriptName = provisional;
        pub.sources = {a.corto, b.corto};
        pub.branch = Branch::Merges;
        pub.params.insert(QStringLiteral("keysA"), p.keysA);
        pub.params.insert(QStringLiteral("keysB"), p.keysB);
        pub.params.insert(QStringLiteral("how"), p.how);
        pub.lines = [&](const QString& s) {
            return QStringList{p.noMerge ? QStringLiteral("# No Merge: ") + A + QStringLiteral("_no_") + B
                                         : QStringLiteral("# Merge: ") + A + u'_' + B} +
                   joinLines(p, s, A, B) + afterJoinLines(p, s, joined, kept);
        };
        const Published done = publish(ws, std::move(pub), insert);
        return Result::ok(shownText).selecting(done.branchId, done.record->corto);
    } catch (const PyError& e) {
        Result r = Result::fail(e.text());
        r.console << QStringLiteral("❌ Merge: ") + e.text();
        if (!e.traceback().isEmpty())
            r.console << e.traceback();
        return r;
    } catch (const std::exception& e) {
        Result r = Result::fail(QString::fromUtf8(e.what()));
        r.console << QStringLiteral("❌ ") + r.status;
        return r;
    }
}

Result mergeexe(const MergeRows& shown, Workspace& ws, const NodeInserter& insert, const MergeStatus& status)
{
    if (status)
        status(kMergeStarting);
    QList<std::pair<QString, QString>> pairs;
    for (const MergeRow& r : shown)
        if (isJoinKind(r.action) && !pairs.contains(std::pair{r.tablaA, r.tablaB}))
            pairs.append({r.tablaA, r.tablaB});

    Result out = Result::ok(kMergeStarting);
    for (const auto& [ta, tb] : pairs) {
        const Result r = merge(ta, tb, shown, ws, insert, status);
        out.status = r.status;
        out.colour = r.colour;
        out.console << r.console;
        if (r.failed()) {
            ++out.failures;
        } else {
            out.show = r.show;
            out.branch = r.branch;
            out.table = r.table;
        }
    }
    return out;
}

}  // namespace tarvo
