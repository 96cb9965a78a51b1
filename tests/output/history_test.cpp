// The history of a table: which tables it lists, in which order, with which signature parts and
// record counts.
#include "output/history.h"
#include "output/tablehistory.h"
#include "output/historyfixture.h"
#include "operations/qtprint.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

struct HistoryCase {
    const char* table;
    std::vector<const char*> cortos;
};

class HistoryOrder : public ::testing::TestWithParam<HistoryCase> {};

QStringList cortosOf(const std::vector<HistoryEntry>& entries)
{
    QStringList out;
    for (const HistoryEntry& e : entries)
        out << e.corto;
    return out;
}

}  // namespace

TEST_P(HistoryOrder, ListsNamePartsThenTheChainOldestFirst)
{
    Workspace ws;
    tarvo::testing::historyProject(ws);
    QStringList expected;
    for (const char* c : GetParam().cortos)
        expected << QString::fromUtf8(c);
    EXPECT_EQ(cortosOf(historial(ws, QString::fromUtf8(GetParam().table))), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, HistoryOrder,
    ::testing::Values(
        // Sources from the name, then the merge it was grouped from, then itself.
        HistoryCase{"4. ventas_gby_2", {"1. ventas", "2. clientes", "3. ventas_merge_1", "4. ventas_gby_2"}},
        HistoryCase{"3. ventas_merge_1", {"1. ventas", "2. clientes", "3. ventas_merge_1"}},
        // An imported table: once from its name, once as the table itself.
        HistoryCase{"1. ventas", {"1. ventas", "1. ventas"}},
        HistoryCase{"5. ventas_ext_3", {"1. ventas", "5. ventas_ext_3"}},
        // A branch label or a removed table: nothing to list.
        HistoryCase{"Tables", {}}));

TEST(History, EntriesCarryPaddedPartsCountsAndColours)
{
    Workspace ws;
    tarvo::testing::historyProject(ws);
    const std::vector<HistoryEntry> h = historial(ws, QStringLiteral("4. ventas_gby_2"));
    ASSERT_EQ(h.size(), 4u);

    EXPECT_EQ(h[0].parts, (QStringList{QStringLiteral("# file_path: /data/ventas.csv"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(h[0].registros, QStringLiteral("10"));
    EXPECT_EQ(h[0].color, 1);
    EXPECT_EQ(h[1].registros, QStringLiteral("3"));
    EXPECT_EQ(h[1].color, 2);
    EXPECT_EQ(h[2].parts,
              (QStringList{QStringLiteral("Merge"), QStringLiteral("1. ventas"), QStringLiteral("['id']"),
                           QStringLiteral("inner"), QStringLiteral("2. clientes"), QStringLiteral("['id']")}));
    EXPECT_EQ(h[3].parts.value(0), QStringLiteral("Group by"));
    EXPECT_EQ(h[3].parts.size(), 6);
    EXPECT_EQ(h[3].registros, QStringLiteral("2"));

    // An empty table counts 0; a text that begins no short name has no count.
    EXPECT_EQ(obtener_registros(ws, QStringLiteral("5. ventas_ext_3")), QStringLiteral("0"));
    EXPECT_EQ(obtener_registros(ws, QStringLiteral("  2. clientes ")), QStringLiteral("3"));
    EXPECT_EQ(obtener_registros(ws, QStringLiteral("9. nada")), QString());
    // More than six parts are kept.
    EXPECT_EQ(signatureParts(QStringLiteral("a|b|c|d|e|f|g")).size(), 7);
}

TEST(History, NameSourcesAreTheFirstTableOfEachNamePart)
{
    Workspace ws;
    tarvo::testing::historyProject(ws);
    // A later table of the same name does not take the first one's place.
    tarvo::testing::addRecord(ws, QStringLiteral("7. ventas"), QStringLiteral("ventas"), QStringLiteral("t"), 9,
                       QStringLiteral("# file_path: /other/ventas.csv"), QStringLiteral("pd.DataFrame()"));
    const std::vector<NameSource> s = fuentesDeNombre(ws, QStringLiteral("ventas_clientes_gby_2"));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].corto, QStringLiteral("1. ventas"));
    EXPECT_EQ(s[0].color, 1);
    EXPECT_EQ(s[1].corto, QStringLiteral("2. clientes"));
    EXPECT_EQ(s[1].color, 2);
    EXPECT_TRUE(fuentesDeNombre(ws, QString()).empty());
}
