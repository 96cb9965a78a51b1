/*
 * Runs recorded script logs through execute_code and checks what is left in the tables, the
 * statuses and the console. A test builds a Session, registers tables with known starting data,
 * appends tagged lines to ws.log and calls go(), which collects statuses and console lines while
 * the run lasts. value() then evaluates a Python expression on a table's stored data, so results
 * are read from the registry and not from the run's own variables. The Interpreter is shared by
 * the sessions, while the workspace belongs to one.
 */
#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvo;

namespace {

struct Session {
    Workspace ws;
    std::vector<std::pair<QString, ReplayUi::Colour>> statuses;
    QStringList console;
    bool mail = false;

    // A run executes the header lines as well as the tables' entries, so even a session without
    // tables has something to run.
    Session() { ws.log.writeHeader(QDateTime::currentDateTime()); }

    // Registers a table whose data is the value of `expr`.
    tabla& table(const QString& script, const QString& expr, const QString& tipo = QStringLiteral("t")) {
        auto t = std::make_unique<tabla>();
        t->nombre = script;
        t->corto = QStringLiteral("%1. %2").arg(ws.tablas.size() + 1).arg(script);
        t->tipo = tipo;
        auto& py = Interpreter::instance();
        t->data = py.eval(expr, py.freshNamespace());
        // The reference is taken before the pointer is moved and stays good, because the record
        // itself does not move when the list takes ownership.
        tabla& ref = *t;
        ws.tablas.append(std::move(t));
        return ref;
    }

    Result go(const QString& desde = {}, const QString& hasta = {}) {
        ReplayUi ui;
        ui.status = [this](const QString& t, ReplayUi::Colour c) { statuses.emplace_back(t, c); };
        ui.mailSendingEnabled = [this] { return mail; };
        console::setTap([this](const QString& l) { console << l; });
        Result r = execute_code(ws, ui, desde, hasta);
        // The tap holds a pointer to this session, so it has to be taken off before the session
        // goes away.
        console::setTap({});
        return r;
    }

    QString value(const QString& script, const QString& expr) {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        for (const auto& r : ws.tablas.records()) {
            if (r->scriptName() == script) py.set(ns, QStringLiteral("t"), r->data);
        }
        return py.str(py.eval(expr, ns));
    }
};

}  // namespace

TEST(Replay, HeaderOnlyRunsTheSharedLinesAndEndsOnTables) {
    Session run;
    const Result r = run.go();
    EXPECT_EQ(r.failures, 0);
    int ran = 0;
    for (const auto& [text, colour] : run.statuses) ran += text.startsWith(QStringLiteral("Run: ")) ? 1 : 0;
    EXPECT_EQ(ran, 25);
    EXPECT_EQ(run.statuses.back().first, QStringLiteral("Run 100% ok!  "));
    // The window shows it again after the re-selection has written the table's line.
    EXPECT_EQ(r.status, QStringLiteral("Run 100% ok!  "));
    EXPECT_EQ(r.show, Result::Show::Select);
    EXPECT_EQ(r.branch, QStringLiteral("I001"));
    EXPECT_TRUE(r.table.isEmpty());
}

