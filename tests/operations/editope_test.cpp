// Edit: signatures read back into the marks that made them (also when a filter holds "|" or a
// filter is combined with an order), the source's selection and delays, and the round trip:
// the restored marks run again give the same table.
#include "operations/editope.h"

#include "core/codewriter.h"
#include "core/workspace.h"
#include "operations/concat.h"
#include "operations/extract.h"
#include "operations/groupby.h"
#include "operations/literalreader.h"
#include "opfixtures.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

using Kind = SignatureParts::Kind;

// Signatures hold names as literals, so reading one must give back the very text that was written.
// The samples hold what could upset that: both quotes, a backslash, a line break, the separators
// used in signatures, a bidirectional control character and the empty text.
TEST(LiteralReader, ReadsWhatTheCodeWriterWrites)
{
    const QStringList texts = {QStringLiteral("plain"),   QStringLiteral("it's"),
                               QStringLiteral("a\"b"),    QStringLiteral("both ' and \""),
                               QStringLiteral("back\\slash"), QStringLiteral("line\nbreak\ttab"),
                               QStringLiteral("a|b agg: ]["), QStringLiteral("bidi\u202eover"),
                               QString()};
    for (const QString& t : texts) {
        EXPECT_EQ(readText(code::literal(t)), t);
        EXPECT_EQ(readTextList(code::listLiteral({t, t})), (QStringList{t, t}));
    }
    // In a raw literal the backslashes stand for themselves; in an ordinary one, \x would begin an
    // escape.
    EXPECT_EQ(readText(code::rawLiteral(QStringLiteral("C:\\x\\y"))), QStringLiteral("C:\\x\\y"));
    EXPECT_EQ(readTextList(QStringLiteral("[ ]")), QStringList());
    const AggMapping m = readMapping(QStringLiteral("{'importe': ['sum'], \"it's\": ['mean', 'size']}"));
    ASSERT_EQ(m.size(), std::size_t{2});
    EXPECT_EQ(m[1].first, QStringLiteral("it's"));
    EXPECT_EQ(m[1].second, (QStringList{QStringLiteral("mean"), QStringLiteral("size")}));

    // Malformed input must throw and not return the part read so far: an unclosed list, a missing
    // comma (which Python would accept by joining the two strings), a mapping, text after the
    // list, an open quote and a number.
    for (const char* bad : {"['a'", "['a' 'b']", "{'a': 'sum'}", "['a'] x", "'open", "[1]"})
        EXPECT_THROW(readTextList(QString::fromUtf8(bad)), LiteralError) << bad;
}

// Members that a case leaves out are empty, and error is false, so a short case also states that
// nothing else was read from the signature.
struct ParseCase {
    const char* name;
    QString ope;
    Kind kind;
    QString source;
    QString filter;
    QStringList extract;
    QStringList orderFields, orders;
    QStringList groupFields;
    QStringList mappingFields;  // "<field>:<functions joined by ,>"
    bool error = false;
};

// {'cantidad': ['mean', 'size']} becomes "cantidad:mean,size". Entries stay in the order of the
// mapping, so a changed order fails the comparison.
QStringList mappingAsText(const AggMapping& m)
{
    QStringList out;
    for (const auto& [f, fs] : m)
        out << f + u':' + fs.join(u',');
    return out;
}

class Signatures : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Signatures, ReadBack)
{
    const ParseCase& c = GetParam();
    const SignatureParts p = parseSignature(c.ope);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.source, c.source);
    EXPECT_EQ(p.hasFilter, !c.filter.isEmpty());
    EXPECT_EQ(p.filter.toStdString(), c.filter.toStdString());
    EXPECT_EQ(p.extractFields, c.extract);
    EXPECT_EQ(p.orderFields, c.orderFields);
    EXPECT_EQ(p.orders, c.orders);
    EXPECT_EQ(p.groupFields, c.groupFields);
    EXPECT_EQ(mappingAsText(p.mapping), c.mappingFields);
    // Whether an error was reported is compared, not its wording. Kind and source are still
    // expected in that case, so the source table can be selected even if the lists cannot be read.
    EXPECT_EQ(!p.error.isEmpty(), c.error) << p.error.toStdString();
}

const QString C = QStringLiteral("1. ventas");

