// Steps of the work: what the operations record beside their log lines, how Undo, Delete and the
// project store keep them, and the check before Run that reads them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include "core/runcheck.h"
#include "core/steps.h"
#include "core/undostack.h"
#include "core/workspace.h"
#include "import/importer.h"
#include "operations/groupby.h"
#include "operations/housekeeping.h"
#include "operations/sample.h"
#include "output/textexport.h"
#include "project/h5store.h"
#include "project/projectstore.h"

using namespace tarvo;

namespace {

// The function returns void because gtest's ASSERT macros need that; a failure leaves this helper
// only, not the calling test. Truncate lets the tests replace a file with shorter content, and the
// bytes are flushed when f closes at the end.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QByteArray kVentas = "region,importe\nnorte,1\nsur,2\nnorte,3\n";
const QByteArray kPrecios = "zona,precio\nnorte,10\nsur,20\n";

// Gives the first match in the order of recording, or nullptr. An empty target matches any. The
// pointer leads into the workspace's own list, so use it before another step is recorded.
const Step* stepOf(const Workspace& ws, const QString& kind, const QString& target = {}) {
    for (const Step& s : ws.steps.steps())
        if (s.kind == kind && (target.isEmpty() || s.target == target)) return &s;
    return nullptr;
}

// Tests look tables up by the start of their nombre instead of writing the corto out, so they do
// not depend on how it is numbered. Without a match the result is empty, which build() asserts
// against.
QString cortoOf(const Workspace& ws, const QString& prefix) {
    for (const auto& r : ws.tablas.records())
        if (r->nombre.startsWith(prefix)) return r->corto;
    return {};
}

class Steps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The current folder belongs to the whole process. TearDown puts it back so that later
        // tests do not start inside a temporary folder that is gone.
        previous = QDir::currentPath();
        ventas = tmp.filePath(QStringLiteral("ventas.csv"));
        precios = tmp.filePath(QStringLiteral("precios.csv"));
        writeFile(ventas, kVentas);
        writeFile(precios, kPrecios);
    }
    void TearDown() override {
        ws.tablas.clear();
        QDir::setCurrent(previous);
    }

    // Two imports and a group by of the first: a source file with a table made from it.
    void build() {
        // The ASSERTs here leave build() alone, not the test that called it. On success v is the
        // table read from ventas.csv and g the one grouped from it; the table of precios.csv has
        // nothing made from it.
        ASSERT_FALSE(importarArchivos(ws, {ventas, precios}, {}, {}).failed());
        v = cortoOf(ws, QStringLiteral("ventas"));
        ASSERT_FALSE(v.isEmpty());
        // Each row gives a table, a column, its dtype and its role: region is the key and importe
        // is summed.
        const PanelRows rows{{v, QStringLiteral("region"), QStringLiteral("object"), QStringLiteral("groupby"), {}},
                             {v, QStringLiteral("importe"), QStringLiteral("int64"), QStringLiteral("sum"), {}}};
        const Result made = groupby(rows, v, ws, {});
        ASSERT_FALSE(made.failed()) << made.status.toStdString();
        // New tables are appended to the records, so the result has to be picked up right after
        // the operation, before another one adds its own.
        g = ws.tablas.records().back()->corto;
    }

    // Members are destroyed in reverse order, so the workspace goes first and the folder it worked
    // in last.
    QTemporaryDir tmp;
    QString previous, ventas, precios, v, g;
    Workspace ws;
};

