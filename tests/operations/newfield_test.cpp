// New field: the name rule, conditions from the panel's marks, Do it with and without a
// condition, moves, the stage texts of failures; every Do it is rebuilt by a full Run.
#include "operations/newfield.h"

#include <gtest/gtest.h>

#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "operations/filterexpr.h"
#include "opfixtures.h"
#include "qtprint.h"

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// The Python variable that holds the table, which is also the tag its log entries carry. kCorto
// below is the name that the registry, the results and the condition records use for the same
// table.
const QString kVentas = QStringLiteral("ventas");
const QString kCorto = QStringLiteral("1. ventas");

// Evaluates a Python expression with the table bound to t and gives the result as text, so the
// expectations below are written the way Python prints lists and types.
QString py(const QString& expr, const PyRef& t) {
    return pyText(expr, {{QStringLiteral("t"), t}});
}

// equals treats missing values in the same place as equal, which a plain == would not, and several
// cases leave nan in a field. The lists add the order and names of the columns, their types and
// the row labels.
bool sameTable(const PyRef& a, const PyRef& b) {
    return pyText(QStringLiteral(
                      "a.equals(b) and list(a.columns) == list(b.columns) and "
                      "list(a.dtypes) == list(b.dtypes) and list(a.index) == list(b.index)"),
                  {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}}) == QLatin1String("True");
}

// The entries tagged `tag`, from entry `from` on.
QStringList logged(const Workspace& ws, const QString& tag, std::size_t from = 0) {
    // Callers take the log's size before an operation and pass it as `from`, so that earlier
    // entries, such as those of a first Do it, stay out of the comparison.
    QStringList out;
    const auto& entries = ws.log.entries();
    for (std::size_t i = from; i < entries.size(); ++i)
        if (entries[i].tag == tag) out << entries[i].text;
    return out;
}

// A full Run: the registered table is replaced by what the log rebuilds; `before` is the table the
// user saw.
void expectReplayRebuilds(Workspace& ws, const PyRef before) {
    // The old table is taken by value because callers pass the record's own data. This handle
    // keeps the old object reachable after the Run has put another one in the registry.
    const Result r = execute_code(ws, {});
    EXPECT_EQ(r.failures, 0);
    const PyRef after = ws.tablas.dframe(kCorto).data;
    // Without this check a Run that did nothing would pass, since a table always equals itself.
    // The new object has to come from the logged lines alone, so a change that was made but never
    // logged shows up as a difference.
    EXPECT_FALSE(after.sameObject(before));
    EXPECT_TRUE(sameTable(before, after))
        << py(QStringLiteral("str(t.dtypes.to_dict())"), after).toStdString();
}

// Serves the tests that make several Do its in one workspace. gtest builds a fresh object for each
// test, so no log entry or record passes from one test to the next.
struct Fixture : ::testing::Test {
    Workspace ws;
    tabla* table = nullptr;
    void SetUp() override { table = &registerTable(ws, kVentas, ventasLine()); }

    // The defaults describe the plainest Do it: the filter placeholder stands for no condition,
    // nothing is marked, no row is selected, and position 0 puts a new field first. The changes go
    // through `table`, so a test reads the outcome there or through values() and columns().
    Result doIt(const QString& name, const QString& value, const QString& condition = kFilterHint,
                const QString& position = QStringLiteral("0"), const QList<Mark>& marks = {},
                int selectedRow = -1) {
        return newColSave(panel(*table, marks), {condition, name, value, position, selectedRow},
                          ws);
    }
    // The field name goes through code::literal so that it arrives in the expression as a quoted
    // Python text.
    QString values(const QString& field) const {
        return py(QStringLiteral("str(t[") + code::literal(field) + QStringLiteral("].tolist())"),
                  table->data);
    }
    QString columns() const { return py(QStringLiteral("str(list(t.columns))"), table->data); }
};

}  // namespace

// ---- The name rule ----------------------------------------------------------------------------

struct NameCase {
    QString typed, field;
};
class NameRule : public ::testing::TestWithParam<NameCase> {};

// Each case compares only the cleaned name; no table or workspace is involved. An empty result is
// a valid outcome here, as for "df", and it is left to the caller to refuse it.
TEST_P(NameRule, KeepsLettersAndDigitsAndNoDf) {
    EXPECT_EQ(nombreCampo(GetParam().typed), GetParam().field);
}

