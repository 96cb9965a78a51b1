// The import driver without its window: readers, column naming, registration, failures, and
// that the logged lines rebuild every registered table (replay equality).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "core/console.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "import/importer.h"

using namespace tarvo;

// Runs the import driver against real files in a temporary folder, with a recorder of callbacks in
// the window's place. A test writes a file, imports it, then reads the outcome from three sides:
// the registered table, queried with Python expressions, the calls the recorder kept, and the
// lines in the workspace log. Most then replay that log and demand equal frames, which ties the
// generated Python text to what the import really did. Workspace and recorder live in the fixture,
// so several imports in one test build on each other, while the Python interpreter is shared and
// each query takes a fresh namespace.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// What the import showed and asked of the window.
struct Seen {
    // Text and failure flag of each status in the order shown; the failure tests keep just the
    // entries flagged true.
    std::vector<std::pair<QString, bool>> statuses;
    QStringList fileInfos, selected, projectNames, projects;
    // Left null, it equals no real path, so each project open succeeds.
    QString failingProject;  // the project reader fails on this path
    std::vector<NodeRequest> nodes;

    // The lambdas capture this, so the Seen object must outlive the ImportUi and stay at its
    // address. Assigning a new Seen to the same object is fine, because import() builds the
    // callbacks again on each call.
    ImportUi ui() {
        ImportUi u;
        u.status = [this](const QString& t, bool f) { statuses.emplace_back(t, f); };
        u.fileInfo = [this](const QString& t) { fileInfos << t; };
        u.insertNode = [this](const NodeRequest& r) { nodes.push_back(r); };
        u.select = [this](const QString& c) { selected << c; };
        u.setProjectName = [this](const QString& n) { projectNames << n; };
        // The path is recorded before the answer is worked out, so a project that fails to open
        // still shows up in projects.
        u.openProject = [this](const QString& p) {
            projects << p;
            return p != failingProject;
        };
        return u;
    }
    QString lastStatus() const { return statuses.empty() ? QString() : statuses.back().first; }
};

// GoogleTest makes a new fixture object for each test, so folder, workspace and recorder start
// empty. The interpreter and the current directory belong to the process and carry over, which is
// why the helpers use fresh namespaces and TearDown restores the directory.
class FileImportTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running without a folder. The current
    // directory is saved because an import moves it to the folder of the file it reads.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cwd = QDir::currentPath();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time QTemporaryDir deletes it, and the next test does not start in a directory that is gone.
    void TearDown() override {
        ws.tablas.clear();
        QDir::setCurrent(cwd);
    }

    // A subfolder in the name must exist already, so tests call mkpath first. WriteOnly truncates,
    // so writing the same name again replaces the content. The file is flushed and closed when f
    // goes out of scope, before the caller can import it. A plain string literal converts only up
    // to its first NUL, so binary content has to come as a QByteArray with a length.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
        return path;
    }
    // Workbooks and other binary fixtures, written by the engine's own libraries.
    void python(const QString& code) {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        // The scripts find the test's folder under this name. The raw literal holds as long as the
        // folder's path has no single quote in it.
        py.set(ns, "folder", py.eval(QStringLiteral("r'%1'").arg(dir.path()), ns));
        py.exec(code, ns);
    }
    // Results pile up in ws and seen over several calls, so counts of nodes or tables checked
    // after a second import include the first.
    Result import(const QStringList& paths, const ImportSettings& s = {}) {
        return importarArchivos(ws, paths, s, seen.ui());
    }
    // Takes the short name with its number, such as "1. ventasenero"; the bare "ventasenero" is
    // the nombre and also the tag of the log lines.
    tabla& record(const QString& corto) { return ws.tablas.dframe(corto); }
    // A Python expression over the table `df`.
    static QString eval(const PyRef& df, const QString& expr) {
        // The result comes back through Python's str, so expected values are spelled as Python
        // prints them: a list of names reads "['id', 'monto']" and a length reads "3".
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, "df", df);
        return py.str(py.eval(expr, ns));
    }
    static QString columns(const tabla& t) { return eval(t.data, "list(df.columns)"); }
    static QString dtypes(const tabla& t) { return eval(t.data, "[str(x) for x in df.dtypes]"); }
    // Keeps the log's order, so tests can check a line by its position among the lines of one
    // table. The tag is compared whole; the general opening line has an empty tag and appears for
    // no table.
    QStringList logTexts(const QString& tag) const {
        QStringList out;
        for (const LogEntry& e : ws.log.entries())
            if (e.tag == tag) out << e.text;
        return out;
    }

    // Runs the whole log as Run does and compares every table it rebuilds with what the import
    // registered: same values, labels and dtypes.
    void expectReplayEqual() {
        // Keeps a reference to each imported frame, so the originals stay alive after the replay
        // puts new ones in the records. The record pointers are used again afterwards, so the
        // replay has to fill the existing records and not swap them for others.
        std::vector<std::pair<tabla*, PyRef>> before;
        for (const auto& r : ws.tablas.records()) before.emplace_back(r.get(), r->data);
        const Result run = execute_code(ws, ReplayUi{});
        EXPECT_EQ(run.failures, 0);
        auto& py = Interpreter::instance();
        for (const auto& [rec, old] : before) {
            SCOPED_TRACE(rec->corto.toStdString());
            // Without this check a log that rebuilt nothing would pass, because the untouched
            // frame would be compared with itself.
            EXPECT_FALSE(rec->data.sameObject(old)) << "not rebuilt by the log";
            const Namespace ns = py.freshNamespace();
            py.set(ns, "a", old);
            py.set(ns, "b", rec->data);
            // DataFrame.equals treats missing values in the same place as equal, which == would
            // not. Labels and dtypes are compared as lists as well, so their order counts too.
            EXPECT_EQ(py.str(py.eval("a.equals(b) and list(a.columns) == list(b.columns) and "
                                     "[str(t) for t in a.dtypes] == [str(t) for t in b.dtypes]",
                                     ns)),
                      "True")
                << eval(old, "df.dtypes.to_dict()").toStdString() << " vs "
                << eval(rec->data, "df.dtypes.to_dict()").toStdString();
        }
    }

    // Declared first and so destroyed last: the files outlive the workspace that was filled from
    // them.
    QTemporaryDir dir;
    QString cwd;
    Workspace ws;
    Seen seen;
};