TEST(Replay, EachTableRunsInItsTurn) {
    Session run;
    // The stored zeros change only if the run writes its results back, so they cannot be mistaken
    // for the values expected below.
    run.table(QStringLiteral("a"), QStringLiteral("pd.DataFrame({'x': [0]})"));
    run.table(QStringLiteral("b"), QStringLiteral("pd.DataFrame({'y': [0]})"), QStringLiteral("g"));
    run.ws.log.append(QStringLiteral("a = pd.DataFrame({'x': [1]})"), QStringLiteral("a"));
    run.ws.log.append(QStringLiteral("b = a.assign(y=a.x * 10)"), QStringLiteral("b"));
    // This line is logged after b's, yet runs before it: in log order y would be 1 * 10 = 10, by
    // turns it is 2 * 10 = 20.
    run.ws.log.append(QStringLiteral("a = a.assign(x=a.x + 1)"), QStringLiteral("a"));
    const Result r = run.go();
    EXPECT_EQ(r.failures, 0);
    // A1, A2, then B1: B is computed from A after A2.
    EXPECT_EQ(run.value(QStringLiteral("b"), QStringLiteral("int(t.y[0])")), QStringLiteral("20"));
    EXPECT_EQ(run.value(QStringLiteral("a"), QStringLiteral("int(t.x[0])")), QStringLiteral("2"));
    EXPECT_EQ(r.branch, QStringLiteral("I003"));
    EXPECT_EQ(r.table, QStringLiteral("2. b"));
    const QStringList ran = run.console.filter(QStringLiteral("✅ "));
    EXPECT_EQ(ran, (QStringList{"✅ a = pd.DataFrame({'x': [1]})", "✅ a = a.assign(x=a.x + 1)",
                                "✅ b = a.assign(y=a.x * 10)"}));
}

// Replay binds the header's heavy names as start-up does; the entries find them by the same
// names and get the real libraries.
TEST(Replay, EntriesFindTheHeaderNamesLoadedOnFirstUse) {
    Session run;
    run.table(QStringLiteral("a"), QStringLiteral("pd.DataFrame({'x': [0]})"));
    // x must be 4 + 5 = 9, which needs dask to compute for real. isinstance needs a class as its
    // second argument, so StandardScaler must work as the class itself when the entry runs.
    run.ws.log.append(
        QStringLiteral("a = pd.DataFrame({'x': [int(dd.from_pandas(pd.DataFrame({'v': [4, 5]}), "
                       "npartitions=1)['v'].sum().compute())], 'k': [KMeans.__name__], "
                       "'s': [isinstance(StandardScaler(), StandardScaler)]})"),
        QStringLiteral("a"));
    const Result r = run.go();
    EXPECT_EQ(r.failures, 0) << run.console.join(u'\n').toStdString();
    EXPECT_EQ(run.value(QStringLiteral("a"), QStringLiteral("(int(t.x[0]), t.k[0], bool(t.s[0]))")),
              QStringLiteral("(9, 'KMeans', True)"));
}

TEST(Replay, PercentageRoundsHalfToEven) {
    struct Case { long long step, total; int expected; };
    // The expected values fit 100 * step / total - 1, rounded half to even: 3 of 200 gives 0.5 and
    // so 0, while 5 of 200 gives 1.5 and so 2. The last step, 90 of 90, gives 99 and not 100; the
    // closing status is the one that says 100%.
    for (const Case c : {Case{45, 90, 49}, Case{90, 90, 99}, Case{3, 200, 0}, Case{5, 200, 2},
                         Case{1, 90, 0}}) {
        EXPECT_EQ(replayPercentage(c.step, c.total), c.expected) << c.step << "/" << c.total;
    }
}