// Only unaccented letters and digits survive, so "ñandú 3" loses ñ, ú and the space and becomes
// "and3". Removing "df" from "pdf_name" leaves "pname". A "t" goes in front when the typed text
// starts with a digit: "9_a" gives "t9a", while "_2024" starts with an underscore and gives plain
// "2024".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameRule,
    ::testing::Values(NameCase{QStringLiteral("2024 total"), QStringLiteral("t2024total")},
                      NameCase{QStringLiteral("pdf_name"), QStringLiteral("pname")},
                      NameCase{QStringLiteral("Ventas Netas!"), QStringLiteral("VentasNetas")},
                      NameCase{QStringLiteral("ñandú 3"), QStringLiteral("and3")},
                      NameCase{QStringLiteral("2df"), QStringLiteral("t2")},
                      NameCase{QStringLiteral("ddff"), QStringLiteral("df")},   // one pass
                      NameCase{QStringLiteral("DF x"), QStringLiteral("DFx")},  // case-sensitive
                      NameCase{QStringLiteral("df"), QString()},
                      // The typed text decides: no digit in front of it, no "t".
                      NameCase{QStringLiteral(" 7 días"), QStringLiteral("7das")},
                      NameCase{QStringLiteral("_2024"), QStringLiteral("2024")},
                      NameCase{QStringLiteral("#1 x"), QStringLiteral("1x")},
                      NameCase{QStringLiteral("9_a"), QStringLiteral("t9a")}));

// ---- Conditions from the panel's marks ---------------------------------------------------------

struct MarksCase {
    // Becomes part of the test's name through the function at the end of the instantiation. gtest
    // needs such names to be unique and made of letters, digits or underscores.
    const char* name;
    // Each mark is a field, an operation and a value, in that order. The value is empty for
    // operations that need none, such as "empty" or "sum".
    QList<Mark> marks;
    QString expression;
    QString matched;  // rows of the fixture the condition selects; empty when refused
    // Holds the whole message, which starts with the field's name. A refused case expects an empty
    // expression as well, so no partial condition comes out next to a refusal.
    QString refusal;
};
class MarksCondition : public ::testing::TestWithParam<MarksCase> {};

TEST_P(MarksCondition, BuildsOneTermPerRowInPanelOrder) {
    const MarksCase& c = GetParam();
    Workspace ws;
    const tabla& t = registerTable(ws, kVentas, ventasLine());
    // Refusal and expression are both compared in each case. Marks that are no conditions, such as
    // groupby and sum, leave both empty, which means "no condition" and differs from a refusal.
    const PanelCondition built = condicionDePanel(panel(t, c.marks));
    EXPECT_EQ(built.refusal, c.refusal);
    EXPECT_EQ(built.expression, c.expression);
    if (!c.matched.isEmpty()) {
        // The expression is written against the name df, so the table is bound to df here and the
        // text goes into loc unchanged. Running it shows that the quoted text is valid Python and
        // selects the intended rows, which comparing strings alone would not show.
        const QString mask = c.expression;
        EXPECT_EQ(pyText(QStringLiteral("str(df.loc[") + mask + QStringLiteral("].index.tolist())"),
                         {{QStringLiteral("df"), t.data}}),
                  c.matched);
    }
}

