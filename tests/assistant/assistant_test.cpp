// The chat assistant against a loopback service: the request it sends, the statements it takes
// from the answer, what they register and log, "go Back", and what never reaches the console.
#include "assistant/assistant.h"
#include "assistant/blocks.h"
#include "assistant/chatmock.h"
#include "assistant/http.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

using namespace tarvo;
using namespace tarvo::assistant;
using tarvo::testing::ChatMock;

// GoogleTest finds this by argument-dependent lookup, so it stays in the global namespace beside
// QString. With it a failed comparison shows the text in quotes instead of a list of characters.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The refused_key reply further down quotes this same text. Change both together, or the check
// that the key stays off the console would look for something the service did not send.
const QString kKey = QStringLiteral("sk-test-9f8e7d6c5b4a");

// The request text as the request area gives it: always ending with a line break.
const QString kRequest = QStringLiteral("Merge both tables by id\nand count the rows per id\n");

// Compared character by character with the sent message, so any change of wording in the assistant
// has to be made here too. The line breaks at both ends count: the table description before it
// already ends with two, which makes four in a row ahead of "Command".
const QString kExpectedInstructions = QStringLiteral(
    "\n\nCommand to be carried out. I need a step-by-step explanation in natural language, but "
    "each atomic Python instruction must be enclosed in its own <python>...</python> block. "
    "Inside every <python> block there must be only executable Python code, with no comments, no "
    "markdown, and no multi-line statements. Each <python> block must contain exactly one complete, "
    "syntactically valid Python statement (e.g., an assignment, function call, filter, merge, "
    "print, etc.). Comments, reasoning, and explanations must appear only outside the <python> "
    "blocks."
    "\n\nDo not use ```python or ``` anywhere. Ensure that all variable names are valid and that "
    "the final DataFrame variable is named by concatenating the input DataFrame names separated by "
    "'_', for example: df1_df2. Avoid deprecated methods such as DataFrame.append(); use "
    "pd.concat() instead. Never use .set_index() or .rename(columns=...) on Series objects. Do not "
    "split a single Python instruction across multiple lines. It is not necessary to read the "
    "tables or dataframes and it is not necessary to import the libraries, they are already in "
    "the environment's memory.\n\n");

// Every console line while alive.
struct ConsoleCapture {
    QStringList lines;
    // The tap holds a pointer to this object, so the destructor has to take it away again;
    // otherwise the next console line would be appended to a destroyed list.
    ConsoleCapture() { console::setTap([this](const QString& l) { lines << l; }); }
    ~ConsoleCapture() { console::setTap({}); }
    QString all() const { return lines.join(u'\n'); }
};

// A tree reduced to what the assistant touches: node texts per branch.
struct Tree {
    // Keyed by the id of the parent node, such as I001 for the fixture's own tables. A branch
    // comes into being with the first node put under it, or when a test looks it up.
    std::map<QString, QStringList> branches;
    QStringList selected;
    // The returned function points back at this tree, so the tree has to outlive whoever keeps it.
    NodeInserter inserter()
    {
        return [this](const NodeRequest& r) { branches[r.parentId] << r.text; };
    }
    // Takes the texts out of every branch and returns those that were really there. A text no
    // branch holds is left out of the result, and one found under two branches is returned twice.
    QStringList remove(const QStringList& texts)
    {
        QStringList gone;
        for (auto& [id, nodes] : branches)
            for (const QString& t : texts)
                if (nodes.removeAll(t) > 0)
                    gone << t;
        return gone;
    }
};

// Each test starts with a workspace of two tables, "1. ventas" and "2. clientes", a service of its
// own and an empty record of what the assistant asked of the window. Tables the assistant makes
// are therefore numbered from 3. The interpreter is one shared instance, which is why the helpers
// work in fresh namespaces.
class AssistantTest : public ::testing::Test {
protected:
    Workspace ws;
    ChatMock mock;
    Tree tree;
    // Stays empty when no confirmation was asked for, which is how a test tells that case from a
    // declined one.
    QStringList confirmed;  // the statements shown for confirmation
    bool accept = true;
    QString written;        // what the answer area was given

