/*
 * Checks how the list of tables numbers, finds, replaces and groups its records. registryOf fills
 * a Registry with bare records, a hand-made tabla plays a fresh result, and one of the three
 * register calls either appends it under the next number or overwrites an older record. The
 * outcome is read back from the Registration, from records() by position, and from NodeLog, which
 * stores the node requests. The later tests cover the branch ids, the suffix counter, and the way
 * from a table back to its sources through the signatures.
 */
#include "core/interpreter.h"
#include "core/registry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace tarvo;

// Readable failures: gtest finds this by argument-dependent lookup.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Appends plain records the way a project load does: short name and signature only.
Registry registryOf(const std::vector<QString>& cortos, const std::vector<QString>& opes = {}) {
    Registry r;
    for (std::size_t i = 0; i < cortos.size(); ++i) {
        auto t = std::make_unique<tabla>();
        t->corto = cortos[i];
        t->nombre = scriptNameOf(cortos[i]);
        t->tipo = QStringLiteral("t");
        if (i < opes.size())
            t->ope = opes[i];
        r.append(std::move(t));
    }
    return r;
}

// A fresh result before registration: corto is left unset, because the registry gives the number
// and the short name. The default data is a null PyRef, for tests that look only at names and
// order.
tabla derived(const QString& nombre, const QString& ope, PyRef data = {}) {
    tabla t;
    t.data = std::move(data);
    t.nombre = nombre;
    t.tipo = QStringLiteral("g");
    t.ope = ope;
    return t;
}

// Two distinct Python objects, to tell which one a record holds.
std::pair<PyRef, PyRef> twoObjects() {
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // Both objects are alive together, so they cannot share an identity, and sameObject can tell a
    // replaced value from a kept one.
    return {py.eval(QStringLiteral("object()"), ns), py.eval(QStringLiteral("object()"), ns)};
}

struct NodeLog {
    std::vector<NodeRequest> requests;
    // The returned function keeps a pointer to this log, so the log must stay where it is until
    // the last call.
    NodeInserter inserter() {
        return [this](const NodeRequest& r) { requests.push_back(r); };
    }
};

}  // namespace

