// Merge: the join kinds with their indicator and fills, no merge, comparisons, view reduction,
// several key rows, names with quotes, the signature rule, failures; every merge's lines
// rebuild the registered table in a fresh namespace.
#include "operations/merge.h"

#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "opfixtures.h"

#include "qtprint.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// The ids 2 and 3 have a partner in kVentas, 1 and 4 have none. zona exists in both frames, so a
// join on other fields yields zona_x and zona_y. saldo is a nullable Int64 with one missing value,
// which gives it a fill line even when every row finds a partner.
const QString kClientes = QStringLiteral(
    "pd.DataFrame({'id_cliente': [1, 2, 3, 4], 'nombre': ['Ana', 'Luis', 'Eva', 'Sol'], 'zona': ['N', 'S', 'N', 'S'],"
    " 'fecha_a': pd.to_datetime(['2024-01-05', '2024-01-01', '2024-03-01', '2024-02-01']),"
    " 'saldo': pd.array([10, None, 30, 40], dtype='Int64')})");
// Id 5 has no partner in kClientes and shows up in outer and right joins. id and unidades are
// plain int64: they stay so in an inner join and turn into float64 once a join leaves gaps in
// them.
const QString kVentas = QStringLiteral(
    "pd.DataFrame({'id': [2, 3, 5], 'zona': ['S', 'S', 'N'], 'monto': [1.5, 2.5, 3.5], 'unidades': [7, 8, 9],"
    " 'fecha_b': pd.to_datetime(['2024-01-02', '2024-02-01', '2024-01-01']), 'tienda': ['t1', 't2', 't3']})");
// The field names hold one kind of quote each. The generated lines must then put the other kind
// around the name, "it's" in double quotes and 'a"b' in single ones, or the Python text would not
// parse.
const QString kCitas = QStringLiteral(R"(pd.DataFrame({"it's": [1, 2, 3], 'a"b': [1.0, None, 3.0]}))");
const QString kNotas = QStringLiteral(R"(pd.DataFrame({'k"y': [2, 3, 4], "v'l": [5.0, None, 7.0]}))");

struct Mark2 {
    // The action is the text marked in the grid row: a join kind such as "left", a comparison such
    // as ">=", or a view such as "View Left".
    QString fieldA, fieldB, action;
};

// Grid rows of the pair 1-2 for the marks, below one unmarked row.
MergeRows gridRows(const QString& a, const QString& b, const QList<Mark2>& marks)
{
    MergeRows rows;
    // An unmarked row ahead of the marked ones. It names the fields x and y, which none of the
    // test frames has, so a merge that used it by mistake would fail.
    MergeRow idle;
    idle.tablaA = a;
    idle.tablaB = b;
    idle.fieldA = QStringLiteral("x");
    idle.fieldB = QStringLiteral("y");
    rows.push_back(idle);
    // Row order follows the order of the marks, and the key lists in the expected lines and
    // signatures follow it too, as in ['id_cliente', 'zona'].
    for (const Mark2& m : marks) {
        MergeRow r;
        r.tablaA = a;
        r.tablaB = b;
        r.fieldA = m.fieldA;
        r.fieldB = m.fieldB;
        r.action = m.action;
        rows.push_back(r);
    }
    return rows;
}

// Runs the lines of `names`, in log order, in a fresh namespace and gives `result`.
PyRef replay(const Workspace& ws, const QStringList& names, const QString& result)
{
    auto& py = Interpreter::instance();
    // Nothing but the chosen log lines defines tables in this namespace. A line that relied on a
    // table built elsewhere would fail here.
    const Namespace ns = py.freshNamespace();
    // Log order matters because a merge line reads its sources, so their lines have to come first.
    // A tag missing from names leaves its lines out, and lines starting with # are skipped.
    for (const LogEntry& e : ws.log.entries())
        if (names.contains(e.tag) && !e.text.startsWith(u'#'))
            py.exec(e.text, ns);
    return py.get(ns, result);
}