    // The order of the two calls gives the tables their numbers. The data is chosen for countable
    // results: id 2 occurs twice in ventas and once in clientes, so a merge on id has 4 rows and a
    // count per id has 3. The three column types of ventas give the prompt three different type
    // names.
    void SetUp() override
    {
        registerTable(QStringLiteral("ventas"),
                      QStringLiteral("ventas = pd.DataFrame({'id': [1, 2, 2, 3], 'importe': [1.5, 2.0, "
                                     "3.25, 4.0], 'fecha': pd.to_datetime(['2024-01-01', "
                                     "'2024-01-02', '2024-01-03', '2024-01-04'])})"));
        registerTable(QStringLiteral("clientes"),
                      QStringLiteral("clientes = pd.DataFrame({'id': [1, 2, 3], 'nombre': ['Ana', "
                                     "'Luis', 'Eva']})"));
    }

    // The line must bind `name`, because the frame is fetched by that name after the line has run.
    // The same line is then logged with the name as its tag, which lets a replay rebuild the table
    // from the log.
    void registerTable(const QString& name, const QString& line)
    {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.exec(line, ns);
        tabla t;
        t.data = py.get(ns, name);
        t.nombre = name;
        t.tipo = QStringLiteral("t");
        NodeRequest node;
        node.parentId = QStringLiteral("I001");
        ws.tablas.registerByName(std::move(t), [] { return 1; }, node, tree.inserter());
        ws.log.append(line, name);
    }

    // Stands in for the window: what would be shown or selected is kept in the fixture for the
    // test to compare. Status texts are dropped. The functions refer to the fixture, so the result
    // is for use within the running test.
    AssistantUi ui()
    {
        AssistantUi u;
        u.status = [](const QString&, bool) {};
        // The statements are noted before the answer is given, so a test that declines can still
        // see what was offered.
        u.confirm = [this](const QStringList& blocks) {
            confirmed = blocks;
            return accept;
        };
        u.writeAnswer = [this](const QString& text) { written = text; };
        u.insert = tree.inserter();
        u.select = [this](const QString&, const QString& corto) { tree.selected << corto; };
        return u;
    }

    // Sends kRequest and returns when the whole exchange is over, so tables, log and tree can be
    // checked at once. The default selection names clientes before ventas, the reverse of their
    // registration, so that a prompt built in table order would be noticed. Each call replaces the
    // scripted replies, so a test may ask several times.
    Result ask(const QString& answer, const QStringList& selected = {QStringLiteral("2. clientes"),
                                                                     QStringLiteral("1. ventas")})
    {
        mock.script({ChatMock::answer(answer)});
        AssistantRequest r;
        r.selected = selected;
        r.text = kRequest;
        r.service = {mock.url(), kKey, 20000};
        return callchatgpt(ws, r, ui());
    }

    // Evaluates `expr` with the table bound as `df` and returns Python's str() of the value, so
    // expectations are texts: "4" for a length, "(3, 1)" for a shape. `corto` is the number and
    // name together, as in "4. conteo". The fresh namespace keeps `df` away from the names the
    // statements use.
    QString pyText(const QString& corto, const QString& expr)
    {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("df"), ws.tablas.dframe(corto).data);
        return py.str(py.eval(expr, ns));
    }

    // The two entries skipped are the lines SetUp logged for ventas and clientes. What remains is
    // what the test itself caused. The log must hold at least those two, or the range would be
    // invalid.
    std::vector<LogEntry> logAfterImports() const
    {
        return {ws.log.entries().begin() + 2, ws.log.entries().end()};
    }
};

// One statement in each accepted form. The second reads the table the first one makes, so it can
// only work if both run in this order and see each other's names.
const QString kMergeAnswer = QStringLiteral(
    "First merge the sales with the clients on their id:\n"
    "<python>ventas_clientes = pd.merge(ventas, clientes, on='id')</python>\n"
    "Then count the rows of each id:\n"
    "```python\nconteo = ventas_clientes['id'].value_counts()\n```\n");

}  // namespace

