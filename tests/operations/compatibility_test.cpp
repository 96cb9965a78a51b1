// Compatibility analysis: scores, the fields scored without comparison, pairs of several tables,
// the orientation retried after a failure, sampling of large tables, and the percentage.
#include "operations/compatibility.h"

#include "core/workspace.h"
#include "opfixtures.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

struct Source {
    QString name;
    QString frame;  // the pd.DataFrame(...) expression
};

struct CompatibilityCase {
    const char* name;
    QList<Source> tables;
    // "<table a>|<rows a>|<table b>|<rows b>|<field a>|<type a>|<field b>|<type b>|<score>", in grid order
    QStringList rows;
};

class Compatibility : public ::testing::TestWithParam<CompatibilityCase> {};

QString rowText(const MergeRow& r)
{
    return QStringList{r.tablaA, r.rowsA, r.tablaB, r.rowsB, r.fieldA, r.typeA, r.fieldB, r.typeB, r.score}.join(u'|');
}

TEST_P(Compatibility, ScoresEveryPairOnceHighestFirst)
{
    const CompatibilityCase& c = GetParam();
    Workspace ws;
    QStringList selected;
    for (const Source& s : c.tables)
        selected << registerTable(ws, s.name, s.name + QStringLiteral(" = ") + s.frame).corto;

    std::vector<int> percents;
    const CompatibilityOutcome out = compatibilidadT(selected, ws, [&](int p, const QString& text) {
        percents.push_back(p);
        EXPECT_EQ(text, QStringLiteral("Analyzing Compatibility. %1 %").arg(p));
    });
    ASSERT_TRUE(out.complete) << out.result.status.toStdString();
    EXPECT_EQ(out.result.status, QStringLiteral("Analyzing Compatibility. 100 %"));
    EXPECT_FALSE(out.result.failed());

    QStringList rows;
    for (const MergeRow& r : out.rows) {
        rows << rowText(r);
        EXPECT_EQ(r.action, QStringLiteral("..."));
    }
    EXPECT_EQ(rows, c.rows);

    // Without room to keep distinct values between pairs, the same scores.
    const CompatibilityOutcome again = compatibilidadT(selected, ws, {}, 1);
    EXPECT_EQ(again.rows, out.rows);

    // The percentage starts at 0, never goes back, never passes 100 and ends there.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

const Source kIdsA{QStringLiteral("a"), QStringLiteral("pd.DataFrame({'id': [1, 2, 3]})")};
const Source kIdsB{QStringLiteral("b"), QStringLiteral("pd.DataFrame({'id': [2, 3, 4]})")};

INSTANTIATE_TEST_SUITE_P(
    Cases, Compatibility,
    ::testing::Values(
        CompatibilityCase{"TwoOfThreeShared", {kIdsA, kIdsB}, {"1. a|3|2. b|3|id|int64|id|int64|0.667"}},
        // Whole numbers and decimals compare by value; missing values and repeats do not count.
        CompatibilityCase{"NumbersByValue",
                          {{"a", "pd.DataFrame({'n': pd.array([1, 2, 2, None], dtype='Int64'), 'f': [True, False, True, True]})"},
                           {"b", "pd.DataFrame({'x': [1.0, 5.0, float('nan')]})"}},
                          {"1. a|4|2. b|3|n|Int64|x|float64|0.500", "1. a|4|2. b|3|f|bool|x|float64|0.500"}},
        CompatibilityCase{"TextTypesTogether",
                          {{"a", "pd.DataFrame({'t': pd.array(['p', 'q', None], dtype='string')})"},
                           {"b", "pd.DataFrame({'u': ['q', 'r', None, 'q']})"}},
                          {"1. a|3|2. b|4|t|string|u|object|0.500"}},
        // A field named ...unique... holds lists of values: scored 0 without looking at them.
        CompatibilityCase{"UniqueFieldsScoreZero",
                          {{"a", "pd.DataFrame({'id': [1, 2], 'TotalUnique': [[1], [2]]})"},
                           {"b", "pd.DataFrame({'id': [1, 2], 'nUNIQUEs': [1, 2]})"}},
                          {"1. a|2|2. b|2|id|int64|id|int64|1.000", "1. a|2|2. b|2|id|int64|nUNIQUEs|int64|0.000",
                           "1. a|2|2. b|2|TotalUnique|object|id|int64|0.000",
                           "1. a|2|2. b|2|TotalUnique|object|nUNIQUEs|int64|0.000"}},
        // Dates, numbers against texts: no comparison.
        CompatibilityCase{"OtherTypesScoreZero",
                          {{"a", "pd.DataFrame({'d': pd.to_datetime(['2024-01-01']), 'n': [1]})"},
                           {"b", "pd.DataFrame({'d': pd.to_datetime(['2024-01-01']), 't': ['1']})"}},
                          {"1. a|1|2. b|1|d|datetime64[ns]|d|datetime64[ns]|0.000",
                           "1. a|1|2. b|1|d|datetime64[ns]|t|object|0.000", "1. a|1|2. b|1|n|int64|d|datetime64[ns]|0.000",
                           "1. a|1|2. b|1|n|int64|t|object|0.000"}},
        // A field a without values cannot be scored; the pair is scored the other way round.
        CompatibilityCase{"EmptyFieldScoredTheOtherWay",
                          {{"a", "pd.DataFrame({'x': [None, None]}, dtype=object)"}, {"b", "pd.DataFrame({'y': ['p', 'q']})"}},
                          {"2. b|2|1. a|2|y|object|x|object|0.000"}},
        // Three tables: the pairs 1-2, 1-3 and 2-3, each once; equal scores keep their order.
        CompatibilityCase{"ThreeTables",
                          {{"a", "pd.DataFrame({'id': [1, 2], 'k': ['x', 'y']})"},
                           {"b", "pd.DataFrame({'id': [2, 3], 'k': ['y', 'x']})"},
                           {"c", "pd.DataFrame({'id': [1, 2]})"}},
                          {"1. a|2|2. b|2|k|object|k|object|1.000", "1. a|2|3. c|2|id|int64|id|int64|1.000",
                           "1. a|2|2. b|2|id|int64|id|int64|0.500", "2. b|2|3. c|2|id|int64|id|int64|0.500",
                           "1. a|2|2. b|2|id|int64|k|object|0.000", "1. a|2|2. b|2|k|object|id|int64|0.000",
                           "1. a|2|3. c|2|k|object|id|int64|0.000", "2. b|2|3. c|2|k|object|id|int64|0.000"}}),
    [](const ::testing::TestParamInfo<CompatibilityCase>& info) { return info.param.name; });

TEST(CompatibilityLarge, TablesOfHalfAMillionRowsAreSampled)
{
    Workspace ws;
    const QString big = registerTable(ws, "big", "big = pd.DataFrame({'k': np.arange(500000) % 10})").corto;
    const QString small = registerTable(ws, "small", "small = pd.DataFrame({'k': list(range(10))})").corto;
    const CompatibilityOutcome out = compatibilidadT({big, small}, ws);
    ASSERT_TRUE(out.complete);
    ASSERT_EQ(out.rows.size(), 1u);
    // Every one of the ten values is in any sample of 20,000 rows, short of a 1e-900 chance.
    EXPECT_EQ(rowText(out.rows[0]), "1. big|20000|2. small|10|k|int64|k|int64|1.000");
    // The table itself is left whole.
    EXPECT_EQ(pyText("len(t)", {{"t", ws.tablas.dframe(big).data}}), "500000");
}

TEST(CompatibilityStops, AtAFieldNameThatIsNoText)
{
    Workspace ws;
    const QString a = registerTable(ws, "a", "a = pd.DataFrame({'id': [1, 2], 'v': [3, 4]})").corto;
    const QString b = registerTable(ws, "b", "b = pd.DataFrame({'id': [1], 0: [5]})").corto;
    QString last;
    const CompatibilityOutcome out = compatibilidadT({a, b}, ws, [&](int, const QString& t) { last = t; });
    EXPECT_FALSE(out.complete);
    EXPECT_TRUE(out.rows.empty());
    EXPECT_TRUE(out.result.status.isEmpty());  // the status line keeps the last percentage
    EXPECT_EQ(last, "Analyzing Compatibility. 25 %");
    EXPECT_FALSE(out.result.console.isEmpty());
}

TEST(CompatibilityFails, ForATableNoLongerRegistered)
{
    Workspace ws;
    const QString a = registerTable(ws, "a", "a = pd.DataFrame({'id': [1]})").corto;
    const CompatibilityOutcome out = compatibilidadT({a, "7. gone"}, ws);
    EXPECT_FALSE(out.complete);
    EXPECT_TRUE(out.result.failed());
    EXPECT_TRUE(out.rows.empty());
}

}  // namespace
