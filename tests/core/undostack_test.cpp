/*
 * Checks that a change to a workspace can be taken back. The path is captureWorkspace before the
 * change, copyFrames for frames that may be altered in place, the change, a second capture, then
 * workspaceDelta from both and restoreWorkspace to apply it. Captures refer to the same frame
 * objects as the workspace, so object identity tells a replaced frame from a kept one, while a
 * frame altered in place can be noticed and put back only through its copy. UndoHistory is tested
 * apart from this, with plain integers as steps, for its limit and for the moves between undo and
 * redo.
 */
#include "core/interpreter.h"
#include "core/undostack.h"
#include "core/workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tarvo;

namespace {

// Evaluates in a namespace of its own, so nothing carries over between frames; the expressions
// count on a fresh namespace knowing pd.
PyRef frame(const QString& expr)
{
    auto& py = Interpreter::instance();
    return py.eval(expr, py.freshNamespace());
}

// Binds the given object itself as df and returns Python's str of the result, so frames can be
// compared as text.
QString text(const QString& expr, const PyRef& df)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.set(ns, QStringLiteral("df"), df);
    return py.str(py.eval(expr, ns));
}

void add(Workspace& ws, const QString& corto, PyRef data)
{
    auto t = std::make_unique<tabla>();
    t->corto = corto;
    // The script name is derived from the short name; the log lines in these tests carry it as
    // their tag, such as "a" for "1. a".
    t->nombre = scriptNameOf(corto);
    t->tipo = QStringLiteral("t");
    t->color = 1;
    t->data = std::move(data);
    ws.tablas.append(std::move(t));
}

// Record short names and, per record, whether it holds the same frame object as `state` did.
std::string describe(const Workspace& ws, const WorkspaceState& state)
{
    std::string out;
    for (std::size_t i = 0; i < ws.tablas.size(); ++i) {
        const tabla& t = *ws.tablas.records()[i];
        // Compares by position, not by key, so a record that moved shows "*" even when its frame
        // survived. The size check covers workspaces that gained records since the capture.
        const bool same = i < state.records.size() && state.records[i].second.data.sameObject(t.data);
        out += t.corto.toStdString() + (same ? "=" : "*") + ' ';
    }
    for (const LogEntry& e : ws.log.entries())
        out += '|' + e.text.toStdString();
    return out;
}

struct Case {
    const char* name;
    std::function<void(Workspace&)> change;
    // Set for a change that keeps the frame object, where identity sees nothing and the restored
    // frame is a different object from the first one.
    bool inPlace = false;  // the change happens inside a frame
};

}  // namespace