// DataFrame.equals treats missing values in the same place as equal, which a plain comparison
// would not. The names, types and index labels are compared separately so that a replay differing
// in one of them is caught.
bool sameTable(const PyRef& a, const PyRef& b)
{
    return pyText(QStringLiteral("a.equals(b) and list(a.columns) == list(b.columns) and "
                                 "list(a.dtypes) == list(b.dtypes) and list(a.index) == list(b.index)"),
                  {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}}) == QLatin1String("True");
}

// Unlike replay, this keeps the comment lines, as the expected logs begin with one.
QStringList logged(const Workspace& ws, const QString& tag)
{
    QStringList out;
    for (const LogEntry& e : ws.log.entries())
        if (e.tag == tag)
            out << e.text;
    return out;
}

QString columnsOf(const PyRef& t)
{
    // Gives the fields in order with their types, for example "nombre:object id:float64". One
    // string thus checks the order, the suffixes and the types after the fills.
    return pyText(QStringLiteral("' '.join(f'{c}:{d}' for c, d in t.dtypes.items())"), {{QStringLiteral("t"), t}});
}

// The expected line for a nullable integer field; the type stays Int64 after its gaps become 0.
// One arg call fills both %1 marks, as Qt replaces every occurrence of the lowest number.
QString intFill(const QString& f)
{
    return QStringLiteral("<S>['%1'] = <S>['%1'].fillna(0).astype(\"Int64\")").arg(f);
}
// The expected line for a float64 field, which includes integer fields that a join turned into
// floats. In the left join unidades gets this line, in the inner join it stays int64 and gets
// none.
QString floatFill(const QString& f)
{
    return QStringLiteral("<S>['%1'] = <S>['%1'].fillna(0.00).astype(\"float64\")").arg(f);
}
// pandas makes the indicator a categorical field, and this line turns it into plain text. It is
// expected wherever the join line asks for the indicator, so not after a comparison.
const QString kMergeText = QStringLiteral("<S>['_merge'] = <S>['_merge'].astype(object)");

// One merge with everything it must leave behind. The texts hold placeholders that the test fills
// in, since script names and short names are not known until the tables are registered.
struct MergeCase {
    const char* name;
    QList<Mark2> marks;
    QString script;     // the result's script name
    QString signature;  // <CA>, <CB>: short names of a and b
    QString status;
    // Compared exactly and in order, so spacing counts: a join line starts with "<S>=" and the no
    // merge line with "<S> = ".
    QStringList lines;  // after the comment; <S>, <A>, <B>: script names of result, a and b
    QString columns;    // "field:type ..." of the result
    QString check;      // holds for the result `r`
    // The last four members have defaults, so a case that joins clientes and ventas leaves them
    // out, and the cases with quotes in the names pass citas and notas. A new member without a
    // default would have to go before these.
    QString a = QStringLiteral("clientes"), frameA = kClientes;
    QString b = QStringLiteral("ventas"), frameB = kVentas;
};

