// Group by and aggregate: the three forms with their field names, signatures, lines and status
// texts, each aggregation's values, the registration rules, the failures, and replay.
#include "operations/groupby.h"

#include "core/codewriter.h"
#include "core/workspace.h"
#include "opfixtures.h"
#include "qtprint.h"
#include "replaycheck.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// Regions with a missing one, a text field named it's, a field named a"b.
QString ventasLine()
{
    // The None in region puts the third row in no region group, so sizes per region add up to 5 of
    // 6 rows. The None in importe separates functions that skip missing values from `size`, which
    // counts rows. The two names with quotes test how field names are written into generated
    // Python.
    return QStringLiteral(
        "ventas = pd.DataFrame({"
        "'region': ['norte', 'sur', None, 'norte', 'este', 'sur'],"
        "'anio': [2023, 2024, 2023, 2023, 2024, 2024],"
        "'importe': [10.0, 20.5, 5.0, None, 7.5, 1.0],"
        "'cantidad': [1, 2, 3, 4, 5, 6],"
        "\"it's\": ['x', 'y', 'x', 'y', 'x', 'x'],"
        "'a\"b': ['p', 'q', 'p', 'p', 'q', 'q']})");
}

// Returns Python's text of the list, quoting included, so it's appears in double quotes and a"b in
// single quotes.
QString fieldsOf(const PyRef& frame) { return pyText(QStringLiteral("str(list(t.columns))"), {{QStringLiteral("t"), frame}}); }

// One set of marks with what it must leave behind: the registered table, its signature, the logged
// code and the status. The signature also tells the test which form it is checking.
struct GroupCase {
    const char* name;
    QList<Mark> marks;
    // The leading number counts registered tables and the last one is the version: "2.
    // ventas_gby_1" is the second table and the first summary.
    QString corto;
    QString signature;
    // The code lines logged under the result's script name, without the "# groupby" heading, which
    // carries no tag.
    QStringList lines;
    QString fields;
    QString rows;  // str(t.values.tolist())
    QString status;
};

// Follows one summary from marks to registered table, then rebuilds it from the log. The
// aggregations-only form takes a longer path because its replayed text differs from what is shown.
class GroupBys : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupBys, RegisteredLoggedAndReplayed)
{
    const GroupCase& c = GetParam();
    Workspace ws;
    // This reference is read again after groupby() has registered a second table, so it must stay
    // valid when tables are added.
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    QStringList inserted;
    QStringList progress;
    const Result r = groupby(panel(source, c.marks), source.corto, ws,
                             [&](const NodeRequest& n) { inserted << n.parentId + u'/' + n.text; },
                             [&](const QString& p) { progress << p; });
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(progress, QStringList{kGroupbyStarting});
    EXPECT_EQ(r.status.toStdString(), c.status.toStdString());
    EXPECT_EQ(r.colour, Result::Colour::Black);
    EXPECT_EQ(r.show, Result::Show::Select);
    EXPECT_EQ(r.branch, QStringLiteral("I003"));
    EXPECT_EQ(r.table, c.corto);
    // Comparing the whole list also proves that exactly one node was asked for, under the branch
    // that the result names.
    EXPECT_EQ(inserted, QStringList{QStringLiteral("I003/") + c.corto});

    const tabla& t = ws.tablas.dframe(c.corto);
    EXPECT_EQ(t.nombre, scriptNameOf(c.corto));
    EXPECT_EQ(t.tipo, QStringLiteral("g"));
    EXPECT_EQ(t.color, 0);
    EXPECT_EQ(t.ope.toStdString(), c.signature.toStdString());
    EXPECT_EQ(fieldsOf(t.data).toStdString(), c.fields.toStdString());
    EXPECT_EQ(pyText(QStringLiteral("str(t.values.tolist())"), {{QStringLiteral("t"), t.data}}).toStdString(),
              c.rows.toStdString());

    // "# groupby" untagged, then the lines under the result's script name.
    EXPECT_EQ(ws.log.entries().at(2).text, QStringLiteral("# groupby"));
    EXPECT_TRUE(ws.log.entries().at(2).tag.isEmpty());
    EXPECT_EQ(loggedUnder(ws, t.scriptName()), c.lines);

