// Saving and reading whole projects: the store with its table folder, the internal records, the
// types that must survive, merging into an open workspace, failures, and import of single
// tables from another project.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "core/codewriter.h"
#include "core/console.h"
#include "core/replay.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "project/h5store.h"
#include "project/projectimport.h"
#include "project/projectlifecycle.h"
#include "project/projectstore.h"

using namespace tarvo;

namespace {

// The interpreter is shared by the whole process, so tests keep their Python names apart by asking
// for a fresh namespace at each use. Code run in such a namespace can use pd without importing it.
Interpreter& py() {
    return Interpreter::instance();
}

// Whether the interpreter can write and read Parquet files (the codec installs itself there).
bool parquetWorks(const QString& folder) {
    // The probe does a real round trip instead of just looking for a module: a failed import, a
    // missing engine and a failed assert all surface as PyError and count as "no". The path is
    // pasted between single quotes, so it must hold no quote or backslash. The probe file stays in
    // the folder, outside any project's table folder.
    const Namespace ns = py().freshNamespace();
    try {
        py().exec(
            QStringLiteral("p = %1\npd.DataFrame({'a': [1]}).to_parquet(p, index=False)\n"
                           "assert pd.read_parquet(p)['a'].tolist() == [1]")
                .arg(QStringLiteral("'") + QDir(folder).filePath(QStringLiteral("probe.parquet")) +
                     QStringLiteral("'")),
            ns);
        return true;
    } catch (const PyError&) {
        return false;
    }
}

// Collects what the save and load code sends to its user interface, one list per callback, so that
// a test can compare texts and their order. The callbacks made by ui() hold a reference to it, so
// it must outlive the ProjectUi built from it.
struct Shown {
    QStringList status, failures, fileInfo, nodes, favourites, selected;
    QString header, name;
};

// Gives each test its own temporary folder, a recorded console and helpers to build tables and
// look at them. Expected values are compared as Python text or as raw store cells, so a test
// checks what was really written and not only what the loader reports.
class StoreProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Skipping returns from SetUp before the console tap is set, and the test body does not
        // run. TearDown still runs, and clearing a tap that was never set has to be harmless.
        if (!parquetWorks(tmp.path())) GTEST_SKIP() << "no Parquet engine in the interpreter yet";
        // The tap captures this fixture, so TearDown must remove it before the fixture is
        // destroyed; otherwise a later console line would write into a dead object.
        console::setTap([this](const QString& l) { console << l; });
    }
    void TearDown() override { console::setTap({}); }

    QString path(const QString& name) const { return tmp.filePath(name); }

    // Binds the callbacks to one Shown. The project name is both read from and written to s.name,
    // so a name set by one call is what a later call with the same Shown reads back, while a new
    // Shown starts with an empty name.
    ProjectUi ui(Shown& s) {
        ProjectUi u;
        u.status = [&s](const QString& t, bool failure) { (failure ? s.failures : s.status) << t; };
        u.fileInfo = [&s](const QString& t) { s.fileInfo << t; };
        u.overviewHeader = [&s](const QString& t) { s.header = t; };
        u.projectName = [&s] { return s.name; };
        u.setProjectName = [&s](const QString& n) { s.name = n; };
        u.addNode = [&s](const tabla& r) { s.nodes << r.corto; };
        u.selectTable = [&s](const QString& c) { s.selected << c; };
        return u;
    }

    // Registers a table made by `code` (which binds `df`), the way an import would.
    tabla& addTable(Workspace& ws, const QString& name, const QString& code,
                    const QString& tipo = QStringLiteral("t"), int colour = 1) {
        // A namespace of its own keeps the `df` of one table from being seen by the code of the
        // next.
        const Namespace ns = py().freshNamespace();
        py().exec(code, ns);
        auto t = std::make_unique<tabla>();
        t->data = py().get(ns, QStringLiteral("df"));
        // The part before the first underscore becomes nombre, so "ventas_gby_1" gives "ventas",
        // while corto below keeps the whole name after its number, as in "2. ventas_gby_1".
        t->nombre = name.section(u'_', 0, 0);
        // The number must be taken before the record is appended, because the registry's next
        // number moves on with its contents.
        t->corto = ws.tablas.numnewtab() + QStringLiteral(". ") + name;
        t->tipo = tipo;
        t->color = colour;
        t->ope = QStringLiteral("# file_path: /data/") + name + QStringLiteral(".csv");
        // The reference is taken before the pointer is moved away. Moving a unique_ptr leaves the
        // record at its address, so the reference stays good for the caller.
        tabla& ref = *t;
        ws.tablas.append(std::move(t));
        // Two entries go into the log for each table: an untagged opening line, then the creating
        // line tagged with the table's name. Tests that index into the log count on this pair.
        ws.log.append(QStringLiteral("# Uploading file."));
        // Only the first line of the code is logged, with `df` turned into the script name: "df =
        // pd.DataFrame({'a': [1]})" for ventas becomes "ventas = pd.DataFrame({'a': [1]})". Code
        // meant to be replayed must therefore fit on one line.
        ws.log.append(
            code.section(u'\n', 0, 0).replace(QStringLiteral("df ="), name + QStringLiteral(" =")),
            name);
        return ref;
    }

    // Evaluates `expr` with `df` bound to the table of that short name.
    QString eval(const Workspace& ws, const QString& corto, const QString& expr) {
        // The result comes back as Python's own str() text, so expectations are written like "[7]"
        // or "True". An unknown short name raises NotFoundError from dframe before anything is
        // evaluated.
        const Namespace ns = py().freshNamespace();
        py().set(ns, QStringLiteral("df"), ws.tablas.dframe(corto).data);
        return py().str(py().eval(expr, ns));
    }

    store::TextTable key(const QString& store, const QString& k) {
        // Goes past the project loader and reads one key as plain text cells, held column by
        // column: cells[i] belongs to columns[i].
        return store::StoreReader(store).readKey(k);
    }

    bool consoleHas(const QString& prefix) const {
        // Compares only the beginning, since several console lines end in text a test cannot
        // predict, such as the elapsed time or a folder path.
        for (const QString& l : console)
            if (l.startsWith(prefix)) return true;
        return false;
    }

    QTemporaryDir tmp;
    QStringList console;
};

