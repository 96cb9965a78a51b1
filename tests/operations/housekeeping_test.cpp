// Housekeeping from the tree: the menu a node gets, the recycle bin, Process folders, moving,
// deleting with the dependency check, and a saved project bringing folders, bin and conditions
// back.
#include "operations/housekeeping.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/console.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "faketree.h"
#include "operations/conditions.h"
#include "operations/newfield.h"
#include "opfixtures.h"
#include "project/projectstore.h"
#include "qtprint.h"

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// i indexes kBranchIds and kBranchLabels together and is not checked, so a caller has to pass a
// valid branch number. The empty third member leaves the node without a parent. The tests below
// use 0 for Tables, 6 for Plots, 7 for Recycle and 8 for Process.
TreeNode branch(int i) {
    return {QString::fromLatin1(kBranchIds[i]), QString::fromLatin1(kBranchLabels[i]), {}};
}

// A record of kind `tipo` with a one-line log, and its node where a load would put it.
tabla& add(Workspace& ws, FakeTree& tree, const QString& script, const QString& tipo,
           const QString& ope = {}, int color = 0) {
    // The logged line assigns the same expression that is evaluated for t->data below. The two
    // texts have to stay alike, or a run of the log would rebuild a frame that differs from the
    // registered one.
    const QString line = script + QStringLiteral(" = pd.DataFrame({'a': [1, 2]})");
    auto& py = Interpreter::instance();
    auto t = std::make_unique<tabla>();
    t->data = py.eval(QStringLiteral("pd.DataFrame({'a': [1, 2]})"), py.freshNamespace());
    t->nombre = script;
    // The number is taken before the record is appended, so the first table of an empty workspace
    // becomes "1. ventas". Tests that spell out short names depend on the order of their add
    // calls.
    t->corto = ws.tablas.numnewtab() + QStringLiteral(". ") + script;
    t->tipo = tipo;
    t->color = color;
    t->ope = ope;
    // Taken before the move below. Moving the unique_ptr hands over the pointer and leaves the
    // record at its address, so ref stays usable while t is empty afterwards.
    tabla& ref = *t;
    ws.tablas.append(std::move(t));
    // The script name is the tag of the line. Deleting a table and replaying one both pick lines
    // by this tag, so it has to equal the name the line assigns to.
    ws.log.append(line, script);
    tree.place(ref);
    return ref;
}

// Gives one tag per log entry in log order, with repeats kept, so that a test can count the lines
// of a tag as well as look for one.
QStringList tags(const Workspace& ws) {
    QStringList out;
    for (const LogEntry& e : ws.log.entries()) out << e.tag;
    return out;
}

}  // namespace

// ---- The menu a node gets ---------------------------------------------------------------------

struct MenuCase {
    // Becomes the last part of the test's name through the generator at the end of the suite.
    // GoogleTest accepts only letters, digits and underscores there, and the names within a suite
    // must differ.
    const char* name;
    // Holds std::nullopt when the click hits no node at all, which is a different case from a node
    // that gets no menu.
    std::optional<TreeNode> node;
    // An input: whether the Restore entry is already in the menu. The expected answer is
    // appendRestore, which is true for a table in the bin while this is false.
    bool restoreShown;
    MenuKind menu;
    bool appendRestore;
};
class MenuByNode : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuByNode, ChoosesTheMenuAndRemembersTheNode) {
    const MenuCase& c = GetParam();
    Workspace ws;
    // A value that is no node id in the cases, so a selection left alone can be told from one that
    // was overwritten.
    ws.session_state.selected_item = QStringLiteral("before");
    const MenuChoice choice = mostrar_menu(ws, c.node, c.restoreShown);
    EXPECT_EQ(choice.menu, c.menu);
    EXPECT_EQ(choice.appendRestore, c.appendRestore);
    // The selection moves to the node's id when some menu is chosen and stays "before" otherwise.
    // The condition also guards the access to c.node: the EmptySpace case holds no node, and its
    // MenuKind::None keeps the right-hand branch from being evaluated.
    EXPECT_EQ(ws.session_state.selected_item,
              c.menu == MenuKind::None ? QStringLiteral("before") : c.node->id);
}