const QByteArray kVentas = "id,cliente,monto\n1,Ana,10.5\n2,Luis,20\n3,Eva,\n4,Bad,1,extra\n";

}  // namespace

// Follows one plain file through each place the import leaves a trace: record, node, file text,
// status, current directory and log. The blank in the file name is dropped and the rest is
// lower-cased, giving ventasenero.
TEST_F(FileImportTest, CsvBecomesARegisteredTableWithItsLines) {
    const QString path = write("Ventas Enero.csv", kVentas);
    const Result r = import({path});
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(r.table, "1. ventasenero");

    const tabla& t = record("1. ventasenero");
    EXPECT_EQ(t.nombre, "ventasenero");
    EXPECT_EQ(t.tipo, "t");
    EXPECT_EQ(t.color, 1);
    EXPECT_EQ(t.ope, "# file_path: " + path);
    EXPECT_EQ(columns(t), "['id', 'cliente', 'monto']");
    // id has no gaps and is converted to the nullable integer type; monto holds 10.5 and a gap, so
    // it stays float64.
    EXPECT_EQ(dtypes(t), "['Int64', 'object', 'float64']");
    EXPECT_EQ(eval(t.data, "len(df)"), "3");  // the line with a field too many is skipped

    ASSERT_EQ(seen.nodes.size(), 1u);
    EXPECT_EQ(seen.nodes[0].parentId, "I001");
    EXPECT_EQ(seen.nodes[0].text, "1. ventasenero");
    EXPECT_EQ(seen.nodes[0].icon, 1);
    EXPECT_EQ(seen.fileInfos, QStringList{"# file_path: " + path});
    EXPECT_EQ(seen.lastStatus(), "Files processed: 1");
    // The import moves to the file's folder. The logged line carries the full path, so replaying
    // it does not depend on this.
    EXPECT_EQ(QDir::currentPath(), dir.path());

    // One untagged opening line plus the five tagged ones below.
    ASSERT_EQ(ws.log.size(), 6u);
    EXPECT_EQ(ws.log.entries()[0].text, "# Uploading file.");
    EXPECT_EQ(ws.log.entries()[0].tag, "");
    // The rename lists each column even when its name does not change, and only the integer column
    // gets an astype line. The conversion comes after the rename, so it has to use the new column
    // name.
    EXPECT_EQ(logTexts("ventasenero"),
              (QStringList{"# Uploading file: ventasenero",
                           "ventasenero = pd.read_csv('" + path +
                               "',sep=',',encoding='ASCII',on_bad_lines='skip',index_col=False)",
                           "# CSV Files Processed.",
                           "ventasenero.rename(columns={'id': 'id', 'cliente': 'cliente', 'monto': "
                           "'monto'}, inplace=True)",
                           "ventasenero['id'] = ventasenero['id'].astype('Int64')"}));
    expectReplayEqual();
}

// The suffix is the table's number followed by how often the name has been repeated. In b.csv,
// table 2, id is repeated for the first time and becomes id21; in c.csv, table 3, for the second
// time, giving id32. monto starts from the preset 2, moves to 3 and becomes monto23.
TEST_F(FileImportTest, ColumnNamesCountAcrossImportsAndAfterAReloadedCounter) {
    ws.contador.set("monto", 2);  // as a project load leaves it
    const QString a = write("a.csv", "id,x,Unnamed: 3\n1,2,3\n");
    const QString b = write("b.csv", "id;monto\n1;2\n");
    const QString c = write("c.csv", "ID,id\n1,2\n");
    ASSERT_FALSE(import({a, b}).failed());
    ASSERT_FALSE(import({c}).failed());
    EXPECT_EQ(columns(record("1. a")), "['id', 'columnx', 'Unnamed3']");
    EXPECT_EQ(columns(record("2. b")), "['id21', 'monto23']");
    // Counting is case-sensitive: ID is a new name and stays bare, although id has been used twice
    // before.
    EXPECT_EQ(columns(record("3. c")), "['ID', 'id32']");
    EXPECT_EQ(ws.contador.value("id"), 2);
    EXPECT_EQ(ws.contador.value("monto"), 3);
    // A name made by adding a suffix does not become a counter key of its own.
    EXPECT_FALSE(ws.contador.value("id21").has_value());
    expectReplayEqual();
}