// One column for each kind of value that is easily lost on the way to disk: a nullable integer
// with a gap, a float with a gap, text with a gap and a non-ASCII letter, times with a gap, and
// booleans. The plain integer column is the control.
const QString kMixed = QStringLiteral(
    "df = pd.DataFrame({'id': [1, 2, 3], 'n': pd.array([1, None, 3], dtype='Int64'), 'x': [0.5, "
    "None, 2.0],"
    " 'name': ['a', None, 'ñ'], 'when': pd.to_datetime(['2024-01-01', None, '2024-03-01 09:30']),"
    " 'ok': [True, False, True]})");

}  // namespace

TEST_F(StoreProject, InternalRecordsAndTheirFilesAreAlwaysThere) {
    Workspace ws;
    addTable(ws, QStringLiteral("ventas"), QStringLiteral("df = pd.DataFrame({'a': [1, 2]})"));
    Shown s;
    // The save answers 1 when it succeeds and 2 when it fails, as the failed-save test below
    // shows. The name is given without extension; the store becomes p.tarvo and its tables go into
    // p_parquet beside it.
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);

    const auto t = key(path(QStringLiteral("p.tarvo")), QStringLiteral("xyztablas"));
    EXPECT_EQ(t.columns, (QStringList{"nombre", "tipo", "color", "corto", "ope"}));
    // Saving adds three internal records after the user's tables and numbers them on from there,
    // so a workspace with one table is stored as four records. They are marked by tipo "i" and
    // colour 0.
    EXPECT_EQ(*t.column(QStringLiteral("corto")),
              (QStringList{"1. ventas", "2. xyzfavoritos", "3. xyzcondiciones", "4. xyzcontador"}));
    EXPECT_EQ(*t.column(QStringLiteral("tipo")), (QStringList{"t", "i", "i", "i"}));
    EXPECT_EQ(*t.column(QStringLiteral("color")), (QStringList{"1", "0", "0", "0"}));
    for (const QString& c : *t.column(QStringLiteral("corto")))
        EXPECT_TRUE(
            QFile::exists(path(QStringLiteral("p_parquet/") + c + QStringLiteral(".parquet"))))
            << c.toStdString();
    // The percentage counts internal records too: with four records each file adds 25, and the
    // line carries the short name and its position.
    EXPECT_EQ(s.fileInfo,
              (QStringList{"Saving 25 % → 1. ventas (1/4) ", "Saving 50 % → 2. xyzfavoritos (2/4) ",
                           "Saving 75 % → 3. xyzcondiciones (3/4) ",
                           "Saving 100 % → 4. xyzcontador (4/4) "}));
    EXPECT_EQ(s.name, QStringLiteral("p"));
    EXPECT_EQ(s.header, QStringLiteral("Data Overview: p.tarvo"));
    EXPECT_TRUE(consoleHas(QStringLiteral("⏱ Tiempo total guardar: ")));
    for (const char* k : {"xyzcond", "xyzcontador", "xyzcampos", "xyzlog"})
        EXPECT_TRUE(
            store::StoreReader(path(QStringLiteral("p.tarvo"))).hasKey(QString::fromLatin1(k)));

    // A second save replaces the internal records in place; the next table is numbered after them.
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);
    // Had the second save appended its internal records again, there would be seven records here
    // and the next number would be 8.
    EXPECT_EQ(ws.tablas.size(), 4u);
    EXPECT_EQ(ws.tablas.numnewtab(), QStringLiteral("5"));
    // Files are first written under a name ending in .part; after a successful save none may
    // remain, in the table folder either, hence the search through subfolders.
    QDirIterator leftovers(tmp.path(), {QStringLiteral("*.part")}, QDir::Files,
                           QDirIterator::Subdirectories);
    EXPECT_FALSE(leftovers.hasNext());
}

TEST_F(StoreProject, TypesAndValuesSurviveASaveAndALoad) {
    Workspace ws;
    addTable(ws, QStringLiteral("ventas"), kMixed);
    // The second table has a kind other than "t", a name with underscores and a categorical
    // column, so that the kind, the shortened nombre and the category type are all checked after
    // loading.
    addTable(
        ws, QStringLiteral("ventas_gby_1"),
        QStringLiteral("df = pd.DataFrame({'g': ['a', 'b'], 'c': pd.Categorical(['u', 'v'])})"),
        QStringLiteral("g"), 0);
    Shown s;
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);
    // The save turned the workspace's own "object" columns into text columns.
    EXPECT_EQ(eval(ws, QStringLiteral("1. ventas"), QStringLiteral("str(df['name'].dtype)")),
              QStringLiteral("string"));

    Workspace back;
    Shown r;
    const LoadResult res = leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo")));
    // Two user tables and three internal records make five.
    EXPECT_EQ(res.loaded, 5);
    EXPECT_TRUE(res.missing.isEmpty());
    const QString types = QStringLiteral("[str(t) for t in df.dtypes]");
    EXPECT_EQ(eval(back, QStringLiteral("1. ventas"), types),
              QStringLiteral("['int64', 'Int64', 'float64', 'string', 'datetime64[ns]', 'bool']"));
    // The gap must come back as <NA> in an integer column. A detour through float would show as
    // 1.0 and nan.
    EXPECT_EQ(eval(back, QStringLiteral("1. ventas"), QStringLiteral("df['n'].tolist()")),
              QStringLiteral("[1, <NA>, 3]"));
    EXPECT_EQ(eval(back, QStringLiteral("2. ventas_gby_1"), types),
              QStringLiteral("['string', 'category']"));
    // The saved workspace is compared with the loaded one, not with the original code, because the
    // save itself has already changed text columns in the first. DataFrame.equals compares types
    // as well as values and treats gaps in the same place as equal.
    for (const QString& c : {QStringLiteral("1. ventas"), QStringLiteral("2. ventas_gby_1")}) {
        const Namespace ns = py().freshNamespace();
        py().set(ns, QStringLiteral("a"), ws.tablas.dframe(c).data);
        py().set(ns, QStringLiteral("b"), back.tablas.dframe(c).data);
        EXPECT_EQ(py().str(py().eval(QStringLiteral("a.equals(b)"), ns)), QStringLiteral("True"))
            << c.toStdString();
    }
    const tabla& g = back.tablas.dframe(QStringLiteral("2. ventas_gby_1"));
    EXPECT_EQ(g.tipo, QStringLiteral("g"));
    EXPECT_EQ(g.nombre, QStringLiteral("ventas"));
    EXPECT_EQ(g.ope, QStringLiteral("# file_path: /data/ventas_gby_1.csv"));
    // Internal records get a node in the tree like the others, whereas the upload counter below
    // says 1/2 and so counts just the two user tables.
    EXPECT_EQ(r.nodes, (QStringList{"1. ventas", "2. ventas_gby_1", "3. xyzfavoritos",
                                    "4. xyzcondiciones", "5. xyzcontador"}));
    EXPECT_EQ(r.selected, QStringList{QStringLiteral("1. ventas")});
    EXPECT_EQ(r.status.last(), QStringLiteral("Project  loaded!"));
    EXPECT_EQ(r.status.first(), QStringLiteral("Uploading Table: 1. ventas  1/2"));
    // The log: the saved entries, then the start line of this session.
    ASSERT_EQ(back.log.size(), ws.log.size() + 1);
    EXPECT_EQ(back.log.entries()[1].text, ws.log.entries()[1].text);
    EXPECT_EQ(back.log.entries()[1].tag, QStringLiteral("ventas"));
    EXPECT_TRUE(back.log.entries().back().text.startsWith(QStringLiteral("# Code: ")));
    EXPECT_TRUE(back.log.entries().back().tag.isEmpty());
}