TEST(Registry, NumnewtabFollowsTheLastRecord) {
    struct Case {
        std::vector<QString> cortos;
        QString expected;
    };
    // The number comes from the front of the short name: "12. ventas_gby_2" gives 13, so the 2 at
    // its end plays no part. An empty registry starts at 1.
    const std::vector<Case> cases = {
        {{}, QStringLiteral("1")},
        {{QStringLiteral("12. ventas_gby_2")}, QStringLiteral("13")},
        // Only the last record counts, not the largest number.
        {{QStringLiteral("40. clientes"), QStringLiteral("7. ventas")}, QStringLiteral("8")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registryOf(c.cortos).numnewtab(), c.expected) << c.cortos.size();
}

TEST(Registry, TablavTakesTheLastMatchingRecord) {
    struct Case {
        std::vector<QString> cortos;
        QString scriptName;
        int expected;
    };
    // The result is the last matching record's trailing number plus one, where last means
    // position: with _ext_3 before _gby_1 the answer is 2, not 4. A name that ends in no number,
    // such as ventas_dummies, is passed over, and 1 is the answer when nothing matches.
    const std::vector<Case> cases = {
        {{"1. ventas", "2. ventas_gby_1", "3. ventas_ext_3"}, "ventas_gby_1", 4},
        {{"1. ventas", "3. ventas_ext_3", "2. ventas_gby_1"}, "ventas_gby_1", 2},
        {{"1. ventas", "2. ventas_gby_1", "3. ventas_dummies"}, "ventas", 2},
        {{"1. ventas", "2. clientes_gby_5"}, "ventas", 1},
        // The base must equal the first part, not merely start it.
        {{"1. ventas2023", "2. ventas2023_gby_6"}, "ventas_gby_1", 1},
        {{}, "ventas", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registryOf(c.cortos).tablav(c.scriptName), c.expected)
            << c.scriptName.toStdString() << " after " << c.cortos.back().toStdString();
}

TEST(Registry, SameSignatureReplacesInPlace) {
    const auto [first, second] = twoObjects();
    Registry r = registryOf({"1. ventas", "2. clientes"});
    NodeLog nodes;
    const QString ope = QStringLiteral("Group by|1. ventas|['region']");
    // The request is only a template: its text is empty here, and the one that reaches the
    // inserter carries the short name the registry has just made.
    const NodeRequest node{QStringLiteral("I003"), {}, -1, std::nullopt};

    const Registration a = r.registerBySignature(derived("ventas_gby_1", ope, first), "ventas_gby_1",
                                                 node, nodes.inserter());
    ASSERT_TRUE(a.isNew);
    EXPECT_EQ(a.record->corto, QStringLiteral("3. ventas_gby_1"));
    ASSERT_EQ(nodes.requests.size(), 1u);
    EXPECT_EQ(nodes.requests[0].text, QStringLiteral("3. ventas_gby_1"));
    EXPECT_EQ(nodes.requests[0].parentId, QStringLiteral("I003"));

    // A record enters the registry with its short name (a loaded one is checked there).
    auto later = std::make_unique<tabla>(derived("later", "Sample|2. clientes"));
    later->corto = QStringLiteral("4. later");
    r.append(std::move(later));

    // The second run asks for version 2, but the earlier result keeps its number and name.
    const Registration b = r.registerBySignature(derived("ventas_gby_2", ope, second), "ventas_gby_2",
                                                 node, nodes.inserter());
    EXPECT_FALSE(b.isNew);
    EXPECT_EQ(b.record, a.record);  // same object, so pointers held elsewhere stay valid
    // Index 2 is the place it was first given, so a replacement does not move the record behind
    // "4. later".
    EXPECT_EQ(r.records()[2].get(), a.record);
    EXPECT_EQ(b.record->corto, QStringLiteral("3. ventas_gby_1"));
    EXPECT_TRUE(b.record->data.sameObject(second));
    EXPECT_EQ(nodes.requests.size(), 1u);
    EXPECT_EQ(r.size(), 4u);
}

TEST(Registry, SignatureMatchLastOrFirst) {
    const QString ope = QStringLiteral("x = ventas.head()");
    for (const bool firstMatch : {false, true}) {
        // The signature sits on records 1 and 3, with an empty one between, so the two search
        // directions give different answers. The new name ventas_ext_3 is dropped in both cases.
        Registry r = registryOf({"1. ventas_ext_1", "2. ventas", "3. ventas_ext_2"}, {ope, "", ope});
        NodeLog nodes;
        const Registration reg = r.registerBySignature(derived("ventas_ext_3", ope), "ventas_ext_3",
                                                       {}, nodes.inserter(), firstMatch);
        EXPECT_EQ(reg.record->corto, firstMatch ? "1. ventas_ext_1" : "3. ventas_ext_2");
        EXPECT_TRUE(nodes.requests.empty());
        EXPECT_EQ(r.size(), 3u);
    }
}

TEST(Registry, NameRuleKeepsShortNameAndColour) {
    const auto [first, second] = twoObjects();
    Registry r;
    NodeLog nodes;
    int nextColour = 5;
    // Each call uses up a colour, so the counter at the end shows how often the registry asked: 5
    // for ventas, 6 for clientes, then nothing.
    const auto colour = [&] { return nextColour++; };
    const NodeRequest node{QStringLiteral("I001"), {}, -1, 0};

    tabla v;
    v.nombre = QStringLiteral("ventas");
    v.tipo = QStringLiteral("t");
    v.data = first;
    const Registration a = r.registerByName(v, colour, node, nodes.inserter());
    ASSERT_TRUE(a.isNew);
    EXPECT_EQ(a.record->corto, QStringLiteral("1. ventas"));
    EXPECT_EQ(a.record->color, 5);
    ASSERT_EQ(nodes.requests.size(), 1u);
    EXPECT_EQ(nodes.requests[0].text, QStringLiteral("1. ventas"));
    // The template's icon was 0; the registry puts the record's colour in its place.
    EXPECT_EQ(nodes.requests[0].icon, 5);

    tabla c = v;
    c.nombre = QStringLiteral("clientes");
    r.registerByName(c, colour, node, nodes.inserter());

    v.data = second;
    // The signature changes while the name stays, so only a match by name can find the old record.
    v.ope = QStringLiteral("# file_path: /tmp/ventas.csv");
    const Registration b = r.registerByName(v, colour, node, nodes.inserter());
    EXPECT_FALSE(b.isNew);
    EXPECT_EQ(b.record, a.record);
    EXPECT_EQ(r.records().front().get(), a.record);
    EXPECT_EQ(b.record->corto, QStringLiteral("1. ventas"));
    EXPECT_EQ(b.record->color, 5);
    EXPECT_EQ(b.record->ope, v.ope);
    EXPECT_TRUE(b.record->data.sameObject(second));
    EXPECT_EQ(nodes.requests.size(), 2u);
    EXPECT_EQ(nextColour, 7);  // the replacement drew no colour
}

TEST(Registry, ScriptNameRuleReplacesOrAppends) {
    const auto [first, second] = twoObjects();
    // A project already holding "3. ventas" (colour 4, from another project) and a merge.
    Registry r = registryOf({QStringLiteral("3. ventas"), QStringLiteral("7. ventas_clientes")});
    // The next colour is counted on from those already in the list: 4 is there, so 5 follows.
    r.records()[0]->color = 4;
    EXPECT_EQ(r.nextTableColour(), 5);

    tabla v;
    v.nombre = QStringLiteral("ventas");
    v.tipo = QStringLiteral("t");
    v.data = first;
    v.ope = QStringLiteral("# file_path: ventas.csv");
    const Registration a = r.registerByScriptName(v, [&r] { return r.nextTableColour(); });
    EXPECT_FALSE(a.isNew);
    EXPECT_EQ(a.record, r.records()[0].get());
    EXPECT_EQ(a.record->corto, QStringLiteral("3. ventas"));  // by script name, not by number
    EXPECT_EQ(a.record->color, 4);
    EXPECT_TRUE(a.record->data.sameObject(first));
    EXPECT_EQ(a.record->ope, v.ope);

    tabla c = v;
    c.nombre = QStringLiteral("clientes");  // "ventas_clientes" holds it, but is not it
    c.data = second;
    const Registration b = r.registerByScriptName(c, [&r] { return r.nextTableColour(); });
    EXPECT_TRUE(b.isNew);
    EXPECT_EQ(b.record->corto, QStringLiteral("8. clientes"));
    EXPECT_EQ(b.record->color, 5);
    EXPECT_EQ(r.size(), 3u);
}

TEST(Registry, DframeFindsTheLaterOfEqualShortNames) {
    Registry r = registryOf({"1. ventas", "2. clientes", "1. ventas"});
    // The two lookups search from opposite ends: dframe takes a short name and returns the last
    // match, buscartabla takes a script name and returns the first.
    EXPECT_EQ(&r.dframe(QStringLiteral("1. ventas")), r.records()[2].get());
    EXPECT_EQ(r.buscartabla(QStringLiteral("ventas")), r.records()[0].get());
    EXPECT_EQ(r.buscartabla(QStringLiteral("otra")), nullptr);

    for (const QString& text : {QStringLiteral("Tables"), QStringLiteral("3. otra"), QString()}) {
        EXPECT_THROW(r.dframe(text), NotFoundError) << text.toStdString();
    }
    try {
        r.dframe(QStringLiteral("Groupbys"));
    } catch (const NotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("Groupbys"), std::string::npos);
    }

    // Removal picks the later of two equal names, as dframe does; had the first gone, "2.
    // clientes" would now stand at index 0.
    EXPECT_TRUE(r.remove(QStringLiteral("1. ventas")));
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.records()[0]->corto, QStringLiteral("1. ventas"));  // the later one went
    EXPECT_FALSE(r.remove(QStringLiteral("9. nada")));
}