    // Without group fields, groupby adds a constant "agg" column to the source table and groups by
    // it. The source must gain that column in this form and stay as it was in the others.
    const bool aggForm = c.signature.startsWith(QLatin1String("agg|"));
    EXPECT_EQ(fieldsOf(source.data).contains(QLatin1String("'agg'")), aggForm);
    if (!aggForm) {
        // An empty difference means that running the log again gives the same tables. The source
        // is compared along with the result.
        EXPECT_EQ(replayDifference(ws, {source.corto, c.corto}).toStdString(), "");
        return;
    }
    // The aggregations-only form: the table shown holds the mapping with its quotes, the logged
    // line writes it without them; apart from that text, replay rebuilds both tables.
    const PyRef shownSource = source.data;
    // Both frames must be held before the replay below, because afterwards the workspace's tables
    // carry the replayed text. These references keep the frames as they were shown.
    const PyRef shownResult = t.data;
    EXPECT_TRUE(replayDifference(ws, {c.corto}).contains(QLatin1String("column name=\"agg\"")));
    // Takes the signature from its third part on: "agg|1. ventas|{'importe': ['sum', 'size']}"
    // gives the mapping with its quotes.
    const QString quoted = c.signature.section(u'|', 2);
    // Drops single quotes only, as the logged line does: {'importe': ['sum', 'size']} becomes
    // {importe: [sum, size]}, and {"it's": ...} becomes {"its": ...} with its double quotes kept.
    const QString bare = QString(quoted).remove(u'\'');
    // Comparing the unique values with a one-item list requires the same text in each row. The
    // text passes through code::literal because the mapping contains quotes itself.
    auto holds = [](const PyRef& f, const QString& text) {
        return pyText(QStringLiteral("str(t['agg'].unique().tolist() == [") + code::literal(text) + QStringLiteral("])"),
                      {{QStringLiteral("t"), f}}) == QLatin1String("True");
    };
    EXPECT_TRUE(holds(shownSource, quoted));
    EXPECT_TRUE(holds(shownResult, quoted));
    EXPECT_TRUE(holds(ws.tablas.dframe(source.corto).data, bare));
    EXPECT_TRUE(holds(ws.tablas.dframe(c.corto).data, bare));
    // With the differing column gone, the remaining fields must print the same before and after
    // replay.
    auto withoutAgg = [](const PyRef& f) {
        return pyText(QStringLiteral("t.drop(columns=['agg'])"), {{QStringLiteral("t"), f}});
    };
    EXPECT_EQ(withoutAgg(shownSource), withoutAgg(ws.tablas.dframe(source.corto).data));
    EXPECT_EQ(withoutAgg(shownResult), withoutAgg(ws.tablas.dframe(c.corto).data));
}

// Aggregating with lists gives column names that are pairs, which this line joins: ('importe',
// 'sum') becomes importesum, and ('region', '') stays region. Names that are not pairs pass
// through unchanged.
const QString kColumnsLine = QStringLiteral(
    ".columns = ['{}{}'.format(col[0], col[1]) if isinstance(col, tuple) else col for col in ");

// The two lines of a grouped aggregation: the given head builds the table, and the second flattens
// its column names. The script name `s` is needed twice, as the target and as the source of the
// names.
QStringList aggLines(const QString& s, const QString& head)
{
    return {head, s + kColumnsLine + s + QStringLiteral(".columns]")};
}