TEST_F(AssistantTest, SendsTheModelTheTwoMessagesAndThePromptOfBothTablesInSelectionOrder)
{
    ConsoleCapture console;
    const Result r = ask(QStringLiteral("No statements this time."));
    EXPECT_EQ(r.status, kDone);

    const auto received = mock.received();
    // Stops here on a wrong count, since the lines below index the first request.
    ASSERT_EQ(received.size(), 1u);
    const nlohmann::json& body = received[0].body;
    EXPECT_EQ(body.size(), 2u) << body.dump();  // model and messages, nothing else
    EXPECT_EQ(body["model"], "gpt-4");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], "You are an expert in data analysis and data science.");
    EXPECT_EQ(body["messages"][1]["role"], "user");
    // The whole message is spelled out, so a changed type name, a missing blank line or another
    // table order fails the test. clientes comes first because it was selected first.
    const QString expected =
        QStringLiteral("According to the following dataframes in environment:\n\n"
                       "DataFrame 'clientes':\nColumn names and data types:\n"
                       "- id: int64\n- nombre: object\n\n"
                       "DataFrame 'ventas':\nColumn names and data types:\n"
                       "- id: int64\n- importe: float64\n- fecha: datetime64[ns]\n\n") +
        kExpectedInstructions + kRequest;
    EXPECT_EQ(QString::fromStdString(body["messages"][1]["content"].get<std::string>()), expected);
    EXPECT_EQ(received[0].authorization, ("Bearer " + kKey).toStdString());

    // An answer without blocks is shown and the prompt logged; nothing asked, nothing run.
    EXPECT_TRUE(confirmed.isEmpty());
    // The request ends with its own line break, which is what puts the answer on a new line.
    EXPECT_EQ(written, kPromptMark + kRequest + QStringLiteral("No statements this time."));
    ASSERT_EQ(logAfterImports().size(), 1u);
    EXPECT_TRUE(logAfterImports()[0].text.startsWith(QStringLiteral("## Tarvo user prompt:Merge both")));
    EXPECT_TRUE(logAfterImports()[0].tag.isEmpty());
    // A string list's contains() compares whole entries, so each of these has to be a console line
    // by itself, with nothing before or after it.
    EXPECT_TRUE(console.lines.contains(QStringLiteral("🌐 Sin proxy - conexión directa")));
    EXPECT_TRUE(console.lines.contains(QStringLiteral("📝 Prompt:")));
    EXPECT_TRUE(console.lines.contains(QStringLiteral("🤖 Answer:")));
}