TEST(Replay, PartialRuns) {
    // Five tables t1..t5, each recomputed from the one before.
    auto build = [](Session& run) {
        for (int i = 1; i <= 5; ++i) {
            const QString name = QStringLiteral("t%1").arg(i);
            // Each table starts at -1, so one that the run has left alone can be told from a
            // computed one, which holds its own number: t3 gives 3.
            run.table(name, QStringLiteral("pd.DataFrame({'v': [-1]})"));
            run.ws.log.append(i == 1 ? QStringLiteral("t1 = pd.DataFrame({'v': [1]})")
                                     : QStringLiteral("%1 = t%2.assign(v=t%2.v + 1)").arg(name).arg(i - 1),
                              name);
        }
    };
    {
        SCOPED_TRACE("hasta on the third of five");
        Session run;
        build(run);
        // hasta is included: t3 is computed, and the run stops before t4.
        run.go({}, QStringLiteral("t3"));
        EXPECT_EQ(run.value(QStringLiteral("t3"), QStringLiteral("int(t.v[0])")), QStringLiteral("3"));
        EXPECT_EQ(run.value(QStringLiteral("t4"), QStringLiteral("int(t.v[0])")), QStringLiteral("-1"));
        EXPECT_EQ(run.value(QStringLiteral("t5"), QStringLiteral("int(t.v[0])")), QStringLiteral("-1"));
    }
    {
        SCOPED_TRACE("desde keeps a hand edit");
        Session run;
        build(run);
        tabla& edited = run.ws.tablas.dframe(QStringLiteral("2. t2"));
        edited.data = Interpreter::instance().eval(QStringLiteral("pd.DataFrame({'v': [100]})"),
                                                   Interpreter::instance().freshNamespace());
        // A second reference to the same object, so the check below is on identity: equal contents
        // in a new frame would not pass.
        const PyRef before = edited.data;
        // The entry of desde itself does not replace its table, or t2 would be 2. t1 before it
        // still runs (-1 becomes 1), and the later tables build on the edited value: 100, then
        // 101, 102, 103.
        run.go(QStringLiteral("t2"));
        EXPECT_TRUE(edited.data.sameObject(before));
        EXPECT_EQ(run.value(QStringLiteral("t1"), QStringLiteral("int(t.v[0])")), QStringLiteral("1"));
        EXPECT_EQ(run.value(QStringLiteral("t3"), QStringLiteral("int(t.v[0])")), QStringLiteral("101"));
        EXPECT_EQ(run.value(QStringLiteral("t5"), QStringLiteral("int(t.v[0])")), QStringLiteral("103"));
    }
}

TEST(Replay, FailuresAreReportedAndTablesKeepTheirContents) {
    Session run;
    run.table(QStringLiteral("a"), QStringLiteral("pd.DataFrame({'x': [7]})"));
    run.table(QStringLiteral("b"), QStringLiteral("pd.DataFrame({'x': [8]})"));
    run.ws.log.append(QStringLiteral("# Uploading file: a"), QStringLiteral("a"));
    run.ws.log.append(QStringLiteral("a = pd.read_csv(r\"/nonexistent/moved.csv\")"), QStringLiteral("a"));
    run.ws.log.append(QStringLiteral("b = a.assign(x=a.x + 1)"), QStringLiteral("b"));
    // If the tag were ignored, this would raise and make a third failure.
    run.ws.log.append(QStringLiteral("raise RuntimeError('deleted lines never run')"), kTagDeleted);
    run.ws.log.append(QStringLiteral("orphan = 1  # its table is gone"), QStringLiteral("orphan"));
    const Result r = run.go();
    EXPECT_EQ(r.failures, 2);
    EXPECT_EQ(run.value(QStringLiteral("a"), QStringLiteral("int(t.x[0])")), QStringLiteral("7"));
    EXPECT_EQ(run.value(QStringLiteral("b"), QStringLiteral("int(t.x[0])")), QStringLiteral("8"));
    EXPECT_EQ(run.console.filter(QStringLiteral("❌ Run: error: ")).size(), 2);
    // b must fail on the missing name and not compute from the data a had before the run. That
    // would give 7 + 1 = 8, the number b already holds, so the value check alone cannot tell the
    // two apart.
    EXPECT_TRUE(run.console.contains(QStringLiteral("❌ Run: error: name 'a' is not defined")));
    EXPECT_TRUE(run.console.contains(QStringLiteral("✅ orphan = 1  # its table is gone")));
    EXPECT_FALSE(run.console.join(u'\n').contains(QStringLiteral("deleted lines never run")));
    // A run with failures never ends on "ok!", neither while it goes nor in what it hands back.
    const QString end = QStringLiteral("Run 100%: 2 entries failed, see the console.  ");
    EXPECT_EQ(run.statuses.back().first, end);
    EXPECT_EQ(run.statuses.back().second, ReplayUi::Colour::Red);
    EXPECT_EQ(r.status, end);
    EXPECT_TRUE(r.failed());
}