class Merges : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merges, RegisteredLoggedAndReplayed)
{
    const MergeCase& c = GetParam();
    Workspace ws;
    // Registering a and then b gives them the numbers 1 and 2, which is why the result's short
    // name begins with "3. " below.
    const QString ca = registerTable(ws, c.a, c.a + QStringLiteral(" = ") + c.frameA).corto;
    const QString cb = registerTable(ws, c.b, c.b + QStringLiteral(" = ") + c.frameB).corto;
    // Takes its text by value because replace changes the string in place. The order of the
    // replacements is free: "<A>" does not occur inside "<CA>", and the names put in contain no
    // placeholder.
    auto fill = [&](QString t) {
        return t.replace(QLatin1String("<S>"), c.script)
            .replace(QLatin1String("<A>"), c.a)
            .replace(QLatin1String("<B>"), c.b)
            .replace(QLatin1String("<CA>"), ca)
            .replace(QLatin1String("<CB>"), cb);
    };
    QStringList inserted, statuses;
    // The two callbacks record what the caller would show: the node as "I002/3. clientes_merge_1",
    // and every status text in the order it arrives.
    const Result r = mergeexe(gridRows(ca, cb, c.marks), ws,
                              [&](const NodeRequest& n) { inserted << n.parentId + u'/' + n.text; },
                              [&](const QString& s) { statuses << s; });
    // Asserted, because the lookup of the result's short name below depends on the merge having
    // registered it.
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    const QString corto = QStringLiteral("3. ") + c.script;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.colour, Result::Colour::Black);
    EXPECT_EQ(statuses, (QStringList{kMergeStarting, c.status}));
    EXPECT_EQ(r.show, Result::Show::Select);
    EXPECT_EQ(r.branch, QStringLiteral("I002"));
    EXPECT_EQ(r.table, corto);
    EXPECT_EQ(inserted, QStringList{QStringLiteral("I002/") + corto});

    const tabla& t = ws.tablas.dframe(corto);
    // Read off the expected script name. A no merge result is called clientes_no_ventas and has
    // its own comment line, and a join is called clientes_ventas.
    const bool noMerge = c.script.contains(QLatin1String("_nomerge_"));
    EXPECT_EQ(t.nombre, c.a + (noMerge ? QStringLiteral("_no_") : QStringLiteral("_")) + c.b);
    EXPECT_EQ(t.tipo, QStringLiteral("j"));
    EXPECT_EQ(t.color, 0);
    EXPECT_EQ(t.ope, fill(c.signature));

    QStringList lines;
    for (const QString& l : c.lines)
        lines << fill(l);
    const QString comment = noMerge ? QStringLiteral("# No Merge: ") + c.a + QStringLiteral("_no_") + c.b
                                    : QStringLiteral("# Merge: ") + c.a + u'_' + c.b;
    // The complete list of lines under the result's tag, comment included. An extra, missing or
    // reordered line fails here even if the resulting table is right.
    EXPECT_EQ(logged(ws, c.script), QStringList{comment} + lines);
    EXPECT_EQ(columnsOf(t.data), c.columns);
    // The check is a Python expression on r, the registered table. bool() turns what it ends with
    // into a plain True or False before the text is compared.
    EXPECT_EQ(pyText(QStringLiteral("bool(") + c.check + u')', {{QStringLiteral("r"), t.data}}), QStringLiteral("True"))
        << c.check.toStdString();

    // The lines of both sources and of the result, run from nothing, must give the registered
    // table. A step applied to the table but left out of the log would show up here.
    EXPECT_TRUE(sameTable(replay(ws, {c.a, c.b, c.script}, c.script), t.data));
    // The sources stay as they were.
    EXPECT_TRUE(sameTable(replay(ws, {c.a}, c.a), ws.tablas.dframe(ca).data));
    // Each source is rebuilt from its own lines alone and still equals its record, so the merge
    // has neither filled nor filtered it.
    EXPECT_TRUE(sameTable(replay(ws, {c.b}, c.b), ws.tablas.dframe(cb).data));
}

// Shared by the Left and ViewLeftReduces cases: a view mark changes neither the status text nor
// the signature, it just adds a last line that picks fields.
const QString kLeftStatus = QStringLiteral("Merge... table 1: clientes field: ['id_cliente'] left table 2: ventas field: ['id']");
const QString kLeftLine =
    QStringLiteral("<S>= pd.merge(<A>, <B>,how='left',left_on=['id_cliente'],right_on=['id'],indicator=True)");