// Repeating an import must not push the names on to id22, id23 and so forth, since later log lines
// may refer to the columns by name. other.csv goes first so that a.csv has suffixed names to keep.
TEST_F(FileImportTest, ImportingAgainKeepsTheColumnNames) {
    const QString other = write("other.csv", "id,x\n9,9\n");
    const QString a = write("a.csv", "id,x,monto\n1,2,3\n");
    ASSERT_FALSE(import({other}).failed());
    ASSERT_FALSE(import({a}).failed());
    const QString first = columns(record("2. a"));
    EXPECT_EQ(first, "['id21', 'columnx21', 'monto']");
    // Saved to show that three more imports of the same file leave the counter where it was.
    const auto counted = ws.contador.value("id");
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE(again);
        ASSERT_FALSE(import({a}).failed());
        EXPECT_EQ(columns(record("2. a")), first);
    }
    EXPECT_EQ(ws.contador.value("id"), counted);
    // A column new to the file is named as any other (pandas reads the second "id" as "id.1");
    // the kept ones keep their names.
    write("a.csv", "id,nuevo,x,monto,id\n1,2,3,4,5\n");
    ASSERT_FALSE(import({a}).failed());
    // "id.1" loses its dot and becomes id1. That label has not been counted before, so it gets no
    // suffix, and neither does nuevo.
    EXPECT_EQ(columns(record("2. a")), "['id21', 'nuevo', 'columnx21', 'monto', 'id1']");
    expectReplayEqual();
}

// "Sales 2023.csv" and "sales_2023.CSV" both clean to sales2023, so the third file refreshes the
// first table. Position, number and colour stay, while data and path come from the newer file. The
// two differ in delimiter, width and row count, so stale content would show.
TEST_F(FileImportTest, SameNameReplacesInPlace) {
    const QString first = write("Sales 2023.csv", "id,v\n1,2\n");
    const QString other = write("otra.csv", "k\n1\n");
    QDir().mkpath(dir.filePath("sub"));
    const QString second = write("sub/sales_2023.CSV", "id;v;w\n5;6;7\n8;9;10\n");
    const Result r = import({first, other, second});
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    ASSERT_EQ(ws.tablas.size(), 2u);
    EXPECT_EQ(ws.tablas.records()[0]->corto, "1. sales2023");
    EXPECT_EQ(ws.tablas.records()[0]->color, 1);
    EXPECT_EQ(ws.tablas.records()[1]->color, 2);
    EXPECT_EQ(ws.tablas.records()[0]->ope, "# file_path: " + second);
    EXPECT_EQ(eval(ws.tablas.records()[0]->data, "len(df)"), "2");
    // Three files but two nodes: the refresh asks the window for no new one.
    EXPECT_EQ(seen.nodes.size(), 2u);
    // The result names the table touched last, here the refreshed first one and not the newest
    // record.
    EXPECT_EQ(r.table, "1. sales2023");
    EXPECT_EQ(QDir::currentPath(), dir.filePath("sub"));
    expectReplayEqual();
}

// Detection would pick the comma in semi.csv; the setting makes it split at ";" instead, so the
// second header is "b,c" and cleans to bc. data.dat reaches the CSV reader only because a
// one-character TXT delimiter is set, and its table name keeps the extension.
TEST_F(FileImportTest, SettingsSteerTheCsvReader) {
    const QString semi = write("semi.csv", "a;b,c\n1;2,3\n");
    const QString dat = write("data.dat", "x|y\n1|2\n");
    ImportSettings s;
    s.entrycsvd = ";";
    s.entrytxtd = "|";
    ASSERT_FALSE(import({semi, dat}, s).failed());
    EXPECT_EQ(columns(record("1. semi")), "['columna', 'bc']");
    EXPECT_EQ(columns(record("2. datadat")), "['columnx', 'columny']");
    EXPECT_TRUE(logTexts("datadat").contains("datadat = pd.read_csv('" + dat +
                                             "',sep='|',encoding='ASCII',on_bad_lines='skip',index_col=False)"));
    expectReplayEqual();
}