// Separators count outside quotes only. 'a|b agg: x' is one field, and ['a', 'x][y']['asc',
// 'desc'] splits into fields and orders at the second ][, not at the one inside the name. A filter
// that merely quotes an Order part keeps it as filter text, and the bars between its conditions do
// not end it. Search text is peeled out of its lambda, giving it's. An unknown first word still
// yields the second part as the source, whereas an imported file's line gives none even with a bar
// in its path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Signatures,
    ::testing::Values(
        ParseCase{"ImportedWithABarInItsPath", QStringLiteral("# file_path: /data/x|y.csv"), Kind::None, {}},
        ParseCase{"NoBar", QStringLiteral("# file_path: C:/x.csv"), Kind::None, {}},
        ParseCase{"GroupByWithMapping",
                  QStringLiteral("Group by|1. ventas|['region', 'anio'] agg: {'importe': ['sum'], 'cantidad': ['mean', 'size']}"),
                  Kind::GroupBy, C, {}, {}, {}, {},
                  {QStringLiteral("region"), QStringLiteral("anio")},
                  {QStringLiteral("importe:sum"), QStringLiteral("cantidad:mean,size")}},
        ParseCase{"GroupByOnly", QStringLiteral("Group by|1. ventas|['region']"), Kind::GroupBy, C, {}, {}, {}, {},
                  {QStringLiteral("region")}, {}},
        ParseCase{"GroupByNamesHoldingTheSeparators",
                  QStringLiteral("Group by|1. ventas|[\"it's\", 'a|b agg: x'] agg: {'a\"b': ['nunique', 'size']}"),
                  Kind::GroupBy, C, {}, {}, {}, {},
                  {QStringLiteral("it's"), QStringLiteral("a|b agg: x")},
                  {QStringLiteral("a\"b:nunique,size")}},
        ParseCase{"GroupByUnreadable", QStringLiteral("Group by|1. ventas|['region' agg: {'x"), Kind::GroupBy, C,
                  {}, {}, {}, {}, {}, {}, true},
        ParseCase{"Agg", QStringLiteral("agg|1. ventas|{'importe': ['sum', 'size']}"), Kind::Agg, C, {}, {}, {}, {},
                  {}, {QStringLiteral("importe:sum,size")}},
        ParseCase{"FilterHoldingBars",
                  QStringLiteral("Filter|1. ventas|(df['a'] == 'x|y') | (df['b'] > 3)"), Kind::Extract, C,
                  QStringLiteral("(df['a'] == 'x|y') | (df['b'] > 3)")},
        ParseCase{"FilterExtractAndOrder",
                  QStringLiteral("Filter|1. ventas|(df['b'] > 2) | df['c'].isna() Extract|1. ventas|['c'] "
                                 "Order|1. ventas|['a', 'b']['desc', 'asc']"),
                  Kind::Extract, C, QStringLiteral("(df['b'] > 2) | df['c'].isna()"), {QStringLiteral("c")},
                  {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("desc"), QStringLiteral("asc")}},
        ParseCase{"FilterAndOrder",
                  QStringLiteral("Filter|1. ventas|(df['b'] > 2) Order|1. ventas|['b']['desc']"), Kind::Extract, C,
                  QStringLiteral("(df['b'] > 2)"), {}, {QStringLiteral("b")}, {QStringLiteral("desc")}},
        ParseCase{"FilterThatMentionsAnOrderPart",
                  QStringLiteral("Filter|1. ventas|(df['a'] == ' Order|1. ventas|x')"), Kind::Extract, C,
                  QStringLiteral("(df['a'] == ' Order|1. ventas|x')")},
        ParseCase{"ExtractAndOrder", QStringLiteral(" Extract|1. ventas|['a', \"it's\"] Order|1. ventas|['b']['desc']"),
                  Kind::Extract, C, {}, {QStringLiteral("a"), QStringLiteral("it's")}, {QStringLiteral("b")},
                  {QStringLiteral("desc")}},
        ParseCase{"OrderOnly", QStringLiteral(" Order|1. ventas|['a', 'x][y']['asc', 'desc']"), Kind::Extract, C, {},
                  {}, {QStringLiteral("a"), QStringLiteral("x][y")}, {QStringLiteral("asc"), QStringLiteral("desc")}},
        ParseCase{"SearchText",
                  QStringLiteral("Filter|1. ventas|apply(lambda fila: fila.astype(str).str.contains(\"it's\", "
                                 "case=False).any(), axis=1)"),
                  Kind::Extract, C, QStringLiteral("it's")},
        ParseCase{"Concat", QStringLiteral("concat|1. a|2. b|columns[0, 2]"), Kind::Concat, QStringLiteral("1. a")},
        ParseCase{"Sample", QStringLiteral("sample|1. ventas| size: 3"), Kind::Sample, C},
        ParseCase{"Merge", QStringLiteral("Merge|1. a|field:['id']|inner|2. b|field:['id']"), Kind::Merge,
                  QStringLiteral("1. a")},
        ParseCase{"UnknownWord", QStringLiteral("bar|4. ventas_bar_1|x"), Kind::Other, QStringLiteral("4. ventas_bar_1")}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// source names the first table alone, so the full selection is read from tables. The last part,
// columns[0, 2], is turned into positions and is not counted as a table.
TEST(Edit, ConcatSignatureListsItsTables)
{
    const SignatureParts p = parseSignature(QStringLiteral("concat|1. a|2. b|3. c|columns[0, 2]"));
    EXPECT_EQ(p.tables, (QStringList{QStringLiteral("1. a"), QStringLiteral("2. b"), QStringLiteral("3. c")}));
    EXPECT_EQ(p.positions, (QList<qint64>{0, 2}));
}

// region and anio repeat in the first and third rows, so grouping really merges rows. The names
// it's and a|b carry a quote and the separator of signatures into the round trip.
QString groupLine()
{
    return QStringLiteral(
        "ventas = pd.DataFrame({'region': ['n', 's', 'n'], 'anio': [1, 2, 1], 'importe': [1.0, 2.0, 3.0],"
        "\"it's\": ['x', 'y', 'x'], 'a|b': [1, 2, 3]})");
}

// The panel's rows with only the actions, for comparisons.
QStringList actions(const PanelRows& rows)
{
    // An unmarked row still gives an entry, such as "region=...", so a mark that appears on a
    // wrong row is caught too.
    QStringList out;
    for (const PanelRow& r : rows)
        out << r.field + u'=' + r.action;
    return out;
}

TEST(Edit, GroupByMarksComeBackAndRunToTheSameTable)
{
    const QList<QList<Mark>> markings = {
        {{"region", "groupby", ""}, {"importe", "sum", ""}},
        {{"region", "groupby", ""}, {"anio", "groupby", ""}},
        {{"it's", "groupby", ""}, {"a|b", "max", ""}, {"importe", "mean", ""}},
    };
    for (const QList<Mark>& marks : markings) {
        Workspace ws;
        const tabla& source = registerTable(ws, QStringLiteral("ventas"), groupLine());
        const PanelRows marked = panel(source, marks);
        const Result made = groupby(marked, source.corto, ws, {});
        ASSERT_FALSE(made.failed()) << made.status.toStdString();

        const EditPlan plan = editope(ws, made.table);
        ASSERT_TRUE(plan.act);
        EXPECT_EQ(plan.result.show, Result::Show::Select);
        EXPECT_EQ(plan.result.branch, QStringLiteral("I001"));
        EXPECT_EQ(plan.result.table, source.corto);
        // The delays are data for the caller: the source is selected at once and the marks follow
        // after 1500 ms. The test waits for neither and goes straight to the second step.
        EXPECT_EQ(plan.selectDelayMs, 0);
        EXPECT_EQ(plan.marksDelayMs, 1500);
        EXPECT_TRUE(plan.result.status.isEmpty());

        // panel(source, {}) stands for the panel as selecting the source leaves it, without marks.
        // The restored actions must equal those of the panel that made the table, unmarked rows
        // included.
        const EditMarks restored = continuar_groupby(plan, panel(source, {}));
        EXPECT_EQ(actions(restored.rows), actions(marked));
        EXPECT_TRUE(restored.enableGroupBy);
        EXPECT_FALSE(restored.enableExtractOrder);
        EXPECT_FALSE(restored.filterEntry.has_value());
        // The marking without an aggregation writes its Agg line too.
        ASSERT_EQ(restored.result.console.size(), 2);
        EXPECT_TRUE(restored.result.console[0].startsWith(QLatin1String("Groupby: [")));
        EXPECT_TRUE(restored.result.console[1].startsWith(QLatin1String("Agg: ")));

        // Running it again replaces the table it came from.
        const Result again = groupby(restored.rows, source.corto, ws, {});
        EXPECT_EQ(again.table, made.table);
        EXPECT_EQ(ws.tablas.size(), std::size_t{2});
    }
}

// marks make the table, and restoredMarks are what Edit gives back. They differ where a filter
// came from a mark: the condition returns as text for the entry, and the field returns as a kept
// one.
struct ExtractEdit {
    const char* name;
    QList<Mark> marks;
    QList<Mark> restoredMarks;
    QString entry;
    QString filterEntry;  // restored; empty: none
    // Separate from filterEntry so that no entry and an empty entry are told apart.
    bool hasFilter;
};

class ExtractEdits : public ::testing::TestWithParam<ExtractEdit> {};

// Runs extract, reads the result's signature back, then runs extract again with what came back. An
// equal signature makes the second run land on the first table, so the count of two shows that
// nothing was lost on the way.
TEST_P(ExtractEdits, WholeFilterAndOrderComeBack)
{
    const ExtractEdit& c = GetParam();
    Workspace ws;
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const PanelRows marked = panel(source, c.marks);
    const Result made = extract(marked, c.entry, ws, {});
    ASSERT_FALSE(made.failed()) << made.status.toStdString();

    const EditPlan plan = editope(ws, made.table);
    ASSERT_TRUE(plan.act);
    EXPECT_EQ(plan.result.table, source.corto);
    EXPECT_EQ(plan.selectDelayMs, 0);
    const EditMarks restored = continuar_groupby(plan, panel(source, {}));
    EXPECT_TRUE(restored.enableExtractOrder);
    EXPECT_EQ(restored.filterEntry.has_value(), c.hasFilter);
    EXPECT_EQ(restored.filterEntry.value_or(QString()).toStdString(), c.filterEntry.toStdString());

    // Kept fields and orders come back as marks; a filter made from marks comes back as the entry.
    EXPECT_EQ(actions(restored.rows), actions(panel(source, c.restoredMarks)));

    // The restored marks and entry make the same table again.
    const Result again = extract(restored.rows, restored.filterEntry.value_or(QString()), ws, {});
    ASSERT_FALSE(again.failed()) << again.status.toStdString();
    EXPECT_EQ(again.table, made.table);
    EXPECT_EQ(ws.tablas.size(), std::size_t{2});
}

// In FilterFromMarks the entry starts empty and b has the mark > 4. The signature holds the text
// (df['b'] > 4) with b and a kept, so the second run starts from that entry and two extract marks
// and still meets the same signature. SearchText gets the bare it's back, not the lambda around
// it, because the text is wrapped again when it is run.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractEdits,
    ::testing::Values(
        ExtractEdit{"FilterWithBars", {}, {}, QStringLiteral("(df['b'] > 8) | (df['b'] < 2)"),
                    QStringLiteral("(df['b'] > 8) | (df['b'] < 2)"), true},
        ExtractEdit{"FilterWithBarsAndOrder", {{"b", "desc", ""}, {"c", "asc", ""}}, {{"b", "desc", ""}, {"c", "asc", ""}},
                    QStringLiteral("(df['b'] > 8) | (df['a'] == 'x|y')"),
                    QStringLiteral("(df['b'] > 8) | (df['a'] == 'x|y')"), true},
        ExtractEdit{"FilterKeptFieldsAndOrder", {{"a", "extract", ""}, {"c", "extract", ""}, {"b", "asc", ""}},
                    {{"a", "extract", ""}, {"c", "extract", ""}, {"b", "asc", ""}},
                    QStringLiteral("(df['b'] > 2)"), QStringLiteral("(df['b'] > 2)"), true},
        // A field with a filter mark is kept too; it comes back as kept.
        ExtractEdit{"FilterFromMarks", {{"b", ">", "4"}, {"a", "extract", ""}},
                    {{"b", "extract", ""}, {"a", "extract", ""}}, QString(),
                    QStringLiteral("(df['b'] > 4)"), true},
        ExtractEdit{"SearchText", {{"e", "desc", ""}}, {{"e", "desc", ""}}, QStringLiteral("it's"), QStringLiteral("it's"), true},
        ExtractEdit{"OrderOnly", {{"a", "asc", ""}, {"d", "desc", ""}}, {{"a", "asc", ""}, {"d", "desc", ""}},
                    QString(), QString(), false},
        ExtractEdit{"KeptFieldsOnly", {{"a", "extract", ""}}, {{"a", "extract", ""}}, QString(), QString(), false}),
    [](const ::testing::TestParamInfo<ExtractEdit>& info) { return std::string(info.param.name); });