// Runs each kind of operation once and compares the whole list of steps, in order. Importing two
// files in one call must leave two steps, one for each table.
TEST_F(Steps, EveryOperationRecordsOneStepWithItsEntries) {
    build();
    ASSERT_FALSE(sample(v, QStringLiteral("2"), ws, {}).failed());
    const QString s = ws.tablas.records().back()->corto;
    ASSERT_FALSE(toText(TextFormat::Csv, g, ws).failed());
    // An export makes no table, so the newest record is still the sample. The assertion pins that
    // down before the table is deleted by this name.
    const QString dropped = ws.tablas.records().back()->corto;
    ASSERT_EQ(dropped, s);
    deletetable(ws, {TreeNode{QStringLiteral("x"), s, {}}});

    struct Expected {
        QString kind, target;
        QStringList sources;
        int files;
    };
    const QString p = cortoOf(ws, QStringLiteral("precios"));
    const std::vector<Expected> expected{
        {QStringLiteral("import"), v, {}, 1},       {QStringLiteral("import"), p, {}, 1},
        {QStringLiteral("groupby"), g, {v}, 0},     {QStringLiteral("sample"), s, {v}, 0},
        {QStringLiteral("export"), g, {}, 0},       {QStringLiteral("delete"), s, {}, 0},
    };
    // This must be an ASSERT: the loop indexes both lists by the same position. It also catches an
    // operation that records a step too many.
    ASSERT_EQ(ws.steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Step& step = ws.steps.steps()[i];
        SCOPED_TRACE(step.kind.toStdString());
        EXPECT_EQ(step.kind, expected[i].kind);
        EXPECT_EQ(step.target, expected[i].target);
        EXPECT_EQ(step.sources, expected[i].sources);
        EXPECT_EQ(static_cast<int>(step.files.size()), expected[i].files);
        EXPECT_FALSE(step.entries.empty());
        EXPECT_TRUE(step.time.isValid());
    }

    // Each entry belongs to one step at most, every non-header entry to one, and the comment an
    // operation logs before its result is its own.
    QHash<quint64, int> owners;
    // Counts how many steps claim each log entry. An id that no step claims is absent from the
    // hash and reads as 0 below, so orphans fail as well as shared entries.
    for (const Step& step : ws.steps.steps())
        for (quint64 id : step.entries) ++owners[id];
    for (const LogEntry& e : ws.log.entries()) {
        EXPECT_LE(owners.value(e.id), 1) << e.text.toStdString();
        EXPECT_EQ(owners.value(e.id), 1) << e.text.toStdString();
    }
    const Step* grouped = stepOf(ws, QStringLiteral("groupby"));
    QStringList texts;
    // Walks the log, not the step's own list of ids, so the texts come in log order and the first
    // one is what was logged first.
    for (const LogEntry& e : ws.log.entries())
        if (std::find(grouped->entries.begin(), grouped->entries.end(), e.id) != grouped->entries.end())
            texts << e.text;
    EXPECT_EQ(texts.first(), QStringLiteral("# groupby"));
    EXPECT_EQ(grouped->params.value(QStringLiteral("groupby")).toStringList(), QStringList{"region"});

    const SourceFile& f = stepOf(ws, QStringLiteral("import"), v)->files.front();
    EXPECT_EQ(f.path, QFileInfo(ventas).absoluteFilePath());
    EXPECT_EQ(f.size, kVentas.size());
    EXPECT_EQ(f.hash.size(), 64);

    // Delete marks the deleted table's steps, as it marks its entries.
    EXPECT_TRUE(stepOf(ws, QStringLiteral("sample"))->deleted);
    // Only the sample was deleted, so a table made from the same source keeps its step unmarked.
    EXPECT_FALSE(stepOf(ws, QStringLiteral("groupby"))->deleted);
}

TEST_F(Steps, UndoTakesTheStepsBackWithTheLog) {
    ASSERT_FALSE(importarArchivos(ws, {ventas}, {}, {}).failed());
    v = cortoOf(ws, QStringLiteral("ventas"));
    // Undo works on differences between captured states, so one is taken on each side of the
    // operation.
    const WorkspaceState before = captureWorkspace(ws);
    ASSERT_FALSE(sample(v, QStringLiteral("1"), ws, {}).failed());
    const WorkspaceState after = captureWorkspace(ws);
    ASSERT_EQ(ws.steps.size(), 2u);
    EXPECT_TRUE(workspaceChanged(before, after));

    // The first argument is the state to go to and the second the one to leave. Undo therefore
    // passes `before` first, and the redo below passes `after` first with a new capture of the
    // workspace as it now stands.
    restoreWorkspace(ws, workspaceDelta(before, after));
    EXPECT_EQ(ws.steps.steps(), before.steps);
    // Redo brings the sample's step back with its entries.
    restoreWorkspace(ws, workspaceDelta(after, captureWorkspace(ws)));
    // Asserted before back() is called, which needs a list that is not empty.
    ASSERT_EQ(ws.steps.size(), 2u);
    EXPECT_EQ(ws.steps.steps().back().kind, QStringLiteral("sample"));
    EXPECT_EQ(ws.steps.steps(), after.steps);
}

