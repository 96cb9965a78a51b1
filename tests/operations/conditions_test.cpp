// The conditions list: the reference rule of deletion, the list view's rows, loading a record
// into the row, deleting a record, and re-application stopping at the first failure.
#include "operations/conditions.h"

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/columns.h"
#include "operations/newfield.h"
#include "opfixtures.h"
#include "qtprint.h"

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// The short name that registering ventas first in an empty workspace yields, so the records below
// match the registered table. kU has a record in the list but stays unregistered in these tests.
const QString kT = QStringLiteral("1. ventas");
const QString kU = QStringLiteral("2. otra");

// The order matters, as tests index this list. x is used by y's value and by z's condition, w by
// itself alone, and q by a record of the other table alone; k has a plain record and a conditional
// one whose condition names k.
std::vector<Condicion> sampleList() {
    return {
        {kT, QStringLiteral("x"), QStringLiteral("1"), {}},
        {kT, QStringLiteral("y"), QStringLiteral("df['x'] * 2"), {}},
        {kT, QStringLiteral("z"), QStringLiteral("5"), QStringLiteral("(df['x'] > 3)")},
        {kT, QStringLiteral("w"), QStringLiteral("df['w'] + 1"), {}},
        {kU, QStringLiteral("v"), QStringLiteral("df['q']"), {}},
        {kT, QStringLiteral("q"), QStringLiteral("0"), {}},
        {kT, QStringLiteral("k"), QStringLiteral("1"), {}},
        {kT, QStringLiteral("k"), QStringLiteral("2"), QStringLiteral("(df['k'] == 1)")},
    };
}

// A record becomes a short key: table number, field, and ? if it has a condition, so the
// conditional z reads "1z?". Taking one character from the left works while table numbers have one
// digit.
QStringList fields(const Workspace& ws) {
    QStringList out;
    for (const Condicion& c : ws.xyzcondiciones)
        out << c.tabla.left(1) + c.campo +
                   (c.condicion.isEmpty() ? QString() : QStringLiteral("?"));
    return out;
}

}  // namespace

// An empty campo selects every record of the table. A result of 1 means the deletion was refused
// and the list is unchanged; 0 covers a deletion and also a search that found nothing.
struct RemoveCase {
    const char* name;
    QString tabla, campo, condicion;
    int result;
    QStringList left;  // "<table number><field>[?]" per record left, in order
};
class BorrarTupla : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(BorrarTupla, FollowsTheReferenceRule) {
    const RemoveCase& c = GetParam();
    Workspace ws;
    ws.xyzcondiciones = sampleList();
    EXPECT_EQ(borrar_tupla(ws, c.tabla, c.campo, c.condicion), c.result);
    EXPECT_EQ(fields(ws), c.left);
}

const QStringList kAllLeft = {"1x", "1y", "1z?", "1w", "2v", "1q", "1k", "1k?"};

