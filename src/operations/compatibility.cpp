/*
 * Scores pairs of fields from different tables by the share of one field's distinct values that
 * the other also holds, and returns the rows sorted by that share. The C++ side describes the
 * tables, walks the pairs and reports progress; Python helpers in one scratch namespace keep the
 * drawn frames and value sets between calls. Both sides meet through slot names: a table must be
 * drawn into its slot before a score is asked for that slot. Any error discards the rows gathered
 * so far.
 */
#include "operations/compatibility.h"

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/scratch.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>
#include <tuple>

namespace tarvo {

namespace {

// Engine side of the analysis. The distinct values of a field are computed once per drawn
// table and kept, so each pair costs one set intersection. What is kept is bounded by a budget
// of values: beyond it the sets of further fields b are computed when needed and not kept (a
// scan over the fields b would gain nothing from dropping older ones), while the set of the
// field a being scored is always at hand.
const QString kAnalysisCode = QStringLiteral(R"py(
import json

def _tv_kind(t):
    if isinstance(t, pd.CategoricalDtype):
        return 'o'
    if pd.api.types.is_bool_dtype(t) or pd.api.types.is_integer_dtype(t) or pd.api.types.is_float_dtype(t):
        return 'n'
    return 't' if str(t) in ('object', 'string') else 'o'

def _tv_info(df):
    return json.dumps([len(df), [[isinstance(c, str), str(c), str(t), _tv_kind(t)]
                                 for c, t in zip(df.columns, df.dtypes)]])

_tv_frames = {}
_tv_sets = {}
_tv_size = [0]
_tv_current = [None, None]
_tv_failed = object()

def _tv_len(s):
    return 0 if s is _tv_failed else len(s)

def _tv_draw(slot, df, n):
    _tv_frames[slot] = df.sample(n=n) if n else df
    for k in [k for k in _tv_sets if k[0] == slot]:
        _tv_size[0] -= _tv_len(_tv_sets.pop(k))
    if _tv_current[0] is not None and _tv_current[0][0] == slot:
        _tv_current[:] = [None, None]

def _tv_values(s):
    u = s.dropna().unique()
    if not isinstance(u, np.ndarray):
        u = np.asarray(u, dtype=object)
    return set(u.tolist())

def _tv_set(slot, i):
    key = (slot, i)
    s = _tv_sets.get(key)
    if s is not None:
        return s
    if _tv_current[0] == key:
        return _tv_current[1]
    try:
        s = _tv_values(_tv_frames[slot].iloc[:, i])
    except Exception:
        s = _tv_failed
    if _tv_size[0] + _tv_len(s) <= _tv_budget:
        _tv_sets[key] = s
        _tv_size[0] += _tv_len(s)
    return s

# The share of a's distinct values that b holds; '' when it cannot be scored (no value in a,
# values that cannot be compared).
def _tv_score(sa, ia, sb, ib):
    if _tv_current[0] != (sa, ia):
        _tv_current[:] = [(sa, ia), _tv_set(sa, ia)]
    a = _tv_current[1]
    b = _tv_set(sb, ib)
    if a is _tv_failed or b is _tv_failed or not a:
        return ''
    return '%.3f' % round(len(a & b) / len(a), 3)
)py");

// One column as _tv_info describes it. The name is the label's str() form even when the label is
// not a string; textName records that difference.
struct Field {
    bool textName = true;
    QString name;
    QString type;
    QChar kind;  // 'n' number or true/false, 't' text, 'o' other
};

// What the pair loops need to know of a table, read once so that they need not ask Python about
// its fields again.
struct Table {
    QString corto;
    QString variable;  // bound in the scratch namespace
    qint64 rows = 0;
    bool sampled = false;
    std::vector<Field> fields;
};

QString text(Scratch& scratch, const QString& expr)
{
    return Interpreter::instance().str(scratch.eval(expr));
}

// A pair of fields of two tables, the same key in either orientation.
using PairKey = std::tuple<int, int, int, int>;
// The table with the lower index goes first and each field stays with its table: keyOf(2, 0, 1, 3)
// and keyOf(1, 3, 2, 0) both give {1, 3, 2, 0}. The two table indexes must differ, which the
// caller's ib == ia check ensures.
PairKey keyOf(int ta, int fa, int tb, int fb)
{
    return ta < tb ? PairKey{ta, fa, tb, fb} : PairKey{tb, fb, ta, fa};
}

}  // namespace

QString compatibilityText(int percent)
{
    return QStringLiteral("Analyzing Compatibility. ") + QString::number(percent) + QStringLiteral(" %");
}

CompatibilityOutcome compatibilidadT(const QStringList& tables, const Workspace& ws,
                                     const CompatibilityProgress& progress, qint64 keptValues)
{
    CompatibilityOutcome out;
    auto report = [&](int percent) {
        if (progress)
            progress(percent, compatibilityText(percent));
    };
    report(0);
    try {
        Scratch scratch;
        scratch.run(kAnalysisCode);
        // Must be set before the first score, because _tv_set reads it. It trades memory for time
        // and leaves the scores alone: a set that does not fit is computed again from the same
        // drawn frame.
        scratch.run(QStringLiteral("_tv_budget = ") + QString::number(keptValues));
        std::vector<Table> list;
        for (const QString& corto : tables) {
            const tabla& record = ws.tablas.dframe(corto);
            Table t;
            t.corto = record.corto;
            // Numbered by position in the list, the same index that later names the slots of
            // unsampled tables.
            t.variable = QStringLiteral("_tv_t") + QString::number(list.size());
            scratch.bind(t.variable, record.data);
            const QJsonArray info =
                QJsonDocument::fromJson(text(scratch, QStringLiteral("_tv_info(") + t.variable + u')').toUtf8())
                    .array();
            t.rows = static_cast<qint64>(info.at(0).toDouble());
            // Sampling is without replacement, which pandas refuses when more rows are asked for
            // than exist, so kSampleRows must not exceed kSampleFrom.
            t.sampled = t.rows >= kSampleFrom;
            for (const QJsonValue& v : info.at(1).toArray()) {
                const QJsonArray f = v.toArray();
                t.fields.push_back({f.at(0).toBool(), f.at(1).toString(), f.at(2).toString(),
                                    f.at(3).toString().at(0)});
            }
            list.push_back(std::move(t));
        }

        // Counts each unordered pair of fields once: tables with 4, 5 and 6 fields give 20 + 24 +
        // 30 = 74.
        qint64 total = 0;
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j)
                total += static_cast<qint64>(list[i].fields.size() * list[j].fields.size());

        std::set<PairKey> scored;     // gave a row, in either orientation
        std::set<PairKey> attempted;  // counted for the percentage
        const int n = static_cast<int>(list.size());
        // A large table is sampled once as table a and anew each time it is visited as b, each
        // draw lazily; a table analysed whole is bound once, so its distinct values serve every
        // visit.
        std::deque<bool> bound(list.size(), false);
        auto draw = [&](int ti, const QString& slot, bool& drawn) {
            const Table& t = list[static_cast<std::size_t>(ti)];
            // A sampled table uses the caller's flag, whose scope decides how long the sample
            // lives; a whole table uses its entry in bound. Taking a bool& is why bound is a
            // deque, since std::vector<bool> has no real bool elements to refer to.
            bool& once = t.sampled ? drawn : bound[static_cast<std::size_t>(ti)];
            if (once)
                return;
            once = true;
            scratch.run(QStringLiteral("_tv_draw(") + code::literal(slot) + QStringLiteral(", ") +
                        t.variable + QStringLiteral(", ") + QString::number(t.sampled ? kSampleRows : 0) + u')');
        };
        for (int ia = 0; ia < n; ++ia) {
            const Table& a = list[static_cast<std::size_t>(ia)];
            // Sampled tables share the slots "a" and "b", and a new draw there also drops the
            // value sets of the previous occupant. A whole table keeps a slot of its own, such as
            // "t0".
            const QString slotA = a.sampled ? QStringLiteral("a") : QStringLiteral("t%1").arg(ia);
            bool drawnA = false;
            // Earlier tables are visited too, so that a pair left without a score gets a second
            // try with the roles swapped; pairs already scored are skipped below.
            for (int ib = 0; ib < n; ++ib) {
                if (ib == ia)
                    continue;
                const Table& b = list[static_cast<std::size_t>(ib)];
                const QString slotB = b.sampled ? QStringLiteral("b") : QStringLiteral("t%1").arg(ib);
                bool drawnB = false;
                for (int fa = 0; fa < static_cast<int>(a.fields.size()); ++fa) {
                    for (int fb = 0; fb < static_cast<int>(b.fields.size()); ++fb) {
                        const PairKey key = keyOf(ia, fa, ib, fb);
                        if (scored.count(key))
                            continue;
                        const Field& x = a.fields[static_cast<std::size_t>(fa)];
                        const Field& y = b.fields[static_cast<std::size_t>(fb)];
                        if (!x.textName || !y.textName) {
                            out.result.console << QStringLiteral("❌ Compatibility: the field name ") +
                                                      (x.textName ? y.name : x.name) +
                                                      QStringLiteral(" is not a text.");
                            out.result.failures = 1;
                            out.rows.clear();
                            return out;  // the status line keeps the last percentage
                        }
                        // A set, so the swapped second try of a pair does not count twice and the
                        // percentage cannot pass 100.
                        attempted.insert(key);
                        // Stands for pairs that are not compared: different kinds, kind 'o', or
                        // "unique" in either name. They still give a row, and cost no draw.
                        QString score = QStringLiteral("0.000");
                        const bool unique = x.name.contains(QLatin1String("unique"), Qt::CaseInsensitive) ||
                                            y.name.contains(QLatin1String("unique"), Qt::CaseInsensitive);
                        if (!unique && x.kind == y.kind && x.kind != u'o') {
                            draw(ia, slotA, drawnA);
                            draw(ib, slotB, drawnB);
                            // Fields go by position, so equal column names within a table stay
                            // distinct. The share depends on direction: with {1, 2, 3} in a and
                            // {2, 3, 4, 5} in b it is 2/3, "0.667", while the reverse would be
                            // "0.500". The first orientation that yields a score is the one kept.
                            score = text(scratch, QStringLiteral("_tv_score(%1, %2, %3, %4)")
                                                      .arg(code::literal(slotA))
                                                      .arg(fa)
                                                      .arg(code::literal(slotB))
                                                      .arg(fb));
                        }
                        // An empty score leaves the pair out of scored. If a has only missing
                        // values and b has four, this try gives nothing, but the swapped one gives
                        // 0/4 and a "0.000" row with b's table first. When both are empty, no row
                        // appears.
                        if (!score.isEmpty()) {
                            scored.insert(key);
                            // The row counts shown are those the analysis works with, so a sampled
                            // table shows the sample size.
                            out.rows.push_back({a.corto, QString::number(a.sampled ? kSampleRows : a.rows),
                                                b.corto, QString::number(b.sampled ? kSampleRows : b.rows),
                                                x.name, x.type, y.name, y.type, score, kNoAction});
                        }
                        // Integer division rounds down: 73 of 74 pairs report 98, and 100 comes
                        // only with the last new pair.
                        const qint64 done = static_cast<qint64>(attempted.size());
                        report(total > 0 ? static_cast<int>(done * 100 / total) : 100);
                    }
                }
            }
        }
        // Comparing text is enough because each score has one digit and three decimals, from
        // "0.000" to "1.000". Ties keep the order in which the pairs were found.
        std::stable_sort(out.rows.begin(), out.rows.end(),
                         [](const MergeRow& l, const MergeRow& r) { return l.score > r.score; });
        // Reached only when the loops run to their end. Fewer than two tables also count as
        // complete, with no rows.
        out.complete = true;
        out.result = Result::ok(compatibilityText(100));
    } catch (const PyError& e) {
        // Python errors also send their message and, when there is one, the traceback to the
        // console.
        out.rows.clear();
        out.result = Result::fail(e.text());
        out.result.console << QStringLiteral("❌ Compatibility: ") + e.text();
        if (!e.traceback().isEmpty())
            out.result.console << e.traceback();
    } catch (const std::exception& e) {
        out.rows.clear();
        out.result = Result::fail(QString::fromUtf8(e.what()));
    }
    return out;
}

}  // namespace tarvo