// The fixture's field b holds 1, 7, 9, 3, 6, 10, 2, 5, 5, 8, so b > 8 selects rows 2 and 5. In
// EmptyAndAnother, a is missing in row 1 and blank in row 2, and only row 2 also has b > 8. The
// "empty" term needs its own outer parentheses there, because & binds tighter than | in Python and
// would otherwise attach to the blank test only. In NotInTexts, b < 5 gives rows 0, 3 and 6, and
// row 0 drops out because its text is 'x'.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarksCondition,
    ::testing::Values(
        MarksCase{"Comparison",
                  {{"b", ">", "8"}},
                  QStringLiteral("(df['b'] > 8)"),
                  QStringLiteral("[2, 5]"),
                  {}},
        MarksCase{"TextComparisonWithAQuote",
                  {{"a", "==", "it's"}},
                  QStringLiteral("(df['a'] == \"it's\")"),
                  QStringLiteral("[5]"),
                  {}},
        // The value is prepared as the filter prepares it, then quoted: a backslash stays
        // before each regular-expression character but the point, which is turned back.
        MarksCase{"TextComparisonWithAParenthesis",
                  {{"a", "==", "a(b"}},
                  QStringLiteral("(df['a'] == 'a\\\\(b')"),
                  QStringLiteral("[]"),
                  {}},
        MarksCase{"TextComparisonWithAPoint",
                  {{"a", "==", "a.b"}},
                  QStringLiteral("(df['a'] == 'a.b')"),
                  QStringLiteral("[8]"),
                  {}},
        MarksCase{"TextComparisonWithEveryPreparedCharacter",
                  {{"a", "!=", "[x]{2}^$*+?|"}},
                  QStringLiteral("(df['a'] != '\\\\[x\\\\]\\\\{2\\\\}\\\\^\\\\$\\\\*\\\\+\\\\?\\\\|')"),
                  QStringLiteral("[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"),
                  {}},
        MarksCase{"NumberTypedOnATextField",
                  {{"a", "!=", "5"}},
                  QStringLiteral("(df['a'] != '5')"),
                  QStringLiteral("[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"),
                  {}},
        MarksCase{"Dates",
                  {{"d", ">=", "2024-01-09"}},
                  QStringLiteral("(df['d'] >= pd.to_datetime('2024-01-09'))"),
                  QStringLiteral("[8, 9]"),
                  {}},
        // Empty text is missing or blank; joined with another term it stays one term.
        MarksCase{"EmptyAndAnother",
                  {{"a", "empty", ""}, {"b", ">", "8"}},
                  QStringLiteral(
                      "((df['a'].isna())|(df['a'].astype(str).str.strip()=='')) & (df['b'] > 8)"),
                  QStringLiteral("[2]"),
                  {}},
        MarksCase{"EmptyNumber",
                  {{"c", "empty", ""}},
                  QStringLiteral("(df['c'].isna())"),
                  QStringLiteral("[1, 4]"),
                  {}},
        MarksCase{"NotEmpty",
                  {{"a", "not empty", ""}},
                  QStringLiteral("(df['a'].notna()&(df['a'].astype(str).str.strip()!=''))"),
                  QStringLiteral("[0, 3, 4, 5, 6, 7, 8, 9]"),
                  {}},
        // Plain text search of the prepared value; a missing value finds nothing.
        MarksCase{"FindPreparedValue",
                  {{"a", "find", "a("}},
                  QStringLiteral("(df['a'].fillna('').astype(str).str.find('a\\\\(')!=-1)"),
                  QStringLiteral("[]"),
                  {}},
        MarksCase{"FindWithAPoint",
                  {{"a", "find", "a.b"}},
                  QStringLiteral("(df['a'].fillna('').astype(str).str.find('a.b')!=-1)"),
                  QStringLiteral("[8]"),
                  {}},
        MarksCase{"NotFind",
                  {{"a", "not find", "a"}},
                  QStringLiteral("(df['a'].fillna('').astype(str).str.find('a')==-1)"),
                  QStringLiteral("[0, 1, 2, 5]"),
                  {}},
        MarksCase{"InNumbers",
                  {{"b", "in", "1, 7"}},
                  QStringLiteral("(df['b'].isin([1,7]))"),
                  QStringLiteral("[0, 1]"),
                  {}},
        MarksCase{"NotInTexts",
                  {{"a", "not in", "'x','abc'"}, {"b", "<", "5"}},
                  QStringLiteral("(~df['a'].isin(['x','abc'])) & (df['b'] < 5)"),
                  QStringLiteral("[3, 6]"),
                  {}},
        MarksCase{"OtherMarksIgnored", {{"a", "groupby", ""}, {"c", "sum", ""}}, QString(), {}, {}},
        MarksCase{"InThatIsNoList",
                  {{"b", "in", "x"}},
                  QString(),
                  {},
                  QStringLiteral("b: x is not a list such as 1,2,3 or 'a','b','c'")},
        MarksCase{"NumberFieldGetsNoNumber",
                  {{"b", "==", "__import__('os')"}},
                  QString(),
                  {},
                  QStringLiteral("b: __import__('os') is not a number")}),
    [](const ::testing::TestParamInfo<MarksCase>& info) { return std::string(info.param.name); });

// ---- Do it ------------------------------------------------------------------------------------

struct DoItCase {
    const char* name;
    // The four entries as a user would type them, before any cleaning. The condition may also be
    // the filter placeholder or empty, and both mean that no condition was typed.
    QString field, value, condition, position;
    // Used as the condition when none is typed, as the cases with marks and a placeholder or an
    // empty condition show.
    QList<Mark> marks;
    QStringList lines;  // the Do it's own lines, between its comment and the re-application
    QString created;    // the field after the name rule
    QString columns;
    QString values;
    // Checked apart from the values because a condition changes the type: rows it leaves out get
    // nan, so whole numbers such as 1 turn into 1.0 and the field into float64.
    QString dtype;
};
class DoIt : public ::testing::TestWithParam<DoItCase> {};

