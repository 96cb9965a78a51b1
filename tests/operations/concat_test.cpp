// Concat: positions from the marks, names from the first selected table, signature, lines,
// registration, failures, and replay.
#include "operations/concat.h"

#include "core/workspace.h"
#include "opfixtures.h"
#include "qtprint.h"
#include "replaycheck.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// The three sources have three columns each, so positions 0 to 2 exist in all of them, and no
// column name is shared, which makes the renaming of later tables visible. Registration order
// gives the short names "1. a", "2. b" and "3. c" that the expected signatures spell out. The
// pointers refer to records of this object's own workspace.
struct Tables {
    Workspace ws;
    const tabla* a;
    const tabla* b;
    const tabla* c;
    Tables()
    {
        a = &registerTable(ws, QStringLiteral("a"),
                           QStringLiteral("a = pd.DataFrame({'x': [1, 2], 'y': ['u', 'v'], 'z': [0.5, 1.5]})"));
        b = &registerTable(ws, QStringLiteral("b"),
                           QStringLiteral("b = pd.DataFrame({'p': [3], 'q': ['w'], 'r': [2.5]})"));
        c = &registerTable(ws, QStringLiteral("c"),
                           QStringLiteral("c = pd.DataFrame({\"it's\": [9, 8], 'a\"b': [None, 'n'], 'k': [1.0, 2.0]})"));
    }
};

// Python prints columns, rows and index as one text, so an index that was not renumbered shows as
// clearly as a wrong value. values.tolist() first brings the columns to a common type: x and z
// alone give [1.0, 0.5], but with the text column y between them the row stays [1, 'u', 0.5].
QString valuesOf(const PyRef& f)
{
    return pyText(QStringLiteral("str(list(t.columns)) + ' ' + str(t.values.tolist()) + ' ' + str(list(t.index))"),
                  {{QStringLiteral("t"), f}});
}

struct ConcatCase {
    const char* name;
    QList<Mark> marks;
    QStringList order;       // panel order; empty: the table's
    QStringList selected;    // script names, in selection order
    QString signature;
    QString values;
    QStringList lines;       // after "# Concat: <S>" and "tabla_seleccionadas = []"
};

class Concats : public ::testing::TestWithParam<ConcatCase> {};

TEST_P(Concats, RegisteredLoggedAndReplayed)
{
    const ConcatCase& k = GetParam();
    Tables t;
    Workspace& ws = t.ws;
    // The outer loop runs over the wanted names, which keeps the selection order: c, a, b becomes
    // "3. c", "1. a", "2. b" although a was registered first. A name without a record would just
    // be missing from the list.
    QStringList selected;
    for (const QString& name : k.selected)
        for (const auto& r : ws.tablas.records())
            if (r->scriptName() == name)
                selected << r->corto;
    const tabla& panelTable = ws.tablas.dframe(selected.first());
    QStringList inserted, progress;
    // Both callbacks keep their calls as text, so a repeated call is caught as well as a wrong
    // argument. A node reads "I005/4. a_concat_1@3": parent, text, position.
    const Result r = makeConcat(panel(panelTable, k.marks, k.order), selected, ws,
                                [&](const NodeRequest& n) { inserted << n.parentId + u'/' + n.text + u'@' + QString::number(n.position); },
                                [&](const QString& p) { progress << p; });
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    // Three tables are registered before it, so the result takes number 4. The rest comes from the
    // first selected table, as in "4. c_concat_1" for the selection c, a, b.
    const QString corto = QStringLiteral("4. ") + panelTable.scriptName() + QStringLiteral("_concat_1");
    EXPECT_EQ(progress, QStringList{kConcatStarting});
    EXPECT_EQ(r.status, QStringLiteral("Concat: ") + corto);
    EXPECT_EQ(r.colour, Result::Colour::Black);
    EXPECT_EQ(r.branch, QStringLiteral("I005"));
    EXPECT_EQ(r.table, corto);
    EXPECT_EQ(inserted, QStringList{QStringLiteral("I005/") + corto + QStringLiteral("@3")});

    const tabla& result = ws.tablas.dframe(corto);
    EXPECT_EQ(result.nombre, panelTable.nombre + QStringLiteral("_concat_1"));
    EXPECT_EQ(result.tipo, QStringLiteral("c"));
    EXPECT_EQ(result.ope, k.signature);
    EXPECT_EQ(valuesOf(result.data).toStdString(), k.values.toStdString());

    const QString s = result.scriptName();
    QStringList lines{QStringLiteral("# Concat: ") + s, QStringLiteral("tabla_seleccionadas = []")};
    for (QString l : k.lines)
        lines << l.replace(QLatin1String("<S>"), s);
    EXPECT_EQ(loggedUnder(ws, s), lines);
    const auto& entries = ws.log.entries();
    // The match is on the whole text, so the heading that carries the table's name is not taken by
    // mistake. This plain heading has no tag: it belongs to the attempt and is written even when
    // the concat fails.
    const auto comment = std::find_if(entries.begin(), entries.end(),
                                      [](const LogEntry& e) { return e.text == QLatin1String("# Concat"); });
    ASSERT_NE(comment, entries.end());
    EXPECT_TRUE(comment->tag.isEmpty());

    EXPECT_EQ(replayDifference(ws, {corto}).toStdString(), "");
}