TEST(Replay, MailEntriesWaitForTheSetting) {
    Session run;
    run.table(QStringLiteral("a"), QStringLiteral("pd.DataFrame({'x': [1]})"));
    run.ws.log.append(QStringLiteral("a = pd.DataFrame({'x': [2]})"), QStringLiteral("a"));
    run.ws.log.append(QStringLiteral("sent = True"), kTagEmail);
    // A mail left unsent by the setting is told, in black: it is no failure of the run.
    const Result off = run.go();
    // The full note goes to the console and to the closing status; the status shown for the entry
    // itself holds only the part before the colon.
    const QString note = QStringLiteral("✉ Email sending disabled in ⚙ Settings: the mail entry was not sent.");
    EXPECT_TRUE(run.console.contains(QStringLiteral("ℹ️ ") + note));
    EXPECT_FALSE(run.console.contains(QStringLiteral("✅ sent = True")));
    EXPECT_TRUE(std::none_of(run.console.begin(), run.console.end(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("❌")); }));
    EXPECT_TRUE(std::none_of(run.statuses.begin(), run.statuses.end(),
                             [](const auto& s) { return s.second == ReplayUi::Colour::Red; }));
    const auto told = std::find_if(run.statuses.begin(), run.statuses.end(), [](const auto& s) {
        return s.first == QStringLiteral("✉ Email sending disabled in ⚙ Settings");
    });
    ASSERT_NE(told, run.statuses.end());
    EXPECT_EQ(told->second, ReplayUi::Colour::Black);
    EXPECT_EQ(run.statuses.back().first, QStringLiteral("Run 100% ok!  ") + note);
    EXPECT_EQ(run.statuses.back().second, ReplayUi::Colour::Unchanged);
    EXPECT_EQ(off.failures, 0);
    EXPECT_FALSE(off.failed());

    run.mail = true;
    // Only the statuses are cleared. The console still holds the first run's lines, but the ✅ line
    // found below must be new, as it was checked to be absent above.
    run.statuses.clear();
    run.go();
    EXPECT_EQ(run.statuses.back().first, QStringLiteral("Run 100% ok!  "));
    EXPECT_TRUE(run.console.contains(QStringLiteral("✅ sent = True")));
}

// An export line of a table's turn is handed to the caller's writer, with the table already
// refreshed from the run, instead of running as code; other lines and tables run as before.
TEST(Replay, ExportLinesAreWrittenByTheCallersWriter) {
    Session run;
    run.table(QStringLiteral("a"), QStringLiteral("pd.DataFrame({'x': [1]})"));
    run.table(QStringLiteral("b"), QStringLiteral("pd.DataFrame({'y': [1]})"));
    run.ws.log.append(QStringLiteral("a = pd.DataFrame({'x': [5, 6]})"), QStringLiteral("a"));
    // Would fail as code (no such method): so it cannot have run.
    run.ws.log.append(QStringLiteral("a.export_line()"), QStringLiteral("a"));
    // This comes after the export, so the writer must see two rows while the table ends with one.
    run.ws.log.append(QStringLiteral("a = a.head(1)"), QStringLiteral("a"));
    // The run never binds b before its export line.
    run.ws.log.append(QStringLiteral("b.export_line()"), QStringLiteral("b"));
    run.ws.log.append(QStringLiteral("c = 1"), QStringLiteral("c"));

    QStringList written;  // "<corto> <rows>" as each write saw its table
    bool failing = false;
    ReplayUi ui;
    ui.exports.isExport = [](const tabla&, const QString& text) {
        return text.endsWith(QStringLiteral(".export_line()"));
    };
    ui.exports.write = [&](const tabla& t) {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("t"), t.data);
        written << t.corto + u' ' + py.str(py.eval(QStringLiteral("len(t)"), ns));
        if (failing) return Result::fail(QStringLiteral("disk full"));
        Result r = Result::ok(QStringLiteral("written"));
        // The writer does not print: it hands its lines back in the Result, and the run sends them
        // to the console, where the tap finds them.
        r.console << QStringLiteral("ℹ️ written ") + t.corto;
        return r;
    };
    auto go = [&] {
        written.clear();
        run.console.clear();
        console::setTap([&run](const QString& l) { run.console << l; });
        const Result r = execute_code(run.ws, ui);
        console::setTap({});
        return r;
    };

    Result r = go();
    // The stored table had one row, so the 2 proves that the record was refreshed from the run
    // before the call. b is missing because its variable was unbound and the writer was not
    // called.
    EXPECT_EQ(written, QStringList{QStringLiteral("1. a 2")});
    EXPECT_TRUE(run.console.contains(QStringLiteral("ℹ️ written 1. a")));
    EXPECT_EQ(run.value(QStringLiteral("a"), QStringLiteral("len(t)")), QStringLiteral("1"));
    // b's variable was never bound: the failure the line itself would have met; b unchanged.
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(run.console.contains(QStringLiteral("❌ Run: error: name 'b' is not defined")));
    EXPECT_EQ(run.value(QStringLiteral("b"), QStringLiteral("len(t)")), QStringLiteral("1"));

    // A writer's failure is a failed entry of the run, told with the writer's text.
    failing = true;
    r = go();
    EXPECT_EQ(written, QStringList{QStringLiteral("1. a 2")});
    EXPECT_EQ(r.failures, 2);
    EXPECT_TRUE(run.console.contains(QStringLiteral("❌ Run: error: disk full")));

    // Without a writer the line runs as code.
    ui.exports = {};
    r = go();
    EXPECT_TRUE(written.isEmpty());
    // Both export lines now fail as Python: a has no such method and b is not bound.
    EXPECT_EQ(r.failures, 2);
    // The line is echoed with ✅ although it has failed, so the mark tells that a line was run as
    // code, not that it worked.
    EXPECT_TRUE(run.console.contains(QStringLiteral("✅ a.export_line()")));
}