TEST_F(StoreProject, TextColumnIsObjectInTheBackupAndStringInTheMainStore) {
    Workspace ws;
    addTable(ws, QStringLiteral("ventas"),
             QStringLiteral("df = pd.DataFrame({'name': ['a', 'b'], 'n': [1, 2]})"));
    Shown s;
    // The backup is written before the main save turns object columns into text columns, so the
    // same column is recorded as "object" in pbkp.tarvo and as "string" in p.tarvo. Swapping the
    // two steps would make both say "string".
    const Result saved = saveWithBackup(ws, ui(s), QStringLiteral("p"), tmp.path());
    ASSERT_FALSE(saved.failed());
    EXPECT_EQ(s.status, (QStringList{"Initiating Backup process... please wait",
                                     "Initiating Save process... please wait"}));
    EXPECT_EQ(saved.status, QStringLiteral("¡Project saved successfully p.tarvo!"));
    const auto backup = key(path(QStringLiteral("pbkp.tarvo")), QStringLiteral("xyzcampos"));
    const auto main = key(path(QStringLiteral("p.tarvo")), QStringLiteral("xyzcampos"));
    // The columns of this key are the field, its type and its table, with one row per field. Only
    // the first two rows belong to ventas; the fields of the internal records follow, so the rest
    // is cut off.
    EXPECT_EQ(backup.cells[0].mid(0, 2), (QStringList{"name", "n"}));
    EXPECT_EQ(backup.cells[1].mid(0, 2), (QStringList{"object", "int64"}));
    EXPECT_EQ(main.cells[1].mid(0, 2), (QStringList{"string", "int64"}));
    EXPECT_EQ(main.cells[2].mid(0, 2), (QStringList{"ventas", "ventas"}));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("pbkp_parquet"))).isDir());
    // The backup is saved under the name pbkp, yet the project shown to the user must still be
    // called p.
    EXPECT_EQ(s.name, QStringLiteral("p"));
}

TEST_F(StoreProject, ListCellIsStoredAsJsonText) {
    Workspace ws;
    // The list and the plain text share a column on purpose: only the list is turned into JSON,
    // with None becoming null, while 'x' is stored without added quotes.
    addTable(ws, QStringLiteral("t"),
             QStringLiteral("df = pd.DataFrame({'l': [['a', None], 'x']})"));
    Shown s;
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("v = pd.read_parquet(%1)['l'].tolist()")
                  .arg(QStringLiteral("'") + path(QStringLiteral("p_parquet/1. t.parquet")) +
                       QStringLiteral("'")),
              ns);
    EXPECT_EQ(py().str(py().eval(QStringLiteral("v"), ns)),
              QStringLiteral("['[\"a\", null]', 'x']"));
}

TEST_F(StoreProject, CounterFavouritesAndConditionsComeBack) {
    Workspace ws;
    addTable(ws, QStringLiteral("ventas"), QStringLiteral("df = pd.DataFrame({'id': [1]})"));
    ws.contador.set(QStringLiteral("id"), 2);
    // A zero count is stored too, so the field still gets its column in the counter key.
    ws.contador.set(QStringLiteral("monto"), 0);
    ws.session_state.xyzfavoritos = {QStringLiteral("1. ventas")};
    ws.xyzcondiciones = {{QStringLiteral("1. ventas"), QStringLiteral("c"), QStringLiteral("1"),
                          QStringLiteral("df['id'] > 0")}};
    Shown s;
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);
    const auto counter = key(path(QStringLiteral("p.tarvo")), QStringLiteral("xyzcontador"));
    // The counter is kept as a table with one column per field and a single row holding the counts
    // as text.
    EXPECT_EQ(counter.columns, (QStringList{"id", "monto"}));
    EXPECT_EQ(counter.cells[0], QStringList{QStringLiteral("2")});

    Workspace back;
    // The target workspace has its own counts: the stored 2 must win over the 7 for id, while
    // otro, which the store does not know, must keep its 1.
    back.contador.set(QStringLiteral("id"), 7);
    back.contador.set(QStringLiteral("otro"), 1);
    // Differs from the stored condition only in its value. Loading must replace it, so that one
    // condition remains and it holds "1", not "old".
    back.xyzcondiciones = {{QStringLiteral("1. ventas"), QStringLiteral("c"), QStringLiteral("old"),
                            QStringLiteral("df['id'] > 0")}};
    Shown r;
    leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo")));
    EXPECT_EQ(back.contador.value(QStringLiteral("id")), 2);
    EXPECT_EQ(back.contador.value(QStringLiteral("otro")), 1);
    // The restored count is really in use: from 2 the next number is 3, and the name is built from
    // the field, the given text and that number, "id" + "5" + "3".
    EXPECT_EQ(back.contador.aplicar(QStringLiteral("id"), QStringLiteral("5")),
              QStringLiteral("id53"));
    EXPECT_EQ(back.session_state.xyzfavoritos, QStringList{QStringLiteral("1. ventas")});
    ASSERT_EQ(back.xyzcondiciones.size(), 1u);
    EXPECT_EQ(back.xyzcondiciones[0].valor, QStringLiteral("1"));
}