// Runs one Do it on a fresh table and checks its effects in turn: the result, the condition
// record, the log lines, the table itself and finally the rebuild from the log.
TEST_P(DoIt, ChangesTheTableInPlaceAndTheRunRebuildsIt) {
    const DoItCase& c = GetParam();
    Workspace ws;
    tabla& t = registerTable(ws, kVentas, ventasLine());
    // A handle to the Python object before the Do it. Comparing identity afterwards shows that the
    // table was changed in place and not swapped for a changed copy.
    const PyRef object = t.data;
    // Taken after the registration, so the lines compared below are those of the Do it alone.
    const std::size_t before = ws.log.size();
    const Result r =
        newColSave(panel(t, c.marks), {c.condition, c.field, c.value, c.position, -1}, ws);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(r.status, QStringLiteral("Column: ") + c.created +
                            QStringLiteral(" , successfully generated."));
    EXPECT_EQ(r.show, Result::Show::Changed);
    EXPECT_EQ(r.table, kCorto);
    EXPECT_TRUE(t.data.sameObject(object));  // the record's own data changed

    // This has to stop the test when it fails, since front() on an empty list is undefined.
    ASSERT_EQ(ws.xyzcondiciones.size(), std::size_t{1});
    const Condicion& rec = ws.xyzcondiciones.front();
    EXPECT_EQ(rec.tabla, kCorto);
    EXPECT_EQ(rec.campo, c.created);
    // The record keeps the value as typed, with df still in it. Only the logged lines carry the
    // table's own name: "df['b'] * 2" is recorded like that and logged as ventas['b'] * 2.
    EXPECT_EQ(rec.valor, c.value);
    // The log order matters because a Run repeats it: the comment, the lines that make the change,
    // then the line that re-applies the record. There is one re-application line here because the
    // workspace holds a single record.
    QStringList expected{QStringLiteral("# New/Update Column Save")};
    expected << c.lines << reapplyLine(rec, kVentas);
    EXPECT_EQ(logged(ws, kVentas, before), expected);

    EXPECT_EQ(py(QStringLiteral("str(list(t.columns))"), t.data), c.columns);
    EXPECT_EQ(
        py(QStringLiteral("str(t[") + code::literal(c.created) + QStringLiteral("].tolist())"),
           t.data),
        c.values);
    EXPECT_EQ(py(QStringLiteral("str(t[") + code::literal(c.created) + QStringLiteral("].dtype)"),
                 t.data),
              c.dtype);
    // Comes last because the Run replaces the registered table, so the checks above have to read
    // the table the Do it changed.
    expectReplayRebuilds(ws, t.data);
}

// The fixture's columns in their original order, as Python prints them. It is the expected answer
// wherever a Do it adds and moves nothing.
const QString kAll = QStringLiteral("['a', 'b', 'c', 'd', 'e']");