// Covers UTF-8 with a byte order mark and Windows-1252. The replay at the end matters here, since
// the logged read_csv line must name an encoding that decodes the same bytes again.
TEST_F(FileImportTest, Encodings) {
    const QString bom = write("bom.csv", "\xEF\xBB\xBFid,nombre\n1,Jos\xC3\xA9\n");
    QByteArray latin = "id;nombre;ciudad\r\n";
    // The literal is split after \xF1 because a hex escape takes in every hex digit that follows,
    // and the "e" of "ez" is one. Joining the pieces would change the byte or fail to compile.
    for (int i = 0; i < 10; ++i)
        latin +=
            "1;Jos\xE9 N\xFA\xF1"
            "ez;Bogot\xE1 \x80 \x93se\xF1or\x94\r\n";
    const QString w1252 = write("w1252.csv", latin);
    ASSERT_FALSE(import({bom, w1252}).failed());
    EXPECT_EQ(columns(record("1. bom")), "['id', 'nombre']");
    EXPECT_EQ(eval(record("1. bom").data, "df['nombre'][0]"), "José");
    // Bytes 0x80, 0x93 and 0x94 are the euro sign and curly quotes in Windows-1252 but control
    // characters in Latin-1, so this value tells the two encodings apart.
    EXPECT_EQ(eval(record("2. w1252").data, "df['ciudad'][0]"), "Bogotá € “señor”");
    EXPECT_EQ(columns(record("2. w1252")), "['id21', 'nombre21', 'ciudad']");
    // Read by position, since the column is now called nombre21: bom.csv had already used nombre.
    EXPECT_EQ(eval(record("2. w1252").data, "df.iloc[0, 1]"), "José Núñez");
    // Index 1 is the read_csv line; index 0 is the comment naming the upload.
    EXPECT_TRUE(logTexts("w1252")[1].contains("encoding='WINDOWS-1252'"))
        << logTexts("w1252")[1].toStdString();
    expectReplayEqual();
}

// Without a delimiter setting, a .txt file becomes one row per line, line breaks included. The
// table name keeps "txt" and gets a leading t because a Python variable cannot start with a digit.
TEST_F(FileImportTest, TextFilesBecomeLines) {
    const QString path = write("2023.txt", "primera línea\nsegunda\n");
    ASSERT_FALSE(import({path}).failed());
    const tabla& t = record("1. t2023txt");
    EXPECT_EQ(columns(t), "['Linea']");
    EXPECT_EQ(eval(t.data, "list(df['Linea'])"), "['primera línea\\n', 'segunda\\n']");
    // The reading block is logged before the upload comment, the reverse of the CSV order, so code
    // that picks log lines by index has to know which reader ran.
    EXPECT_EQ(logTexts("t2023txt"),
              (QStringList{"with open('" + path +
                               "', 'r') as archivo: \n   lineas = archivo.readlines()\n"
                               "   t2023txt = pd.DataFrame({'Linea': lineas})\n",
                           "# Uploading file: t2023txt",
                           "t2023txt.rename(columns={'Linea': 'Linea'}, inplace=True)"}));
    expectReplayEqual();
}

// Two JSON layouts: a list of records, and an object whose outer keys are columns and whose inner
// keys are row labels. The upper-case extension takes the same reader.
TEST_F(FileImportTest, JsonRecordsAndColumns) {
    const QString records = write(
        "pedidos.json",
        R"([{"id": 1, "nombre": "Ana", "tags": ["a", "b"]}, {"id": 2, "nombre": "Luis", "tags": []}])");
    const QString cols =
        write("Totales.JSON", R"({"mes": {"0": "ene", "1": "feb"}, "x": {"0": 1.5, "1": 2}})");
    ASSERT_FALSE(import({records, cols}).failed());
    const tabla& p = record("1. pedidos");
    EXPECT_EQ(columns(p), "['id', 'nombre', 'tags']");
    EXPECT_EQ(dtypes(p), "['Int64', 'object', 'object']");
    EXPECT_EQ(eval(p.data, "df['tags'][0]"), "['a', 'b']");  // nested values stay whole
    EXPECT_EQ(columns(record("2. totales")), "['mes', 'columnx']");
    // Here the read line comes first and the comment names the file, not the table as it does for
    // CSV.
    EXPECT_EQ(logTexts("pedidos").mid(0, 2),
              (QStringList{"pedidos = pd.read_json(\"" + records + "\")",
                           "# Uploading file: pedidos.json"}));
    expectReplayEqual();
}

// The settings count from 1 and pandas from 0, so row 2 and sheet 2 become header=1 and
// sheet_name=1. Sheet "Dos" has a title above its real header, so a wrong row shows up in the
// column names at once.
TEST_F(FileImportTest, ExcelOneSheetWithSettings) {
    python(R"(
import os
with pd.ExcelWriter(os.path.join(folder, 'ventas.xlsx')) as w:
    pd.DataFrame({'a': [1, 2]}).to_excel(w, sheet_name='Uno', index=False)
    pd.DataFrame([['titulo', None, None, None], ['id', 'region', 'monto', 'nota'],
                  [1, 'N', 2.5, 'x'], [2, 'S', 3.0, 'y']]).to_excel(w, sheet_name='Dos', index=False, header=False)
)");
    const QString path = dir.filePath("ventas.xlsx");
    ImportSettings s;
    s.entrynr = "2";
    s.entryns = "2";
    s.entrync = "A,C:D";
    ASSERT_FALSE(import({path}, s).failed());
    // The sheet number and the cleaned column range are added to the name, so "A,C:D" on sheet 2
    // gives ventas2acd. Another selection from the same workbook then gets its own table instead
    // of replacing this one.
    const tabla& t = record("1. ventas2acd");
    // region sits in column B, outside "A,C:D", and is left out.
    EXPECT_EQ(columns(t), "['id', 'monto', 'nota']");
    EXPECT_EQ(dtypes(t), "['Int64', 'float64', 'object']");
    EXPECT_EQ(t.ope, "# file_path: " + path);
    EXPECT_EQ(logTexts("ventas2acd").mid(0, 2),
              (QStringList{"ventas2acd = pd.read_excel(r\"" + path +
                               "\",header=1,sheet_name=1, usecols='A,C:D')",
                           "# Uploading file: ventas.xlsx"}));
    // Row 1 and sheet 1 read the same as no setting.
    ImportSettings ones;
    ones.entrynr = "1";
    ones.entryns = "1";
    ASSERT_FALSE(import({path}, ones).failed());
    EXPECT_EQ(columns(record("2. ventas")), "['columna']");
    expectReplayEqual();
}