// Each change taken back by its delta: records in their places with the very frames they had,
// the log, the counter, the conditions and the favourites as they were.
TEST(UndoStack, DeltaTakesEachKindOfChangeBack)
{
    const std::vector<Case> cases = {
        {"a table added with its log lines",
         [](Workspace& ws) {
             add(ws, QStringLiteral("3. c"), frame(QStringLiteral("pd.DataFrame({'z': [1]})")));
             ws.log.append(QStringLiteral("# Uploading file."), QStringLiteral("c"));
             ws.log.append(QStringLiteral("c = 1"), QStringLiteral("c"));
             ws.contador.aplicar(QStringLiteral("z"), QStringLiteral("c"));
         }},
        {"a table in the middle removed and its lines marked",
         [](Workspace& ws) {
             ws.tablas.remove(QStringLiteral("1. a"));
             ws.log.markDeleted(QStringLiteral("a"));
         }},
        {"a table given a new frame",
         [](Workspace& ws) {
             ws.tablas.dframe(QStringLiteral("2. b")).data = frame(QStringLiteral("pd.DataFrame({'y': [9]})"));
         }},
        {"a frame changed in place",
         [](Workspace& ws) {
             auto& py = Interpreter::instance();
             const Namespace ns = py.freshNamespace();
             py.set(ns, QStringLiteral("df"), ws.tablas.dframe(QStringLiteral("2. b")).data);
             // Both statements alter the object bound as df, one column's type and one column
             // removed, so the record still points at the same frame afterwards.
             py.exec(QStringLiteral("df['y'] = df['y'].astype(float)\ndf.drop(columns=['w'], inplace=True)"), ns);
         },
         true},
        {"conditions, favourites and a record's fields",
         [](Workspace& ws) {
             ws.xyzcondiciones.push_back({QStringLiteral("2. b"), QStringLiteral("k"), QStringLiteral("1"), {}});
             ws.session_state.xyzfavoritos << QStringLiteral("2. b");
             ws.tablas.dframe(QStringLiteral("1. a")).tipo = QStringLiteral("recycle|t");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        add(ws, QStringLiteral("1. a"), frame(QStringLiteral("pd.DataFrame({'x': [1, 2]})")));
        add(ws, QStringLiteral("2. b"), frame(QStringLiteral("pd.DataFrame({'y': [3, 4], 'w': ['p', 'q']})")));
        ws.log.append(QStringLiteral("a = 1"), QStringLiteral("a"));
        ws.log.append(QStringLiteral("b = 2"), QStringLiteral("b"));
        // Holds a reference of its own, so the first frame outlives the change and its identity
        // can be compared after the restore.
        const PyRef b = ws.tablas.dframe(QStringLiteral("2. b")).data;
        // The types are added to the CSV text, because equal printed values could hide a changed
        // column type.
        const QString bValues = text(QStringLiteral("df.to_csv() + str(list(df.dtypes))"), b);

        // The capture and the copy must both come before the change; a copy made later would
        // already hold the altered values.
        const WorkspaceState before = captureWorkspace(ws);
        const FrameCopies copies = copyFrames(ws, {QStringLiteral("2. b")});
        c.change(ws);
        const WorkspaceState after = captureWorkspace(ws);
        // An in-place change is seen through the copy only.
        EXPECT_TRUE(workspaceChanged(before, after, copies));
        // Without the copies only identity counts, so this must be false for the in-place case and
        // true for the others.
        EXPECT_EQ(workspaceChanged(before, after), !c.inPlace);

        // Taken before the restore, so a failure message can show what the change had done.
        const std::string changed = describe(ws, before);
        restoreWorkspace(ws, workspaceDelta(before, after, copies));
        EXPECT_EQ(text(QStringLiteral("df.to_csv() + str(list(df.dtypes))"),
                       ws.tablas.dframe(QStringLiteral("2. b")).data),
                  bValues);
        if (!c.inPlace) {
            EXPECT_FALSE(workspaceChanged(before, captureWorkspace(ws))) << changed;
            // "=" after both names means that the very same frame objects are back in their
            // places, not merely equal ones.
            EXPECT_EQ(describe(ws, before), "1. a= 2. b= |a = 1|b = 2");
        } else {
            // The copy comes back: the changed object is not the one put back.
            EXPECT_FALSE(ws.tablas.dframe(QStringLiteral("2. b")).data.sameObject(b));
        }
        EXPECT_TRUE(ws.contador.empty());
        EXPECT_TRUE(ws.xyzcondiciones.empty());
        EXPECT_TRUE(ws.session_state.xyzfavoritos.isEmpty());
    }
}

// Only what changed is kept: a frame still in the workspace is not held by the delta.
TEST(UndoStack, DeltaHoldsOnlyFramesThatLeft)
{
    Workspace ws;
    add(ws, QStringLiteral("1. a"), frame(QStringLiteral("pd.DataFrame({'x': [1]})")));
    add(ws, QStringLiteral("2. b"), frame(QStringLiteral("pd.DataFrame({'y': [2]})")));
    const WorkspaceState before = captureWorkspace(ws);
    ws.tablas.dframe(QStringLiteral("2. b")).data = frame(QStringLiteral("pd.DataFrame({'y': [3]})"));
    const WorkspaceDelta d = workspaceDelta(before, captureWorkspace(ws));
    // The delta lists both records although only one changed, as the order of records has to be
    // restorable too.
    ASSERT_EQ(d.records.size(), 2u);
    // An unchanged frame is left out and dataFrom names the record to take it from, so the history
    // does not keep it alive. The replaced frame is held directly, since the workspace no longer
    // has it.
    EXPECT_FALSE(d.records[0].fields.data);
    EXPECT_EQ(d.records[0].dataFrom, before.records[0].first);
    EXPECT_TRUE(d.records[1].fields.data.sameObject(before.records[1].second.data));
}

TEST(UndoStack, HistoryDropsTheOldestBeyondItsLimitAndANewStepEndsRedo)
{
    // With a limit of 3, pushing 1 to 5 leaves 3, 4 and 5.
    UndoHistory<int> h(3);
    for (int i = 1; i <= 5; ++i)
        h.push(i);
    EXPECT_EQ(h.undoCount(), 3u);
    EXPECT_EQ(h.takeUndo(), 5);
    // Taking a step does not put it on the other side; the caller moves it. pushUndo leaves the
    // redo steps alone, whereas push drops them.
    h.pushRedo(5);
    EXPECT_TRUE(h.canRedo());
    h.pushUndo(h.takeRedo());  // a redo keeps what is left to redo
    EXPECT_EQ(h.nextUndo(), 5);
    h.takeUndo();
    h.pushRedo(5);
    h.push(6);
    EXPECT_FALSE(h.canRedo());
    // After 6 was pushed the stack is 3, 4, 6; the 5 went with the redo steps and must not come
    // back.
    EXPECT_EQ(h.takeUndo(), 6);
    EXPECT_EQ(h.takeUndo(), 4);
    EXPECT_EQ(h.takeUndo(), 3);
    EXPECT_FALSE(h.canUndo());
    h.push(1);
    h.push(2);
    // Lowering the limit trims at once and from the oldest end, so 1 goes and 2 stays.
    h.setLimit(1);
    EXPECT_EQ(h.undoCount(), 1u);
    EXPECT_EQ(h.nextUndo(), 2);
}