TEST(Registry, InternalRecordsAndNumbering) {
    Registry r = registryOf({"1. ventas", "2. ventas_gby_1"});
    const QStringList internals = {"xyzfavoritos", "xyzcondiciones", "xyzcontador"};
    // Internal records take their numbers from the same sequence as tables: 3, 4 and 5 here, so
    // the next table is 6.
    for (const QString& n : internals)
        r.putInternal(n, {});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r.records()[4]->corto, QStringLiteral("5. xyzcontador"));
    EXPECT_EQ(r.records()[4]->tipo, QStringLiteral("i"));
    EXPECT_EQ(r.numnewtab(), QStringLiteral("6"));

    // A second save replaces them where they stand.
    auto clientes = std::make_unique<tabla>();
    clientes->corto = QStringLiteral("6. clientes");
    r.append(std::move(clientes));
    const auto [first, second] = twoObjects();
    tabla& again = r.putInternal(QStringLiteral("xyzcondiciones"), first);
    EXPECT_EQ(&again, r.records()[3].get());
    EXPECT_EQ(again.corto, QStringLiteral("4. xyzcondiciones"));
    EXPECT_TRUE(again.data.sameObject(first));
    EXPECT_EQ(r.size(), 6u);

    // An imported table that happens to carry the name is not an internal record.
    r.records()[5]->nombre = QStringLiteral("xyzcontador");
    // The imported record has the name but not the kind "i", so the match needs more than the
    // name: index 4 gets the data and index 5 stays empty.
    r.putInternal(QStringLiteral("xyzcontador"), second);
    EXPECT_TRUE(r.records()[4]->data.sameObject(second));
    EXPECT_FALSE(r.records()[5]->data);
}