// The parent id decides most cases: a node under I009 is a folder, a node under I008 is in the
// bin. Restore is asked for once: the same bin table gives appendRestore true with restoreShown
// false, and false with restoreShown true. The Recycle branch itself gets the general menu without
// Restore. A mail table is known by its text in any letter case, so "5. Email_Sending_Table"
// inside a folder gets its own menu while "1. ventas" there gets the general one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuByNode,
    ::testing::Values(MenuCase{"EmptySpace", std::nullopt, false, MenuKind::None, false},
                      MenuCase{"TablesBranch", branch(0), false, MenuKind::None, false},
                      MenuCase{"PlotsBranch", branch(6), true, MenuKind::None, false},
                      MenuCase{"ProcessBranch", branch(8), false, MenuKind::Process, false},
                      MenuCase{"RecycleBranch", branch(7), false, MenuKind::General, false},
                      MenuCase{"TableUnderTables", TreeNode{"N1", "1. ventas", "I001"}, false,
                               MenuKind::General, false},
                      MenuCase{"ChartUnderPlots", TreeNode{"N1", "4. line_ventas", "I007"}, false,
                               MenuKind::General, false},
                      MenuCase{"FirstTableInTheBin", TreeNode{"N1", "1. ventas", "I008"}, false,
                               MenuKind::General, true},
                      MenuCase{"BinOnceRestoreIsThere", TreeNode{"N1", "1. ventas", "I008"}, true,
                               MenuKind::General, false},
                      MenuCase{"ProcessFolder", TreeNode{"N1", "Clientes", "I009"}, false,
                               MenuKind::Folder, false},
                      MenuCase{"MailTable", TreeNode{"N2", "5. email_sending_table", "N1"}, false,
                               MenuKind::MailTable, false},
                      MenuCase{"MailTableAnyCase", TreeNode{"N2", "5. Email_Sending_Table", "N1"},
                               true, MenuKind::MailTable, false},
                      MenuCase{"TableInAFolder", TreeNode{"N2", "1. ventas", "N1"}, false,
                               MenuKind::General, false}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The whole list is compared, so adding, dropping or reordering an entry of the general menu needs
// a change here. Restore is not part of it; it has its own function and joins the menu when
// mostrar_menu sets appendRestore.
TEST(Menus, EntriesInOrder) {
    QStringList texts;
    for (const MenuEntry& e : generalMenuEntries()) texts << e.text;
    EXPECT_EQ(texts, (QStringList{"Edit...", "History", "Favorite", "Code", "Delete", "Update...",
                                  "Run next...", "To Excel...", "To CSV...", "To TXT...",
                                  "Send By Email...", "Recycle...", "Move to another folder..."}));
    EXPECT_EQ(restoreEntry().text, QStringLiteral("Restore"));
    EXPECT_EQ(folderMenuEntry().text, QStringLiteral("✏️ Rename"));
    EXPECT_EQ(processMenuEntry().text, QStringLiteral("➕ Add subprocess"));
    EXPECT_EQ(mailMenuEntry().text, QStringLiteral("Delete Email..."));
}

struct FormCase {
    // One pointer position goes in, and the expected corners of the rename form and of the move
    // form come out.
    QPoint pointer, rename, move;
};
class FormPlace : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormPlace, FollowsThePointer) {
    EXPECT_EQ(renameFormPosition(GetParam().pointer), GetParam().rename);
    EXPECT_EQ(moveFormPosition(GetParam().pointer), GetParam().move);
}

// The rename form sits 50 right of the pointer and 100 above it: (1000, 500) gives (1050, 400).
// The move form sits 50 right and 300 above for x 400 and 900, but for x 1000 it goes 600 to the
// left and 30 up, giving (400, 470). The cases do not pin where between 900 and 1000 the side
// changes.
INSTANTIATE_TEST_SUITE_P(Cases, FormPlace,
                         ::testing::Values(FormCase{{1000, 500}, {1050, 400}, {400, 470}},
                                           FormCase{{400, 500}, {450, 400}, {450, 200}},
                                           FormCase{{900, 350}, {950, 250}, {950, 50}}));

// ---- Recycle and restore ----------------------------------------------------------------------

struct BinCase {
    const char* name;
    QString kind;
    QString branchId;
};
class RecycleRestore : public ::testing::TestWithParam<BinCase> {};