// The position works differently by case. A new field without a condition is inserted at the
// position. With a condition it is created through loc and lands last; position 0 leaves it there,
// while 1 adds a pop and insert that moves it. Overwriting without a condition moves the field
// even for 0, and a negative position keeps it in place. For b > 5 the matching rows are 1, 2, 4,
// 5 and 9, and the others get nan in a new field but keep their old value in an existing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoIt,
    ::testing::Values(
        DoItCase{"NewFieldAtThePosition",
                 QStringLiteral("total x"),
                 QStringLiteral("df['b'] * 2"),
                 kFilterHint,
                 QStringLiteral("2"),
                 {},
                 {QStringLiteral("ventas.insert(loc=2,column='totalx', value = ventas['b'] * 2)")},
                 QStringLiteral("totalx"),
                 QStringLiteral("['a', 'b', 'totalx', 'c', 'd', 'e']"),
                 QStringLiteral("[2, 14, 18, 6, 12, 20, 4, 10, 10, 16]"),
                 QStringLiteral("int64")},
        DoItCase{"PositionPlaceholderInsertsFirst",
                 QStringLiteral("flag"),
                 QStringLiteral("1"),
                 QString(),
                 kPositionHint,
                 {},
                 {QStringLiteral("ventas.insert(loc=0,column='flag', value = 1)")},
                 QStringLiteral("flag"),
                 QStringLiteral("['flag', 'a', 'b', 'c', 'd', 'e']"),
                 QStringLiteral("[1, 1, 1, 1, 1, 1, 1, 1, 1, 1]"),
                 QStringLiteral("int64")},
        DoItCase{"NewFieldWithAConditionStaysLast",
                 QStringLiteral("big"),
                 QStringLiteral("'yes'"),
                 QStringLiteral("(df['b'] > 5)"),
                 QStringLiteral("0"),
                 {},
                 {QStringLiteral("ventas.loc[eval(\"(ventas['b'] > 5)\"),'big']='yes'")},
                 QStringLiteral("big"),
                 QStringLiteral("['a', 'b', 'c', 'd', 'e', 'big']"),
                 QStringLiteral("[nan, 'yes', 'yes', nan, 'yes', 'yes', nan, nan, nan, 'yes']"),
                 QStringLiteral("object")},
        DoItCase{"ConditionAndAPositionAboveZeroMoves",
                 QStringLiteral("big"),
                 QStringLiteral("1"),
                 QStringLiteral("(df['b'] > 5)"),
                 QStringLiteral("1"),
                 {},
                 {QStringLiteral("ventas.loc[eval(\"(ventas['b'] > 5)\"),'big']=1"),
                  QStringLiteral("ventas.insert(1, 'big', ventas.pop('big'))")},
                 QStringLiteral("big"),
                 QStringLiteral("['a', 'big', 'b', 'c', 'd', 'e']"),
                 QStringLiteral("[nan, 1.0, 1.0, nan, 1.0, 1.0, nan, nan, nan, 1.0]"),
                 QStringLiteral("float64")},
        DoItCase{"OverwriteMovesToTheFront",
                 QStringLiteral("c"),
                 QStringLiteral("df['b'] + 0.5"),
                 kFilterHint,
                 QStringLiteral("0"),
                 {},
                 {QStringLiteral("ventas['c'] = ventas['b'] + 0.5"),
                  QStringLiteral("ventas.insert(0, 'c', ventas.pop('c'))")},
                 QStringLiteral("c"),
                 QStringLiteral("['c', 'a', 'b', 'd', 'e']"),
                 QStringLiteral("[1.5, 7.5, 9.5, 3.5, 6.5, 10.5, 2.5, 5.5, 5.5, 8.5]"),
                 QStringLiteral("float64")},
        DoItCase{"OverwriteWithANegativePositionStays",
                 QStringLiteral("b"),
                 QStringLiteral("df['b'] * 0"),
                 kFilterHint,
                 QStringLiteral("-1"),
                 {},
                 {QStringLiteral("ventas['b'] = ventas['b'] * 0")},
                 QStringLiteral("b"),
                 kAll,
                 QStringLiteral("[0, 0, 0, 0, 0, 0, 0, 0, 0, 0]"),
                 QStringLiteral("int64")},
        DoItCase{"OverwriteUnderMarksKeepsTheOtherRows",
                 QStringLiteral("c"),
                 QStringLiteral("0"),
                 kFilterHint,
                 QStringLiteral("0"),
                 {{"b", "<", "3"}},
                 {QStringLiteral("ventas.loc[eval(\"(ventas['b'] < 3)\"),'c']=0")},
                 QStringLiteral("c"),
                 kAll,
                 QStringLiteral("[0.0, nan, 2.5, 4.0, nan, 0.5, 0.0, 2.0, 1.0, 9.0]"),
                 QStringLiteral("float64")},
        DoItCase{"ConditionMatchingNoRowGivesAnEmptyField",
                 QStringLiteral("none"),
                 QStringLiteral("1"),
                 QStringLiteral("(df['b'] > 100)"),
                 QStringLiteral("0"),
                 {},
                 {QStringLiteral("ventas.loc[eval(\"(ventas['b'] > 100)\"),'none']=1")},
                 QStringLiteral("none"),
                 QStringLiteral("['a', 'b', 'c', 'd', 'e', 'none']"),
                 QStringLiteral("[nan, nan, nan, nan, nan, nan, nan, nan, nan, nan]"),
                 QStringLiteral("float64")},
        // Quotes of both kinds in the condition and the value: the logged line still runs.
        DoItCase{"QuotesInConditionAndValue",
                 QStringLiteral("q"),
                 QStringLiteral("\"it's\" + '!'"),
                 QStringLiteral("(df['a'] == \"it's\")"),
                 QStringLiteral("0"),
                 {},
                 {QStringLiteral(
                     "ventas.loc[eval('(ventas[\\'a\\'] == \"it\\'s\")'),'q']=\"it's\" + '!'")},
                 QStringLiteral("q"),
                 QStringLiteral("['a', 'b', 'c', 'd', 'e', 'q']"),
                 QStringLiteral("[nan, nan, nan, nan, nan, \"it's!\", nan, nan, nan, nan]"),
                 QStringLiteral("object")},
        // df inside a text or a longer name is not the table.
        DoItCase{"DfOnlyAsAName",
                 QStringLiteral("src"),
                 QStringLiteral("'pdf:' + df['a'].fillna('')"),
                 QStringLiteral("(df['a'] != 'df')"),
                 QStringLiteral("0"),
                 {},
                 {QStringLiteral("ventas.loc[eval(\"(ventas['a'] != 'df')\"),'src']='pdf:' + "
                                 "ventas['a'].fillna('')")},
                 QStringLiteral("src"),
                 QStringLiteral("['a', 'b', 'c', 'd', 'e', 'src']"),
                 QStringLiteral("['pdf:x', 'pdf:', 'pdf: ', 'pdf:Madrid', 'pdf:a(b', \"pdf:it's\", "
                                "'pdf:back\\\\slash', 'pdf:abc', 'pdf:a.b', 'pdf:aXb']"),
                 QStringLiteral("object")},
        DoItCase{
            "ConditionFromAnInListMark",
            QStringLiteral("low"),
            QStringLiteral("df['c']"),
            QString(),
            QStringLiteral("0"),
            {{"b", "in", "1,7"}},
            {QStringLiteral("ventas.loc[eval(\"(ventas['b'].isin([1,7]))\"),'low']=ventas['c']")},
            QStringLiteral("low"),
            QStringLiteral("['a', 'b', 'c', 'd', 'e', 'low']"),
            QStringLiteral("[1.5, nan, nan, nan, nan, nan, nan, nan, nan, nan]"),
            QStringLiteral("float64")}),
    [](const ::testing::TestParamInfo<DoItCase>& info) { return std::string(info.param.name); });