// A store merged over a workspace that holds a table of the same script name never replaces
// it: the stored table comes in under the next number and a name of its own, its lines and its
// favourite mark renamed with it, and Run rebuilds both. Internal records are still replaced.
TEST_F(StoreProject, MergingNeverReplacesATableOfTheSameName) {
    Workspace ws;
    addTable(ws, QStringLiteral("ventas"), QStringLiteral("df = pd.DataFrame({'a': [1]})"));
    // The name stands here three times: as code, inside a string and in a comment. Only the use as
    // code may be renamed on merging, which a plain text replacement would get wrong.
    ws.log.append(QStringLiteral("x = ventas.assign(b='ventas')  # ventas"), QStringLiteral("ventas"));
    ws.session_state.xyzfavoritos = {QStringLiteral("1. ventas")};
    Shown s;
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);

    Workspace back;
    Shown r;
    leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo")));
    // Everything one load adds to an empty workspace, the start line included. The second load
    // must add the same amount, hence twice this figure below.
    const auto once = back.log.size();
    const auto tables = back.tablas.size();
    // The table already in the workspace gets the value 7, so that it can be told apart from the
    // stored one, which holds 1, after the merge.
    back.tablas.dframe(QStringLiteral("1. ventas")).data =
        py().eval(QStringLiteral("pd.DataFrame({'a': [7]})"), py().freshNamespace());
    leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo")));
    EXPECT_EQ(back.log.size(), 2 * once);
    // Four records are there after the first load. The second adds only the renamed table and
    // replaces the three internal ones, so the merged table is "5. ventas2".
    EXPECT_EQ(back.tablas.size(), tables + 1);
    EXPECT_EQ(eval(back, QStringLiteral("1. ventas"), QStringLiteral("df['a'].tolist()")), QStringLiteral("[7]"));
    const QString merged = QStringLiteral("%1. ventas2").arg(tables + 1);
    EXPECT_EQ(eval(back, merged, QStringLiteral("df['a'].tolist()")), QStringLiteral("[1]"));
    EXPECT_TRUE(consoleHas(QStringLiteral("⚠️ p.tarvo: a table named ventas is already in the workspace")));
    QStringList renamed;
    for (const LogEntry& e : back.log.entries())
        if (e.tag == QLatin1String("ventas2")) renamed << e.text;
    EXPECT_EQ(renamed, (QStringList{QStringLiteral("ventas2 = pd.DataFrame({'a': [1]})"),
                                    QStringLiteral("x = ventas2.assign(b='ventas')  # ventas")}));
    // The existing mark stays, and the stored mark for "1. ventas" now points to the merged table.
    // Left as it was, it would point to the wrong table.
    EXPECT_EQ(back.session_state.xyzfavoritos, (QStringList{QStringLiteral("1. ventas"), merged}));

    // Replaying the log has to work with the renamed lines: the value 1 comes from running
    // "ventas2 = ..." and not just from the loaded file.
    const Result run = execute_code(back, ReplayUi{});
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(eval(back, merged, QStringLiteral("df['a'].tolist()")), QStringLiteral("[1]"));
}

// A table file that is gone, or that the codec cannot read (here: not Parquet at all), is
// reported and left out; the other tables still load.
TEST_F(StoreProject, MissingOrUnreadableTableFileIsReportedAndSkipped) {
    // One row per way of losing a table file, with the console prefix and the user message
    // expected for it. Everything else in the loop is the same for both cases.
    struct Case {
        const char* what;
        bool unreadable;
        QString console;
        QString status;
    };
    const std::vector<Case> cases = {
        {"deleted", false, QStringLiteral("⚠️ Table 1. a not found in Parquet or HDF5: "),
         QStringLiteral("⚠️ Missing table: 1. a")},
        {"unreadable", true, QStringLiteral("⚠️ Table 1. a could not be read from "),
         QStringLiteral("⚠️ Unreadable table: 1. a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture, its console and its folder are shared by both rounds. The console is
        // emptied so that a message of the first round cannot satisfy the second, and the save
        // below writes a good file where the last round deleted one.
        console.clear();
        Workspace ws;
        addTable(ws, QStringLiteral("a"), QStringLiteral("df = pd.DataFrame({'a': [1]})"));
        addTable(ws, QStringLiteral("b"), QStringLiteral("df = pd.DataFrame({'b': [2]})"));
        Shown s;
        ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);
        QFile file(path(QStringLiteral("p_parquet/1. a.parquet")));
        if (c.unreadable) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The text carries Parquet's marker at both ends, so a check of the marker alone would
            // let it through; reading it must fail all the same.
            file.write("PAR1 this is no table PAR1");
            file.close();
        } else {
            ASSERT_TRUE(file.remove());
        }

        Workspace back;
        Shown r;
        const LoadResult res = leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo")));
        EXPECT_EQ(res.missing, QStringList{QStringLiteral("1. a")});
        // What remains is table b and the three internal records.
        EXPECT_EQ(res.loaded, 4);
        EXPECT_EQ(r.failures, QStringList{c.status});
        EXPECT_TRUE(consoleHas(c.console));
        EXPECT_TRUE(consoleHas(QStringLiteral("✅ Loaded 2. b from PARQUET")));
        EXPECT_THROW(back.tablas.dframe(QStringLiteral("1. a")), NotFoundError);
        // The first table is normally selected after loading. Here it is not available, so the
        // selection falls on the next one that did load.
        EXPECT_EQ(r.selected, QStringList{QStringLiteral("2. b")});
    }
}