TEST_F(AssistantTest, MergeStatementRegistersUnderMergesAndTheSameStatementLaterReplacesIt)
{
    ASSERT_EQ(ask(kMergeAnswer).status, kDone);
    // Tagged block first, then the fenced one.
    EXPECT_EQ(confirmed, (QStringList{QStringLiteral("ventas_clientes = pd.merge(ventas, clientes, on='id')"),
                                      QStringLiteral("conteo = ventas_clientes['id'].value_counts()")}));

    // The fixture's tables hold numbers 1 and 2, so the merge gets 3 and the count 4. The lookup
    // uses number and name together and fails if either differs.
    const tabla& merged = ws.tablas.dframe(QStringLiteral("3. ventas_clientes"));
    EXPECT_EQ(merged.nombre, QStringLiteral("ventas_clientes"));
    EXPECT_EQ(merged.tipo, QStringLiteral("j"));
    EXPECT_EQ(merged.color, 0);
    EXPECT_EQ(merged.ope, QStringLiteral("ventas_clientes = pd.merge(ventas, clientes, on='id')"));
    EXPECT_EQ(pyText(merged.corto, QStringLiteral("list(df.columns)")), QStringLiteral("['id', 'importe', 'fecha', 'nombre']"));
    // The ids 1, 2, 2, 3 each match one client, so no row is lost or doubled.
    EXPECT_EQ(pyText(merged.corto, QStringLiteral("len(df)")), QStringLiteral("4"));

    // The single column became a one-field table, with its conversion line.
    const tabla& counts = ws.tablas.dframe(QStringLiteral("4. conteo"));
    EXPECT_EQ(counts.tipo, QStringLiteral("e"));
    EXPECT_EQ(pyText(counts.corto, QStringLiteral("type(df).__name__")), QStringLiteral("DataFrame"));
    // Three distinct ids give three rows. The single column shows that the counts were turned into
    // a frame, as value_counts() returns a Series.
    EXPECT_EQ(pyText(counts.corto, QStringLiteral("df.shape")), QStringLiteral("(3, 1)"));
    // The merge, kind "j", hangs under I002; the count, kind "e", under I004.
    EXPECT_EQ(tree.branches[QStringLiteral("I002")], QStringList{QStringLiteral("3. ventas_clientes")});
    EXPECT_EQ(tree.branches[QStringLiteral("I004")], QStringList{QStringLiteral("4. conteo")});
    EXPECT_EQ(tree.selected, (QStringList{QStringLiteral("3. ventas_clientes"), QStringLiteral("4. conteo")}));
    EXPECT_EQ(ws.session_state.tablascgpt,
              (QStringList{QStringLiteral("3. ventas_clientes"), QStringLiteral("4. conteo")}));

    const auto log = logAfterImports();
    // Entry 0 is the prompt. Then come the merge, the count and the line that turns the count into
    // a frame, which has to follow the statement it converts.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].text, merged.ope);
    EXPECT_EQ(log[1].tag, QStringLiteral("ventas_clientes"));
    EXPECT_EQ(log[2].text, QStringLiteral("conteo = ventas_clientes['id'].value_counts()"));
    EXPECT_EQ(log[3].text, QStringLiteral("conteo = conteo.to_frame()"));
    EXPECT_EQ(log[3].tag, QStringLiteral("conteo"));

    // The identical statement again: the first record with that line takes the new contents.
    const std::size_t before = ws.tablas.size();
    // Neither the number of tables nor the branch may grow, while the existing node is selected
    // again. A second record would appear as "5. ventas_clientes".
    ASSERT_EQ(ask(QStringLiteral("<python>ventas_clientes = pd.merge(ventas, clientes, on='id')</python>")).status,
              kDone);
    EXPECT_EQ(ws.tablas.size(), before);
    EXPECT_EQ(tree.branches[QStringLiteral("I002")], QStringList{QStringLiteral("3. ventas_clientes")});
    EXPECT_EQ(tree.selected.last(), QStringLiteral("3. ventas_clientes"));
}

TEST_F(AssistantTest, ReplayRebuildsTheAssistantsTablesFromTheirLoggedLines)
{
    ASSERT_EQ(ask(kMergeAnswer).status, kDone);
    const QString before = pyText(QStringLiteral("3. ventas_clientes"), QStringLiteral("df.to_json()")) +
                           pyText(QStringLiteral("4. conteo"), QStringLiteral("df.to_json()"));
    // Kept to compare identity, not contents. Equal JSON alone would also be found if the replay
    // had left the old frames where they were.
    const PyRef mergedBefore = ws.tablas.dframe(QStringLiteral("3. ventas_clientes")).data;
    ReplayUi ui;
    ui.status = [](const QString&, ReplayUi::Colour) {};
    const Result r = execute_code(ws, ui);
    EXPECT_EQ(r.failures, 0) << r.status.toStdString();
    EXPECT_FALSE(ws.tablas.dframe(QStringLiteral("3. ventas_clientes")).data.sameObject(mergedBefore));
    EXPECT_EQ(pyText(QStringLiteral("3. ventas_clientes"), QStringLiteral("df.to_json()")) +
                  pyText(QStringLiteral("4. conteo"), QStringLiteral("df.to_json()")),
              before);
    // The count becomes a frame only through its logged conversion line, so this fails if the
    // replay stops after the value_counts() line.
    EXPECT_EQ(pyText(QStringLiteral("4. conteo"), QStringLiteral("type(df).__name__")), QStringLiteral("DataFrame"));
}