// Groups come out sorted: este, norte, sur. For norte importe sums to 10.0 with size 2, as the
// missing value is skipped by the sum but its row is counted. `size` is added once, to the last
// aggregated field. Without groups the row lacking a region counts too: 10 + 20.5 + 5 + 7.5 + 1 =
// 44.0 over 6 rows. Summing text joins it in row order, giving xyxyxx.
INSTANTIATE_TEST_SUITE_P(
    Forms, GroupBys,
    ::testing::Values(
        GroupCase{"GroupAndOneAggregation",
                  {{"region", "groupby", ""}, {"importe", "sum", ""}},
                  QStringLiteral("2. ventas_gby_1"),
                  QStringLiteral("Group by|1. ventas|['region'] agg: {'importe': ['sum', 'size']}"),
                  aggLines(QStringLiteral("ventas_gby_1"),
                           QStringLiteral("ventas_gby_1=ventas.groupby(['region']).agg({'importe': "
                                          "['sum', 'size']}).reset_index()")),
                  QStringLiteral("['region', 'importesum', 'importesize']"),
                  QStringLiteral("[['este', 7.5, 1], ['norte', 10.0, 2], ['sur', 21.5, 2]]"),
                  QStringLiteral("Groupby processed: 1. ventas_r")},
        GroupCase{"SizeGoesToTheLastAggregatedField",
                  {{"region", "groupby", ""}, {"importe", "sum", ""}, {"cantidad", "mean", ""}},
                  QStringLiteral("2. ventas_gby_1"),
                  QStringLiteral("Group by|1. ventas|['region'] agg: {'importe': ['sum'], 'cantidad': "
                                 "['mean', 'size']}"),
                  aggLines(QStringLiteral("ventas_gby_1"),
                           QStringLiteral("ventas_gby_1=ventas.groupby(['region']).agg({'importe': ['sum'], "
                                          "'cantidad': ['mean', 'size']}).reset_index()")),
                  QStringLiteral("['region', 'importesum', 'cantidadmean', 'cantidadsize']"),
                  QStringLiteral("[['este', 7.5, 5.0, 1], ['norte', 10.0, 2.5, 2], ['sur', 21.5, 4.0, 2]]"),
                  QStringLiteral("Groupby processed: 1. ventas_r")},
        GroupCase{"GroupFieldsOnlyCountRows",
                  {{"region", "groupby", ""}, {"anio", "groupby", ""}},
                  QStringLiteral("2. ventas_gby_1"),
                  QStringLiteral("Group by|1. ventas|['region', 'anio']"),
                  {QStringLiteral("ventas_gby_1=ventas.groupby(['region','anio']).size().reset_index(name='Size')")},
                  QStringLiteral("['region', 'anio', 'Size']"),
                  QStringLiteral("[['este', 2024, 1], ['norte', 2023, 2], ['sur', 2024, 2]]"),
                  QStringLiteral("Groupby processed: 1. ventas['region','anio']region','anio")},
        GroupCase{"AggregationsOnlyMakeOneGroup",
                  {{"importe", "sum", ""}},
                  QStringLiteral("2. ventas_agg_1"),
                  QStringLiteral("agg|1. ventas|{'importe': ['sum', 'size']}"),
                  {QStringLiteral("ventas['agg'] = '{importe: [sum, size]}'"),
                   QStringLiteral("ventas_agg_1=ventas.groupby(['agg']).agg({'importe': ['sum', 'size']}).reset_index()"),
                   QStringLiteral("ventas_agg_1") + kColumnsLine + QStringLiteral("ventas_agg_1.columns]")},
                  QStringLiteral("['agg', 'importesum', 'importesize']"),
                  QStringLiteral("[[\"{'importe': ['sum', 'size']}\", 44.0, 6]]"),
                  QStringLiteral("Agg processed: 1. ventas_")},
        GroupCase{"NamesWithQuotes",
                  {{"it's", "groupby", ""}, {"a\"b", "nunique", ""}},
                  QStringLiteral("2. ventas_gby_1"),
                  QStringLiteral("Group by|1. ventas|[\"it's\"] agg: {'a\"b': ['nunique', 'size']}"),
                  aggLines(QStringLiteral("ventas_gby_1"),
                           QStringLiteral("ventas_gby_1=ventas.groupby([\"it's\"]).agg({'a\"b': "
                                          "['nunique', 'size']}).reset_index()")),
                  QStringLiteral("[\"it's\", 'a\"bnunique', 'a\"bsize']"),
                  QStringLiteral("[['x', 2, 4], ['y', 2, 2]]"),
                  QStringLiteral("Groupby processed: 1. ventas_i")},
        GroupCase{"AggregationOnlyOfAQuotedName",
                  {{"it's", "sum", ""}},
                  QStringLiteral("2. ventas_agg_1"),
                  QStringLiteral("agg|1. ventas|{\"it's\": ['sum', 'size']}"),
                  {QStringLiteral("ventas['agg'] = '{\"its\": [sum, size]}'"),
                   QStringLiteral("ventas_agg_1=ventas.groupby(['agg']).agg({\"it's\": ['sum', 'size']}).reset_index()"),
                   QStringLiteral("ventas_agg_1") + kColumnsLine + QStringLiteral("ventas_agg_1.columns]")},
                  QStringLiteral("['agg', \"it'ssum\", \"it'ssize\"]"),
                  QStringLiteral("[['{\"it\\'s\": [\\'sum\\', \\'size\\']}', 'xyxyxx', 6]]"),
                  QStringLiteral("Agg processed: 1. ventas_")}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// Each aggregation's values per region (este, norte, sur): norte has a missing importe.
TEST(GroupBy, EachAggregationFunction)
{
    // `values` lists one result per region in sorted order, leaving out the row without a region.
    struct Case {
        QString field, function, values;
    };
    // The norte rows hold 10.0 and a missing value: `last` still gives 10.0 and `nunique` 1, while
    // `unique` keeps the nan. For sur, 20.5 and 1.0 give a mean of 10.75. Summed text follows row
    // order, so norte is xy and sur yx.
    const Case cases[] = {
        {QStringLiteral("importe"), QStringLiteral("sum"), QStringLiteral("[7.5, 10.0, 21.5]")},
        {QStringLiteral("importe"), QStringLiteral("mean"), QStringLiteral("[7.5, 10.0, 10.75]")},
        {QStringLiteral("importe"), QStringLiteral("max"), QStringLiteral("[7.5, 10.0, 20.5]")},
        {QStringLiteral("importe"), QStringLiteral("min"), QStringLiteral("[7.5, 10.0, 1.0]")},
        {QStringLiteral("importe"), QStringLiteral("first"), QStringLiteral("[7.5, 10.0, 20.5]")},
        {QStringLiteral("importe"), QStringLiteral("last"), QStringLiteral("[7.5, 10.0, 1.0]")},
        {QStringLiteral("importe"), QStringLiteral("nunique"), QStringLiteral("[1, 1, 2]")},
        {QStringLiteral("importe"), QStringLiteral("unique"), QStringLiteral("[[7.5], [10.0, nan], [20.5, 1.0]]")},
        {QStringLiteral("it's"), QStringLiteral("sum"), QStringLiteral("['x', 'xy', 'yx']")},
    };
    for (const Case& c : cases) {
        Workspace ws;
        const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
        // The inserter is empty and no progress callback is given, so groupby() has to work
        // without either.
        const Result r = groupby(panel(source, {{"region", "groupby", ""}, {c.field, c.function, ""}}),
                                 source.corto, ws, {});
        ASSERT_FALSE(r.failed()) << r.status.toStdString();
        const QString column = c.field + c.function;
        // Read the column by name through a namespace holding both.
        auto& py = Interpreter::instance();
        // The column name is bound to a variable through code::literal, so a name such as it'ssum
        // needs no further quoting in the expression.
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("t"), ws.tablas.dframe(r.table).data);
        py.exec(QStringLiteral("c = ") + code::literal(column), ns);
        // `unique` leaves an array in each cell, which is turned into a list to print plainly.
        // Text and numbers are left alone, since list() would split 'xy' into letters and fail on
        // a number.
        EXPECT_EQ(py.str(py.eval(QStringLiteral("str([list(v) if not isinstance(v, (str, float, int)) else v "
                                                "for v in t[c]])"),
                                 ns))
                      .toStdString(),
                  c.values.toStdString())
            << c.function.toStdString();
        EXPECT_EQ(replayDifference(ws, {r.table}).toStdString(), "") << c.function.toStdString();
    }
}

// Equal marks on the same source must lead back to the table already registered, without a second
// node, although the code lines are logged again.
TEST(GroupBy, SameMarksTwiceLeaveOneTable)
{
    Workspace ws;
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const PanelRows rows = panel(source, {{"region", "groupby", ""}, {"importe", "sum", ""}});
    int nodes = 0;
    // One counter serves the three calls, so the totals below accumulate: 1 after the repeated
    // call, 2 after the different one.
    const NodeInserter count = [&](const NodeRequest&) { ++nodes; };
    const Result first = groupby(rows, source.corto, ws, count);
    const Result second = groupby(rows, source.corto, ws, count);
    EXPECT_EQ(first.table, second.table);
    EXPECT_EQ(ws.tablas.size(), std::size_t{2});
    EXPECT_EQ(nodes, 1);
    // Two lines per run, the aggregation and the column names, make four. Replaying the repeated
    // pair just assigns the same table again.
    EXPECT_EQ(loggedUnder(ws, QStringLiteral("ventas_gby_1")).size(), 4);  // two sets under one tag

    // Other marks are another summary, with the next version.
    const Result third = groupby(panel(source, {{"region", "groupby", ""}, {"importe", "max", ""}}),
                                 source.corto, ws, count);
    // Changing sum to max is enough for a new table: number 3 in the workspace, version 2 among
    // the summaries.
    EXPECT_EQ(third.table, QStringLiteral("3. ventas_gby_2"));
    EXPECT_EQ(nodes, 2);
    // Both summaries are checked, so the lines of the second must not disturb the first when the
    // log is run again.
    EXPECT_EQ(replayDifference(ws, {first.table, third.table}).toStdString(), "");
}

TEST(GroupBy, OfADerivedTable)
{
    Workspace ws;
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    // Two group fields without an aggregation give the field Size, which the second summary then
    // adds up.
    const Result first = groupby(panel(source, {{"region", "groupby", ""}, {"anio", "groupby", ""}}),
                                 source.corto, ws, {});
    const tabla& summary = ws.tablas.dframe(first.table);
    const Result second = groupby(panel(summary, {{"anio", "groupby", ""}, {"Size", "sum", ""}}), summary.corto, ws, {});
    ASSERT_FALSE(second.failed()) << second.status.toStdString();
    EXPECT_EQ(second.table, QStringLiteral("3. ventas_gby_2"));
    // The script name extends the full name of its source, ventas_gby_1, while the short name
    // keeps only the base and the new version. Code that looks a table up must not mix the two.
    EXPECT_EQ(ws.tablas.dframe(second.table).nombre, QStringLiteral("ventas_gby_1_gby_2"));
    EXPECT_EQ(ws.tablas.dframe(second.table).ope,
              QStringLiteral("Group by|2. ventas_gby_1|['anio'] agg: {'Size': ['sum', 'size']}"));
    // The second table is computed from the first, so replay works only if the lines for
    // ventas_gby_1 run before those that read it.
    EXPECT_EQ(replayDifference(ws, {first.table, second.table}).toStdString(), "");
}

// Failures can come from the marks or from pandas during the calculation. In both cases no table
// is registered, no node is asked for and the source keeps its fields.
TEST(GroupBy, FailuresRegisterNothing)
{
    struct Case {
        const char* name;
        QList<Mark> marks;
        QString status;
    };
    // NoMarks does carry a mark, but "extract" is not a grouping action. The text means fail on
    // the joined text of a group: este comes first and holds only x, while without groups the six
    // values are joined to xyxyxx.
    const Case cases[] = {
        {"NoMarks", {{"region", "extract", ""}}, QStringLiteral("Groupby Field are missing.")},
        {"MeanOfText", {{"region", "groupby", ""}, {"it's", "mean", ""}},
         QStringLiteral("TypeError: Could not convert x to numeric")},
        {"MeanOfTextWithoutGroups", {{"it's", "mean", ""}},
         QStringLiteral("TypeError: Could not convert xyxyxx to numeric")},
        {"GroupFieldNotInTable", {}, QStringLiteral("KeyError: 'zz'")},
    };
    for (const Case& c : cases) {
        Workspace ws;
        const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
        PanelRows rows = panel(source, c.marks);
        // The extra row is added by hand, because the case needs a group field that the source
        // table does not have.
        if (QLatin1String(c.name) == QLatin1String("GroupFieldNotInTable")) {
            // A group field that reads no column of the table.
            rows.push_back({source.corto, QStringLiteral("zz"), QStringLiteral("int64"), QStringLiteral("groupby"), {}});
        }
        int nodes = 0;
        const Result r = groupby(rows, source.corto, ws, [&](const NodeRequest&) { ++nodes; });
        EXPECT_TRUE(r.failed()) << c.name;
        EXPECT_EQ(r.status.toStdString(), c.status.toStdString()) << c.name;
        EXPECT_EQ(ws.tablas.size(), std::size_t{1}) << c.name;
        EXPECT_EQ(nodes, 0) << c.name;
        // Two registration entries plus the "# groupby" heading, which is written before the
        // outcome is known. A failure therefore leaves a heading without code, unlike a failed
        // fill, which logs nothing.
        ASSERT_EQ(ws.log.size(), std::size_t{3}) << c.name;
        EXPECT_EQ(ws.log.entries().back().text, QStringLiteral("# groupby"));
        // A failing aggregation leaves the source as it was, "agg" field included.
        EXPECT_EQ(fieldsOf(source.data).toStdString(),
                  "['region', 'anio', 'importe', 'cantidad', \"it's\", 'a\"b']")
            << c.name;
    }
}

}  // namespace