TEST_F(StoreProject, AFailedSaveLeavesThePreviousProjectReadable) {
    Workspace ws;
    addTable(ws, QStringLiteral("a"), QStringLiteral("df = pd.DataFrame({'v': [1, 2]})"));
    Shown s;
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);

    // New contents, then a record the Parquet writer cannot take, after the first table.
    const Namespace ns = py().freshNamespace();
    // A plain number has no way to be written as a table, so the save fails at that record, whose
    // place after the first save's four records lets the changed table be handled before it.
    py().exec(QStringLiteral("df = pd.DataFrame({'v': [9, 9, 9]})\nbad = 42"), ns);
    ws.tablas.dframe(QStringLiteral("1. a")).data = py().get(ns, QStringLiteral("df"));
    auto bad = std::make_unique<tabla>();
    bad->corto = QStringLiteral("5. bad");
    bad->tipo = QStringLiteral("t");
    bad->data = py().get(ns, QStringLiteral("bad"));
    ws.tablas.append(std::move(bad));
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 2);
    ASSERT_FALSE(s.failures.isEmpty());
    // The user message of the failure is printed on the console as well, word for word.
    EXPECT_TRUE(console.contains(s.failures.last()));

    QDirIterator leftovers(tmp.path(), {QStringLiteral("*.part")}, QDir::Files,
                           QDirIterator::Subdirectories);
    EXPECT_FALSE(leftovers.hasNext());
    Workspace back;
    Shown r;
    leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo")));
    // The old values must be read, not [9, 9, 9]: a file written before the failure may not take
    // the place of the saved one, and its temporary copy must be gone too.
    EXPECT_EQ(eval(back, QStringLiteral("1. a"), QStringLiteral("df['v'].tolist()")),
              QStringLiteral("[1, 2]"));
}