// `datetime` and `timedelta` are there for what the user types, for Run and for the script file.
TEST(Replay, DateNamesReachExpressionsRunAndTheScriptFile) {
    const QString expr = QStringLiteral("datetime(2024, 1, 1) + timedelta(days=1)");
    auto& py = Interpreter::instance();
    // A typed expression is evaluated in a fresh namespace.
    EXPECT_EQ(py.str(py.eval(QStringLiteral("str(") + expr + u')', py.freshNamespace())),
              QStringLiteral("2024-01-02 00:00:00"));

    Session run;
    run.table(QStringLiteral("a"), QStringLiteral("pd.DataFrame({'d': [0]})"));
    run.ws.log.append(QStringLiteral("a = pd.DataFrame({'d': [") + expr + QStringLiteral("]})"),
                      QStringLiteral("a"));
    const Result r = run.go();
    EXPECT_EQ(r.failures, 0) << run.console.join(u'\n').toStdString();
    EXPECT_EQ(run.value(QStringLiteral("a"), QStringLiteral("str(t.d[0])")),
              QStringLiteral("2024-01-02 00:00:00"));

    // The script file's own header binds both names, outside the engine's namespace too.
    QStringList head = ScriptLog::header(QDateTime::currentDateTime()).mid(1, 8);
    head.removeIf([](const QString& l) { return l.contains(QStringLiteral("pdf")); });
    const Namespace ns = py.freshNamespace();
    // _clean starts with the builtins alone and the lines are run inside it, so names that the
    // engine puts into its own namespaces cannot help the expression. code::literal turns the
    // joined lines into one Python string for exec.
    py.exec(QStringLiteral("_script = ") + code::literal(head.join(u'\n')) +
                QStringLiteral("\n_clean = {'__builtins__': __builtins__}\nexec(_script, _clean)"),
            ns);
    // Evaluated in _clean and not in ns, where the date names are bound anyway.
    EXPECT_EQ(py.str(py.eval(QStringLiteral("str(eval(") + code::literal(expr) +
                                 QStringLiteral(", _clean))"),
                             ns)),
              QStringLiteral("2024-01-02 00:00:00"));
}