// A record is held by other records of its table, not by its own text: w may go although its value
// is df['w'] + 1, but the plain k stays because the second k record tests df['k'] == 1. Clearing
// the whole table takes x in spite of y and z, and leaves the other table's v.
INSTANTIATE_TEST_SUITE_P(
    Cases, BorrarTupla,
    ::testing::Values(
        // Another field's value and another record's condition use df['x'].
        RemoveCase{"ReferencedByValueAndCondition", kT, "x", "", 1, kAllLeft},
        RemoveCase{
            "NothingRefersToIt", kT, "y", "", 0, {"1x", "1z?", "1w", "2v", "1q", "1k", "1k?"}},
        RemoveCase{"AConditionalRecordAlwaysGoes",
                   kT,
                   "z",
                   "(df['x'] > 3)",
                   0,
                   {"1x", "1y", "1w", "2v", "1q", "1k", "1k?"}},
        RemoveCase{"ItsOwnValueDoesNotCount",
                   kT,
                   "w",
                   "",
                   0,
                   {"1x", "1y", "1z?", "2v", "1q", "1k", "1k?"}},
        RemoveCase{"AnotherTablesRecordDoesNotCount",
                   kT,
                   "q",
                   "",
                   0,
                   {"1x", "1y", "1z?", "1w", "2v", "1k", "1k?"}},
        RemoveCase{"ItsOwnFieldsConditionalRecordCounts", kT, "k", "", 1, kAllLeft},
        RemoveCase{"EveryRecordOfTheTable", kT, "", "", 0, {"2v"}},
        RemoveCase{"NoSuchRecord", kT, "nada", "", 0, kAllLeft},
        RemoveCase{"NoSuchCondition", kT, "x", "(df['b'] > 1)", 0, kAllLeft}),
    [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

// Every spelling of the subscript holds a field, for deleting its record and for deleting the
// column alike: both ask the one reference rule.
struct SpellingCase {
    const char* name;
    QString valor, condicion;
};
class ReferenceSpellings : public ::testing::TestWithParam<SpellingCase> {};

// The record of b and the column b are attempted in turn on one workspace. Both refusals must
// leave the list at two records, so the second attempt still meets the reference that y holds.
TEST_P(ReferenceSpellings, HoldTheFieldForItsRecordAndItsColumnAlike) {
    const SpellingCase& c = GetParam();
    Workspace ws;
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const std::vector<Condicion> records = {{t.corto, QStringLiteral("b"), QStringLiteral("1"), {}},
                                            {t.corto, QStringLiteral("y"), c.valor, c.condicion}};
    ws.xyzcondiciones = records;
    EXPECT_EQ(borrar_tupla(ws, t.corto, QStringLiteral("b"), QString()), 1);
    EXPECT_EQ(ws.xyzcondiciones.size(), records.size());

    const PanelRows rows = panel(t, {});
    // deletecol takes the row's index in the panel, so b is looked up by name. The assertion stops
    // the test if b is absent, before -1 could be passed on.
    int focused = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].field == QLatin1String("b")) focused = static_cast<int>(i);
    ASSERT_GE(focused, 0);
    const Result refused = deletecol(rows, focused, ws);
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(refused.status, QStringLiteral("The field: b is referenced in another field."));
    EXPECT_EQ(ws.xyzcondiciones.size(), records.size());
    EXPECT_TRUE(mentionsField(c.valor + c.condicion, QStringLiteral("b")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceSpellings,
    ::testing::Values(
        SpellingCase{"SingleQuotesInValue", QStringLiteral("df['b'] * 2"), QString()},
        SpellingCase{"DoubleQuotesInValue", QStringLiteral("df[\"b\"] * 2"), QString()},
        SpellingCase{"SingleQuotesInCondition", QStringLiteral("1"), QStringLiteral("(df['b'] > 1)")},
        SpellingCase{"DoubleQuotesInCondition", QStringLiteral("1"),
                     QStringLiteral("(df[\"b\"] > 1)")}),
    [](const ::testing::TestParamInfo<SpellingCase>& info) { return std::string(info.param.name); });

// Table, field and condition together identify a record; the value does not. Writing z with its
// condition again changes the value at index 2 and leaves eight records, while the same field and
// condition under kU is a new triple and goes to the end as the ninth.
TEST(ConditionsList, TripleRuleUpdatesWhereTheRecordStands) {
    Workspace ws;
    ws.xyzcondiciones = sampleList();
    EXPECT_TRUE(verificar_existencia(ws, kT, QStringLiteral("z"), QStringLiteral("(df['x'] > 3)")));
    EXPECT_FALSE(verificar_existencia(ws, kT, QStringLiteral("z"), {}));
    EXPECT_FALSE(
        verificar_existencia(ws, kU, QStringLiteral("z"), QStringLiteral("(df['x'] > 3)")));
    definir_condicion(
        ws, {kT, QStringLiteral("z"), QStringLiteral("6"), QStringLiteral("(df['x'] > 3)")});
    EXPECT_EQ(ws.xyzcondiciones.size(), std::size_t{8});
    EXPECT_EQ(ws.xyzcondiciones[2].valor, QStringLiteral("6"));
    definir_condicion(
        ws, {kU, QStringLiteral("z"), QStringLiteral("7"), QStringLiteral("(df['x'] > 3)")});
    EXPECT_EQ(ws.xyzcondiciones.size(), std::size_t{9});
    EXPECT_EQ(ws.xyzcondiciones.back().valor, QStringLiteral("7"));
}

// The list holds seven records of kT and one of kU at index 4. Numbering skips that one, so q,
// sixth in the list, is shown as conditions[5].
TEST(ConditionsList, ViewRowsCountPerTable) {
    Workspace ws;
    registerTable(ws, QStringLiteral("ventas"), ventasLine());
    ws.xyzcondiciones = sampleList();
    const ConditionsListing listing = mostrarCompa3(ws, kT);
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.rows.size(), std::size_t{7});
    EXPECT_EQ(listing.rows[0].tipo, QStringLiteral("conditions[1]"));
    EXPECT_EQ(listing.rows[4].campo,
              QStringLiteral("q"));  // the other table's record is not counted
    EXPECT_EQ(listing.rows[4].tipo, QStringLiteral("conditions[5]"));
    EXPECT_EQ(listing.rows[2].condicion, QStringLiteral("(df['x'] > 3)"));
    EXPECT_EQ(listing.rows[2].valor, QStringLiteral("5"));
    EXPECT_EQ(listing.rows[2].tabla, kT);

    // The list does hold a record for kU, but a table that is not registered gives no rows at all,
    // and the message comes in black.
    const ConditionsListing missing = mostrarCompa3(ws, kU);  // not registered
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.rows.empty());
    EXPECT_EQ(missing.result.status, QStringLiteral("Select one o more table."));
    EXPECT_EQ(missing.result.colour, Result::Colour::Black);
}