TEST_F(AssistantTest, StatementWithoutAssignmentRunsOnceIsLoggedUntaggedAndRegistersNothing)
{
    // The list makes repeated execution visible: ventas has 4 rows, so one append leaves [4],
    // while running the line a second time would leave [4, 4]. The unnamed series turned into a
    // frame has a column labelled 0, which the check below reads.
    const QString answer = QStringLiteral(
        "<python>seen = []</python>\n<python>seen.append(len(ventas))</python>\n"
        "<python>print(ventas.shape)</python>\n<python>vistos = pd.Series(seen)</python>\n"
        "<python>total = ventas.importe.sum()</python>");
    ASSERT_EQ(ask(answer).status, kDone);
    // The append ran once: the series holds one value.
    EXPECT_EQ(pyText(QStringLiteral("3. vistos"), QStringLiteral("df[0].tolist()")), QStringLiteral("[4]"));
    EXPECT_EQ(ws.tablas.size(), 3u);  // "seen" is a list and "total" a number: no tables

    QStringList untagged;
    // Leaves out the prompt, which begins with "#", and the lines tagged with a table. What stays
    // must be in the order of the answer. Assignments count too when their result is no table, as
    // with `seen` and `total`.
    for (const LogEntry& e : logAfterImports())
        if (e.tag.isEmpty() && !e.text.startsWith(u'#'))
            untagged << e.text;
    EXPECT_EQ(untagged, (QStringList{QStringLiteral("seen = []"), QStringLiteral("seen.append(len(ventas))"),
                                     QStringLiteral("print(ventas.shape)"),
                                     QStringLiteral("total = ventas.importe.sum()")}));
    EXPECT_EQ(ws.session_state.tablascgpt, QStringList{QStringLiteral("3. vistos")});
}

TEST_F(AssistantTest, DecliningRunsAndRegistersNothingButLogsThePrompt)
{
    accept = false;
    // The first statement changes clientes in place and registers nothing, so a count of tables
    // alone would miss that it ran. The column check below catches it.
    ASSERT_EQ(ask(QStringLiteral("<python>clientes.drop(columns=['nombre'], inplace=True)</python>\n"
                                 "<python>x = pd.merge(ventas, clientes)</python>"))
                  .status,
              kDone);
    // Both statements were offered, so it is the refusal that kept them from running, not a
    // failure to find them.
    EXPECT_EQ(confirmed.size(), 2);
    EXPECT_EQ(pyText(QStringLiteral("2. clientes"), QStringLiteral("list(df.columns)")),
              QStringLiteral("['id', 'nombre']"));
    EXPECT_EQ(ws.tablas.size(), 2u);
    ASSERT_EQ(logAfterImports().size(), 1u);
    EXPECT_TRUE(logAfterImports()[0].text.startsWith(kPromptMark));
    EXPECT_TRUE(ws.session_state.tablascgpt.isEmpty());
}

TEST_F(AssistantTest, GoBackRemovesTheAssistantsTablesAndKeepsTheLog)
{
    ASSERT_EQ(ask(kMergeAnswer).status, kDone);
    const std::size_t logSize = ws.log.size();
    // The callback removes the nodes from the test's tree and reports which were there; the
    // workspace's own records are checked separately below.
    const Result r = clear_chatgpt_tables(ws, [this](const QStringList& t) { return tree.remove(t); });
    EXPECT_EQ(r.status, kCleared);
    EXPECT_EQ(ws.tablas.size(), 2u);
    EXPECT_NO_THROW(ws.tablas.dframe(QStringLiteral("1. ventas")));
    EXPECT_NO_THROW(ws.tablas.dframe(QStringLiteral("2. clientes")));
    EXPECT_TRUE(tree.branches[QStringLiteral("I002")].isEmpty());
    EXPECT_TRUE(tree.branches[QStringLiteral("I004")].isEmpty());
    // The lines that made the tables remain in the log although the tables are gone.
    EXPECT_EQ(ws.log.size(), logSize);
    EXPECT_TRUE(ws.session_state.tablascgpt.isEmpty());

    // A later table that gets a number an assistant's name once had is the user's: a second
    // "go Back" leaves it.
    registerTable(QStringLiteral("conteo"), QStringLiteral("conteo = pd.DataFrame({'a': [1]})"));
    // The first call emptied the list of the assistant's tables, so this one has nothing to remove
    // and the two fixture tables and the new one stay.
    clear_chatgpt_tables(ws, [this](const QStringList& t) { return tree.remove(t); });
    EXPECT_EQ(ws.tablas.size(), 3u);
}