// Later tables get two lines more than the first because pd.concat lines columns up by name:
// without set_axis, p of b would become a column of its own beside x, with NaN in the gaps. The
// first table fills nombres_columnas_nuevas, so its block has to come before the others.
QStringList take(const QString& table, const QString& positions, bool first)
{
    QStringList l{QStringLiteral("tabla_seleccionada = ") + table + QStringLiteral(".iloc[:, ") + positions + u']'};
    if (first) {
        l << QStringLiteral("nombres_columnas_nuevas = tabla_seleccionada.columns");
    } else {
        l << QStringLiteral("nombres_columnas_viejos = tabla_seleccionada.columns")
          << QStringLiteral("tabla_seleccionada = tabla_seleccionada.set_axis(nombres_columnas_nuevas, axis=1)");
    }
    l << QStringLiteral("tabla_seleccionadas.append(tabla_seleccionada)");
    return l;
}

// ignore_index renumbers the rows: a has index 0, 1 and b has 0, which would otherwise give 0, 1,
// 0 where the cases expect 0, 1, 2.
const QString kStack = QStringLiteral("<S> = pd.concat(tabla_seleccionadas, ignore_index=True)");

// Positions count in the table, while their order follows the panel: z before x gives columns[2,
// 0], since z is the third field of a and x the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Concats,
    ::testing::Values(
        ConcatCase{"NothingMarkedTakesEveryField", {}, {}, {"a", "b"},
                   QStringLiteral("concat|1. a|2. b|columns[0, 1, 2]"),
                   QStringLiteral("['x', 'y', 'z'] [[1, 'u', 0.5], [2, 'v', 1.5], [3, 'w', 2.5]] [0, 1, 2]"),
                   take("a", "[0, 1, 2]", true) + take("b", "[0, 1, 2]", false) + QStringList{kStack}},
        ConcatCase{"MarkedFieldsOnly", {{"x", "concat", ""}, {"z", "concat", ""}}, {}, {"a", "b"},
                   QStringLiteral("concat|1. a|2. b|columns[0, 2]"),
                   QStringLiteral("['x', 'z'] [[1.0, 0.5], [2.0, 1.5], [3.0, 2.5]] [0, 1, 2]"),
                   take("a", "[0, 2]", true) + take("b", "[0, 2]", false) + QStringList{kStack}},
        // Marked first by the panel, the fields still come from their own positions.
        ConcatCase{"MarkedFirstOrderKeepsPositions", {{"x", "concat", ""}, {"z", "concat", ""}}, {"x", "z", "y"},
                   {"a", "b"}, QStringLiteral("concat|1. a|2. b|columns[0, 2]"),
                   QStringLiteral("['x', 'z'] [[1.0, 0.5], [2.0, 1.5], [3.0, 2.5]] [0, 1, 2]"),
                   take("a", "[0, 2]", true) + take("b", "[0, 2]", false) + QStringList{kStack}},
        ConcatCase{"PanelOrderIsTheOrderOfTheFields", {{"z", "concat", ""}, {"x", "concat", ""}}, {"z", "x", "y"},
                   {"a", "b"}, QStringLiteral("concat|1. a|2. b|columns[2, 0]"),
                   QStringLiteral("['z', 'x'] [[0.5, 1.0], [1.5, 2.0], [2.5, 3.0]] [0, 1, 2]"),
                   take("a", "[2, 0]", true) + take("b", "[2, 0]", false) + QStringList{kStack}},
        ConcatCase{"ThreeTablesNamedByTheFirst", {}, {}, {"c", "a", "b"},
                   QStringLiteral("concat|3. c|1. a|2. b|columns[0, 1, 2]"),
                   QStringLiteral("[\"it's\", 'a\"b', 'k'] [[9, None, 1.0], [8, 'n', 2.0], [1, 'u', 0.5], "
                                  "[2, 'v', 1.5], [3, 'w', 2.5]] [0, 1, 2, 3, 4]"),
                   take("c", "[0, 1, 2]", true) + take("a", "[0, 1, 2]", false) + take("b", "[0, 1, 2]", false) +
                       QStringList{kStack}}),
    [](const ::testing::TestParamInfo<ConcatCase>& info) { return std::string(info.param.name); });