// A save killed between its files leaves them under temporary names; the next load or save of
// that project clears them, and the project reads as it was last put in place.
TEST_F(StoreProject, LeftoversOfAKilledSaveAreRemoved) {
    Workspace ws;
    addTable(ws, QStringLiteral("a"), QStringLiteral("df = pd.DataFrame({'v': [1, 2]})"));
    Shown s;
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);

    // Acts out a save that stopped halfway by placing its files by hand. The assertions return
    // from this lambda only, and they need it to return nothing.
    const auto killedSave = [this] {
        // A newer table fully written, the store cut short, and a table of no record at all.
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("p_parquet/1. a.parquet")),
                                path(QStringLiteral("p_parquet/1. a.parquet.part"))));
        QFile store(path(QStringLiteral("p.tarvo.part")));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        // Just the eight opening bytes of an HDF5 file, enough to look like a store and too little
        // to be read as one.
        store.write(QByteArray("\x89HDF\r\n\x1a\n", 8));
        store.close();
        // The first is a table the project has no record of, so cleaning by going through the
        // records would miss it. The second has a further suffix behind .part, which the pattern
        // "*.part" does not match.
        for (const char* stray : {"p_parquet/7. gone.parquet.part",
                                  "p_parquet/1. a.parquet.part.tmp-4242-0"}) {
            QFile f(path(QString::fromLatin1(stray)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
        }
    };
    // Lists both shapes of temporary name, relative to the project folder. It is sorted because
    // the directory iterator promises no order.
    const auto parts = [this] {
        QStringList found;
        QDirIterator it(tmp.path(), {QStringLiteral("*.part"), QStringLiteral("*.part.tmp-*")},
                        QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << QDir(tmp.path()).relativeFilePath(it.next());
        found.sort();
        return found;
    };
    QFile other(path(QStringLiteral("other.tarvo.part")));  // another project's: left alone
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    killedSave();
    Workspace back;
    Shown r;
    // Loading clears the leftovers first and then reads the files that were in place: one table
    // and three internal records.
    EXPECT_EQ(leer_proyecto(back, ui(r), path(QStringLiteral("p.tarvo"))).loaded, 4);
    EXPECT_EQ(eval(back, QStringLiteral("1. a"), QStringLiteral("df['v'].tolist()")),
              QStringLiteral("[1, 2]"));
    EXPECT_EQ(parts(), QStringList{QStringLiteral("other.tarvo.part")});

    // The leftovers are put back to show that saving clears them as well, without a load in
    // between.
    killedSave();
    ASSERT_EQ(guardar_proyecto(ws, ui(s), QStringLiteral("p"), tmp.path()), 1);
    EXPECT_EQ(parts(), QStringList{QStringLiteral("other.tarvo.part")});
    // The exact list also shows that the unrecorded table 7 was removed and not put in place under
    // its final name.
    EXPECT_EQ(QDir(path(QStringLiteral("p_parquet"))).entryList(QDir::Files),
              (QStringList{"1. a.parquet", "2. xyzfavoritos.parquet", "3. xyzcondiciones.parquet",
                           "4. xyzcontador.parquet"}));
}

TEST_F(StoreProject, ADamagedStoreChangesNothing) {
    QFile junk(path(QStringLiteral("junk.tarvo")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A valid HDF5 opening followed by 2000 bytes of filler, so the failure comes from the
    // contents and not from a missing signature.
    junk.write(QByteArray("\x89HDF\r\n\x1a\n", 8) + QByteArray(2000, '\x01'));
    junk.close();
    Workspace ws;
    addTable(ws, QStringLiteral("a"), QStringLiteral("df = pd.DataFrame({'v': [1]})"));
    // Taken before both failed loads. The same log length and the single table at the end show
    // that a store is refused before anything of it reaches the workspace.
    const auto logSize = ws.log.size();
    Shown r;
    EXPECT_THROW(leer_proyecto(ws, ui(r), junk.fileName()), store::StoreError);

    // A store that lacks one of its keys.
    {
        // The store is well formed and holds only the log. The block makes sure the writer is
        // closed and destroyed before the reader opens the file.
        store::StoreWriter w(path(QStringLiteral("partial.tarvo")));
        store::TextTable log;
        log.columns = {QStringLiteral("text"), QStringLiteral("values")};
        log.cells = {{QStringLiteral("x = 1")}, {QString()}};
        w.writeKey(QStringLiteral("xyzlog"), log);
        w.close();
    }
    EXPECT_THROW(leer_proyecto(ws, ui(r), path(QStringLiteral("partial.tarvo"))),
                 store::StoreError);
    EXPECT_EQ(ws.log.size(), logSize);
    EXPECT_EQ(ws.tablas.size(), 1u);
}

TEST_F(StoreProject, ACraftedStoreCannotMakeTheReaderRunCode) {
    const QString marker = path(QStringLiteral("ran"));
    // If any stage of loading evaluated this text as Python, it would create the marker file. The
    // file's absence is thus the proof that stored text stayed text.
    const QString payload = QStringLiteral("__import__('pathlib').Path(%1).touch()")
                                .arg(QStringLiteral("'") + marker + QStringLiteral("'"));
    {
        store::StoreWriter w(path(QStringLiteral("evil.tarvo")));
        // Cells are given column by column, so in the calls below each inner list is one column
        // and its nth items together form the nth row.
        auto table = [](QStringList columns, std::vector<QStringList> cells) {
            store::TextTable t;
            t.columns = std::move(columns);
            t.cells = std::move(cells);
            return t;
        };
        w.writeKey(QStringLiteral("xyzlog"), table({"text", "values"}, {{payload}, {payload}}));
        // Three records: a table with a key of its own, the favourites as an internal record, and
        // a third for which the store holds no data.
        w.writeKey(QStringLiteral("xyztablas"),
                   table({"nombre", "tipo", "color", "corto", "ope"},
                         // Table names that are code refuse the whole store (tested with
                         // the other hostile names); every other field carries the payload.
                         {{"a", "xyzfavoritos", "secret"},
                          {"t", "i", "t"},
                          {payload, "0", "1"},
                          {"1. a", "2. xyzfavoritos", "3. secret"},
                          {payload, "", ""}}));
        w.writeKey(QStringLiteral("xyzcampos"),
                   table({"Campo", "Tipo", "tabla"},
                         {{"v", "tabla"}, {payload, payload}, {"a", "xyzfavoritos"}}));
        w.writeKey(QStringLiteral("xyzcond"), table({"tabla", "campo", "valor", "condicion"},
                                                    {{payload}, {payload}, {payload}, {payload}}));
        store::TextTable counter = table({payload}, {{payload}});
        w.writeKey(QStringLiteral("xyzcontador"), counter);
        // Tables of an older store, kept under their short names.
        w.writeKey(QStringLiteral("1. a"), table({"v"}, {{payload}}));
        // There is no evil_parquet folder, so these two records can be filled only from the keys
        // inside the store.
        w.writeKey(QStringLiteral("2. xyzfavoritos"), table({"tabla"}, {{payload}}));
        w.close();
    }
    // A table file outside the project's table folder, where "../secret" would point.
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("pd.DataFrame({'k': ['x']}).to_parquet(%1, index=False)")
                  .arg(QStringLiteral("'") + path(QStringLiteral("secret.parquet")) +
                       QStringLiteral("'")),
              ns);
    Workspace ws;
    Shown r;
    const LoadResult res = leer_proyecto(ws, ui(r), path(QStringLiteral("evil.tarvo")));
    // The first two records load from the store. The third has neither a key nor a file in the
    // project's table folder, and secret.parquet one level up must not be taken for it.
    EXPECT_EQ(res.loaded, 2);
    EXPECT_EQ(res.missing, QStringList{QStringLiteral("3. secret")});
    EXPECT_TRUE(consoleHas(QStringLiteral("✅ Loaded 1. a from HDF5")));
    EXPECT_FALSE(QFile::exists(marker));
    // A value that had been evaluated would no longer be a string beginning with "__import__".
    EXPECT_EQ(eval(ws, QStringLiteral("1. a"),
                   QStringLiteral("df['v'].tolist()[0].startswith('__import__')")),
              QStringLiteral("True"));  // kept as text
    EXPECT_EQ(ws.log.entries().front().text, payload);
    EXPECT_EQ(ws.session_state.xyzfavoritos, QStringList{payload});
    // Looked at a second time because reading the table, the log and the favourites must not set
    // the payload off either.
    EXPECT_FALSE(QFile::exists(marker));
}

// --- Import from another project --------------------------------------------------------------

class ImportFromProject : public StoreProject {
protected:
    // Saves a source project with three user tables and opens it for import. GTEST_SKIP in the
    // base leaves only the base's SetUp, so the skip has to be checked here, or the setup would go
    // on without a Parquet engine.
    void SetUp() override {
        StoreProject::SetUp();
        if (IsSkipped()) return;
        Workspace other;
        addTable(other, QStringLiteral("a"), QStringLiteral("df = pd.DataFrame({'x': [1]})"));
        addTable(other, QStringLiteral("ventas"),
                 QStringLiteral("df = pd.DataFrame({'y': [2, 3]})"), QStringLiteral("t"), 4);
        // Kind "j" and colour 99 are chosen to stand out: an import that copied either would show
        // it in the expectations of the tests below.
        addTable(other, QStringLiteral("ventas_e"), QStringLiteral("df = pd.DataFrame({'z': [5]})"),
                 QStringLiteral("j"), 99);
        other.contador.set(QStringLiteral("x"), 3);
        Shown s;
        ASSERT_EQ(guardar_proyecto(other, ui(s), QStringLiteral("other"), tmp.path()), 1);
        source = leerOrigen(path(QStringLiteral("other.tarvo")));
    }
    ProjectSource source;

    // A project store "<name>.tarvo" listing `cortos`, each with a one-column table file.
    void writeSentProject(const QString& name, const QStringList& cortos) {
        const QString folder = path(name + QStringLiteral("_parquet"));
        ASSERT_TRUE(QDir().mkpath(folder));
        store::TextTable t;
        t.columns = {QStringLiteral("nombre"), QStringLiteral("tipo"), QStringLiteral("color"),
                     QStringLiteral("corto"), QStringLiteral("ope")};
        // The five columns must exist before the loop appends to them, since it fills the table
        // row by row while the cells are held by column.
        t.cells.resize(5);
        const Namespace ns = py().freshNamespace();
        for (const QString& corto : cortos) {
            t.cells[0] << scriptNameOf(corto);
            t.cells[1] << QStringLiteral("t");
            t.cells[2] << QStringLiteral("1");
            t.cells[3] << corto;
            t.cells[4] << QString();
            // The short names given here may contain line breaks or quotes, so the path is turned
            // into a proper Python literal; pasting it between quotes would break this statement.
            py().exec(QStringLiteral("pd.DataFrame({'v': [7]}).to_parquet(%1, index=False)")
                          .arg(code::literal(folder + u'/' + corto + QStringLiteral(".parquet"))),
                      ns);
        }
        store::StoreWriter w(path(name + QStringLiteral(".tarvo")));
        // Only the list of tables is written, without log, conditions or counter. That is enough
        // for leerOrigen, which is the only reader used on these stores.
        w.writeKey(QStringLiteral("xyztablas"), t);
        w.close();
    }
};

TEST_F(ImportFromProject, ListsEveryShortName) {
    // The internal records are offered for import like the others, in the order of their numbers.
    EXPECT_EQ(source.cortos, (QStringList{"1. a", "2. ventas", "3. ventas_e", "4. xyzfavoritos",
                                          "5. xyzcondiciones", "6. xyzcontador"}));
    EXPECT_EQ(source.tableFolder, path(QStringLiteral("other_parquet")));
}

TEST_F(ImportFromProject, ReplacesInPlaceOrAppendsAsPlainTables) {
    Workspace ws;
    addTable(ws, QStringLiteral("ventas"), QStringLiteral("df = pd.DataFrame({'old': [0]})"),
             QStringLiteral("t"), 7);
    addTable(ws, QStringLiteral("b"), QStringLiteral("df = pd.DataFrame({'b': [0]})"),
             QStringLiteral("c"), 9);
    // The place in the log where the import's opening entry will stand. The two tables have added
    // two entries each, so this is 4, and "later = 1" follows at 5 to show that new entries go in
    // between.
    const auto p = static_cast<qsizetype>(ws.log.size());
    ws.log.append(QStringLiteral("# Uploading file."));
    ws.log.append(QStringLiteral("later = 1"));
    Shown s;
    // Covers the three outcomes at once: ventas exists in the workspace and is replaced, ventas_e
    // is new and gets a cleaned name, and an internal record is brought in as an ordinary table.
    EXPECT_EQ(
        obtener_seleccion(ws, ui(s), source, {"2. ventas", "3. ventas_e", "6. xyzcontador"}, p), 3);

    const tabla& ventas = *ws.tablas.records().front();  // replaced in place, first record
    EXPECT_EQ(ventas.corto, QStringLiteral("1. ventas"));
    // The replaced record keeps its own number and colour, 1 and 7, although the source has 2 and
    // 4. The data and the operation text come from the source.
    EXPECT_EQ(ventas.color, 7);
    EXPECT_EQ(ventas.ope, QStringLiteral("# file_path: /data/ventas.csv"));
    EXPECT_EQ(eval(ws, QStringLiteral("1. ventas"), QStringLiteral("df['y'].tolist()")),
              QStringLiteral("[2, 3]"));
    // The underscore is dropped from the name, and the number continues from the two tables
    // already there. Its kind becomes "t", although the source says "j".
    const tabla& merged = ws.tablas.dframe(QStringLiteral("3. ventase"));
    EXPECT_EQ(merged.tipo, QStringLiteral("t"));
    EXPECT_EQ(merged.nombre, QStringLiteral("ventase"));
    // The 9 of table b does not count, being of kind "c", and neither does the source's 99, so the
    // result is 7 + 1.
    EXPECT_EQ(merged.color, 8);  // one more than the highest colour of kind "t"
    const tabla& counter = ws.tablas.dframe(QStringLiteral("4. xyzcontador"));
    // As a plain table of kind "t" it no longer acts as the workspace's counter record, and its
    // column x is simply data.
    EXPECT_EQ(counter.tipo, QStringLiteral("t"));
    EXPECT_EQ(eval(ws, QStringLiteral("4. xyzcontador"), QStringLiteral("df.columns.tolist()")),
              QStringLiteral("['x']"));
    EXPECT_EQ(s.nodes, (QStringList{"1. ventas", "3. ventase", "4. xyzcontador"}));
    EXPECT_EQ(s.status.first(), QStringLiteral("Uploading Table: 2. ventas  2/3"));

    // Entries of the table imported last stand first, right after this import's opening entry.
    const auto& e = ws.log.entries();
    // Three imports add a comment and a reading line each, so 4 + 2 + 6 = 12 entries: the opening
    // entry at 4, the imports at 5 to 10, and "later = 1" at 11.
    ASSERT_EQ(e.size(), static_cast<size_t>(p) + 2 + 6);
    EXPECT_EQ(e[p].text, QStringLiteral("# Uploading file."));
    EXPECT_EQ(e[p + 1].text, QStringLiteral("# import de xyzcontador"));
    EXPECT_EQ(e[p + 1].tag, QStringLiteral("xyzcontador"));
    EXPECT_EQ(e[p + 3].text, QStringLiteral("# import de ventase"));
    EXPECT_EQ(e[p + 5].text, QStringLiteral("# import de ventas"));
    // The reading line is logged with the full path and a note in comment lines as one entry. The
    // exact text matters because it is stored in the log and replayed later.
    const QString read =
        QStringLiteral("ventas = pd.read_parquet('") +
        path(QStringLiteral("other_parquet/2. ventas.parquet")) +
        QStringLiteral(
            "')\n# Nota: Parquet no almacena atributos de columna (attrs)\n"
            "# Si los necesitás, deberías guardarlos por separado en un archivo auxiliar o en "
            "metadatos externos.");
    EXPECT_EQ(e[p + 6].text, read);
    EXPECT_EQ(e[p + 6].tag, QStringLiteral("ventas"));
    EXPECT_EQ(e.back().text, QStringLiteral("later = 1"));

    // The line reads the same table again.
    const Namespace ns = py().freshNamespace();
    py().exec(read, ns);
    EXPECT_EQ(py().str(py().eval(QStringLiteral("ventas['y'].tolist()"), ns)),
              QStringLiteral("[2, 3]"));
}

TEST_F(ImportFromProject, AMissingFileIsReportedAndSkipped) {
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("other_parquet/1. a.parquet"))));
    Workspace ws;
    Shown s;
    EXPECT_EQ(obtener_seleccion(ws, ui(s), source, {"1. a", "2. ventas"}, 0), 1);
    const QString file = path(QStringLiteral("other_parquet/1. a.parquet"));
    // The console and the user message differ slightly in punctuation, so they are compared
    // separately.
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Parquet file not found: : ") + file));
    EXPECT_EQ(s.failures, QStringList{QStringLiteral("⚠️ Parquet file not found: ") + file});
    EXPECT_EQ(ws.tablas.size(), 1u);
    // The skipped table uses up no number: "2. ventas" becomes the first table here. The colour is
    // 1, not the source's 4, as the workspace has no table yet.
    EXPECT_EQ(ws.tablas.records().front()->corto, QStringLiteral("1. ventas"));
    EXPECT_EQ(ws.tablas.records().front()->color, 1);
}