// The old format stores numbers as floating point, yet id has to arrive as whole numbers, while
// monto stays float because of 2.5. Unlike .xlsx, the .xls extension remains part of the table
// name.
TEST_F(FileImportTest, XlsThroughXlrd) {
    python(R"(
import os, xlwt
wb = xlwt.Workbook()
sh = wb.add_sheet('Hoja 1')
for c, v in enumerate(['id', 'nombre', 'monto']):
    sh.write(0, c, v)
for r, row in enumerate([[1, 'José', 2.5], [2, 'Ana', 3]], start=1):
    for c, v in enumerate(row):
        sh.write(r, c, v)
wb.save(os.path.join(folder, 'Viejo.xls'))
)");
    ASSERT_FALSE(import({dir.filePath("Viejo.xls")}).failed()) << seen.lastStatus().toStdString();
    const tabla& t = record("1. viejoxls");
    EXPECT_EQ(columns(t), "['id', 'nombre', 'monto']");
    EXPECT_EQ(dtypes(t), "['Int64', 'object', 'float64']");
    EXPECT_EQ(eval(t.data, "df['nombre'][0]"), "José");
    expectReplayEqual();
}

// With the checkbox set, each sheet becomes a table named after workbook and sheet. The CSV goes
// first so that the sheets start at number 2 and their number differs from their position in the
// workbook.
TEST_F(FileImportTest, WholeWorkbookRegistersEverySheet) {
    python(R"(
import os
with pd.ExcelWriter(os.path.join(folder, 'Libro.xlsx')) as w:
    for name in ['Norte', 'Sur', 'Hoja 3']:
        pd.DataFrame({'id': [1, 2], 'monto': [1.5, 2.5]}).to_excel(w, sheet_name=name, index=False)
)");
    const QString path = dir.filePath("Libro.xlsx");
    const QString csv = write("antes.csv", "k\n1\n");
    ImportSettings s;
    s.checkbox_var = 1;
    s.entryns = "2";  // not used for a whole workbook
    ASSERT_FALSE(import({csv, path}, s).failed()) << seen.lastStatus().toStdString();
    ASSERT_EQ(ws.tablas.size(), 4u);
    EXPECT_EQ(ws.tablas.records()[1]->corto, "2. libronorte");
    EXPECT_EQ(ws.tablas.records()[2]->corto, "3. librosur");
    EXPECT_EQ(ws.tablas.records()[3]->corto, "4. librohoja3");
    for (int i = 1; i < 4; ++i) {
        // Sheet tables carry no file path in ope, unlike a table read from a single sheet.
        EXPECT_EQ(ws.tablas.records()[i]->ope, "");
        EXPECT_EQ(ws.tablas.records()[i]->color, i + 1);
    }
    // One letter for the whole workbook: the letter of its turn, "2".
    EXPECT_EQ(columns(*ws.tablas.records()[1]), "['id', 'monto']");
    // The number stays 2 for all three sheets and only the repeat count moves: id21 in the second,
    // id22 in the third.
    EXPECT_EQ(columns(*ws.tablas.records()[2]), "['id21', 'monto21']");
    EXPECT_EQ(columns(*ws.tablas.records()[3]), "['id22', 'monto22']");
    // One selection for the whole workbook, on its last sheet.
    EXPECT_EQ(seen.selected, QStringList{"4. librohoja3"});
    // The sheet is addressed by its name and not by a position.
    EXPECT_EQ(logTexts("librosur")[0],
              "librosur = pd.read_excel(r\"" + path + "\",sheet_name=\"Sur\")");
    EXPECT_EQ(logTexts("librohoja3").last(), "# Uploading file: Libro.xlsx");

    // Again: the three tables are refreshed in place.
    const std::size_t nodes = seen.nodes.size();
    ASSERT_FALSE(import({path}, s).failed());
    EXPECT_EQ(ws.tablas.size(), 4u);
    EXPECT_EQ(seen.nodes.size(), nodes);
    // Refreshed in place, each keeps the names it had.
    EXPECT_EQ(columns(*ws.tablas.records()[1]), "['id', 'monto']");
    EXPECT_EQ(columns(*ws.tablas.records()[2]), "['id21', 'monto21']");
    EXPECT_EQ(columns(*ws.tablas.records()[3]), "['id22', 'monto22']");
    expectReplayEqual();
}