TEST(Registry, BranchForKind) {
    // The part before "|" decides when there is one: "recycle" leads to I008 and the other texts
    // to I009, whatever letter follows. Without a "|" the letter picks the branch, and "i" or an
    // empty kind gives an empty id.
    const std::vector<std::pair<QString, QString>> cases = {
        {"t", "I001"}, {"j", "I002"}, {"g", "I003"}, {"e", "I004"}, {"c", "I005"},
        {"s", "I006"}, {"d", "I007"}, {"recycle|g", "I008"}, {"Clientes|t", "I009"},
        {"Email sending table|e", "I009"}, {"i", ""}, {"", ""},
    };
    for (const auto& [tipo, branch] : cases)
        EXPECT_EQ(branchForKind(tipo), branch) << tipo.toStdString();
}

TEST(Registry, BranchIdsAndLabelsRoundTrip) {
    const QStringList labels = {"Tables",   "Merges",  "Groupbys", "Extracts", "Concats",
                                "Samples",  "Plots",   "Recycle",  "Process"};
    // The ids count from 1 in the order of kBranches, so index 0 must be I001 with the label
    // Tables, and a branch may not change its place.
    for (std::size_t i = 0; i < kBranches.size(); ++i) {
        const Branch b = kBranches[i];
        EXPECT_EQ(branchId(b), QStringLiteral("I00") + QString::number(i + 1));
        EXPECT_EQ(branchLabel(b), labels[static_cast<qsizetype>(i)]);
        EXPECT_EQ(branchFromId(branchId(b)), b);
    }
    for (const char* other : {"I000", "I010", "i001", "", "node7"})
        EXPECT_FALSE(branchFromId(QString::fromLatin1(other))) << other;
}