TEST(Edit, FilterWithKeptFieldsWritesTheConsoleLinePerRow)
{
    Workspace ws;
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const Result made =
        extract(panel(source, {{"a", "extract", ""}}), QStringLiteral("(df['b'] > 2)"), ws, {});
    const EditMarks restored = continuar_groupby(editope(ws, made.table), panel(source, {}));
    // The table has the five fields a to e, and the same line is written for every row, though a
    // alone is marked.
    EXPECT_EQ(restored.result.console, QStringList(5, QStringLiteral("extract: ['a']")));
}

TEST(Edit, WhatIsSelectedAndWhen)
{
    Workspace ws;
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), groupLine());
    // Grouping by two fields without an aggregation gives a Size column, which the second group-by
    // sums. g2 thus has a source that is itself a group-by result.
    const Result g1 = groupby(panel(source, {{"region", "groupby", ""}, {"anio", "groupby", ""}}), source.corto, ws, {});
    const tabla& summary = ws.tablas.dframe(g1.table);
    const Result g2 = groupby(panel(summary, {{"anio", "groupby", ""}, {"Size", "sum", ""}}), summary.corto, ws, {});

    // Nothing selected, an imported table, or a signature with a bar that names no table (a
    // folder path, an assistant's code line): nothing happens.
    EXPECT_FALSE(editope(ws, QString()).act);
    const EditPlan imported = editope(ws, source.corto);
    EXPECT_FALSE(imported.act);
    EXPECT_EQ(imported.result.show, Result::Show::Nothing);
    EXPECT_TRUE(imported.result.status.isEmpty());
    EXPECT_EQ(actions(continuar_groupby(imported, panel(source, {})).rows), actions(panel(source, {})));
    // The bar splits this code line as it would a signature, but the part after it names no table.
    // The plan must then do nothing quietly, without reporting a failure.
    ws.tablas.dframe(g1.table).ope = QStringLiteral("x = ventas[(ventas.a > 1)|(ventas.b < 2)]");
    const EditPlan code = editope(ws, g1.table);
    EXPECT_FALSE(code.act);
    EXPECT_FALSE(code.result.failed());
    ws.tablas.dframe(g1.table).ope = QStringLiteral("Group by|1. ventas|['region', 'anio']");

    // A source of kind "g" is selected after 100 ms under its own branch.
    const EditPlan nested = editope(ws, g2.table);
    EXPECT_EQ(nested.selectDelayMs, 100);
    EXPECT_EQ(nested.result.branch, QStringLiteral("I003"));
    EXPECT_EQ(nested.result.table, summary.corto);
    // region is a field of the summary but was not part of the second grouping, so its row stays
    // at "...".
    EXPECT_EQ(actions(continuar_groupby(nested, panel(summary, {})).rows),
              (QStringList{QStringLiteral("region=..."), QStringLiteral("anio=groupby"), QStringLiteral("Size=sum")}));

    // A source in the recycle bin is not selected; the panel still lists another table, whose
    // fields of the same names are left alone.
    ws.tablas.dframe(summary.corto).tipo = QStringLiteral("recycle|g");
    const EditPlan binned = editope(ws, g2.table);
    EXPECT_TRUE(binned.act);
    EXPECT_EQ(binned.selectDelayMs, -1);
    EXPECT_EQ(binned.result.show, Result::Show::Nothing);
    // This panel belongs to g2's own table, whose field names overlap with the summary's. Matching
    // by field name alone would put the marks on the wrong table.
    const EditMarks untouched = continuar_groupby(binned, panel(ws.tablas.dframe(g2.table), {}));
    EXPECT_FALSE(untouched.changed);
    EXPECT_TRUE(untouched.result.console.last().contains(QLatin1String("no marks restored")));

    // A deleted source fails in red.
    const QString summaryCorto = summary.corto;
    ws.tablas.remove(summaryCorto);
    const EditPlan orphan = editope(ws, g2.table);
    EXPECT_FALSE(orphan.act);
    EXPECT_TRUE(orphan.result.failed());
    EXPECT_EQ(orphan.result.status, QStringLiteral("Table not found: 2. ventas_gby_1"));
}