// Saves and reopens a project, then opens a copy of the store that lacks the key for steps.
TEST_F(Steps, TheStoreKeepsThemAndOlderStoresOpenWithout) {
    build();
    ProjectUi ui;
    ui.projectName = [] { return QStringLiteral("p"); };
    // A return value of 1 means the project was saved; the store is p.tarvo in the given folder.
    ASSERT_EQ(guardar_proyecto(ws, ui, QStringLiteral("p"), tmp.path()), 1);
    const QString store = tmp.filePath(QStringLiteral("p.tarvo"));

    Workspace back;
    leer_proyecto(back, ui, store);
    ASSERT_EQ(back.steps.size(), ws.steps.size());
    // Entries are compared by their texts and not by id, so the loaded log is free to number them
    // anew as long as each step still points to the same lines.
    auto textsOf = [](const Workspace& w, const Step& s) {
        QStringList out;
        for (const LogEntry& e : w.log.entries())
            if (std::find(s.entries.begin(), s.entries.end(), e.id) != s.entries.end()) out << e.text;
        return out;
    };
    for (std::size_t i = 0; i < ws.steps.size(); ++i) {
        const Step& a = ws.steps.steps()[i];
        const Step& b = back.steps.steps()[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.sources, b.sources);
        EXPECT_EQ(a.files, b.files);
        EXPECT_EQ(a.params, b.params);
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(textsOf(ws, a), textsOf(back, b));
    }
    // Tables are dropped from each additional workspace before it goes out of scope, as TearDown
    // does for the fixture's own.
    back.tablas.clear();

    // The same store without the step keys, as stores were written before: no records, and
    // everything else as it was.
    const store::StoreReader reader(store);
    const QString old = tmp.filePath(QStringLiteral("old.tarvo"));
    {
        store::StoreWriter writer(old);
        // Only these five keys are copied, so xyzsteps is absent from the new store.
        for (const char* key : {"xyzcond", "xyzcontador", "xyzcampos", "xyztablas", "xyzlog"})
            writer.writeKey(QString::fromLatin1(key), reader.readKey(QString::fromLatin1(key)));
        // The writer has to be closed before the file is opened for reading below.
        writer.close();
    }
    // The tables' data lies beside the store in a folder named after it, so old.tarvo looks for
    // old_parquet. From here on p.tarvo no longer finds its tables, which is why it was read
    // first.
    QDir(tmp.path()).rename(QStringLiteral("p_parquet"), QStringLiteral("old_parquet"));
    Workspace older;
    const LoadResult loaded = leer_proyecto(older, ui, old);
    EXPECT_EQ(loaded.loaded, static_cast<int>(ws.tablas.size()));
    EXPECT_EQ(older.steps.size(), 0u);
    // Without steps there are no recorded source files to compare, so the check has nothing to
    // hold against the project and must pass.
    EXPECT_TRUE(checkPasses(checkBeforeRun(older)));
    older.tablas.clear();
}