TEST_P(RecycleRestore, GoesToTheBinAndBackUnderItsBranch) {
    const BinCase& c = GetParam();
    Workspace ws;
    FakeTree tree;
    // t refers to the record inside the workspace, so the checks of t.tipo further down read what
    // movebin and restorebin have written to it.
    const tabla& t = add(ws, tree, QStringLiteral("ventas"), c.kind);
    ASSERT_EQ(tree.texts(c.branchId), QStringList{t.corto});

    // The call hands back the node's move as edits, and the fake tree shows it once they are
    // applied. A caller that drops the edits would leave the tree and the kinds of the records
    // apart.
    const Housekeeping in = movebin(ws, {tree.find(t.corto)});
    EXPECT_FALSE(in.result.failed());
    EXPECT_TRUE(in.reattachSelection);
    tree.apply(in.edits);
    // The bin is a prefix on the kind, with the former code kept behind the bar. A group by goes
    // from "g" to "recycle|g", and that last part is what leads it back to I003.
    EXPECT_EQ(t.tipo, QStringLiteral("recycle|") + c.kind);
    EXPECT_TRUE(tree.texts(c.branchId).isEmpty());
    EXPECT_EQ(tree.texts(QStringLiteral("I008")), QStringList{t.corto});
    // Recycling keeps the record in the registry; taking it out is the work of deletetable.
    EXPECT_EQ(ws.tablas.size(), std::size_t{1});

    // The node is looked up again because its parent is now the bin; the one passed to movebin was
    // found under the old branch.
    const Housekeeping out = restorebin(ws, {tree.find(t.corto)});
    tree.apply(out.edits);
    EXPECT_EQ(t.tipo, c.kind);
    EXPECT_EQ(tree.texts(c.branchId), QStringList{t.corto});
    EXPECT_TRUE(tree.texts(QStringLiteral("I008")).isEmpty());
}

// One case for each kind code that has a branch of its own, from "t" under I001 to "d" under I007.
// A new code with its branch needs a line here.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecycleRestore,
    ::testing::Values(BinCase{"Table", "t", "I001"}, BinCase{"Merge", "j", "I002"},
                      BinCase{"Groupby", "g", "I003"}, BinCase{"Extract", "e", "I004"},
                      BinCase{"Concat", "c", "I005"}, BinCase{"Sample", "s", "I006"},
                      BinCase{"Chart", "d", "I007"}),
    [](const ::testing::TestParamInfo<BinCase>& info) { return std::string(info.param.name); });

struct RestoreCase {
    const char* name;
    QString kind;
    QString kindAfter;
    // Compared by text and not by id, so the expected values are the labels of the branches.
    QString parentAfter;  // the text of the node's parent afterwards
};
class RestoreKinds : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreKinds, TakesTheTableToTheBranchOfItsOwnKind) {
    const RestoreCase& c = GetParam();
    Workspace ws;
    FakeTree tree;
    // add places the node from its kind, so "Clientes|g" starts inside a folder Clientes and
    // "recycle|Clientes|t" starts in the bin.
    const tabla& t = add(ws, tree, QStringLiteral("ventas"), c.kind);
    const Housekeeping h = restorebin(ws, {tree.find(t.corto)});
    EXPECT_FALSE(h.result.failed());
    tree.apply(h.edits);
    EXPECT_EQ(t.tipo, c.kindAfter);
    EXPECT_EQ(tree.at(tree.find(t.corto).parentId).text, c.parentAfter);
}