TEST(Edit, KindsWithoutMarksSelectTheirSourceAndSaySo)
{
    Workspace ws;
    const tabla& a = registerTable(ws, QStringLiteral("a"), QStringLiteral("a = pd.DataFrame({'x': [1], 'y': [2]})"));
    const tabla& b = registerTable(ws, QStringLiteral("b"), QStringLiteral("b = pd.DataFrame({'p': [3], 'q': [4]})"));
    const Result c = makeConcat(panel(a, {}), {a.corto, b.corto}, ws, {});
    ASSERT_FALSE(c.failed()) << c.status.toStdString();
    // A sum without a groupby mark gives a table whose signature starts with agg.
    const Result agg = groupby(panel(a, {{"x", "sum", ""}}), a.corto, ws, {});

    // A merge result as another helper registers it; a word nobody knows.
    tabla merged;
    merged.nombre = QStringLiteral("a_b");
    merged.tipo = QStringLiteral("j");
    merged.ope = QStringLiteral("Merge|1. a|field:['x']|inner|2. b|field:['p']");
    merged.data = a.data;
    const QString mergedCorto = ws.tablas.registerBySignature(merged, QStringLiteral("a_merge_1"), {}, {}).record->corto;
    // The copy shares the data and differs in its signature, which is what makes it register as a
    // table of its own beside the merge result.
    tabla odd = merged;
    odd.ope = QStringLiteral("Pivot|2. b|whatever");
    const QString oddCorto = ws.tablas.registerBySignature(odd, QStringLiteral("a_pivot_1"), {}, {}).record->corto;

    struct Case {
        QString table, word, source;
    };
    // word is the first part of the signature and source the table after it. The invented Pivot on
    // "2. b" shows that the source is read the same way for an unknown kind.
    const Case cases[] = {{c.table, QStringLiteral("concat"), a.corto},
                          {agg.table, QStringLiteral("agg"), a.corto},
                          {mergedCorto, QStringLiteral("Merge"), a.corto},
                          {oddCorto, QStringLiteral("Pivot"), b.corto}};
    for (const Case& k : cases) {
        const EditPlan plan = editope(ws, k.table);
        EXPECT_TRUE(plan.act);
        EXPECT_EQ(plan.result.table, k.source);
        EXPECT_EQ(plan.selectDelayMs, 0);
        EXPECT_EQ(plan.result.colour, Result::Colour::Black);
        // This is a notice in black, not a failure: the source is still selected at once, and the
        // text names the kind whose marks do not come back.
        EXPECT_EQ(plan.result.status, QStringLiteral("Edit: the marks of a %1 table are not restored.").arg(k.word));
        const tabla& src = ws.tablas.dframe(k.source);
        const EditMarks marks = continuar_groupby(plan, panel(src, {}));
        EXPECT_FALSE(marks.changed);
        EXPECT_FALSE(marks.enableGroupBy || marks.enableExtractOrder);
    }
}