TEST_F(Fixture, PositionPlaceholderBecomesZeroInTheEntry) {
    // The result hands back "0" for the position entry, so the entry shows the position that was
    // really used in place of the placeholder. A position typed by the user, as in the second
    // call, gives an empty text, meaning that the entry needs no change.
    EXPECT_EQ(doIt(QStringLiteral("x"), QStringLiteral("1"), kFilterHint, kPositionHint).entryText,
              QStringLiteral("0"));
    EXPECT_TRUE(doIt(QStringLiteral("x"), QStringLiteral("2"), kFilterHint, QStringLiteral("1"))
                    .entryText.isEmpty());
}

// The triple identity and the order of re-application: a later record wins where both match.
TEST_F(Fixture, SameTripleUpdatesInPlaceAndRecordsReapplyInOrder) {
    // Position 5 puts the new field after the five existing ones. This first record has no
    // condition, so it sets every row to 1 and the two records after it overwrite parts of that.
    ASSERT_FALSE(
        doIt(QStringLiteral("x"), QStringLiteral("1"), kFilterHint, QStringLiteral("5")).failed());
    ASSERT_FALSE(
        doIt(QStringLiteral("x"), QStringLiteral("2"), QStringLiteral("(df['b'] > 5)")).failed());
    ASSERT_FALSE(
        doIt(QStringLiteral("x"), QStringLiteral("3"), QStringLiteral("(df['b'] > 8)")).failed());
    // Row by row: b = 1 matches no condition and keeps 1, b = 7 matches only b > 5 and gets 2, b =
    // 9 matches both and gets 3 from the later record.
    EXPECT_EQ(values(QStringLiteral("x")), QStringLiteral("[1, 2, 3, 1, 2, 3, 1, 1, 1, 2]"));
    ASSERT_EQ(ws.xyzcondiciones.size(), std::size_t{3});

    // Same table, field and condition text: the second record's value is replaced where it stands.
    const std::size_t before = ws.log.size();
    // This Do it's own line writes 4 to every row with b > 5, including rows 2 and 5, which held
    // 3. Re-applying the whole list afterwards puts 3 back there. Running only the new line would
    // leave 4 in both rows.
    ASSERT_FALSE(
        doIt(QStringLiteral("x"), QStringLiteral("4"), QStringLiteral("(df['b'] > 5)")).failed());
    ASSERT_EQ(ws.xyzcondiciones.size(), std::size_t{3});
    // Index 1 shows that the record kept its place. Appended at the end instead, it would be
    // applied after the b > 8 record and win over it.
    EXPECT_EQ(ws.xyzcondiciones[1].valor, QStringLiteral("4"));
    EXPECT_EQ(ws.xyzcondiciones[1].condicion, QStringLiteral("(df['b'] > 5)"));
    // Re-applied in list order, so b > 8 still wins over b > 5.
    EXPECT_EQ(values(QStringLiteral("x")), QStringLiteral("[1, 4, 3, 1, 4, 3, 1, 1, 1, 4]"));
    // The comment, the Do it's line, then one line per record of the table, in list order.
    EXPECT_EQ(
        logged(ws, kVentas, before),
        (QStringList{QStringLiteral("# New/Update Column Save"),
                     QStringLiteral("ventas.loc[eval(\"(ventas['b'] > 5)\"),'x']=4"),
                     QStringLiteral("ventas['x'] = eval(\"1\")"),
                     QStringLiteral("ventas.loc[eval(\"(ventas['b'] > 5)\"), 'x'] = eval(\"4\")"),
                     QStringLiteral("ventas.loc[eval(\"(ventas['b'] > 8)\"), 'x'] = eval(\"3\")")}));
    // A changed condition text is a further record.
    ASSERT_FALSE(
        doIt(QStringLiteral("x"), QStringLiteral("5"), QStringLiteral("(df['b']>8)")).failed());
    EXPECT_EQ(ws.xyzcondiciones.size(), std::size_t{4});
    // Replays all four Do its, including the one that updated a record, so the log has to give the
    // same final values when its lines run in order.
    expectReplayRebuilds(ws, table->data);
}

TEST_F(Fixture, RecordsOfOtherTablesAreLeftAlone) {
    // The second table also has a field b and gets a record of its own, so a re-application that
    // ignored the record's table would have something wrong to pick up. The fixture's `table`
    // pointer is used again after this registration and has to stay valid.
    tabla& other = registerTable(ws, QStringLiteral("otra"),
                                 QStringLiteral("otra = pd.DataFrame({'b': [1, 2]})"));
    ASSERT_FALSE(newColSave(panel(other, {}),
                            {kFilterHint, QStringLiteral("y"), QStringLiteral("df['b'] + 1"),
                             QStringLiteral("0"), -1},
                            ws)
                     .failed());
    // Taken after the Do it on the other table, so an entry tagged "otra" from here on could only
    // come from the Do it on ventas.
    const std::size_t before = ws.log.size();
    ASSERT_FALSE(doIt(QStringLiteral("x"), QStringLiteral("1")).failed());
    EXPECT_EQ(logged(ws, kVentas, before).size(), 3);  // comment, line, its one record
    EXPECT_TRUE(logged(ws, QStringLiteral("otra"), before).isEmpty());
    // The listing is per table: two Do its have succeeded in this workspace, but only one of them
    // on this table.
    EXPECT_EQ(mostrarCompa3(ws, kCorto).rows.size(), std::size_t{1});
}

