// Filter and order on a real table: kept rows, order, fill and replace with their lines.
#include "operations/filterorder.h"

#include "core/frame.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "opfixtures.h"

#include "qtprint.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// Filter results are not a frame yet, so takeRows() turns them into one before the index is read.
// The result is Python's own text of the list, such as "[1, 2]", which fixes both which rows were
// kept and their order.
QString labels(const PyRef& rows)
{
    return pyText(QStringLiteral("list(r.index)"), {{QStringLiteral("r"), takeRows(rows)}});
}

// The field name goes between single quotes unescaped, so a name holding a quote would break the
// Python expression. The tests here pass only a and c.
QString column(const PyRef& frame, const QString& field)
{
    return pyText(QStringLiteral("list(r[") + QStringLiteral("'") + field + QStringLiteral("'])"),
                  {{QStringLiteral("r"), frame}});
}

// One filter or sort over the ventas table, whose rows are labelled 0 to 9. `labels` is compared
// as text, so its spacing must match how Python prints a list.
struct KeptCase {
    const char* name;
    QList<Mark> marks;
    QStringList order;  // panel order; empty: the table's
    const char* labels;
};

// Runs the marks through filterAndOrder and compares the row labels in sequence, so a right set of
// rows in the wrong order fails too.
class Kept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(Kept, RowsAndOrder)
{
    const KeptCase& c = GetParam();
    Workspace ws;
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const Result out = filterAndOrder(panel(t, c.marks, c.order), ws);
    // Stops here when no rows came back, since labels() below needs a result to take rows from.
    // The status is printed to show the reason.
    ASSERT_EQ(out.show, Result::Show::Rows) << out.status.toStdString();
    EXPECT_EQ(labels(out.rows).toStdString(), c.labels);
}