TEST(ConditionsList, ReapplicationStopsAtTheFirstFailure) {
    Workspace ws;
    tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    ws.xyzcondiciones = {{kT, QStringLiteral("x"), QStringLiteral("1"), {}},
                         {kT, QStringLiteral("y"), QStringLiteral("df['zz']"), {}},
                         {kT, QStringLiteral("w"), QStringLiteral("2"), {}}};
    QStringList console, shown;
    // The tap holds a reference to the local console list. It is cleared right after the call,
    // because a later console line would otherwise be appended to a list that no longer exists.
    console::setTap([&](const QString& l) { console << l; });
    const std::size_t before = ws.log.size();
    const ReapplyOutcome out = aplicar_condiciones(ws, t, [&](const QString& s) { shown << s; });
    console::setTap({});
    EXPECT_EQ(out.applied, 1);
    EXPECT_EQ(out.failure, QStringLiteral("KeyError: 'zz'"));
    // The line for y is there although y fails, so it is written before the evaluation; the status
    // callback and the log hold x alone.
    EXPECT_EQ(console,
              (QStringList{QStringLiteral("🔄 Column: x Value: 1 Condition: "),
                           QStringLiteral("🔄 Column: y Value: df['zz'] Condition: "),
                           QStringLiteral("⚠️ Error al aplicar condiciones: KeyError: 'zz'")}));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Applying ('1. ventas', 'x', '1', '')")});
    ASSERT_EQ(ws.log.size(), before + 1);
    EXPECT_EQ(ws.log.entries().back().text, QStringLiteral("ventas['x'] = eval(\"1\")"));
    // Nothing is rolled back: x, applied before the failure, stays in the table, and neither y nor
    // w is there.
    EXPECT_EQ(pyText(QStringLiteral("str(list(t.columns))"), {{QStringLiteral("t"), t.data}}),
              QStringLiteral("['a', 'b', 'c', 'd', 'e', 'x']"));
}

TEST(ConditionsList, DeletingARecordKeepsItsValuesAndHonoursReferences) {
    Workspace ws;
    tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    // The panel is rebuilt at each call, so the second save sees the column x that the first one
    // added. Passing kFilterHint as the filter leaves the record without a condition, as loading y
    // shows further down.
    const auto doIt = [&](const QString& name, const QString& value) {
        return newColSave(panel(t, {}), {kFilterHint, name, value, QStringLiteral("5"), -1}, ws);
    };
    ASSERT_FALSE(doIt(QStringLiteral("x"), QStringLiteral("df['b'] + 1")).failed());
    ASSERT_FALSE(doIt(QStringLiteral("y"), QStringLiteral("df['x'] * 2")).failed());
    const ConditionsListing listing = mostrarCompa3(ws, kT);
    ASSERT_EQ(listing.rows.size(), std::size_t{2});

    // Loading a record into the row: the field's place in the table.
    const LoadedDefinition loaded = actions_tables_3(ws, listing.rows[1]);
    EXPECT_EQ(loaded.name, QStringLiteral("y"));
    EXPECT_EQ(loaded.value, QStringLiteral("df['x'] * 2"));
    EXPECT_EQ(loaded.condition, QString());
    // Both columns were saved with position 5, the place after a to e. y came second and took it,
    // which moves x on to 6.
    EXPECT_EQ(loaded.position, QStringLiteral("5"));
    EXPECT_EQ(
        actions_tables_3(ws, {kT, QStringLiteral("gone"), {}, {}, QStringLiteral("1")}).position,
        QStringLiteral("0"));
    EXPECT_EQ(actions_tables_3(ws, {kU, QStringLiteral("a"), {}, {}, QStringLiteral("1")}).position,
              QStringLiteral("0"));

    const std::size_t before = ws.log.size();
    // x is held by y's value, so the call ends before the re-application that would have written
    // to the log.
    const Result refused = deletecondicion(ws, kT, listing.rows[0]);
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(refused.status, QStringLiteral("The field: x is referenced in another field."));
    EXPECT_EQ(ws.xyzcondiciones.size(), std::size_t{2});
    EXPECT_EQ(ws.log.size(), before);

    const Result removed = deletecondicion(ws, kT, listing.rows[1]);
    EXPECT_FALSE(removed.failed());
    EXPECT_EQ(removed.show, Result::Show::Changed);
    ASSERT_EQ(ws.xyzcondiciones.size(), std::size_t{1});
    // The remaining record is re-applied; the deleted one's values stay in the table.
    ASSERT_EQ(ws.log.size(), before + 1);
    EXPECT_EQ(ws.log.entries().back().text,
              QStringLiteral("ventas['x'] = eval(\"ventas['b'] + 1\")"));
    // Still (b + 1) * 2 in each row: the first 4 comes from b = 1 by way of x = 2.
    EXPECT_EQ(pyText(QStringLiteral("str(t['y'].tolist())"), {{QStringLiteral("t"), t.data}}),
              QStringLiteral("[4, 16, 20, 8, 14, 22, 6, 12, 12, 18]"));

    // With y's record gone nothing refers to x, so the request refused above now succeeds; the
    // order of the deletions matters.
    EXPECT_FALSE(deletecondicion(ws, kT, listing.rows[0]).failed());
    EXPECT_TRUE(ws.xyzcondiciones.empty());
}