TEST(Concat, FailuresRegisterNothing)
{
    Tables t;
    Workspace& ws = t.ws;
    // With two columns, position 2 does not exist here, while it does in a. Taking every field of
    // a, or z alone, thus works for the first table and fails at this one.
    const tabla& two = registerTable(ws, QStringLiteral("two"), QStringLiteral("two = pd.DataFrame({'m': [1], 'n': [2]})"));
    struct Case {
        const char* name;
        PanelRows rows;
        QStringList selected;
        QString status;
    };
    const Case cases[] = {
        {"EmptyPanel", {}, {t.a->corto, two.corto}, QStringLiteral("¡Concat, select fields to concatenate!")},
        {"LaterTableTooShort", panel(*t.a, {}), {t.a->corto, two.corto},
         QStringLiteral("IndexError: positional indexers are out-of-bounds")},
        {"MarkedFieldBeyondALaterTable", panel(*t.a, {{"z", "concat", ""}}), {t.a->corto, two.corto},
         QStringLiteral("IndexError: positional indexers are out-of-bounds")},
    };
    for (const Case& c : cases) {
        const std::size_t logged = ws.log.size();
        int nodes = 0;
        const Result r = makeConcat(c.rows, c.selected, ws, [&](const NodeRequest&) { ++nodes; });
        EXPECT_TRUE(r.failed()) << c.name;
        EXPECT_EQ(r.status.toStdString(), c.status.toStdString()) << c.name;
        EXPECT_EQ(ws.tablas.size(), std::size_t{4}) << c.name;
        EXPECT_EQ(nodes, 0) << c.name;
        // Just the plain heading is added. In the two IndexError cases the selection from a had
        // already succeeded, yet none of its lines are left behind.
        ASSERT_EQ(ws.log.size(), logged + 1) << c.name;
        EXPECT_EQ(ws.log.entries().back().text, QStringLiteral("# Concat"));
    }
}

TEST(Concat, SameConcatTwiceLeavesOneTable)
{
    Tables t;
    Workspace& ws = t.ws;
    const PanelRows rows = panel(*t.a, {{"y", "concat", ""}});
    int nodes = 0;
    const NodeInserter count = [&](const NodeRequest&) { ++nodes; };
    // The signature "concat|1. a|2. b|columns[1]" is equal on both runs, so the second one ends at
    // the existing table and inserts no further node.
    const Result first = makeConcat(rows, {t.a->corto, t.b->corto}, ws, count);
    const Result second = makeConcat(rows, {t.a->corto, t.b->corto}, ws, count);
    EXPECT_EQ(first.table, second.table);
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(ws.tablas.size(), std::size_t{4});
    // Another selection order is another concatenation.
    const Result third = makeConcat(rows, {t.b->corto, t.a->corto}, ws, count);
    // The selection order is part of the signature, hence a new table. Its name still starts with
    // a, because it follows the panel's rows and not the first selected table; the suffix moves on
    // to 2.
    EXPECT_EQ(third.table, QStringLiteral("5. a_concat_2"));
    EXPECT_EQ(ws.tablas.dframe(third.table).ope, QStringLiteral("concat|2. b|1. a|columns[1]"));
    EXPECT_EQ(replayDifference(ws, {first.table, third.table}).toStdString(), "");
}

}  // namespace