INSTANTIATE_TEST_SUITE_P(
    Cases, Merges,
    ::testing::Values(
        MergeCase{"Left", {{"id_cliente", "id", "left"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente']|left|<CB>|field:['id']", kLeftStatus,
                  {kLeftLine, intFill("saldo"), floatFill("id"), floatFill("monto"), floatFill("unidades"), kMergeText},
                  "id_cliente:int64 nombre:object zona_x:object fecha_a:datetime64[ns] saldo:Int64 id:float64 "
                  "zona_y:object monto:float64 unidades:float64 fecha_b:datetime64[ns] tienda:object _merge:object",
                  "list(r['_merge']) == ['left_only', 'both', 'both', 'left_only'] and "
                  "list(r['monto']) == [0.0, 1.5, 2.5, 0.0] and list(r['unidades']) == [0.0, 7.0, 8.0, 0.0] and "
                  "list(r['id']) == [0.0, 2.0, 3.0, 0.0] and list(r['saldo']) == [10, 0, 30, 40] and "
                  "r['tienda'].isna().sum() == 2 and r['fecha_b'].isna().sum() == 2 and list(r.index) == [0, 1, 2, 3]"},
        MergeCase{"Inner", {{"id_cliente", "id", "inner"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente']|inner|<CB>|field:['id']",
                  "Merge... table 1: clientes field: ['id_cliente'] inner table 2: ventas field: ['id']",
                  {"<S>= pd.merge(<A>, <B>,how='inner',left_on=['id_cliente'],right_on=['id'],indicator=True)",
                   intFill("saldo"), floatFill("monto"), kMergeText},
                  "id_cliente:int64 nombre:object zona_x:object fecha_a:datetime64[ns] saldo:Int64 id:int64 "
                  "zona_y:object monto:float64 unidades:int64 fecha_b:datetime64[ns] tienda:object _merge:object",
                  "list(r['id_cliente']) == [2, 3] and list(r['_merge']) == ['both', 'both'] and "
                  "list(r['saldo']) == [0, 30]"},
        MergeCase{"Outer", {{"id_cliente", "id", "outer"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente']|outer|<CB>|field:['id']",
                  "Merge... table 1: clientes field: ['id_cliente'] outer table 2: ventas field: ['id']",
                  {"<S>= pd.merge(<A>, <B>,how='outer',left_on=['id_cliente'],right_on=['id'],indicator=True)",
                   intFill("saldo"), floatFill("id_cliente"), floatFill("id"), floatFill("monto"),
                   floatFill("unidades"), kMergeText},
                  "id_cliente:float64 nombre:object zona_x:object fecha_a:datetime64[ns] saldo:Int64 id:float64 "
                  "zona_y:object monto:float64 unidades:float64 fecha_b:datetime64[ns] tienda:object _merge:object",
                  "list(r['id_cliente']) == [1.0, 2.0, 3.0, 4.0, 0.0] and list(r['id']) == [0.0, 2.0, 3.0, 0.0, 5.0] and "
                  "list(r['_merge']) == ['left_only', 'both', 'both', 'left_only', 'right_only'] and "
                  "list(r['saldo']) == [10, 0, 30, 40, 0]"},
        MergeCase{"Right", {{"id_cliente", "id", "right"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente']|right|<CB>|field:['id']",
                  "Merge... table 1: clientes field: ['id_cliente'] right table 2: ventas field: ['id']",
                  {"<S>= pd.merge(<A>, <B>,how='right',left_on=['id_cliente'],right_on=['id'],indicator=True)",
                   intFill("saldo"), floatFill("id_cliente"), floatFill("monto"), kMergeText},
                  "id_cliente:float64 nombre:object zona_x:object fecha_a:datetime64[ns] saldo:Int64 id:int64 "
                  "zona_y:object monto:float64 unidades:int64 fecha_b:datetime64[ns] tienda:object _merge:object",
                  "list(r['id']) == [2, 3, 5] and list(r['id_cliente']) == [2.0, 3.0, 0.0] and "
                  "list(r['_merge']) == ['both', 'both', 'right_only']"},
        // The rows of a without a partner are not filled: the key of b stays empty.
        MergeCase{"NoMerge", {{"id_cliente", "id", "no merge"}}, "clientes_nomerge_1",
                  "Merge|<CA>|field:['id_cliente']|no merge|<CB>|field:['id']",
                  "Merge... table 1: clientes field: ['id_cliente'] no merge table 2: ventas field: ['id']",
                  {"<S> = pd.merge(<A>, <B>[['id']], how='left', left_on=['id_cliente'], right_on=['id'], indicator=True)",
                   "<S> = <S>[<S>['_merge'] == 'left_only']", kMergeText},
                  "id_cliente:int64 nombre:object zona:object fecha_a:datetime64[ns] saldo:Int64 id:float64 _merge:object",
                  "list(r.index) == [0, 3] and list(r['id_cliente']) == [1, 4] and r['id'].isna().all() and "
                  "list(r['_merge']) == ['left_only', 'left_only']"},
        MergeCase{"Comparison", {{"id_cliente", "id", "inner"}, {"fecha_a", "fecha_b", ">="}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente', 'fecha_a']|>=|<CB>|field:['id', 'fecha_b']",
                  "Merge... table 1: clientes field: ['id_cliente', 'fecha_a'] >= table 2: ventas field: ['id', 'fecha_b']",
                  {"<S>= pd.merge(<A>, <B>,how='inner',left_on=['id_cliente'],right_on=['id'])", intFill("saldo"),
                   floatFill("monto"), "<S>=<S>[(1 == 1) & (<S>['fecha_a'] >= <S>['fecha_b'])]",
                   "<S> = <S>.reset_index(drop=True)"},
                  "id_cliente:int64 nombre:object zona_x:object fecha_a:datetime64[ns] saldo:Int64 id:int64 "
                  "zona_y:object monto:float64 unidades:int64 fecha_b:datetime64[ns] tienda:object",
                  "list(r['id_cliente']) == [3] and list(r.index) == [0]"},
        // Filled before comparing: rows without a partner compare their 0.0, not a missing value.
        MergeCase{"ComparisonAfterTheFills", {{"id_cliente", "id", "left"}, {"saldo", "monto", ">"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente', 'saldo']|>|<CB>|field:['id', 'monto']",
                  "Merge... table 1: clientes field: ['id_cliente', 'saldo'] > table 2: ventas field: ['id', 'monto']",
                  {"<S>= pd.merge(<A>, <B>,how='left',left_on=['id_cliente'],right_on=['id'])", intFill("saldo"),
                   floatFill("id"), floatFill("monto"), floatFill("unidades"),
                   "<S>=<S>[(1 == 1) & (<S>['saldo'] > <S>['monto'])]", "<S> = <S>.reset_index(drop=True)"},
                  "id_cliente:int64 nombre:object zona_x:object fecha_a:datetime64[ns] saldo:Int64 id:float64 "
                  "zona_y:object monto:float64 unidades:float64 fecha_b:datetime64[ns] tienda:object",
                  "list(r['id_cliente']) == [1, 3, 4] and list(r.index) == [0, 1, 2]"},
        MergeCase{"ViewLeftReduces", {{"id_cliente", "id", "left"}, {"nombre", "tienda", "View Left"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente']|left|<CB>|field:['id']", kLeftStatus,
                  {kLeftLine, intFill("saldo"), floatFill("id"), floatFill("monto"), floatFill("unidades"), kMergeText,
                   "<S> = <S>[['id_cliente', 'nombre', 'id']]"},
                  "id_cliente:int64 nombre:object id:float64",
                  "list(r['id']) == [0.0, 2.0, 3.0, 0.0] and list(r['nombre']) == ['Ana', 'Luis', 'Eva', 'Sol']"},
        // A key pair of one name is one field of the result, and is kept once. A row with
        // several partners comes once per partner (pandas 1.5 groups an inner join's rows by key).
        MergeCase{"ViewRightWithAKeyOfOneName", {{"zona", "zona", "inner"}, {"nombre", "tienda", "View Right"}},
                  "clientes_merge_1", "Merge|<CA>|field:['zona']|inner|<CB>|field:['zona']",
                  "Merge... table 1: clientes field: ['zona'] inner table 2: ventas field: ['zona']",
                  {"<S>= pd.merge(<A>, <B>,how='inner',left_on=['zona'],right_on=['zona'],indicator=True)",
                   intFill("saldo"), floatFill("monto"), kMergeText, "<S> = <S>[['zona', 'tienda']]"},
                  "zona:object tienda:object",
                  "sorted(zip(r['zona'], r['tienda'])) == "
                  "[('N', 't3'), ('N', 't3'), ('S', 't1'), ('S', 't1'), ('S', 't2'), ('S', 't2')]"},
        MergeCase{"SeveralKeyRows", {{"id_cliente", "id", "inner"}, {"zona", "zona", "inner"}}, "clientes_merge_1",
                  "Merge|<CA>|field:['id_cliente', 'zona']|inner|<CB>|field:['id', 'zona']",
                  "Merge... table 1: clientes field: ['id_cliente', 'zona'] inner table 2: ventas field: ['id', 'zona']",
                  {"<S>= pd.merge(<A>, <B>,how='inner',left_on=['id_cliente', 'zona'],right_on=['id', 'zona'],indicator=True)",
                   intFill("saldo"), floatFill("monto"), kMergeText},
                  "id_cliente:int64 nombre:object zona:object fecha_a:datetime64[ns] saldo:Int64 id:int64 "
                  "monto:float64 unidades:int64 fecha_b:datetime64[ns] tienda:object _merge:object",
                  "list(r['id']) == [2] and list(r['zona']) == ['S']"},
        MergeCase{"QuotesInNamesJoinAndViews",
                  {{"it's", "k\"y", "inner"}, {"a\"b", "k\"y", "View Left"}, {"it's", "v'l", "View Right"}},
                  "citas_merge_1", R"(Merge|<CA>|field:["it's"]|inner|<CB>|field:['k"y'])",
                  R"(Merge... table 1: citas field: ["it's"] inner table 2: notas field: ['k"y'])",
                  {R"(<S>= pd.merge(<A>, <B>,how='inner',left_on=["it's"],right_on=['k"y'],indicator=True))",
                   R"(<S>['a"b'] = <S>['a"b'].fillna(0.00).astype("float64"))",
                   R"(<S>["v'l"] = <S>["v'l"].fillna(0.00).astype("float64"))", kMergeText,
                   R"(<S> = <S>[["it's", 'a"b', 'k"y', "v'l"]])"},
                  R"(it's:int64 a"b:float64 k"y:int64 v'l:float64)",
                  R"(list(r["v'l"]) == [5.0, 0.0] and list(r['a"b']) == [0.0, 3.0])", "citas", kCitas, "notas",
                  kNotas},
        MergeCase{"QuotesInNamesCompared", {{"it's", "k\"y", "left"}, {"a\"b", "v'l", "<="}}, "citas_merge_1",
                  R"(Merge|<CA>|field:["it's", 'a"b']|<=|<CB>|field:['k"y', "v'l"])",
                  R"(Merge... table 1: citas field: ["it's", 'a"b'] <= table 2: notas field: ['k"y', "v'l"])",
                  {R"(<S>= pd.merge(<A>, <B>,how='left',left_on=["it's"],right_on=['k"y']))",
                   R"(<S>['a"b'] = <S>['a"b'].fillna(0.00).astype("float64"))",
                   R"(<S>['k"y'] = <S>['k"y'].fillna(0.00).astype("float64"))",
                   R"(<S>["v'l"] = <S>["v'l"].fillna(0.00).astype("float64"))",
                   R"(<S>=<S>[(1 == 1) & (<S>['a"b'] <= <S>["v'l"])])", "<S> = <S>.reset_index(drop=True)"},
                  R"(it's:int64 a"b:float64 k"y:float64 v'l:float64)", R"(list(r["it's"]) == [2])", "citas", kCitas,
                  "notas", kNotas}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(MergeAgain, SameMarksLeaveOneTableWithItsFirstName)
{
    Workspace ws;
    const QString ca = registerTable(ws, "clientes", "clientes = " + kClientes).corto;
    const QString cb = registerTable(ws, "ventas", "ventas = " + kVentas).corto;
    QStringList inserted;
    const NodeInserter insert = [&](const NodeRequest& n) { inserted << n.text; };
    // The same rows serve both calls, so the second merge has the signature of the first. mergeexe
    // then finds the existing table and keeps its number and name instead of making a fourth
    // record.
    const MergeRows rows = gridRows(ca, cb, {{"id_cliente", "id", "left"}});
    const Result first = mergeexe(rows, ws, insert);
    const Result second = mergeexe(rows, ws, insert);
    ASSERT_FALSE(second.failed()) << second.status.toStdString();
    EXPECT_EQ(first.table, "3. clientes_merge_1");
    EXPECT_EQ(second.table, "3. clientes_merge_1");
    EXPECT_EQ(ws.tablas.size(), 3u);
    // The second call refreshes a table that already has its node, so the inserter must not be
    // called again.
    EXPECT_EQ(inserted, QStringList{"3. clientes_merge_1"});
    // Each pass logs seven lines: the comment, the join, the fills of saldo, id, monto and
    // unidades, and the line for the indicator. The second pass adds its seven instead of
    // replacing the first ones.
    EXPECT_EQ(logged(ws, "clientes_merge_1").size(), 2 * 7);
    // The replay runs both passes, and the second assigns the same name over the first. The result
    // must still equal the one registered table.
    EXPECT_TRUE(sameTable(replay(ws, {"clientes", "ventas", "clientes_merge_1"}, "clientes_merge_1"),
                          ws.tablas.dframe("3. clientes_merge_1").data));
}

struct FailureCase {
    const char* name;
    QList<Mark2> marks;
    // Compared with startsWith, because the rest of the text comes from Python or pandas and may
    // be long.
    QString status;  // start of the red text
};

class MergeFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MergeFailures, RegisterNothingAndWriteNoLine)
{
    const FailureCase& c = GetParam();
    Workspace ws;
    const QString ca = registerTable(ws, "clientes", "clientes = " + kClientes).corto;
    const QString cb = registerTable(ws, "ventas", "ventas = " + kVentas).corto;
    // Counted after both sources are registered, so any difference later comes from the failed
    // merge.
    const std::size_t lines = ws.log.size();
    // Keeps hold of the frame itself for the identity check at the end; an equal copy put in its
    // place would not pass.
    const PyRef before = ws.tablas.dframe(ca).data;
    QStringList inserted;
    const Result r = mergeexe(gridRows(ca, cb, c.marks), ws, [&](const NodeRequest& n) { inserted << n.text; });
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(r.status.startsWith(c.status)) << r.status.toStdString();
    // Nothing new exists after the failure, so there is no table to select. The reason goes to the
    // red status and to the console.
    EXPECT_EQ(r.show, Result::Show::Nothing);
    EXPECT_FALSE(r.console.isEmpty());
    EXPECT_EQ(ws.tablas.size(), 2u);
    EXPECT_EQ(ws.log.size(), lines);
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(ws.tablas.dframe(ca).data.sameObject(before));
}

// The failures strike at different stages. An integer key against a text key is refused by pandas
// in the join itself. The missing zona shows up in the final pick of fields, when the join has
// already worked, so lines and table may be kept only after the last step succeeds. A comparison
// beside "no merge" has no join kind to build on and gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeFailures,
    ::testing::Values(
        FailureCase{"KeysOfDifferentKinds", {{"id_cliente", "tienda", "left"}}, "ValueError: You are trying to merge"},
        // zona is in both tables, so the result holds zona_x and zona_y.
        FailureCase{"ViewFieldTheResultLacks", {{"id_cliente", "id", "left"}, {"zona", "tienda", "View Left"}},
                    "KeyError"},
        FailureCase{"ComparisonWithoutAJoinKind", {{"id_cliente", "id", "no merge"}, {"saldo", "monto", ">"}},
                    "Merge: a comparison needs a row marked"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A merged table merged again: its indicator is dropped, in the registry and by a line of its
// own, and a Run rebuilds every table as it stands.
TEST(MergeOfAMerge, DropsTheEarlierIndicatorAndReplays)
{
    Workspace ws;
    const QString ca = registerTable(ws, "clientes", "clientes = " + kClientes).corto;
    const QString cb = registerTable(ws, "ventas", "ventas = " + kVentas).corto;
    // The tree plays no part in this test, so the inserter does nothing.
    const NodeInserter none = [](const NodeRequest&) {};
    ASSERT_FALSE(mergeexe(gridRows(ca, cb, {{"id_cliente", "id", "left"}}), ws, none).failed());
    // The first merge's result is now table a and still carries _merge. pandas refuses
    // indicator=True when a source has a field of that name, so the old one has to go before this
    // join can work.
    const Result r = mergeexe(gridRows("3. clientes_merge_1", cb, {{"id_cliente", "id", "inner"}}), ws, none);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    // The record number goes on to 4 and the script name to clientes_merge_2, still built on
    // clientes and not on the longer name of the first result.
    EXPECT_EQ(r.table, "4. clientes_merge_2");
    EXPECT_EQ(ws.tablas.dframe(r.table).nombre, "clientes_ventas_ventas");
    // The drop is logged under the first merge's tag, since it changes that table. A replay of
    // clientes_merge_1 alone then ends without the indicator, just as the registry has it.
    EXPECT_EQ(logged(ws, "clientes_merge_1").last(), "clientes_merge_1 = clientes_merge_1.drop(columns=['_merge'])");
    EXPECT_EQ(pyText("'_merge' in t.columns", {{"t", ws.tablas.dframe("3. clientes_merge_1").data}}), "False");
    EXPECT_EQ(pyText("list(t['_merge'])", {{"t", ws.tablas.dframe(r.table).data}}), "['both', 'both']");

    // Holds on to the frames from before the run. The run puts new ones into the records, and
    // without these references there would be nothing left to compare with.
    std::vector<PyRef> before;
    for (const auto& t : ws.tablas.records())
        before.push_back(t->data);
    const Result run = execute_code(ws, ReplayUi{});
    EXPECT_EQ(run.failures, 0);
    for (std::size_t i = 0; i < before.size(); ++i) {
        // A different object shows that the run rebuilt the table and did not leave the old one
        // standing; the next line checks that the new one is equal. The index pairs the two lists,
        // so the run must keep the order of the records.
        EXPECT_FALSE(ws.tablas.records()[i]->data.sameObject(before[i]));
        EXPECT_TRUE(sameTable(ws.tablas.records()[i]->data, before[i])) << ws.tablas.records()[i]->corto.toStdString();
    }
}

// Each pair of tables succeeds or fails on its own; the last pair's text stays on the status
// line and the last merged table is selected.
TEST(MergePairs, EachOnItsOwn)
{
    Workspace ws;
    const QString ca = registerTable(ws, "clientes", "clientes = " + kClientes).corto;
    const QString cb = registerTable(ws, "ventas", "ventas = " + kVentas).corto;
    // The third source takes number 3, so the merge that succeeds becomes "4. clientes_merge_1".
    const QString cc = registerTable(ws, "otra", "otra = pd.DataFrame({'k': ['a', 'b']})").corto;
    MergeRows rows = gridRows(ca, cb, {{"id_cliente", "id", "inner"}});
    // The integer field id_cliente against the text field k is a join pandas refuses. These rows
    // go behind the good pair, so the failure comes last and its text ends up in the status.
    const MergeRows failing = gridRows(ca, cc, {{"id_cliente", "k", "left"}});
    rows.insert(rows.end(), failing.begin(), failing.end());
    QStringList statuses;
    // An empty inserter is passed here although the first pair registers a new table, so mergeexe
    // has to cope without one.
    const Result r = mergeexe(rows, ws, {}, [&](const QString& s) { statuses << s; });
    // One failed pair marks the whole result as failed, yet show and table still come from the
    // pair that worked. A caller must therefore not take failed() to mean that nothing was
    // registered.
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(r.status.startsWith("ValueError")) << r.status.toStdString();
    EXPECT_EQ(r.show, Result::Show::Select);
    EXPECT_EQ(r.table, "4. clientes_merge_1");
    // Two pairs give three status texts, where a single merge gives two: the starting text and its
    // own.
    EXPECT_EQ(statuses.size(), 3);
    // The three sources and the one merge that worked; the failed pair leaves no record.
    EXPECT_EQ(ws.tablas.size(), 4u);
}

}  // namespace