// The CSV and text lines put the path in single quotes, the JSON and Excel lines in double quotes.
// The folder's name holds both kinds, so each reader has to quote its path correctly, and only
// running the log proves that it does.
TEST_F(FileImportTest, PathsWithQuotesReplay) {
    QDir().mkpath(dir.filePath("it's \"here\""));
    const QString csv = write("it's \"here\"/o'neil \"x\".csv", "id,n\n1,2\n");
    const QString txt = write("it's \"here\"/it's.txt", "a\n");
    const QString json = write("it's \"here\"/q'.json", R"([{"a": 1}])");
    python(R"(
import os
pd.DataFrame({'a': [1]}).to_excel(os.path.join(folder, 'it\'s "here"', 'b\'"k.xlsx'), index=False)
)");
    const QString xlsx = dir.filePath("it's \"here\"/b'\"k.xlsx");
    const Result r = import({csv, txt, json, xlsx});
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(ws.tablas.size(), 4u);
    // Quotes and the blank fall out of the table name, but the path in ope is kept exactly as
    // given.
    EXPECT_EQ(record("1. oneilx").ope, "# file_path: " + csv);
    expectReplayEqual();
}

// Two ways for a file to count as a project: its content or its .tarvo extension. The recorder
// only notes the path and opens nothing, so the CSV is the one table that registers.
TEST_F(FileImportTest, ProjectStoresGoToTheProjectReader) {
    QByteArray store(600, '\0');
    // HDF5 allows its signature at offset 512 as well as at the start, so looking at the first
    // bytes alone would miss this file. The content is mostly NUL bytes and is therefore built
    // with an explicit size.
    store.replace(512, 8, QByteArray("\x89HDF\r\n\x1a\n", 8));
    const QString h5 = write("Mi Proyecto.dat", store);
    const QString named = write("Otro Proyecto.tarvo", "not yet a store");
    const QString csv = write("ventas.csv", "id\n1\n");
    const Result r = import({h5, named, csv});
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(seen.projects, (QStringList{h5, named}));
    // Blanks become underscores in the displayed name. Only .tarvo is cut off; .dat stays.
    EXPECT_EQ(seen.projectNames, (QStringList{"Mi_Proyecto.dat", "Otro_Proyecto"}));
    // The path belongs to the project opened last and, unlike the displayed name, keeps its blank.
    EXPECT_EQ(ws.session_state.path, dir.filePath("Otro Proyecto"));
    EXPECT_EQ(ws.tablas.size(), 1u);
    EXPECT_EQ(r.table, "1. ventas");
}

// The reader's false is the only sign of trouble here; it has to fail the whole import and end the
// loop over the files.
TEST_F(FileImportTest, AStoreThatFailsToOpenStopsTheImport) {
    const QString csv = write("antes.csv", "id\n1\n");
    const QString store = write("roto.tarvo", "not a store");
    const QString later = write("despues.csv", "id\n1\n");
    seen.failingProject = store;
    const Result r = import({csv, store, later});
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(ws.tablas.size(), 1u);  // read before the store: kept; after it: not read
    EXPECT_EQ(seen.projects, QStringList{store});
}

// Each bad file is placed between two good ones, so a case shows both halves of the rule: earlier
// tables stay, later files are not touched.
TEST_F(FileImportTest, FailuresStopTheImport) {
    struct Case {
        const char* name;
        QString path;
        QStringList failureTexts;  // the red texts shown, in order
    };
    // A zip archive with a workbook.bin entry is enough to be taken for an .xlsb file. The
    // expected message holds only where pyxlsb is not installed.
    python(R"(
import os, zipfile
with zipfile.ZipFile(os.path.join(folder, 'bin.xlsb'), 'w') as z:
    z.writestr('xl/workbook.bin', b'\x00')
)");
    QDir().mkpath(dir.filePath("carpeta.csv"));
    // The empty CSV shows two red texts, one about the format and one that no table was read; the
    // other cases show one. The result's status has to equal the last of them.
    const std::vector<Case> cases = {
        {"missing", dir.filePath("nada.csv"), {kNotFound}},
        {"missing folder", dir.filePath("no/nada.csv"), {kNotFound}},
        {"directory", dir.filePath("carpeta.csv"), {kIsDirectory}},
        {"empty csv",
         write("vacio.csv", ""),
         {"The file is not in a good CSV format, check the file and delimiters: 2 of 3 : vacio",
          kUnexpected + "no table was read from vacio.csv"}},
        {"undecodable text",
         write("mal archivo.log", "ok\n\xff\xfe\xfa\n"),
         {"The file is not in an expected format, check the file, it has to be PDF, CSV or XLSX "
          "or JSON or TEXT: 2 of 3 : mal_archivo.log"}},
        {"bad json",
         write("roto.json", "{not json"),
         {kUnexpected + "ValueError: Unexpected character found when decoding 'null'"}},
        {"xlsb",
         dir.filePath("bin.xlsb"),
         {kUnexpected + "reading .xlsb workbooks needs the Python package pyxlsb, which is not "
                        "installed."}},
        {"pdf without a document",
         write("informe.pdf", "%PDF-1.4"),
         {kUnexpected + "PDFSyntaxError: No /Root object! - Is this really a PDF?"}},
    };
    const QString good = write("bueno.csv", "id\n1\n");
    const QString later = write("despues.csv", "id\n1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole loop, so tables, log and recorder are emptied for
        // each case; otherwise the counts below would add up from case to case.
        ws.tablas.clear();
        ws.log.clear();
        seen = Seen{};
        const Result r = import({good, c.path, later});
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.status, c.failureTexts.last());
        QStringList red;
        for (const auto& [text, failure] : seen.statuses)
            if (failure) red << text;
        EXPECT_EQ(red, c.failureTexts);
        // The table read before stays; the later file is not read.
        ASSERT_EQ(ws.tablas.size(), 1u);
        EXPECT_EQ(ws.tablas.records()[0]->nombre, "bueno");
        EXPECT_EQ(r.table, "1. bueno");
        // The good file and the failing one are announced, the third is not: a path is shown
        // before its reading is tried.
        EXPECT_EQ(seen.fileInfos.size(), 2);
        EXPECT_TRUE(logTexts("despues").isEmpty());
    }
}