// Restoring keeps the last part of the kind and drops everything before it. "recycle|Clientes|t"
// becomes "t" and lands under Tables, not back in Clientes, and a doubled "recycle|recycle|d" is
// cleared in one step to "d". A plain "t" is left alone without counting as a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreKinds,
    ::testing::Values(RestoreCase{"OutOfAFolder", "Clientes|g", "g", "Groupbys"},
                      RestoreCase{"RecycledOutOfAFolder", "recycle|Clientes|t", "t", "Tables"},
                      RestoreCase{"RecycledTwice", "recycle|recycle|d", "d", "Plots"},
                      RestoreCase{"NotInTheBinStaysPut", "t", "t", "Tables"}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(RecycleBin, OnlyTablesGoAndOnlyOnce) {
    Workspace ws;
    FakeTree tree;
    const tabla& t = add(ws, tree, QStringLiteral("ventas"), QStringLiteral("t"));
    // An empty selection gives no edits in either direction.
    EXPECT_TRUE(movebin(ws, {}).edits.empty());
    EXPECT_TRUE(restorebin(ws, {}).edits.empty());

    // A branch node has no record behind it. The lookup fails with the node's text in the message,
    // and no edit is handed out for it.
    const Housekeeping branchNode = movebin(ws, {branch(0)});
    EXPECT_TRUE(branchNode.result.failed());
    EXPECT_EQ(branchNode.result.status, QStringLiteral("Table not found: Tables"));
    EXPECT_TRUE(branchNode.edits.empty());

    tree.apply(movebin(ws, {tree.find(t.corto)}).edits);
    // Asking again must not add a second prefix: the kind stays "recycle|t" and there is nothing
    // for the tree to do.
    EXPECT_TRUE(movebin(ws, {tree.find(t.corto)}).edits.empty());  // already in the bin
    EXPECT_EQ(t.tipo, QStringLiteral("recycle|t"));
}

// ---- Process folders and moving ---------------------------------------------------------------

TEST(Folders, DestinationsAndTheirFailures) {
    // F1 and F3 are two folders with the same text "A", which makes the choice by name ambiguous
    // in the checks below.
    const TreeNode a1{"F1", "A", "I009"}, b{"F2", "B", "I009"}, a2{"F3", "A", "I009"};
    const TreeNode table{"N1", "1. ventas", "I001"};

    const MoveChoice none = moveDestinations({}, {a1, b});
    EXPECT_TRUE(none.result.failed());
    EXPECT_EQ(none.result.status, QStringLiteral("⚠ Select one or more items to move."));

    // A selected folder is taken out of its own destinations. With A as both the selection and the
    // one folder there is, nothing remains, and the message names the parent I009.
    const MoveChoice noFolder = moveDestinations({a1}, {a1});
    EXPECT_TRUE(noFolder.result.failed());
    EXPECT_EQ(noFolder.result.status,
              QStringLiteral("⚠ No available destination folders under I009."));

    // Destinations are texts, not ids, so F1 and F3 show up as a single "A". Selecting B as well
    // removes it from the list and leaves "A".
    const MoveChoice m = moveDestinations({table}, {a1, b, a2});
    EXPECT_FALSE(m.result.failed());
    EXPECT_EQ(m.destinations, (QStringList{"A", "B"}));
    EXPECT_EQ(moveDestinations({table, b}, {a1, b, a2}).destinations, QStringList{"A"});

    // This workspace holds no tables, so the edits checked below come from the tree nodes alone,
    // even for "1. ventas", which has no record here.
    Workspace ws;
    // The later folder of a name stands for both; a selected folder is no destination.
    const Housekeeping later = mover_item(ws, {table}, {a1, b, a2}, QStringLiteral("A"));
    // Both A folders match the text, and the later one, F3, wins over F1. The size is asserted
    // first because the next line indexes the list.
    ASSERT_EQ(later.edits.size(), std::size_t{1});
    EXPECT_EQ(later.edits[0].parentId, QStringLiteral("F3"));
    EXPECT_EQ(later.closeFormAfterMs, 700);
    // With F3 itself selected it no longer counts as a destination, so "A" now means F1. The edits
    // follow the order of the selection: the table first, then the folder F3.
    const Housekeeping earlier = mover_item(ws, {table, a2}, {a1, b, a2}, QStringLiteral("A"));
    ASSERT_EQ(earlier.edits.size(), std::size_t{2});
    EXPECT_EQ(earlier.edits[0].parentId, QStringLiteral("F1"));
    EXPECT_EQ(earlier.edits[1].nodeId, QStringLiteral("F3"));
    // A folder is moved too, and its lookup failure is only told on the console.
    EXPECT_EQ(earlier.result.console.last(),
              QStringLiteral("❌ Error al cambiar tipo de tabla: Table not found: A"));
    // A text naming no destination does nothing, and the form stays.
    const Housekeeping nothing = mover_item(ws, {table}, {a1, b}, QStringLiteral("C"));
    // No edits and a delay of 0 go together: the form stays open for another choice, whereas a
    // move that worked closes it after 700 ms.
    EXPECT_TRUE(nothing.edits.empty());
    EXPECT_EQ(nothing.closeFormAfterMs, 0);
    // Branches stay where they are.
    EXPECT_TRUE(mover_item(ws, {branch(0)}, {a1}, QStringLiteral("A")).edits.empty());
}

// The last part of the old kind is kept and whatever stood before it is replaced. Folders
// therefore do not nest in a kind, and a table moved from the bin into a folder leaves the bin:
// "recycle|g" becomes "Clientes|g".
TEST(Folders, KindsTakeTheFolderCode) {
    EXPECT_EQ(folderKind(QStringLiteral("Clientes"), QStringLiteral("t")),
              QStringLiteral("Clientes|t"));
    EXPECT_EQ(folderKind(QStringLiteral("Clientes"), QStringLiteral("recycle|g")),
              QStringLiteral("Clientes|g"));
    EXPECT_EQ(folderKind(QStringLiteral("Clientes"), QStringLiteral("Otros|e")),
              QStringLiteral("Clientes|e"));
}

TEST(Folders, RenameRules) {
    Workspace ws;
    FakeTree tree;
    const tabla& t = add(ws, tree, QStringLiteral("ventas"), QStringLiteral("t"));
    const QString folder = tree.insert(QStringLiteral("I009"), QStringLiteral("Subprocess"));
    const TreeNode node = tree.node(folder);

    // A name of blanks is ignored rather than refused: no edit, no failure, and the form stays
    // open.
    const Housekeeping blank = renombrar_item(ws, node, {}, QStringLiteral("   "));
    EXPECT_TRUE(blank.edits.empty());
    EXPECT_EQ(blank.closeFormAfterMs, 0);
    EXPECT_FALSE(blank.result.failed());

    // Both names would spoil the kind of the tables inside. The bar separates the folder from the
    // code, so "a|b" could not be split again, and "recycle|t" would read as a table in the bin.
    for (const QString& bad : {QStringLiteral("a|b"), QStringLiteral("recycle")}) {
        const Housekeeping refused = renombrar_item(ws, node, {}, bad);
        EXPECT_TRUE(refused.result.failed()) << bad.toStdString();
        EXPECT_TRUE(refused.edits.empty());
    }
    // A table's node and the Process branch are both refused; neither is a folder under Process.
    EXPECT_TRUE(renombrar_item(ws, tree.find(t.corto), {}, QStringLiteral("x")).result.failed());
    EXPECT_TRUE(renombrar_item(ws, branch(8), {}, QStringLiteral("x")).result.failed());

    // Blanks at the ends are trimmed and those inside are kept, so the edit carries "Clientes
    // 2024".
    const Housekeeping ok = renombrar_item(ws, node, {}, QStringLiteral("  Clientes 2024 "));
    ASSERT_EQ(ok.edits.size(), std::size_t{1});
    EXPECT_EQ(ok.edits[0].kind, TreeEdit::Kind::Rename);
    EXPECT_EQ(ok.edits[0].text, QStringLiteral("Clientes 2024"));
    EXPECT_EQ(ok.closeFormAfterMs, 600);
}

// Folders, the bin and the definitions of new fields, saved and loaded again.
TEST(Folders, RenamedFolderBinAndConditionsSurviveAReload) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Workspace ws;
    FakeTree tree;
    tabla& ventas = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    tree.place(ventas);
    const tabla& gby = add(ws, tree, QStringLiteral("ventas_gby_1"), QStringLiteral("g"),
                           QStringLiteral("Group by|1. ventas|['a']"));
    const tabla& otra = add(ws, tree, QStringLiteral("otra"), QStringLiteral("t"), {}, 3);

    // Definitions that overlap: the order of the list decides.
    for (const auto& [value, condition] :
         {std::pair{QStringLiteral("1"), kFilterHint},
          std::pair{QStringLiteral("2"), QStringLiteral("(df['b'] > 5)")},
          std::pair{QStringLiteral("3"), QStringLiteral("(df['b'] > 8)")}})
        ASSERT_FALSE(newColSave(panel(ventas, {}),
                                {condition, QStringLiteral("x"), value, QStringLiteral("5"), -1},
                                ws)
                         .failed());

    // Process > "Subprocess", renamed "Clientes"; one table in before the rename, one after.
    ASSERT_EQ(mostrar_menu(ws, branch(8), true).menu, MenuKind::Process);
    // The new folder exists as an edit until the tree applies it. Its id is not known before that,
    // which is why the lookup below goes by text.
    const Housekeeping added = agregar_subproceso(ws);
    ASSERT_EQ(added.edits.size(), std::size_t{1});
    EXPECT_TRUE(added.edits[0].processIcon);
    EXPECT_TRUE(added.edits[0].expanded);
    tree.apply(added.edits);
    const QString folder = tree.childByText(QStringLiteral("I009"), QStringLiteral("Subprocess"));
    ASSERT_FALSE(folder.isEmpty());

    // ventas goes in under the old folder name, so its kind becomes "Subprocess|t" and the rename
    // below has a kind to rewrite.
    const Housekeeping first =
        mover_item(ws, {tree.find(ventas.corto)}, tree.children(QStringLiteral("I009")),
                   QStringLiteral("Subprocess"));
    tree.apply(first.edits);
    EXPECT_EQ(ventas.tipo, QStringLiteral("Subprocess|t"));
    EXPECT_EQ(first.result.console,
              QStringList{QStringLiteral("✅ Tabla '1. ventas' tipo cambiado a 'Subprocess|t'")});

    // The children are passed along because each table's kind spells out the folder's name.
    // Without rewriting them, "Subprocess|t" would bring the old folder back on the next load.
    const Housekeeping renamed =
        renombrar_item(ws, tree.node(folder), tree.children(folder), QStringLiteral("Clientes"));
    tree.apply(renamed.edits);
    EXPECT_EQ(ventas.tipo, QStringLiteral("Clientes|t"));

    tree.apply(mover_item(ws, {tree.find(gby.corto)}, tree.children(QStringLiteral("I009")),
                          QStringLiteral("Clientes"))
                   .edits);
    EXPECT_EQ(gby.tipo, QStringLiteral("Clientes|g"));
    EXPECT_EQ(tree.texts(folder), (QStringList{ventas.corto, gby.corto}));
    EXPECT_TRUE(tree.texts(QStringLiteral("I003")).isEmpty());

    tree.apply(movebin(ws, {tree.find(otra.corto)}).edits);
    // Remembered for the check after the reload. The rows with 3 have b above 8 and so met b > 5
    // too; with the last two definitions swapped, the 2 would overwrite every 3.
    const QString values =
        pyText(QStringLiteral("str(t['x'].tolist())"), {{QStringLiteral("t"), ventas.data}});
    EXPECT_EQ(values, QStringLiteral("[1, 2, 3, 1, 2, 3, 1, 1, 1, 2]"));

    ASSERT_EQ(guardar_proyecto(ws, {}, QStringLiteral("proj"), dir.path()), 1);

    // Loading goes into a second workspace and a second tree, so nothing that was left in memory
    // can satisfy the checks.
    Workspace loaded;
    FakeTree reopened;
    ProjectUi ui;
    // The node is placed from the record alone. The folder and the bin therefore have to come out
    // of the saved kind: "Clientes|t" and "Clientes|g" rebuild one shared folder, and "recycle|t"
    // leads to I008.
    ui.addNode = [&](const tabla& r) { reopened.place(r); };
    leer_proyecto(loaded, ui, dir.filePath(QStringLiteral("proj.tarvo")));

    EXPECT_EQ(reopened.texts(QStringLiteral("I009")), QStringList{QStringLiteral("Clientes")});
    EXPECT_EQ(
        reopened.texts(reopened.childByText(QStringLiteral("I009"), QStringLiteral("Clientes"))),
        (QStringList{ventas.corto, gby.corto}));
    EXPECT_EQ(reopened.texts(QStringLiteral("I008")), QStringList{otra.corto});
    EXPECT_TRUE(reopened.texts(QStringLiteral("I001")).isEmpty());
    EXPECT_EQ(loaded.tablas.dframe(otra.corto).tipo, QStringLiteral("recycle|t"));

    // The sizes are asserted before the loop, which indexes both lists in step and checks that
    // their order survived as well.
    ASSERT_EQ(loaded.xyzcondiciones.size(), ws.xyzcondiciones.size());
    for (std::size_t i = 0; i < ws.xyzcondiciones.size(); ++i) {
        EXPECT_EQ(loaded.xyzcondiciones[i].campo, ws.xyzcondiciones[i].campo);
        EXPECT_EQ(loaded.xyzcondiciones[i].valor, ws.xyzcondiciones[i].valor);
        EXPECT_EQ(loaded.xyzcondiciones[i].condicion, ws.xyzcondiciones[i].condicion);
    }
    // Re-applied after the reload, in the stored order, the field comes out as before.
    tabla& back = loaded.tablas.dframe(ventas.corto);
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.set(ns, QStringLiteral("t"), back.data);
    // Zeroes the field before the conditions run again. Without this, values that were loaded with
    // the table could pass for the result of aplicar_condiciones.
    py.exec(QStringLiteral("t['x'] = 0"), ns);
    const ReapplyOutcome again = aplicar_condiciones(loaded, back);
    EXPECT_EQ(again.applied, 3);
    EXPECT_TRUE(again.failure.isEmpty());
    EXPECT_EQ(pyText(QStringLiteral("str(t['x'].tolist())"), {{QStringLiteral("t"), back.data}}),
              values);
}