TEST(Contador, CountsRepeatedNames) {
    Contador c;
    struct Step {
        QString name, letter, expected;
    };
    // A first use returns the name unchanged. A repeat returns name, letter and repeat count in
    // that order: the second "id" with letter 2 gives "id21", the third with letter 3 gives
    // "id32".
    const std::vector<Step> steps = {
        {"id", "1", "id"},      {"fecha", "1", "fecha"}, {"id", "2", "id21"},
        {"id", "3", "id32"},    {"fecha", "3", "fecha31"},
        // The suffixed names are not counted themselves.
        {"id21", "4", "id21"},
    };
    for (const auto& s : steps)
        EXPECT_EQ(c.aplicar(s.name, s.letter), s.expected) << s.name.toStdString();
    EXPECT_EQ(c.value(QStringLiteral("id")), 2);
    EXPECT_EQ(c.entries().front().first, QStringLiteral("id"));

    Contador loaded;
    // A count can be set from outside: after 3 the next repeat is 4, so "id" with letter b becomes
    // "idb4" even though this object has not met the name before.
    loaded.set(QStringLiteral("id"), 3);
    EXPECT_EQ(loaded.aplicar(QStringLiteral("id"), QStringLiteral("b")), QStringLiteral("idb4"));
    EXPECT_EQ(loaded.value(QStringLiteral("nada")), std::nullopt);
}

// Lineage comes from the signatures, not from names split at "_".
TEST(Registry, SourcesFollowTheSignatures) {
    struct Rec {
        const char* corto;
        const char* tipo;
        const char* ope;
    };
    // Signatures refer to their inputs by the whole short name, number included. A merge has two
    // inputs, in the second and fifth fields between the "|" signs.
    const std::vector<Rec> recs = {
        {"1. iris", "t", "# file_path: /d/iris.csv"},
        {"2. my_data", "t", "# file_path: /d/my_data.csv"},
        {"3. iris_ext_2", "e", "Filter|1. iris|df['a'] > 1"},
        {"4. iris_merge_1", "j", "Merge|1. iris|field:['a']|inner|3. iris_ext_2|field:['a']"},
        {"5. iris_ext_4", "e", "Filter|4. iris_merge_1|df['a'] > 2"},
        {"6. iris_merge_2", "j", "Merge|4. iris_merge_1|field:['a']|left|2. my_data|field:['a']"},
        {"7. iris_gby_1", "g", "Group by|3. iris_ext_2|['a']"},
        // Signatures that refer in a circle, as a hostile store may hold them.
        {"8. a", "g", "Group by|9. b|['x']"},
        {"9. b", "g", "Group by|8. a|['x']"},
    };
    Registry r;
    for (const Rec& rec : recs) {
        auto t = std::make_unique<tabla>();
        t->corto = QString::fromUtf8(rec.corto);
        t->nombre = scriptNameOf(t->corto);
        t->tipo = QString::fromUtf8(rec.tipo);
        t->ope = QString::fromUtf8(rec.ope);
        r.append(std::move(t));
    }
    auto sources = [&r](const char* corto) {
        QStringList out;
        for (const tabla* t : r.sourcesOf(r.dframe(QString::fromUtf8(corto)))) out << t->corto;
        return out.join(QStringLiteral(", "));
    };
    // Number 6 shows the walk: its left input is itself a merge and is opened into 1 and 3, while
    // my_data is an import and stays, which gives 1, 3, 2. For the circle, the walk from 8 must
    // stop at 9 instead of going round for ever.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1. iris", "1. iris"},                    // an import is its own source
        {"2. my_data", "2. my_data"},              // whatever its name holds
        {"3. iris_ext_2", "1. iris"},              // a derived table: its input's sources
        {"4. iris_merge_1", "1. iris, 3. iris_ext_2"},  // a merge: its inputs as they are
        {"5. iris_ext_4", "1. iris, 3. iris_ext_2"},
        {"6. iris_merge_2", "1. iris, 3. iris_ext_2, 2. my_data"},  // a merged merge: followed
        {"7. iris_gby_1", "1. iris"},
        {"8. a", "9. b"},
    };
    for (const auto& [corto, expected] : cases)
        EXPECT_EQ(sources(corto), QString::fromUtf8(expected)) << corto;
}