TEST_F(AssistantTest, FailingStatementStopsTheRequestAndKeepsWhatEarlierStatementsDid)
{
    ConsoleCapture console;
    // The middle statement reads a name that is bound nowhere. The first has by then registered
    // "3. solo", which stays; the last would have worked, so a count of 3 rather than 4 tables
    // shows that it was not reached.
    const Result r = ask(QStringLiteral("<python>solo = clientes[clientes.id > 1]</python>"
                                        "<python>roto = no_such_table.copy()</python>"
                                        "<python>tarde = clientes.copy()</python>"));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.status, kGeneralError);
    EXPECT_NO_THROW(ws.tablas.dframe(QStringLiteral("3. solo")));
    EXPECT_EQ(ws.tablas.size(), 3u);
    EXPECT_TRUE(console.all().contains(QStringLiteral("NameError")));
}

// One way for the service to fail and the status expected for it. `timeoutMs` is how long the
// client waits; the delay inside `reply` is how long the service takes.
struct ServiceFailure {
    const char* name;
    ChatMock::Reply reply;
    long timeoutMs;
    QString status;
};

// Uses WithParamInterface rather than TestWithParam, because AssistantTest already derives from
// ::testing::Test and a second copy of that base would make the class ambiguous.
class ServiceFailureTest : public AssistantTest, public ::testing::WithParamInterface<ServiceFailure> {};

TEST_P(ServiceFailureTest, FailureIsRedAndNeverShowsTheKey)
{
    ConsoleCapture console;
    mock.script({GetParam().reply});
    AssistantRequest r;
    r.selected = {QStringLiteral("1. ventas")};
    r.text = kRequest;
    r.service = {mock.url(), kKey, GetParam().timeoutMs};
    const Result result = callchatgpt(ws, r, ui());
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.status, GetParam().status);
    // Matters most for the refused_key case, where the service's own error message carries the key
    // back. The console text is printed only if the check fails.
    EXPECT_FALSE(console.all().contains(kKey)) << console.all().toStdString();
    EXPECT_TRUE(console.all().contains(QStringLiteral("❌ ")));
    // The two entries are those of SetUp.
    EXPECT_EQ(ws.log.size(), 2u);  // nothing logged: the request ended before the answer
}

// not_json and no_choice arrive with status 200, so a good status alone must not count as an
// answer. In time_out the reply is a valid one that comes after 2000 ms, against a limit of 300
// ms, shown to the user as 0.3 s. The last argument names the tests; GoogleTest wants these names
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Service, ServiceFailureTest,
    ::testing::Values(
        // The service's refusal quotes the key it was given.
        ServiceFailure{"refused_key",
                       {401, R"({"error":{"message":"Incorrect API key provided: sk-test-9f8e7d6c5b4a."}})", 0},
                       20000, kGeneralError},
        ServiceFailure{"quota", {429, R"({"error":{"message":"You exceeded your current quota"}})", 0}, 20000,
                       kGeneralError},
        ServiceFailure{"not_json", {200, "<html>gateway</html>", 0}, 20000, kGeneralError},
        ServiceFailure{"no_choice", {200, R"({"choices":[]})", 0}, 20000, kGeneralError},
        ServiceFailure{"time_out", {200, ChatMock::answer(QStringLiteral("late")).body, 2000}, 300,
                       QStringLiteral("⚠ The assistant did not answer within 0.3 s; try again later.")}),
    [](const auto& info) { return std::string(info.param.name); });