// ---- Deleting ---------------------------------------------------------------------------------

struct RefCase {
    const char* name;
    QString signature, corto;
    // The expected answer of refersTo, on which deletetable's dependency check rests.
    bool refers;
};
class WholeReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(WholeReference, MatchesOnlyAWholeShortName) {
    EXPECT_EQ(refersTo(GetParam().signature, GetParam().corto), GetParam().refers);
}

// A short name counts when it fills a whole part between bars, or the whole signature. "3. ventas"
// is found as text inside "13. ventas_ext_2" and "3. ventas_ext_2", yet neither is a reference. In
// "x|13. ventas|3. ventas" the first hit is a false one, so the search has to go on to the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeReference,
    ::testing::Values(
        RefCase{"GroupBy", "Group by|3. ventas|['region']", "3. ventas", true},
        RefCase{"LongerNumber", "Group by|13. ventas_ext_2|['region']", "3. ventas", false},
        RefCase{"LongerNumberSameName", "Filter|11. ventas|(df['b'] == 5)", "1. ventas", false},
        RefCase{"LongerScriptName", "sample|3. ventas_ext_2| size: 10", "3. ventas", false},
        RefCase{"ConcatFirst", "concat|1. ventas|2. ventas2|columns[0, 2]", "1. ventas", true},
        RefCase{"ConcatPrefixOfAnother", "concat|1. ventas|2. ventas2|columns[0, 2]", "2. ventas",
                false},
        RefCase{"ConcatSecond", "concat|1. ventas|2. ventas2|columns[0, 2]", "2. ventas2", true},
        RefCase{"LaterOccurrenceIsWhole", "x|13. ventas|3. ventas", "3. ventas", true},
        RefCase{"WholeSignature", "3. ventas", "3. ventas", true},
        RefCase{"Empty", "", "3. ventas", false}),
    [](const ::testing::TestParamInfo<RefCase>& info) { return std::string(info.param.name); });