TEST_F(ImportFromProject, AnUnreadableFileIsReportedAndSkipped) {
    const QString file = path(QStringLiteral("other_parquet/1. a.parquet"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is still present, so this takes another path than a missing one: it is found,
    // opened and then refused by the reader.
    f.write("PAR1 this is no table PAR1");
    f.close();
    Workspace ws;
    Shown s;
    EXPECT_EQ(obtener_seleccion(ws, ui(s), source, {"1. a", "2. ventas"}, 0), 1);
    // On the console the path is followed by a colon and further text, so only a part is looked
    // for. The user message ends with the path and is compared whole.
    EXPECT_FALSE(console.filter(QStringLiteral("⚠️ Parquet file could not be read: ") + file + u':').isEmpty());
    EXPECT_EQ(s.failures, QStringList{QStringLiteral("⚠️ Parquet file could not be read: ") + file});
    ASSERT_EQ(ws.tablas.size(), 1u);
    EXPECT_EQ(ws.tablas.records().front()->corto, QStringLiteral("1. ventas"));
}

// A project somebody sends may hold short names that are code. Each must come in as a plain
// table name, so the entries it adds to this project's log are one assignment each.
TEST_F(ImportFromProject, ShortNamesThatAreNoTableNameAreCleaned) {
    // Each name fails in its own way: line breaks that start new statements, a lone carriage
    // return, the name under which pandas is bound, a leading digit, and a blank with a semicolon.
    const QStringList hostile = {
        QStringLiteral("ok\nimport os\nos.environ['TARVO_PWNED'] = '1'\nx"),
        QStringLiteral("cr\rpwned = 1"),
        QStringLiteral("pd"),
        QStringLiteral("9lives"),
        QStringLiteral("sp ace;pwned=1"),
    };
    // The registry takes no such name, so the sent project is written by hand.
    QStringList cortos;
    for (const QString& name : hostile)
        cortos << QString::number(cortos.size() + 1) + QStringLiteral(". ") + name;
    writeSentProject(QStringLiteral("sent"), cortos);
    Shown s;
    const ProjectSource sent = leerOrigen(path(QStringLiteral("sent.tarvo")));

    Workspace ws;
    const QStringList chosen = sent.cortos.mid(0, hostile.size());
    ASSERT_EQ(obtener_seleccion(ws, ui(s), sent, chosen, 0), hostile.size());

    QStringList names;
    for (const auto& r : ws.tablas.records()) names << r->nombre;
    // Characters other than letters and digits are dropped and capitals lowered, so "cr\rpwned =
    // 1" becomes "crpwned1". A "t" is put in front where the rest cannot serve as a name: "pd"
    // would hide pandas, and "9lives" starts with a digit.
    EXPECT_EQ(names, (QStringList{"okimportososenvirontarvopwned1x", "crpwned1", "tpd", "t9lives",
                                  "spacepwned1"}));
    EXPECT_EQ(std::count_if(console.begin(), console.end(),
                            [](const QString& l) {
                                return l.startsWith(QStringLiteral("⚠️ The table name "));
                            }),
              hostile.size());
    // The old name is shown with its carriage return escaped, so the warning stays on one console
    // line.
    EXPECT_TRUE(console.contains(
        QStringLiteral("⚠️ The table name 'cr\\rpwned = 1' is not a valid name; imported as crpwned1")));

    // Every entry parses as a comment or as one assignment to the table's name, and running the
    // whole log reads the tables without running anything else.
    const Namespace ns = py().freshNamespace();
    // The environment belongs to the whole process and not to the namespace, so a value left by
    // something else is removed before the check at the end.
    py().exec(QStringLiteral("import ast, os\nos.environ.pop('TARVO_PWNED', None)"), ns);
    for (const LogEntry& e : ws.log.entries()) {
        // The entry is handed over as a string literal, so it arrives in `src` as text and is
        // parsed without being run.
        py().set(ns, QStringLiteral("src"), py().eval(code::literal(e.text), ns));
        // Lists each top-level statement with its targets: "a = 1" gives [('Assign', ['a'])] and a
        // pure comment gives []. A statement without targets, such as an import, raises an error
        // and fails the test too.
        const QString shape = py().str(py().eval(
            QStringLiteral("[(type(n).__name__, [t.id for t in n.targets]) "
                           "for n in ast.parse(src).body]"),
            ns));
        if (e.text.startsWith(u'#')) {
            EXPECT_EQ(shape, QStringLiteral("[]")) << e.text.toStdString();
        } else {
            EXPECT_EQ(shape, QStringLiteral("[('Assign', ['%1'])]").arg(e.tag)) << e.text.toStdString();
            // All entries run in the same namespace, so a stray assignment from any of them would
            // still be there for the two checks after the loop.
            py().exec(e.text, ns);
        }
    }
    EXPECT_EQ(py().str(py().eval(QStringLiteral("'pwned' in dir()"), ns)), QStringLiteral("False"));
    EXPECT_EQ(py().str(py().eval(QStringLiteral("os.environ.get('TARVO_PWNED')"), ns)),
              QStringLiteral("None"));
}
