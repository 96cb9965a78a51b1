// Merge grid rules that hold without a widget: the action menu, the wheel cycle, the
// marked-first order and the search.
#include "operations/mergerows.h"

#include "qtprint.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Keeps the entries' order, so one comparison with a list checks both which actions a menu offers
// and the order they appear in.
QStringList actionsOf(const std::vector<MergeMenuEntry>& entries)
{
    QStringList out;
    for (const MergeMenuEntry& e : entries)
        out << e.action;
    return out;
}

TEST(MergeMenu, ComparisonsOnlyForFieldsOfNoTextType)
{
    // The two lists are joined in display order: the seven join and view actions, then the
    // comparisons if the type allows them, then "..." at the end. Text types therefore give 8
    // entries, the others 14.
    const QStringList joins = {"left", "right", "inner", "outer", "no merge", "View Left", "View Right"};
    const QStringList comparisons = {"==", "!=", ">", "<", ">=", "<="};
    EXPECT_EQ(actionsOf(mergeMenu("object")), joins + QStringList{"..."});
    EXPECT_EQ(actionsOf(mergeMenu("string")), joins + QStringList{"..."});
    EXPECT_EQ(actionsOf(mergeMenu("datetime64[ns]")), joins + comparisons + QStringList{"..."});
    EXPECT_EQ(actionsOf(mergeMenu("bool")), joins + comparisons + QStringList{"..."});

    // The positions follow from that order. Index 4 is "no merge", and the comparisons start at
    // index 7, so index 10 is "<", labelled "less". The last entry is "...", which carries the
    // delete icon.
    const std::vector<MergeMenuEntry> menu = mergeMenu("float64");
    EXPECT_EQ(menu[4].label, "No Merge");
    EXPECT_EQ(menu[4].icon, "img/nomerge.png");
    EXPECT_EQ(menu[10].label, "less");
    EXPECT_EQ(menu[10].icon, "img/menor.png");
    EXPECT_EQ(menu.back().icon, "img/del.png");
}

// Starting from "...", the wheel's successive actions for a text field b and for another.
TEST(MergeWheel, CyclesAsTheFieldBTypeAllows)
{
    // Feeds each answer back in as the next current action. The starting "..." is not collected,
    // so the first item is what follows it.
    auto cycle = [](const QString& type, int steps) {
        QStringList out;
        QString a = "...";
        for (int i = 0; i < steps; ++i)
            out << (a = nextMergeAction(a, type));
        return out;
    };
    // Eight steps bring a text field back to "..." and the ninth shows the wrap to "left". Int64
    // needs thirteen steps, because five more comparisons follow "==". The wheel passes through
    // "extract", which the menu lacks, and skips the two view actions.
    EXPECT_EQ(cycle("object", 9),
              (QStringList{"left", "right", "inner", "outer", "no merge", "extract", "==", "...", "left"}));
    EXPECT_EQ(cycle("Int64", 14), (QStringList{"left", "right", "inner", "outer", "no merge", "extract", "==",
                                               "!=", ">", "<", "<=", ">=", "...", "left"}));
    // A comparison chosen from the menu on a text row, or a view action, goes back to "left".
    EXPECT_EQ(nextMergeAction(">=", "string"), "left");
    EXPECT_EQ(nextMergeAction("View Left", "float64"), "left");
}

MergeRow row(const QString& ta, const QString& fa, const QString& tb, const QString& fb, const QString& action)
{
    MergeRow r;
    r.tablaA = ta;
    r.fieldA = fa;
    r.tablaB = tb;
    r.fieldB = fb;
    r.action = action;
    return r;
}

TEST(MergeGridOrder, MarkedFirstKeepsHiddenRowsOfOtherTables)
{
    // Three tables share the field id; the search shows only the pair 1-2.
    const MergeRows previous = {row("1. a", "id", "2. b", "id", "..."), row("1. a", "id", "3. c", "id", "..."),
                                row("2. b", "id", "3. c", "id", "left"), row("1. a", "x", "2. b", "y", "...")};
    const MergeRows shown = {row("1. a", "x", "2. b", "y", "..."), row("1. a", "id", "2. b", "id", "inner")};
    // The rows in shown replace their counterparts previous[0] and previous[3], so the new "inner"
    // counts. They come first, marked before unmarked. The hidden rows follow in their earlier
    // order, and previous[2] stays last although it is marked "left".
    const MergeRows out = mergeMarkedFirst(shown, previous);
    const MergeRows expected = {shown[1], shown[0], previous[1], previous[2]};
    EXPECT_EQ(out, expected);
}

TEST(MergeGridOrder, SearchKeepsEitherFieldAndPutsActionsInDescendingOrder)
{
    const MergeRows records = {row("1. a", "Monto", "2. b", "x", "..."), row("1. a", "y", "2. b", "importe", "left"),
                               row("1. a", "MONTOS", "2. b", "m", "View Left"),
                               row("1. a", "montaje", "2. b", "q", "..."), row("1. a", "z", "2. b", "w", "inner")};
    // The search text is trimmed and matched without regard to case, so "mont" finds Monto, MONTOS
    // and montaje. The two rows with "..." tie on the action and keep their input order,
    // records[0] before records[3].
    const MergeRows out = filterMergeRows(records, "  mont ");
    const MergeRows expected = {records[2], records[0], records[3]};  // "View Left" > "..."
    EXPECT_EQ(out, expected);
    EXPECT_EQ(filterMergeRows(records, QString()).size(), records.size());
    EXPECT_EQ(filterMergeRows(records, "ORTE").front().fieldB, "importe");
}

TEST(MergeGridColumns, HeadingsAndWidthsInDisplayOrder)
{
    // Both lists are filled in one pass, so the same position in each describes the same column.
    // The empty headings at positions 1 and 3 belong to qa and qb.
    QStringList ids, headings;
    for (const MergeGridColumn& c : mergeGridColumns()) {
        ids << c.id;
        headings << c.heading;
    }
    EXPECT_EQ(ids, (QStringList{"#0", "qa", "col3", "qb", "col1", "col2", "col4", "col5", "col6", "col7"}));
    EXPECT_EQ(headings, (QStringList{"table a", "", "table b", "", "field a", "type", "field b", "Type",
                                     "compatiliby", "action"}));
    EXPECT_EQ(mergeGridColumns()[1].width, 20);
    EXPECT_EQ(mergeGridColumns()[0].width, 140);
}

}  // namespace