// ---- Moving a field ----------------------------------------------------------------------------

struct MoveCase {
    const char* name;
    // Counts the panel's rows from 0, in the order of the table's columns. With -1 no row is
    // selected, and the first field is the one that moves.
    int selectedRow;
    QString position;
    QString move;  // the move line; empty when the field stays
    QString columns;
};
class MoveField : public ::testing::TestWithParam<MoveCase> {};

// With the name and value placeholders still in their entries, the same call moves a field instead
// of creating one. It writes no comment line and no status text, and it makes no new record.
TEST_P(MoveField, ReappliesThenMovesTheSelectedField) {
    const MoveCase& c = GetParam();
    Workspace ws;
    tabla& t = registerTable(ws, kVentas, ventasLine());
    // Gives the table a sixth field at the end and one record, so that there is something to
    // re-apply and row 5 can be selected.
    ASSERT_FALSE(newColSave(panel(t, {}),
                            {kFilterHint, QStringLiteral("x"), QStringLiteral("df['b'] * 10"),
                             QStringLiteral("5"), -1},
                            ws)
                     .failed());
    const std::size_t before = ws.log.size();
    const Result r = newColSave(
        panel(t, {}), {kFilterHint, kNameHint, kValueHint, c.position, c.selectedRow}, ws);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_TRUE(r.status.isEmpty());
    EXPECT_EQ(r.show, Result::Show::Changed);
    // The re-application line comes first and is present even when the field stays where it is.
    // The move line follows only when the position differs from the selected row.
    QStringList expected{reapplyLine(ws.xyzcondiciones.front(), kVentas)};
    if (!c.move.isEmpty()) expected << c.move;
    EXPECT_EQ(logged(ws, kVentas, before), expected);  // no comment line
    EXPECT_EQ(py(QStringLiteral("str(list(t.columns))"), t.data), c.columns);
    expectReplayRebuilds(ws, t.data);
}

// The position counts after the field has been taken out. Moving 'a' from 0 to 3 first leaves b,
// c, d, e, x, and inserting at 3 then gives b, c, d, a, e, x. In the last case row 2 is sent to
// position 2, so no move line is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveField,
    ::testing::Values(MoveCase{"FirstFieldToThree", 0, QStringLiteral("3"),
                               QStringLiteral("ventas.insert(3,'a',ventas.pop('a'))"),
                               QStringLiteral("['b', 'c', 'd', 'a', 'e', 'x']")},
                      MoveCase{"NoSelectionCountsAsTheFirst", -1, QStringLiteral("1"),
                               QStringLiteral("ventas.insert(1,'a',ventas.pop('a'))"),
                               QStringLiteral("['b', 'a', 'c', 'd', 'e', 'x']")},
                      MoveCase{"LastToTheFront", 5, QStringLiteral("0"),
                               QStringLiteral("ventas.insert(0,'x',ventas.pop('x'))"),
                               QStringLiteral("['x', 'a', 'b', 'c', 'd', 'e']")},
                      MoveCase{"SamePlaceOnlyReapplies", 2, QStringLiteral("2"), QString(),
                               QStringLiteral("['a', 'b', 'c', 'd', 'e', 'x']")}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// ---- Failures ---------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    QString field, value, condition, position;
    QList<Mark> marks;
    // Failures while the value or condition runs name the value, then the condition if there is
    // one, then the Python error. Those found earlier, such as a bad position, show only their own
    // message.
    QString status;  // the whole status text, or its beginning when `prefix`
    bool prefix;
    // Separates two stages. Positions, names and marks are checked before anything is logged, so
    // those cases expect an empty log. A value or condition that fails when it runs leaves the
    // comment line and nothing after it.
    bool commentLogged;  // the comment line was reached
};
class DoItFails : public ::testing::TestWithParam<FailureCase> {};