// Writes a store whose step rows are malformed in one way each, next to one good row, and expects
// loading to keep the good one and leave out the others.
TEST_F(Steps, AStoreCannotSlipInStepsOfAnotherForm) {
    build();
    ProjectUi ui;
    ui.projectName = [] { return QStringLiteral("p"); };
    ASSERT_EQ(guardar_proyecto(ws, ui, QStringLiteral("p"), tmp.path()), 1);
    const QString store = tmp.filePath(QStringLiteral("p.tarvo"));
    const store::StoreReader reader(store);
    const store::TextTable steps = reader.readKey(QStringLiteral("xyzsteps"));
    // Cells are held by column, so this is the first row of the only column read here: one step as
    // JSON text.
    const QString good = steps.cells[0].front();
    // Parses the good step anew on each call and sets one key, so every row differs from it in a
    // single respect and a rejection can be put down to that key.
    auto with = [&good](const char* key, const QJsonValue& value) {
        QJsonObject o = QJsonDocument::fromJson(good.toUtf8()).object();
        o[QString::fromLatin1(key)] = value;
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    const QJsonObject badFile{{"path", "relative.csv"}, {"size", 1}, {"mtime", 1}, {"hash", ""}};
    // Objects nested five deep below the parameter: too deep for what a step's parameters may
    // hold.
    const QJsonObject codeParam{{"x", QJsonObject{{"y", QJsonObject{{"z", QJsonObject{{"w", QJsonObject{{"v", 1}}}}}}}}}};
    // "not json" does not parse, while "[1]" parses but is no object. The entries rows point
    // beyond the log, below zero and at nothing. The others have a relative file path, a key that
    // steps do not have, the nested parameter and a number where kind needs text.
    const QStringList rows{
        good,
        QStringLiteral("not json"),
        QStringLiteral("[1]"),
        with("entries", QJsonArray{100000}),
        with("entries", QJsonArray{-1}),
        with("entries", QJsonArray{}),
        with("files", QJsonArray{badFile}),
        with("script", QStringLiteral("import os")),
        with("params", codeParam),
        with("kind", 3),
    };
    const QString hostile = tmp.filePath(QStringLiteral("h.tarvo"));
    {
        store::StoreWriter writer(hostile);
        for (const char* key : {"xyzcond", "xyzcontador", "xyzcampos", "xyztablas", "xyzlog"})
            writer.writeKey(QString::fromLatin1(key), reader.readKey(QString::fromLatin1(key)));
        store::TextTable t;
        t.columns = {QStringLiteral("step")};
        t.cells = {rows};
        writer.writeKey(QStringLiteral("xyzsteps"), t);
        // The list of failed entries gets the same treatment: an id beyond the log, a text that is
        // no number and a negative one, none of which may end up in failedLastRun.
        store::TextTable failed;
        failed.columns = {QStringLiteral("entry")};
        failed.cells = {{QStringLiteral("99999"), QStringLiteral("x"), QStringLiteral("-3")}};
        writer.writeKey(QStringLiteral("xyzrunfailed"), failed);
        writer.close();
    }
    QDir(tmp.path()).rename(QStringLiteral("p_parquet"), QStringLiteral("h_parquet"));
    Workspace back;
    leer_proyecto(back, ui, hostile);
    // Nine of the ten rows are dropped without stopping the load, and the survivor must be the
    // first step of the original project.
    ASSERT_EQ(back.steps.size(), 1u);
    EXPECT_EQ(back.steps.steps().front().kind, ws.steps.steps().front().kind);
    EXPECT_TRUE(back.failedLastRun.empty());
    back.tablas.clear();
}

// What the check finds after a source file of an import was changed in one way or another.
struct Change {
    // For a case that passes, kind and detail are not looked at; they only fill the struct.
    const char* name;
    std::function<void(const QString& path)> apply;
    bool passes;
    Finding::Kind kind;
    const char* detail;
};

// Steps already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StepsCheck : public Steps, public ::testing::WithParamInterface<Change> {};

TEST_P(StepsCheck, FindsWhatRunWouldNot) {
    build();
    // Changed only after the import, so the step holds the size, time and hash of the original
    // content and the check compares them with the file as it is now.
    GetParam().apply(ventas);
    // From the store too, as `--check` reads it: no table is read, no engine is asked.
    ProjectUi ui;
    ASSERT_EQ(guardar_proyecto(ws, ui, QStringLiteral("p"), tmp.path()), 1);
    Workspace outline;
    const QStringList missing = leer_esquema(outline, tmp.filePath(QStringLiteral("p.tarvo")));
    EXPECT_TRUE(missing.isEmpty());
    // The live workspace and the outline read from the store must give the same findings, which
    // shows that saving kept the recorded file details and did not refresh them from the changed
    // file.
    for (const Workspace* w : {&ws, &outline}) {
        const std::vector<Finding> found = checkBeforeRun(*w, {false, missing});
        EXPECT_EQ(checkPasses(found), GetParam().passes);
        if (GetParam().passes) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        // One changed file is one finding, however many tables hang on it.
        ASSERT_EQ(found.size(), 1u) << found.front().text().toStdString();
        EXPECT_EQ(found.front().kind, GetParam().kind);
        EXPECT_EQ(found.front().subject, QFileInfo(ventas).absoluteFilePath());
        // The table read from it and the one made from that.
        EXPECT_EQ(found.front().dependents, (QStringList{v, g}));
        EXPECT_TRUE(found.front().text().contains(QString::fromUtf8(GetParam().detail)))
            << found.front().text().toStdString();
    }
    outline.tablas.clear();
}

void touchLater(const QString& path) {
    QFile f(path);
    // Opened without Truncate, so the content stays and only the time changes.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A rewrite right after the import could get the same timestamp on a file system with coarse
    // times. A minute ahead makes the difference certain.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
}

// The cases separate what the check looks at. Growing the file changes its size; swapping sur,2
// for sur,9 keeps the size and changes the content; touching changes the time alone, and still
// does not pass. A folder at the path exists but cannot be read as a file, so it has to be told
// apart from a missing one.
INSTANTIATE_TEST_SUITE_P(
    Sources, StepsCheck,
    ::testing::Values(
        Change{"unchanged", [](const QString&) {}, true, Finding::Kind::ChangedFile, ""},
        Change{"missing", [](const QString& p) { QFile::remove(p); }, false,
               Finding::Kind::MissingFile, "Missing source file"},
        Change{"grown",
               [](const QString& p) { writeFile(p, kVentas + "este,4\n"); },
               false, Finding::Kind::ChangedFile, "bytes"},
        Change{"same size, other bytes",
               [](const QString& p) {
                   QByteArray other = kVentas;
                   other.replace("sur,2", "sur,9");
                   writeFile(p, other);
                   touchLater(p);
               },
               false, Finding::Kind::ChangedFile, "content differs"},
        Change{"only touched", [](const QString& p) { touchLater(p); }, false,
               Finding::Kind::ChangedFile, "sampled content the same"},
        Change{"unreadable (a folder now)",
               [](const QString& p) {
                   QFile::remove(p);
                   QDir().mkdir(p);
               },
               false, Finding::Kind::UnreadableFile, "Unreadable source file"}),
    [](const ::testing::TestParamInfo<Change>& i) {
        // gtest takes no spaces or punctuation in names, so "same size, other bytes" becomes
        // samesizeotherbytes. Names must still differ once everything but the letters is gone.
        QString n = QString::fromLatin1(i.param.name);
        n.replace(QRegularExpression(QStringLiteral("[^A-Za-z]")), QString());
        return n.toStdString();
    });

TEST_F(Steps, CheckListsTablesRunCannotRebuildMailAndLastFailures) {
    build();
    // A table no line makes, and one entry that failed in the last run.
    auto made = std::make_unique<tabla>();
    // Appended straight to the tables, without an operation, so neither a log line nor a step
    // accounts for it.
    made->nombre = QStringLiteral("suelto");
    made->tipo = QStringLiteral("t");
    made->corto = QStringLiteral("9. suelto");
    ws.tablas.append(std::move(made));
    ws.log.append(QStringLiteral("mensaje = 1"), kTagEmail);
    // The id is taken from the entry just appended. That one entry is both a mail block and a
    // failure, so it shows up in two of the findings below.
    ws.failedLastRun.push_back(ws.log.entries().back().id);

    // The options say that sending mail is off and that one table of the project is missing.
    const std::vector<Finding> found = checkBeforeRun(ws, {false, {QStringLiteral("12. perdido")}});
    QStringList lines;
    for (const Finding& f : found) lines << f.text();
    // Comparing the full list fixes the order too: tables that cannot be rebuilt, then mail, then
    // failures. The unchanged source files and the tables made by script lines must add nothing.
    EXPECT_EQ(lines, (QStringList{
                         "Run cannot rebuild: 9. suelto (no script lines make it; Run keeps it as it is)",
                         "Run cannot rebuild: 12. perdido (missing from the project and no script lines make it)",
                         "Mail not sent: 1 mail blocks (sending is off in ⚙ Settings)",
                         "Failed in the last run: mensaje = 1 (table email...)"}));
    EXPECT_FALSE(checkPasses(found));
    // Mail left unsent by the setting alone is a note.
    EXPECT_TRUE(checkPasses({found[2]}));
    // An empty workspace with sending on and no missing tables has nothing to report.
    EXPECT_TRUE(checkPasses(checkBeforeRun(Workspace{}, {true, {}})));
}

}  // namespace