TEST_F(FileImportTest, NoPermission) {
    // The root user bypasses the mode bits, so removing read permission would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const QString path = write("cerrado.csv", "id\n1\n");
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    const Result r = import({path});
    EXPECT_EQ(r.status, kNoPermission);
}

// The records carry no data, only the type and short name the numbering needs. With 999 of them
// the next number would be 1000, so the import has to fail and leave the registry at its size.
TEST_F(FileImportTest, NoLetterLeftAfter999Tables) {
    for (int i = 0; i < 999; ++i) {
        auto t = std::make_unique<tabla>();
        t->tipo = "t";
        t->corto = QStringLiteral("%1. x%1").arg(i + 1);
        ws.tablas.append(std::move(t));
    }
    const Result r = import({write("uno.csv", "id\n1\n")});
    EXPECT_TRUE(r.failed());
    EXPECT_TRUE(r.status.startsWith(kUnexpected));
    EXPECT_EQ(ws.tablas.size(), 999u);
}

// Exercises the conversion that the logged astype lines rely on, without any file. c is made
// before s[0] is overwritten, so finding 1 in it shows that the values were copied. 255 must not
// turn negative on its way from uint8, and a gap in a float column must become <NA>.
TEST_F(FileImportTest, Int64ConversionKeepsValuesMissingValuesAndCopies) {
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(R"(
s = pd.Series(np.array([1, -5, 2**62], dtype='int64'))
c = s.astype('Int64')
s[0] = 99
u = pd.Series(np.array([0, 255], dtype='uint8')).astype('Int64')
f = pd.Series([1.0, None]).astype('Int64')
)",
            ns);
    EXPECT_EQ(py.str(py.eval("[c.tolist(), str(c.dtype), int(c.isna().sum())]", ns)),
              "[[1, -5, 4611686018427387904], 'Int64', 0]");
    EXPECT_EQ(py.str(py.eval("[u.tolist(), str(u.dtype)]", ns)), "[[0, 255], 'Int64']");
    EXPECT_EQ(py.str(py.eval("[str(x) for x in f]", ns)), "['1', '<NA>']");
}

// A file name is outside text: a line break in it must not end the comment line that names the
// file, or the exported script would run what follows while Run skips it.
TEST_F(FileImportTest, FileNamesWithLineBreaksStayInTheirComment) {
    // One name has line feeds and the other carriage returns, since Python ends a line at either.
    // Text after an unescaped break would run as code of its own.
    const QString json =
        write("a\nimport os; os.environ['TARVO_PWNED'] = '1'\nb.json", R"([{"a": 1}])");
    const QString csv = write("c\rimport os; os.environ['TARVO_PWNED'] = '2'\r.csv", "id\n1\n");
    const Result r = import({json, csv});
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    ASSERT_EQ(ws.tablas.size(), 2u);

    const QString script = ws.log.scriptText(false);
    // The break appears as a backslash and an n, two characters inside the comment; the real line
    // feeds come only after the full name.
    EXPECT_TRUE(script.contains(
        "# Uploading file: a\\nimport os; os.environ['TARVO_PWNED'] = '1'\\nb.json\n\n"))
        << script.toStdString();
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // os.environ belongs to the process, so a fresh namespace does not isolate it. The variable is
    // removed first, so that a value found after the script runs can only have come from the
    // script.
    py.exec("import os\nos.environ.pop('TARVO_PWNED', None)", ns);
    py.exec(script, ns);
    EXPECT_EQ(py.str(py.eval("os.environ.get('TARVO_PWNED')", ns)), "None");
    expectReplayEqual();
}