TEST(Delete, RefusedWhileUsedThenDeletedAndSkippedByTheRun) {
    Workspace ws;
    FakeTree tree;
    tabla& ventas = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    tree.place(ventas);
    tabla& gby = add(ws, tree, QStringLiteral("ventas_gby_1"), QStringLiteral("g"),
                     QStringLiteral("Group by|1. ventas|['a']"));
    // Together with the line written by add, the group by now has three log lines under its tag,
    // one of them a comment.
    ws.log.append(QStringLiteral("# Group by"), gby.scriptName());
    ws.log.append(QStringLiteral("ventas_gby_1 = ventas.groupby('a', as_index=False)['b'].sum()"),
                  gby.scriptName());
    add(ws, tree, QStringLiteral("otra"), QStringLiteral("t"),
        QStringLiteral("Group by|11. ventas|['a']"));
    // A copy, because deleting the table destroys its record and gby must not be read after that.
    const QString gbyCorto = gby.corto;
    agregar_condicion(ws, gbyCorto, QStringLiteral("x"), QStringLiteral("1"), {});
    agregar_condicion(ws, ventas.corto, QStringLiteral("y"), QStringLiteral("1"), {});
    // The group by is listed twice, by its short name and by the same name with "like" behind it.
    // Deleting it has to clear both and leave the favourite of ventas.
    ws.session_state.xyzfavoritos = {gbyCorto, gbyCorto + QStringLiteral("like"), ventas.corto};

    // The group by uses ventas ("11. ventas" in the third signature is another table).
    const std::size_t logBefore = ws.log.size();
    // A refusal leaves everything as it was: no edits for the tree, no clearing of the table area,
    // the same log and the same three records.
    const Housekeeping refused = deletetable(ws, {tree.find(ventas.corto)});
    EXPECT_TRUE(refused.result.failed());
    EXPECT_EQ(refused.result.status,
              QStringLiteral("1. ventas cannot be deleted because dependencies exist! "));
    EXPECT_TRUE(refused.edits.empty());
    EXPECT_FALSE(refused.clearTableArea);
    EXPECT_EQ(ws.log.size(), logBefore);
    EXPECT_EQ(ws.tablas.size(), std::size_t{3});

    const Housekeeping deleted = deletetable(ws, {tree.find(gbyCorto)});
    EXPECT_FALSE(deleted.result.failed());
    EXPECT_EQ(deleted.result.status, QStringLiteral("2. ventas_gby_1 deleted! "));
    EXPECT_TRUE(deleted.clearTableArea);
    tree.apply(deleted.edits);
    EXPECT_TRUE(tree.texts(QStringLiteral("I003")).isEmpty());
    EXPECT_THROW(ws.tablas.dframe(gbyCorto), NotFoundError);
    // The condition on x belonged to the group by and goes with it, while the one on y belongs to
    // ventas and stays.
    EXPECT_EQ(ws.xyzcondiciones.size(), std::size_t{1});
    EXPECT_EQ(ws.session_state.xyzfavoritos, QStringList{ventas.corto});
    const auto& entries = ws.log.entries();
    // Deleting adds two entries at the end: a comment without a tag and a del statement tagged as
    // deleted. Earlier lines stay in the log and have their tag changed, so the size grows by
    // exactly two.
    ASSERT_EQ(entries.size(), logBefore + 2);
    EXPECT_EQ(entries[logBefore].text, QStringLiteral("# Delete: 2. ventas_gby_1"));
    EXPECT_TRUE(entries[logBefore].tag.isEmpty());
    EXPECT_EQ(entries[logBefore + 1].text, QStringLiteral("del ventas_gby_1"));
    EXPECT_EQ(entries[logBefore + 1].tag, kTagDeleted);
    EXPECT_FALSE(tags(ws).contains(QStringLiteral("ventas_gby_1")));
    EXPECT_EQ(tags(ws).count(kTagDeleted), 4);  // its import-like line, comment, group by, del

    // A run skips every line of the deleted table and rebuilds the others.
    QStringList console;
    console::setTap([&](const QString& l) { console << l; });
    const Result run = execute_code(ws, {});
    // The tap holds a reference to the local list, so it is removed before console goes out of
    // scope; otherwise later console lines would be written to a dead object.
    console::setTap({});
    EXPECT_EQ(run.failures, 0);
    for (const QString& line : console)
        EXPECT_FALSE(line.contains(QStringLiteral("ventas_gby_1"))) << line.toStdString();

    // Nothing uses ventas any more.
    const Housekeeping now = deletetable(ws, {tree.find(ventas.corto)});
    EXPECT_EQ(now.result.status, QStringLiteral("1. ventas deleted! "));
    // The condition on y went with ventas, so none are left.
    EXPECT_TRUE(ws.xyzcondiciones.empty());
}