// Besides the message, this checks what a failed Do it leaves behind: no record, no line that a
// later Run would repeat, and no new column.
TEST_P(DoItFails, ShowsTheStageAndTheFailure) {
    const FailureCase& c = GetParam();
    Workspace ws;
    tabla& t = registerTable(ws, kVentas, ventasLine());
    const std::size_t before = ws.log.size();
    const Result r =
        newColSave(panel(t, c.marks), {c.condition, c.field, c.value, c.position, -1}, ws);
    EXPECT_TRUE(r.failed());
    // The prefix is for a SyntaxError, whose further wording comes from Python and differs between
    // its versions.
    if (c.prefix)
        EXPECT_TRUE(r.status.startsWith(c.status)) << r.status.toStdString();
    else
        EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(
        logged(ws, kVentas, before),
        c.commentLogged ? QStringList{QStringLiteral("# New/Update Column Save")} : QStringList{});
    EXPECT_TRUE(ws.xyzcondiciones.empty());
    // A condition is applied through loc, which can create a column, so this makes sure that a
    // failure does not leave a half-made x in the table.
    EXPECT_EQ(py(QStringLiteral("str(list(t.columns))"), t.data), kAll);
}

// The table has five fields, so a new one may go to 0 through 5, where 5 means after the last. The
// same limit holds under a condition, and 7 is refused there before the field is created.
// ValueFailsUnderMarks shows the condition built from the marks in its message, not the
// placeholder from the entry. ValuePlaceholderStandsAsTheValue has a real name, so its placeholder
// is run as Python and fails, whereas with both placeholders the call would be a move.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoItFails,
    ::testing::Values(
        FailureCase{"PositionNotAnInteger",
                    QStringLiteral("x"),
                    QStringLiteral("1"),
                    kFilterHint,
                    QStringLiteral("2.5"),
                    {},
                    QStringLiteral("ValueError: invalid literal for int() with base 10: '2.5'"),
                    false,
                    false},
        FailureCase{"PositionOutOfRange",
                    QStringLiteral("x"),
                    QStringLiteral("1"),
                    kFilterHint,
                    QStringLiteral("9"),
                    {},
                    QStringLiteral("Position 9 is out of range: 0 to 5."),
                    false,
                    false},
        FailureCase{"MoveOutOfRangeUnderACondition",
                    QStringLiteral("x"),
                    QStringLiteral("1"),
                    QStringLiteral("(df['b'] > 5)"),
                    QStringLiteral("7"),
                    {},
                    QStringLiteral("Position 7 is out of range: 0 to 5."),
                    false,
                    false},
        FailureCase{"ValuePlaceholderStandsAsTheValue",
                    QStringLiteral("x"),
                    kValueHint,
                    kFilterHint,
                    QStringLiteral("0"),
                    {},
                    QStringLiteral("error: Value Field... error: SyntaxError"),
                    true,
                    true},
        FailureCase{"ConditionEntryRejected",
                    QStringLiteral("x"),
                    QStringLiteral("1"),
                    QStringLiteral("(df['zz'] > 1)"),
                    QStringLiteral("0"),
                    {},
                    QStringLiteral("error: 1  y la concicion: (df['zz'] > 1) error: KeyError: 'zz'"),
                    false,
                    true},
        FailureCase{"ConditionGivesNoRowMask",
                    QStringLiteral("x"),
                    QStringLiteral("1"),
                    QStringLiteral("df['b']"),
                    QStringLiteral("0"),
                    {},
                    QStringLiteral("error: 1  y la concicion: df['b'] error: The condition gives no "
                                   "row mask."),
                    false,
                    true},
        FailureCase{"InMarkThatIsNoList",
                    QStringLiteral("x"),
                    QStringLiteral("1"),
                    kFilterHint,
                    QStringLiteral("0"),
                    {{"b", "in", "x"}},
                    QStringLiteral("error: [('b', 'in', 'x')]") + kInListHint +
                        QStringLiteral("b: x is not a list such as 1,2,3 or 'a','b','c'"),
                    false,
                    false},
        FailureCase{
            "ValueFailsUnderACondition",
            QStringLiteral("x"),
            QStringLiteral("df['zz']"),
            QStringLiteral("(df['b']>1)"),
            QStringLiteral("0"),
            {},
            QStringLiteral("error: df['zz']  y la concicion: (df['b']>1) error: KeyError: 'zz'"),
            false,
            true},
        FailureCase{"ValueFailsUnderMarks",
                    QStringLiteral("x"),
                    QStringLiteral("nada"),
                    kFilterHint,
                    QStringLiteral("0"),
                    {{"b", ">", "5"}},
                    QStringLiteral("error: nada  y la concicion: (df['b'] > 5) error: NameError: "
                                   "name 'nada' is not defined"),
                    false,
                    true},
        FailureCase{"NameWithoutLetters",
                    QStringLiteral("?!"),
                    QStringLiteral("1"),
                    kFilterHint,
                    QStringLiteral("0"),
                    {},
                    QStringLiteral("The name ?! holds no letter or digit."),
                    false,
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// No table is registered and the panel is empty, so there is nothing to take the table from. The
// entries are otherwise valid, which leaves the empty panel as the only reason for the failure.
TEST(DoItFailsToo, WithAnEmptyPanel) {
    Workspace ws;
    const Result r = newColSave(
        {}, {kFilterHint, QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("0"), -1}, ws);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.status, QStringLiteral("No table is listed in the field overview."));
}
