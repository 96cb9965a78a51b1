// Word completion after "#": the words offered and the text left by choosing one.
#include "assistant/completion.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace tarvo::assistant;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kHyphens = QStringLiteral("---------------------");

QList<TableShape> twoTables()
{
    return {{QStringLiteral("ventas"), {{QStringLiteral("id"), QStringLiteral("int64")},
                                        {QStringLiteral("Importe"), QStringLiteral("float64")}}},
            {QStringLiteral("clientes"), {{QStringLiteral("id"), QStringLiteral("int64")},
                                          {QStringLiteral("nombre"), QStringLiteral("object")}}}};
}

struct MatchCase {
    const char* name;
    QString text;
    bool space;
    std::optional<QStringList> matches;
};

class CompletionMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CompletionMatches, OffersWordsBeginningWithWhatFollowsTheLastHash)
{
    const auto got = completionMatches(GetParam().text, completionWords(twoTables()), GetParam().space);
    ASSERT_EQ(got.has_value(), GetParam().matches.has_value());
    if (got)
        EXPECT_EQ(*got, *GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Typing, CompletionMatches,
    ::testing::Values(
        MatchCase{"hash_alone_lists_every_word_in_order", QStringLiteral("merge #"), false,
                  QStringList{QStringLiteral("ventas"), kHyphens, QStringLiteral("id"),
                              QStringLiteral("Importe"), QStringLiteral("--"), QStringLiteral("clientes"),
                              kHyphens, QStringLiteral("id"), QStringLiteral("nombre"), QStringLiteral("--")}},
        MatchCase{"two_letters_any_case", QStringLiteral("sum #IM"), false,
                  QStringList{QStringLiteral("Importe")}},
        MatchCase{"letters_after_the_last_hash_only", QStringLiteral("#ventas and #cl"), false,
                  QStringList{QStringLiteral("clientes")}},
        MatchCase{"same_field_of_both_tables", QStringLiteral("by #i"), false,
                  QStringList{QStringLiteral("id"), QStringLiteral("Importe"), QStringLiteral("id")}},
        MatchCase{"space_bar_hides", QStringLiteral("#ve "), true, std::nullopt},
        MatchCase{"no_hash_hides", QStringLiteral("merge them"), false, std::nullopt},
        MatchCase{"no_match_hides", QStringLiteral("#zz"), false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompletionChoice, OverwritesWhatFollowsTheLastHash)
{
    struct Case {
        QString text, word, expected;
    };
    const Case cases[] = {
        {QStringLiteral("join #ven"), QStringLiteral("ventas"), QStringLiteral("join #ventas")},
        {QStringLiteral("#a and #cli"), QStringLiteral("clientes"), QStringLiteral("#a and #clientes")},
        // Only as many characters as the word has are overwritten; the rest stays.
        {QStringLiteral("#ve with more"), QStringLiteral("ventas"), QStringLiteral("#ventash more")},
        {QStringLiteral("no hash"), QStringLiteral("ventas"), QStringLiteral("no hash")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseCompletion(c.text, c.word), c.expected);
}

}  // namespace