TEST(Delete, StopsAtANodeThatIsNoTable) {
    Workspace ws;
    FakeTree tree;
    const tabla& t = add(ws, tree, QStringLiteral("ventas"), QStringLiteral("t"));
    // The branch comes first in the selection. Its failed lookup ends the call, so the table
    // behind it, which nothing uses, is not deleted either.
    const Housekeeping h = deletetable(ws, {branch(0), tree.find(t.corto)});
    EXPECT_TRUE(h.result.failed());
    EXPECT_EQ(h.result.status, QStringLiteral("Table not found: Tables"));
    EXPECT_TRUE(h.edits.empty());
    EXPECT_EQ(ws.tablas.size(), std::size_t{1});
}

TEST(PartialReplays, RunOnlyForATable) {
    Workspace ws;
    FakeTree tree;
    // A table in the bin can still be replayed, as its script name does not depend on the prefix
    // in its kind.
    const tabla& t = add(ws, tree, QStringLiteral("ventas_gby_1"), QStringLiteral("recycle|g"));
    EXPECT_EQ(replayTarget(ws, {tree.find(t.corto)}).scriptName, QStringLiteral("ventas_gby_1"));
    const ReplayTarget bin = replayTarget(ws, {branch(7)});
    EXPECT_TRUE(bin.scriptName.isEmpty());
    EXPECT_EQ(bin.result.status, QStringLiteral("Table not found: Recycle"));
    EXPECT_TRUE(bin.result.failed());
    // An empty selection is no failure, unlike the branch above, which has a node but no record.
    EXPECT_FALSE(replayTarget(ws, {}).result.failed());
}