TEST(Edit, UnreadableGroupByChangesNoRow)
{
    Workspace ws;
    const tabla& source = registerTable(ws, QStringLiteral("ventas"), groupLine());
    // Registered by hand to get a signature that is cut off: both the list of fields and the
    // mapping lack their ends.
    tabla broken;
    broken.nombre = QStringLiteral("ventas_gby_1");
    broken.tipo = QStringLiteral("g");
    broken.ope = QStringLiteral("Group by|1. ventas|['region' agg: {'importe': ['sum'");
    broken.data = source.data;
    const QString corto = ws.tablas.registerBySignature(broken, QStringLiteral("ventas_gby_1"), {}, {}).record->corto;
    const EditMarks marks = continuar_groupby(editope(ws, corto), panel(source, {}));
    // A list that cannot be read in full must not leave some rows marked and others not. Group by
    // is enabled all the same.
    EXPECT_FALSE(marks.changed);
    EXPECT_TRUE(marks.enableGroupBy);
    ASSERT_EQ(marks.result.console.size(), 3);
    // The signature is split at " agg: " even though neither half can be read, so both raw texts
    // are shown, followed by the error.
    EXPECT_EQ(marks.result.console[0], QStringLiteral("Groupby: ['region'"));
    EXPECT_EQ(marks.result.console[1], QStringLiteral("Agg: {'importe': ['sum'"));
    EXPECT_TRUE(marks.result.console[2].startsWith(QLatin1String("Error al interpretar los campos: ")));
}

}  // namespace