// Files whose first line is not the header: published datasets open with a count line. Each
// arrives whole, no field ends up in the row index, the console says what was decided and the
// logged line rebuilds the same table.
namespace {
// Cell values are i * 0.5 + j: row 0 of three fields is 0,1,2 and row 1 is 0.5,1.5,2.5. All are
// numbers, so a header or count line read as data would leave a text column behind. With header
// set, a line F0,F1,... comes on top and is not counted in n.
QByteArray rows(int n, int fields, bool header) {
    QByteArray out;
    if (header) {
        QStringList names;
        for (int j = 0; j < fields; ++j) names << QStringLiteral("F%1").arg(j);
        out += names.join(u',').toUtf8() + '\n';
    }
    for (int i = 0; i < n; ++i) {
        QStringList v;
        for (int j = 0; j < fields; ++j) v << QString::number(i * 0.5 + j);
        out += v.join(u',').toUtf8() + '\n';
    }
    return out;
}
struct StartCase {
    const char* what;
    QByteArray bytes;
    QString header;   // the header-row setting's text
    int rows, cols;
    QString firstColumn, readArgs, console;
};
}  // namespace

TEST_F(FileImportTest, CountLinesAboveTheDataAreNotTheHeader) {
    const StartCase cases[] = {
        {"count line, no header", "178,13,class_0,class_1,class_2\n" + rows(178, 14, false),
         kHintHeader, 178, 14, "column0", ",skiprows=1,header=None",
         "line 1 (5 fields) skipped, no header line: columns named by position"},
        {"mostly empty count line over a header", "506,13,,,,,,,,,,,,\n" + rows(506, 14, true),
         kHintHeader, 506, 14, "F0", ",skiprows=1",
         "line 1 (14 fields, 12 empty) skipped, header on line 2"},
        {"a title line over a header", "Sales report\n" + rows(4, 3, true), kHintHeader, 4, 3,
         "F0", ",skiprows=1", "line 1 (1 fields) skipped, header on line 2"},
        // The layout of matplotlib's Stocks.csv: the title's "#" is no delimiter of the table.
        {"a titled source line over a header", "# Data source: https://example.org\n" + rows(4, 3, true),
         kHintHeader, 4, 3, "F0", ",skiprows=1", "line 1 (1 fields) skipped, header on line 2"},
        {"a count line as wide as the data", "4,3,a,b\n" + rows(4, 4, false), kHintHeader, 4, 4,
         "column0", ",skiprows=1,header=None",
         "line 1 (4 fields) skipped, no header line: columns named by position"},
        {"plain file", rows(5, 3, true), kHintHeader, 5, 3, "F0", "", ""},
        {"numbers as header names", "2019,2020\n" + rows(3, 2, false), kHintHeader, 3, 2,
         "2019", "", ""},
        {"a trailing delimiter is no count line", "a,b\n1,2,\n3,4,\n", kHintHeader, 2, 2,
         "columna", "", ""},
        {"header row set to 2", "junk\n" + rows(3, 3, true), "2", 3, 3, "F0", ",skiprows=1", ""},
        {"no header line set", rows(3, 3, false), "0", 3, 3, "column0", ",header=None", ""},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new workspace each round keeps the table at "1. data" and the column names free of
        // suffixes.
        ws = Workspace{};
        QStringList console;
        tarvo::console::setTap([&console](const QString& l) { console << l; });
        const QString path = write(QStringLiteral("data.csv"), c.bytes);
        ImportSettings s;
        s.entrycsvh = c.header;
        const Result r = import({path}, s);
        // The tap holds a reference to the local list, so it is removed right after the import,
        // before the assertion below can leave the function.
        tarvo::console::setTap({});
        ASSERT_FALSE(r.failed()) << r.status.toStdString();
        const tabla& t = record("1. data");
        EXPECT_EQ(eval(t.data, "len(df)"), QString::number(c.rows));
        EXPECT_EQ(eval(t.data, "len(df.columns)"), QString::number(c.cols));
        EXPECT_EQ(eval(t.data, "str(df.columns[0])"), c.firstColumn);
        // If pandas took a surplus field as row labels, the index would no longer be a plain
        // range.
        EXPECT_EQ(eval(t.data, "isinstance(df.index, pd.RangeIndex)"), "True");
        // Every field of these files is a number: none may be left as text.
        EXPECT_EQ(eval(t.data, "all(str(x) != 'object' for x in df.dtypes)"), "True");
        EXPECT_TRUE(logTexts("data").at(1).endsWith(
            "on_bad_lines='skip',index_col=False" + c.readArgs + ")"))
            << logTexts("data").at(1).toStdString();
        const QString told = console.filter("data.csv: line 1").join(u'\n');
        if (c.console.isEmpty())
            EXPECT_TRUE(told.isEmpty()) << told.toStdString();
        else
            EXPECT_TRUE(told.contains(c.console)) << told.toStdString();
        expectReplayEqual();
    }
}

TEST_F(FileImportTest, SkippedLinesAreCounted) {
    QStringList console;
    tarvo::console::setTap([&console](const QString& l) { console << l; });
    const Result r = import({write("v.csv", "a,b\n1,2\n3,4,5\n6,7\n8,9,10,11\n")});
    tarvo::console::setTap({});
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(eval(record("1. v").data, "len(df)"), "2");
    EXPECT_TRUE(console.join(u'\n').contains(
        "v.csv: 2 lines with more fields than the header skipped (line 3, 5)"))
        << console.join(u'\n').toStdString();
}