TEST(Loading, NodePlaces) {
    // Builds a record with nothing set but kind and colour, the two inputs these checks vary. The
    // result is an optional, and each use of the arrow below relies on the kind having a place.
    const auto placeOf = [](const QString& kind, int colour) {
        tabla t;
        t.tipo = kind;
        t.color = colour;
        return nodePlaceFor(t);
    };
    EXPECT_EQ(placeOf(QStringLiteral("t"), 4)->icon, 4);
    EXPECT_EQ(placeOf(QStringLiteral("t"), 4)->parentId, QStringLiteral("I001"));
    // Colour 99 makes the node bold and 0 does not; in the line above, colour 4 was passed on as
    // the icon.
    EXPECT_TRUE(placeOf(QStringLiteral("j"), 99)->bold);
    EXPECT_FALSE(placeOf(QStringLiteral("j"), 0)->bold);
    EXPECT_EQ(placeOf(QStringLiteral("d"), 0)->parentId, QStringLiteral("I007"));
    EXPECT_EQ(placeOf(QStringLiteral("recycle|g"), 0)->parentId, QStringLiteral("I008"));
    EXPECT_EQ(placeOf(QStringLiteral("Email sending table|e"), 0)->folder,
              QStringLiteral("Email sending table"));
    // The part before the bar is compared as a whole, so "myrecycle" is an ordinary folder name
    // and not the bin. A kind such as "i" has no place in the tree, and the result is empty.
    EXPECT_EQ(placeOf(QStringLiteral("myrecycle|t"), 0)->folder, QStringLiteral("myrecycle"));
    EXPECT_FALSE(placeOf(QStringLiteral("i"), 0).has_value());
}