// The service records whatever reaches it, so an empty record shows that the request was given up
// before anything was sent, not that it was refused.
TEST_F(AssistantTest, MissingKeyIsNotSent)
{
    ConsoleCapture console;
    AssistantRequest r;
    r.text = kRequest;
    r.service = {mock.url(), QString(), 20000};
    EXPECT_EQ(callchatgpt(ws, r, ui()).status, kGeneralError);
    EXPECT_TRUE(mock.received().empty());
    EXPECT_TRUE(console.all().contains(QStringLiteral("no API key")));
}

struct BlockCase {
    const char* name;
    QString answer;
    QStringList blocks;
};

// Works on plain text alone, so it does without the workspace, the tables and the service of
// AssistantTest.
class BlockExtraction : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockExtraction, TaggedPiecesFirstThenFencedOnesTrimmedAndNonEmpty)
{
    EXPECT_EQ(extraer_bloques_python(GetParam().answer), GetParam().blocks);
}

// A piece of several lines stays one block with its inner line break. A piece of blanks only is
// trimmed to nothing and dropped, and an opening tag without its end yields no block. With two
// fenced pieces, the first must end at the nearest fence; reaching for the last one would take the
// words between them as code.
INSTANTIATE_TEST_SUITE_P(
    Answers, BlockExtraction,
    ::testing::Values(
        BlockCase{"both_forms_tagged_first",
                  QStringLiteral("```python\nb = 2\n```\ntext <python> a = 1 </python>"),
                  {QStringLiteral("a = 1"), QStringLiteral("b = 2")}},
        BlockCase{"across_lines_in_order",
                  QStringLiteral("<python>\nx = 1\ny = 2\n</python> and <python>z = 3</python>"),
                  {QStringLiteral("x = 1\ny = 2"), QStringLiteral("z = 3")}},
        BlockCase{"empty_and_unclosed_dropped",
                  QStringLiteral("<python>  \n </python>```python\n```<python>open"),
                  {}},
        BlockCase{"fence_closes_at_next_fence",
                  QStringLiteral("```python\na = 1\n``` then ```python\nb = 2\n```"),
                  {QStringLiteral("a = 1"), QStringLiteral("b = 2")}},
        BlockCase{"no_blocks", QStringLiteral("Just words."), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is the trimmed text left of the first "=", without an index: `a['n']` gives `a`. It
// need not be usable, as `print(a == b)` gives `print(a`, so isTableName has to turn away dotted
// names, pairs, fragments and keywords such as lambda. For the kind, a merge outranks a groupby on
// the same line, and case counts: `Merge` is not taken as a merge.
TEST(StatementReading, NameAndKind)
{
    struct Case {
        QString line, name, kind;
        bool table;
    };
    const Case cases[] = {
        {QStringLiteral("a_b = pd.merge(a, b)"), QStringLiteral("a_b"), QStringLiteral("j"), true},
        {QStringLiteral("g = a.groupby('x').sum()"), QStringLiteral("g"), QStringLiteral("g"), true},
        {QStringLiteral("s = a.sample(3)"), QStringLiteral("s"), QStringLiteral("s"), true},
        {QStringLiteral("c = pd.concat([a, b])"), QStringLiteral("c"), QStringLiteral("c"), true},
        {QStringLiteral("m = a.merge(b).groupby('k')"), QStringLiteral("m"), QStringLiteral("j"), true},
        {QStringLiteral("a['n'] = a.x * 2"), QStringLiteral("a"), QStringLiteral("e"), true},
        {QStringLiteral("a.col = 3"), QStringLiteral("a.col"), QStringLiteral("e"), false},
        {QStringLiteral("x, y = 1, 2"), QStringLiteral("x, y"), QStringLiteral("e"), false},
        {QStringLiteral("print(a == b)"), QStringLiteral("print(a"), QStringLiteral("e"), false},
        {QStringLiteral("print(a)"), QString(), QStringLiteral("e"), false},
        {QStringLiteral("año = a.Merge(b)"), QStringLiteral("año"), QStringLiteral("e"), true},
        {QStringLiteral("lambda = 3"), QStringLiteral("lambda"), QStringLiteral("e"), false},
    };
    for (const Case& c : cases) {
        // Adds the statement to a failure message, since all cases share the same three checks.
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(resultName(c.line), c.name);
        EXPECT_EQ(kindForLine(c.line), c.kind);
        EXPECT_EQ(isTableName(resultName(c.line)), c.table);
    }
}

// A confirmed block is logged whole, as it ran: a line inside its docstring stays text at Run
// too, and every table the block binds is rebuilt from it.
TEST_F(AssistantTest, ABlockIsLoggedWholeSoRunExecutesExactlyWhatWasConfirmed)
{
    // The second line is only text inside the docstring. Run as a statement by itself it would
    // empty ventas, which the row count after the replay would show as 0 instead of 4. The block
    // binds two tables, so both need an entry in the log.
    const QString block = QStringLiteral(
        "\"\"\"Totals per id.\n"
        "ventas = ventas.iloc[0:0]\n"
        "\"\"\"\n"
        "totales = ventas.groupby('id', as_index=False)['importe'].sum()\n"
        "dobles = totales.assign(doble=totales.importe * 2)");
    ASSERT_EQ(ask(QStringLiteral("<python>") + block + QStringLiteral("</python>")).status, kDone);
    std::vector<LogEntry> log;
    for (const LogEntry& e : logAfterImports())
        if (!e.text.startsWith(u'#'))
            log.push_back(e);
    QStringList shown;
    for (const LogEntry& e : log)
        shown << e.tag + QStringLiteral(": ") + e.text;
    // The whole block is logged under the first table it binds. The second gets an assignment to
    // itself: running the block has already made `dobles`, so its entry only has to name it and
    // must come after the block.
    ASSERT_EQ(log.size(), 2u) << shown.join(u'|').toStdString();
    EXPECT_EQ(log[0].text, block);
    EXPECT_EQ(log[0].tag, QStringLiteral("totales"));
    EXPECT_EQ(log[1].text, QStringLiteral("dobles = dobles"));
    EXPECT_EQ(log[1].tag, QStringLiteral("dobles"));

    const QString before = pyText(QStringLiteral("3. totales"), QStringLiteral("df.to_json()")) +
                           pyText(QStringLiteral("4. dobles"), QStringLiteral("df.to_json()"));
    ReplayUi ui;
    ui.status = [](const QString&, ReplayUi::Colour) {};
    const Result r = execute_code(ws, ui);
    EXPECT_EQ(r.failures, 0) << r.status.toStdString();
    // Still 4 rows, so the replay did not execute the docstring's line.
    EXPECT_EQ(pyText(QStringLiteral("1. ventas"), QStringLiteral("len(df)")), QStringLiteral("4"));
    EXPECT_EQ(pyText(QStringLiteral("3. totales"), QStringLiteral("df.to_json()")) +
                  pyText(QStringLiteral("4. dobles"), QStringLiteral("df.to_json()")),
              before);
}

// The scheme is recognised in capitals too, and an address in a private network counts as remote.
// Only the machine itself is exempt, in each of its three spellings: by number, by name and as a
// bracketed IPv6 address.
TEST(AssistantHttp, PlainHttpOnlyToTheLoopback)
{
    EXPECT_TRUE(sendsInTheClear(QStringLiteral("http://api.example.com/v1/chat/completions")));
    EXPECT_TRUE(sendsInTheClear(QStringLiteral("HTTP://10.0.0.5:8080/x")));
    EXPECT_FALSE(sendsInTheClear(QStringLiteral("https://api.example.com/v1")));
    EXPECT_FALSE(sendsInTheClear(QStringLiteral("http://127.0.0.1:5000/v1")));
    EXPECT_FALSE(sendsInTheClear(QStringLiteral("http://localhost:5000/v1")));
    EXPECT_FALSE(sendsInTheClear(QStringLiteral("http://[::1]:5000/v1")));
}