// FindAllWordsAnyCase keeps row 6, back\slash, which has no "a b" in it, so each word is looked
// for separately and in either order. "a.b" finds row 4, which holds a(b, because the point is a
// pattern character there, while the parenthesis is literal. Equality with a(b keeps nothing
// because row 4's text is longer. In OrderOnlyShowsAllRows row 5 (b at least 9) precedes row 6 (b
// is 1 or 2), so the panel order makes a the first sort key although b is marked first.
INSTANTIATE_TEST_SUITE_P(
    Marks, Kept,
    ::testing::Values(
        KeptCase{"EmptyTextAndGreater", {{"a", "empty", ""}, {"b", ">", "5"}}, {}, "[1, 2]"},
        KeptCase{"FindAllWordsAnyCase", {{"a", "find", "A b"}}, {}, "[4, 6, 7, 8, 9]"},
        KeptCase{"FindPointMatchesAnyCharacter", {{"a", "find", "a.b"}}, {}, "[4, 8, 9]"},
        KeptCase{"FindParenthesisLiterally", {{"a", "find", "a(b"}}, {}, "[4]"},
        KeptCase{"EqualIgnoresCase", {{"a", "==", "MADRID"}}, {}, "[3]"},
        KeptCase{"EqualParenthesisKeepsNothing", {{"a", "==", "a(b"}}, {}, "[]"},
        KeptCase{"EqualQuote", {{"a", "==", "IT'S"}}, {}, "[5]"},
        KeptCase{"EqualBackslash", {{"a", "==", "back\\slash"}}, {}, "[6]"},
        KeptCase{"InNumbers", {{"b", "in", "1,2"}}, {}, "[0, 6]"},
        KeptCase{"NotInTexts", {{"a", "not in", "'x','abc'"}, {"b", "<", "5"}}, {}, "[3, 6]"},
        KeptCase{"NotEmptyDecimal", {{"c", "not empty", ""}, {"b", ">=", "9"}}, {}, "[2, 5]"},
        KeptCase{"Datetime", {{"d", "<", "2024-01-03"}}, {}, "[0, 1]"},
        KeptCase{"OrderOnlyShowsAllRows", {{"b", "asc", ""}, {"a", "desc", ""}}, {"a", "b"},
                 "[0, 5, 6, 7, 9, 8, 4, 3, 2, 1]"},
        KeptCase{"MissingValuesLast", {{"c", "desc", ""}, {"b", "<", "8"}}, {},
                 "[3, 6, 7, 0, 8, 1, 4]"},
        KeptCase{"NoMarksWholeTable", {}, {}, "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// The kept rows are read in place, not copied; taken, they must be exactly what `df.loc` of the
// expression gives: nullable comparisons with missing values, a repeated text index, a filter
// that keeps nothing, one on text.
struct InPlaceCase {
    const char* name;
    QList<Mark> marks;
    qint64 kept;
};

// Checks the form of the result as well as its content: the rows must still point at the original
// frame, and once taken must match an ordinary `df.loc`.
class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlace, TakenRowsAreWhatLocGives)
{
    const InPlaceCase& c = GetParam();
    Workspace ws;
    // Label r2 occurs twice, so a kept row cannot be identified by its label alone. n is a
    // nullable integer column whose comparisons give a missing value at rows 1 and 4, and these
    // must count as not kept.
    const tabla& t = registerTable(
        ws, QStringLiteral("gaps"),
        QStringLiteral("gaps = pd.DataFrame({'n': pd.array([1, None, 5, 7, None, 9], dtype='Int64'),"
                       " 'x': [0.5, 2.0, None, 4.0, 5.0, 6.0], 's': list('abcdef')},"
                       " index=['r1', 'r2', 'r2', 'r4', 'r5', 'r6'])"));
    const Result out = filterAndOrder(panel(t, c.marks), ws);
    ASSERT_EQ(out.show, Result::Show::Rows) << out.status.toStdString();
    // Counted on the result before it is taken, so rowCount() has to understand the uncopied form
    // too.
    EXPECT_EQ(rowCount(out.rows), c.kept);
    // The result is a Python tuple whose first item must be the very frame object of the table. An
    // equal copy would fail the `is` test.
    EXPECT_EQ(pyText(QStringLiteral("str(isinstance(r, tuple) and r[0] is df)"),
                     {{QStringLiteral("r"), out.rows}, {QStringLiteral("df"), t.data}}),
              QStringLiteral("True"));
    // `equals` treats missing values in the same place as equal, which `==` would not. Index and
    // types are compared as lists on top of that, so a lost label or a changed column type also
    // shows.
    const QString same = pyText(
        QStringLiteral("str(a.equals(b) and list(a.index) == list(b.index) and "
                       "list(a.dtypes) == list(b.dtypes))"),
        {{QStringLiteral("a"), takeRows(out.rows)},
         {QStringLiteral("b"), [&] {
              // The expression refers to the table as `df`, whatever its registered name, so that
              // name has to be bound before entryText can be evaluated.
              auto& py = Interpreter::instance();
              const Namespace ns = py.freshNamespace();
              py.set(ns, QStringLiteral("df"), t.data);
              return py.eval(QStringLiteral("df.loc[") + out.entryText + u']', ns);
          }()}});
    EXPECT_EQ(same, QStringLiteral("True")) << out.entryText.toStdString();
}

// NullableAndDecimal traced: n > 2 holds at positions 2, 3 and 5; x is missing at position 2, so x
// > 1 leaves positions 3 and 5, two rows. FindText looks for a capital C and must still find the
// c.
INSTANTIATE_TEST_SUITE_P(
    Marks, InPlace,
    ::testing::Values(InPlaceCase{"NullableGreater", {{"n", ">", "2"}}, 3},
                      InPlaceCase{"DecimalLess", {{"x", "<", "5"}}, 3},
                      InPlaceCase{"NullableAndDecimal", {{"n", ">", "2"}, {"x", ">", "1"}}, 2},
                      InPlaceCase{"KeepsNothing", {{"n", ">", "100"}}, 0},
                      InPlaceCase{"EmptyNullable", {{"n", "empty", ""}}, 2},
                      InPlaceCase{"FindText", {{"s", "find", "C"}}, 1}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

TEST(FilterOrder, ExpressionAndStatusLine)
{
    Workspace ws;
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const Result out = filterAndOrder(panel(t, {{"b", "==", "5"}}), ws);
    // The value 5 is written without quotes because b is numeric; the same text serves as the
    // entry text and inside the file line.
    EXPECT_EQ(out.entryText, QStringLiteral("(df['b'] == 5)"));
    EXPECT_EQ(out.fileLine, QStringLiteral("Filter: (df['b'] == 5)          (2 of 10 records)"));
    EXPECT_EQ(ws.log.size(), std::size_t{2});  // a filter writes no line
}

// Each failure must show nothing, report itself as failed and give a file line. A mark that yields
// no expression is a failure, unlike a panel without marks, which shows the whole table.
TEST(FilterOrder, Failures)
{
    Workspace ws;
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    struct Case {
        QList<Mark> marks;
        QString status;
        QString fileLine;
    };
    // Only the malformed `in` list puts detail in the file line: field, type, action and the typed
    // value. The other failures leave a bare "error: " there and explain themselves in the status.
    const QString inLine =
        QStringLiteral("error: [('b', 'int64', 'in', '1,x')] incluya los valores 1,2,3 o 'a','b','c'");
    const Case cases[] = {
        {{{"e", ">", "1"}}, QStringLiteral("The marks give no filter expression."), QStringLiteral("error: ")},
        {{{"b", "in", "1,x"}}, QStringLiteral("b: 1,x is not a list such as 1,2,3 or 'a','b','c'"), inLine},
        {{{"b", "==", "x"}}, QStringLiteral("b: x is not a number"), QStringLiteral("error: ")},
        {{{"a", "find", "a\\"}}, QStringLiteral(""), QStringLiteral("error: ")},
    };
    // The cases share one workspace and table, so a failed filter must leave both usable for the
    // next.
    for (const Case& c : cases) {
        const Result out = filterAndOrder(panel(t, c.marks), ws);
        EXPECT_EQ(out.show, Result::Show::Nothing);
        EXPECT_TRUE(out.failed());
        // A case without a status text leaves the message unchecked; the find for a trailing
        // backslash, an incomplete pattern, is tested only for failing and for its file line.
        if (!c.status.isEmpty())
            EXPECT_EQ(out.status.toStdString(), c.status.toStdString());
        EXPECT_EQ(out.fileLine.toStdString(), c.fileLine.toStdString());
    }
    // A sort on a field that is gone fails after the rows were selected.
    PanelRows rows = panel(t, {{"b", ">", "5"}, {"a", "asc", ""}});
    // The row is renamed after panel() has built it. The mark b > 5 is still valid, so selection
    // succeeds and the sort alone raises the KeyError.
    rows[0].field = QStringLiteral("gone");
    rows[0].action = QStringLiteral("asc");
    const Result gone = filterAndOrder(rows, ws);
    EXPECT_EQ(gone.status, QStringLiteral("KeyError: 'gone'"));
    EXPECT_EQ(gone.fileLine, QStringLiteral("error: "));
}

// Typed text can take several routes: evaluated as an expression, handed to `df.loc` as typed,
// searched for in the fields, or refused.
TEST(FilterOrder, TypedExpressionAndSearch)
{
    Workspace ws;
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    // The list collects messages across the whole test, so the checks on it depend on the order of
    // the calls: empty after the first, exactly one entry after the search for madrid.
    QStringList progress;
    auto note = [&](const QString& p) { progress << p; };

    Result out = typedFilter(QStringLiteral("(df['b'] > 3) | (df['a'] == 'x')"), t, note);
    EXPECT_EQ(labels(out.rows), QStringLiteral("[0, 1, 2, 4, 5, 7, 8, 9]"));
    EXPECT_EQ(out.fileLine,
              QStringLiteral("Filter: (df['b'] > 3) | (df['a'] == 'x')          (8 of 10 records)"));
    EXPECT_TRUE(progress.isEmpty());

    // Not a value on its own: taken by `df.loc` as typed.
    out = typedFilter(QStringLiteral("df['b'].index[2]:4"), t, note);
    // A `loc` slice includes both ends: index[2] is label 2, so 2:4 gives labels 2, 3 and 4.
    EXPECT_EQ(labels(out.rows), QStringLiteral("[2, 3, 4]"));
    EXPECT_EQ(out.fileLine, QStringLiteral("Filter: df['b'].index[2]:4          (3 of 10 records)"));

    out = typedFilter(QStringLiteral("madrid"), t, note);
    EXPECT_EQ(labels(out.rows), QStringLiteral("[3]"));
    EXPECT_EQ(progress, QStringList{QStringLiteral("Filtering: 'madrid'  please wait...!")});

    out = typedFilter(QStringLiteral("01-0[89]"), t, note);  // a pattern over every field's text
    EXPECT_EQ(labels(out.rows), QStringLiteral("[7, 8]"));

    // The text "Filter..." counts as no condition: the table stays on show and the status asks for
    // one, where a real failure shows nothing or an error.
    out = typedFilter(QStringLiteral("Filter..."), t, note);
    EXPECT_EQ(out.show, Result::Show::Table);
    EXPECT_EQ(out.status, QStringLiteral("Enter a Condition!"));

    // A condition on an unknown field is reported, not retried as a text search. The status
    // repeats what was typed, and the Python error goes to the file line.
    out = typedFilter(QStringLiteral("(df['zz'] > 1)"), t, note);
    EXPECT_EQ(out.status, QStringLiteral("Error in (df['zz'] > 1):  put the conditions between () and "
                                         "use only ' | & == != >= <= > < ~"));
    EXPECT_EQ(out.fileLine, QStringLiteral("error: KeyError: 'zz'"));

    out = typedFilter(QStringLiteral("a("), t, note);
    EXPECT_EQ(out.status, QStringLiteral("Error: put the conditions between () and use only ' | & == "
                                         "!= >= <= > < ~"));
    // The second "error" is the type name of the exception Python raises for a bad pattern. Only
    // the start is compared because the message continues after "missing )".
    EXPECT_TRUE(out.fileLine.startsWith(QStringLiteral("error: error: missing )")));
}

// The table after running the source's line and the logged lines in a fresh namespace.
PyRef replayed(const Workspace& ws, const QString& name)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // Lines run in logged order, each building on the names left by the earlier ones. Entries
    // starting with # are headings, and lines tagged for another table are skipped.
    for (const LogEntry& e : ws.log.entries())
        if (e.tag == name && !e.text.startsWith(u'#'))
            py.exec(e.text, ns);
    return py.get(ns, name);
}

// Used to compare a replayed table with the one on show. Missing values in matching places count
// as equal, and column types must agree.
bool sameTable(const PyRef& a, const PyRef& b)
{
    return pyText(QStringLiteral("a.equals(b) and list(a.dtypes) == list(b.dtypes)"),
                  {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}}) == QLatin1String("True");
}

TEST(FilterOrder, FillKeepsALeadingMissingValueAndLogsTwoLines)
{
    Workspace ws;
    tabla& t = registerTable(ws, QStringLiteral("ventas"),
                             QStringLiteral("ventas = pd.DataFrame({'a': [None, 'x', None, 'y'], "
                                            "'c': [None, 1.0, None, 3.0]})"));
    // Holds the frame object itself, so that the identity check after both fills can tell a change
    // in place from a replacement by a new frame.
    const PyRef before = t.data;
    for (const char* field : {"a", "c"}) {
        const Result out = filterAndOrder(panel(t, {{field, "FillNA", ""}}), ws);
        EXPECT_EQ(out.show, Result::Show::Changed);
        EXPECT_EQ(out.status, QStringLiteral("Fillna: %1 ok!").arg(QLatin1String(field)));
    }
    EXPECT_TRUE(t.data.sameObject(before));  // changed in place
    // A forward fill copies the last value above: row 2 takes 'x' from row 1, while row 0 has
    // nothing above it and stays missing.
    EXPECT_EQ(column(t.data, QStringLiteral("a")), QStringLiteral("[None, 'x', 'x', 'y']"));
    EXPECT_EQ(column(t.data, QStringLiteral("c")), QStringLiteral("[nan, 1.0, 1.0, 3.0]"));
    const auto& e = ws.log.entries();
    // Two entries from registering the table, then a heading and a code line for each of the two
    // fills.
    ASSERT_EQ(e.size(), std::size_t{6});
    EXPECT_EQ(e[2].text, QStringLiteral("# Fillna"));
    EXPECT_EQ(e[3].text, QStringLiteral("ventas['a'] = ventas['a'].fillna(method='ffill')"));
    EXPECT_EQ(e[3].tag, QStringLiteral("ventas"));
    EXPECT_TRUE(sameTable(replayed(ws, QStringLiteral("ventas")), t.data));
}

TEST(FilterOrder, FillFailureIsReported)
{
    Workspace ws;
    tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    PanelRows rows = panel(t, {{"a", "FillNA", ""}});
    rows[0].field = QStringLiteral("gone");
    const Result out = filterAndOrder(rows, ws);
    EXPECT_EQ(out.show, Result::Show::Nothing);
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.status, QStringLiteral("Fillna: Error en el valor ingresado - KeyError: 'gone'"));
    // The log still has only the two registration entries, so the heading is not written when the
    // fill fails.
    EXPECT_EQ(ws.log.size(), std::size_t{2});
}

// The text reads as 'old' by 'new'. One part alone is replaced by nothing, and three parts are
// refused with the usage message, leaving table and log untouched.
TEST(FilterOrder, ReplaceWithOneTwoAndThreeParts)
{
    struct Case {
        QString value;
        Result::Show kind;
        QString status;
        QString after;
        QString line;
    };
    // The values show that the point is literal: 'xa.bx' becomes 'xZx'. The number 5 turns into
    // nan because pandas string methods give a missing value for anything that is not text; None
    // stays None.
    const QString source = QStringLiteral(
        "ventas = pd.DataFrame({'a': ['a.b', 'xa.bx', None, 'pdf', 5], 'b': [1, 2, 3, 4, 5]})");
    const Case cases[] = {
        {QStringLiteral("'a.b' by 'Z'"), Result::Show::Changed,
         QStringLiteral("!Replace: a.b by Z ok!"), QStringLiteral("['Z', 'xZx', None, 'pdf', nan]"),
         QStringLiteral("ventas['a'] = ventas['a'].str.replace('a.b','Z', regex=False)")},
        {QStringLiteral("pdf"), Result::Show::Changed, QStringLiteral("!Replace: pdf by '' ok!"),
         QStringLiteral("['a.b', 'xa.bx', None, '', nan]"),
         QStringLiteral("ventas['a'] = ventas['a'].str.replace('pdf','', regex=False)")},
        {QStringLiteral("'a' by 'b' by 'c'"), Result::Show::Nothing, kReplaceUsage,
         QStringLiteral("['a.b', 'xa.bx', None, 'pdf', 5]"), QString()},
    };
    for (const Case& c : cases) {
        // A fresh workspace per case, since a replacement alters the table that the next case
        // would start from.
        Workspace ws;
        tabla& t = registerTable(ws, QStringLiteral("ventas"), source);
        const Result out = filterAndOrder(panel(t, {{"a", "replace", c.value}}), ws);
        EXPECT_EQ(out.show, c.kind);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(column(t.data, QStringLiteral("a")), c.after);
        // No expected line means the call was refused, so only the registration entries may be in
        // the log and there is nothing to replay.
        if (c.line.isEmpty()) {
            EXPECT_EQ(ws.log.size(), std::size_t{2});
            continue;
        }
        ASSERT_EQ(ws.log.size(), std::size_t{4});
        EXPECT_EQ(ws.log.entries()[2].text, QStringLiteral("# Replace"));
        EXPECT_EQ(ws.log.entries()[3].text, c.line);
        EXPECT_TRUE(sameTable(replayed(ws, QStringLiteral("ventas")), t.data));
    }
}

}  // namespace
