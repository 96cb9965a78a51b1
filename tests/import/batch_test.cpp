// The quick-access batch imports on folder trees written by the test: combined CSV/TXT, XLSX
// and PDF tables (their columns, log lines and replay), and Outlook messages written with
// libgsf, hostile and damaged ones included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include <unistd.h>

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "import/batch.h"
#include "import/msgreader.h"
#include "import/msgwriter.h"
#include "import/pdfwriter.h"
#include "core/msgbridge.h"
#include "output/textexport.h"
#include "operations/qtprint.h"
#include "operations/replaycheck.h"

using namespace tarvo;

namespace {

// The time of day passed to the imports. It becomes the end of the table names, here 1432, so
// expected names need no clock.
const QTime kAt(14, 32);

// Gives a test a temporary folder, an empty workspace and an ImportUi whose status messages are
// collected. Input files are written by write or python, run starts a batch, and eval looks at the
// resulting frame.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cwd = QDir::currentPath();
        // Keeps the messages with their failure flag in the order they arrive; the lambda captures
        // the fixture, and ui is a member, so both end together.
        ui.status = [this](const QString& t, bool f) { statuses.emplace_back(t, f); };
    }
    void TearDown() override {
        ws.tablas.clear();
        // One test moves the process into the temporary folder, which is deleted with the fixture;
        // later tests need a current folder that still exists.
        QDir::setCurrent(cwd);
    }
    // Creates parent folders as needed. The file is closed when f goes out of scope, so its bytes
    // are on disk by the time the caller uses the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs Python with `path` bound, for fixtures the engine writes (workbooks, PDFs).
    void python(const QString& path, const QString& code) {
        QDir().mkpath(QFileInfo(path).path());
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        // Runs first so that the given code can call write_pdf.
        py.exec(kPdfWriter, ns);
        // The path is turned into a Python literal and evaluated, which keeps apostrophes and
        // other special characters in folder names intact.
        py.set(ns, "path", py.eval(code::literal(path), ns));
        py.exec(code, ns);
    }
    // Binds the frame as df and returns the result as text, so an expected value is written the
    // way Python prints it.
    static QString eval(const PyRef& df, const QString& expr) {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, "df", df);
        return py.str(py.eval(expr, ns));
    }
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. It
    // still takes the first record after a wrong count, so callers first make sure that a table
    // exists.
    const tabla& only() const {
        EXPECT_EQ(ws.tablas.size(), 1u);
        return *ws.tablas.records().front();
    }
    Result run(const QString& key, const QString& folder, const ImportSettings& s = {}) {
        return importarLote(ws, key, folder, s, ui, kAt);
    }
    // Both the whole text and the failure flag must match, so a right message sent with the wrong
    // flag does not count.
    bool sawStatus(const QString& text, bool failure) const {
        for (const auto& [t, f] : statuses)
            if (t == text && f == failure) return true;
        return false;
    }

    QTemporaryDir dir;
    QString cwd;
    Workspace ws;
    ImportUi ui;
    std::vector<std::pair<QString, bool>> statuses;
};

// --- CSV and TXT ---

TEST_F(BatchTest, CsvTreeCombinesWithSourceColumnsAndReplays) {
    // The apostrophe makes a naively quoted path end early in the generated script, which the
    // replay at the end would show.
    const QString root = dir.filePath("it's data");
    write("it's data/ventas.csv", "ciudad,importe\nMálaga,10\nCádiz,20\n");
    write("it's data/2024/extra.TXT", "ciudad;n\nSevilla;3\n");
    write("it's data/2024/vacio.csv", "");  // no encoding guess: fails, is skipped
    write("it's data/notas.md", "# not read");
    const Result r = run("cargar_csv", root);
    ASSERT_EQ(r.show, Result::Show::Select) << r.status.toStdString();
    EXPECT_EQ(r.table, "1. combinedcsv1432");
    const tabla& t = only();
    EXPECT_EQ(t.nombre, "combinedcsv1432");
    EXPECT_EQ(t.tipo, "t");
    EXPECT_EQ(t.ope, root);
    EXPECT_EQ(t.color, 1);
    // Union of the columns; each source's columns keep their order; naming ran (letter 1).
    EXPECT_EQ(eval(t.data, "list(df.columns)"),
              "['ciudad', 'importe', '__source_folder__', '__source_file__', 'columnn']");
    // Missing cells are filled first, as NaN never equals itself. The numbers read 10.0 and 3.0
    // because a column with gaps is stored as floating point.
    EXPECT_EQ(eval(t.data, "df.fillna('-').values.tolist()"),
              "[['Málaga', 10.0, '.', 'ventas.csv', '-'], ['Cádiz', 20.0, '.', 'ventas.csv', '-'], "
              "['Sevilla', '-', '2024', 'extra.TXT', 3.0]]");
    EXPECT_TRUE(sawStatus("The file is not in a good CSV format, check the file and delimiters: "
                          "3 of 3 : vacio.csv",
                          true));
    EXPECT_TRUE(sawStatus("Files processed: 1", false));

    const QStringList lines = tarvo::testing::loggedUnder(ws, "combinedcsv1432");
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[0], "listadataframes = []");
    EXPECT_EQ(lines[1], "# Uploading file: ventas.csv");
    EXPECT_EQ(lines[2], "combinedcsv1432 = pd.read_csv(" + code::literal(root + "/ventas.csv") +
                            ", sep=',', on_bad_lines='skip', encoding='UTF-8', index_col=False)");
    // The frame is put in the list before its source columns are set. That works because the list
    // holds the same object, so the two assignments after it still reach the combined table.
    EXPECT_EQ(lines[3], "listadataframes.append(combinedcsv1432)");
    EXPECT_EQ(lines[4], "combinedcsv1432['__source_folder__'] = '.'");
    EXPECT_EQ(lines[5], "combinedcsv1432['__source_file__'] = 'ventas.csv'");
    EXPECT_TRUE(lines[7].contains(", sep=';', on_bad_lines='skip'"));
    EXPECT_EQ(lines[11], "combinedcsv1432 = pd.concat(listadataframes, ignore_index=True)");
    EXPECT_EQ(lines[12], "# Final DataFrame created. Rows: 3, Columns: 5");
    EXPECT_TRUE(lines.last().startsWith("# Processing time: "));
    // An empty difference means that running the logged script again rebuilds the same table.
    EXPECT_EQ(tarvo::testing::replayDifference(ws, {"1. combinedcsv1432"}), "");
}

// The table name carries hour and minute, so a second import at 14:32 meets the name of the first
// and takes its place and number.
TEST_F(BatchTest, CsvSameMinuteReplacesInPlaceAnotherMinuteAdds) {
    write("D/a.csv", "nombre,valor\nx,1\n");
    ASSERT_EQ(run("cargar_csv", dir.filePath("D")).show, Result::Show::Select);
    write("D/b.csv", "nombre,valor\ny,2\n");
    ASSERT_EQ(run("cargar_csv", dir.filePath("D")).show, Result::Show::Select);
    ASSERT_EQ(ws.tablas.size(), 1u);
    EXPECT_EQ(only().corto, "1. combinedcsv1432");
    // Two rows prove that the second run read both files again and replaced the table; appending
    // to the old one would give three.
    EXPECT_EQ(eval(only().data, "len(df), list(df.columns)[:2]"), "(2, ['nombre', 'valor'])");
    // Calls the import directly because run has its time fixed. 9:05 is padded to 0905 in the
    // name.
    ASSERT_EQ(importarLote(ws, "cargar_csv", dir.filePath("D"), {}, ui, QTime(9, 5)).show,
              Result::Show::Select);
    EXPECT_EQ(ws.tablas.records().back()->corto, "2. combinedcsv0905");
    EXPECT_EQ(ws.tablas.records().back()->color, 2);
    EXPECT_EQ(tarvo::testing::replayDifference(ws, {"1. combinedcsv1432", "2. combinedcsv0905"}), "");
}

TEST_F(BatchTest, LargeFilesGoThroughDaskAsTextWithNamesUnchanged) {
    write("L/a.csv", "nombre,valor\nx,1\ny,2\n");
    write("L/sub/b.csv", "nombre,valor\nz,3\n");
    // The limit in megabytes is a parameter: a tiny one sends these small files the large way.
    const PyRef t =
        combinar_csvs_en_carpeta(ws, dir.filePath("L"), "grande", {}, ui, 1e-6);
    // The call returns the combined frame and does not register it, so a null reference is the
    // sign of failure here.
    ASSERT_TRUE(t);
    EXPECT_EQ(eval(t, "list(df.columns)"),
              "['nombre', 'valor', '__source_folder__', '__source_file__']");
    // Read as text throughout, so "1" stays a string and a column cannot get different types from
    // different parts of a file.
    EXPECT_EQ(eval(t, "[str(d) for d in df.dtypes]"), "['object', 'object', 'object', 'object']");
    EXPECT_EQ(eval(t, "df.values.tolist()"),
              "[['x', '1', '.', 'a.csv'], ['y', '2', '.', 'a.csv'], ['z', '3', 'sub', 'b.csv']]");
    const QStringList lines = tarvo::testing::loggedUnder(ws, "grande");
    // The size is shown with two decimals, so a file of 21 bytes reads as 0.00 although it is over
    // the tiny limit.
    EXPECT_EQ(lines[1], "# Large file detected (0.00 MB) → Using Dask");
    EXPECT_EQ(lines[3], "grande = dd.read_csv(" + code::literal(dir.filePath("L/a.csv")) +
                            ", sep=',', encoding='ASCII', assume_missing=True, dtype=object, "
                            "on_bad_lines='skip').compute()");
    // The replay check looks a table up by its short name, so the returned frame is registered by
    // hand and gets "1. grande".
    tabla rec;
    rec.data = t;
    rec.nombre = "grande";
    rec.tipo = "t";
    ws.tablas.registerByName(std::move(rec), {}, {}, {});
    EXPECT_EQ(tarvo::testing::replayDifference(ws, {"1. grande"}), "");
}

// The csv and txt settings apply by file suffix, whatever its case; a null one is left at its
// default. The first row has a semicolon before the comma and still gives a comma, since the order
// of candidates decides and not their place in the line.
TEST(BatchRules, DelimiterOfEachFile) {
    struct Case {
        const char* csv;
        const char* txt;
        const char* file;
        const char* first;
        const char* sep;
    };
    const Case cases[] = {
        {nullptr, nullptr, "a.csv", "a;b,c", ","},  // first of , ; tab | # found
        {nullptr, nullptr, "a.txt", "a|b", "|"},
        {nullptr, nullptr, "a.csv", "ab", ","},
        {";", nullptr, "a.CSV", "a,b", ";"},
        {";", nullptr, "a.txt", "a|b", "|"},  // TXT entry on its placeholder: detected
        {nullptr, "#", "a.csv", "a,b", "#"},
        {";", "|", "a.txt", "a,b", "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImportSettings s;
        if (c.csv) s.entrycsvd = c.csv;
        if (c.txt) s.entrytxtd = c.txt;
        EXPECT_EQ(delimitadorLote(c.first, c.file, s), c.sep);
    }
    // Backslashes become slashes, while parentheses and the apostrophe become underscores. The
    // accented letter, the blank and the drive colon are kept.
    EXPECT_EQ(limpiar_ruta("C:\\Datos (2024)\\año's.xlsx"), "C:/Datos _2024_/año_s.xlsx");
}

TEST_F(BatchTest, NothingReadableRegistersNothing) {
    // One empty CSV serves all three imports: the first cannot read it, and the other two find no
    // file of their kind.
    write("E/vacio.csv", "");
    for (const char* key : {"cargar_csv", "cargar_xlsx", "cargar_pdf"}) {
        SCOPED_TRACE(key);
        const Result r = run(key, dir.filePath("E"));
        EXPECT_NE(r.show, Result::Show::Select);
        EXPECT_TRUE(ws.tablas.empty());
    }
    // The flags differ: the workbook message arrives without the failure flag, the PDF one with
    // it.
    EXPECT_TRUE(sawStatus("❌ No se encontró ningún archivo Excel válido.", false));
    EXPECT_TRUE(sawStatus("❌ No se encontraron archivos PDF.", true));
}

// --- XLSX ---

TEST_F(BatchTest, XlsxTreeWithAndWithoutWholeWorkbooks) {
    const QString root = dir.filePath("Libros");
    // Two sheets with different columns, so reading just the first and reading the whole workbook
    // give different rows and a different set of columns.
    python(root + "/a.xlsx",
           "with pd.ExcelWriter(path) as w:\n"
           "    pd.DataFrame({'k': [1, 2]}).to_excel(w, sheet_name='Uno', index=False)\n"
           "    pd.DataFrame({'k': [3], 'm': ['x']}).to_excel(w, sheet_name='Dos', index=False)\n");
    python(root + "/sub/c (1).xlsx", "pd.DataFrame({'k': [9]}).to_excel(path, index=False)");
    python(root + "/sub/Book.tmp.xlsx", "pd.DataFrame({'k': [0]}).to_excel(path, index=False)");
    // Written with a lower-case suffix, by which pandas picks its writer, and then renamed. This
    // book and the "~$" one hold the value 0, which appears in no expected row, so neither is
    // read.
    ASSERT_TRUE(QFile::rename(root + "/sub/Book.tmp.xlsx", root + "/sub/Book.XLSX"));
    python(root + "/sub/~$c (1).xlsx", "pd.DataFrame({'k': [0]}).to_excel(path, index=False)");
    write("Libros/sub/roto.xlsx", "not a workbook");

    struct Case {
        int whole;
        const char* values;
    };
    // With 0 only the first sheet is read and the sheet column says Default; with 1 each sheet is
    // read under its own name. The relative path is shown in cleaned form, "sub/c _1_.xlsx", while
    // the file name column keeps its parentheses.
    const Case cases[] = {
        {0,
         "[[1, '-', 'a.xlsx', 'a.xlsx', 'Default'], [2, '-', 'a.xlsx', 'a.xlsx', 'Default'], "
         "[9, '-', 'c (1).xlsx', 'sub/c _1_.xlsx', 'Default']]"},
        {1,
         "[[1, '-', 'a.xlsx', 'a.xlsx', 'Uno'], [2, '-', 'a.xlsx', 'a.xlsx', 'Uno'], "
         "[3, 'x', 'a.xlsx', 'a.xlsx', 'Dos'], [9, '-', 'c (1).xlsx', 'sub/c _1_.xlsx', 'Sheet1']]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whole);
        // Table and log are both emptied, or the second round would replace the first table and
        // find its log lines under the same name.
        ws.tablas.clear();
        ws.log.clear();
        ImportSettings s;
        s.checkbox_var = c.whole;
        ASSERT_EQ(run("cargar_xlsx", root, s).show, Result::Show::Select);
        const tabla& t = only();
        // Column m comes from the second sheet alone, so in the first round it does not exist and
        // is added as "-" to give both rounds the same shape.
        EXPECT_EQ(eval(t.data, "df[['k', 'm', 'Archivo_Origen', 'Ruta_Relativa', 'Hoja']]"
                               ".fillna('-').values.tolist()"
                               " if 'm' in df else df.assign(m='-')[['k', 'm', 'Archivo_Origen',"
                               " 'Ruta_Relativa', 'Hoja']].values.tolist()"),
                  c.values);
        const QStringList lines = tarvo::testing::loggedUnder(ws, "combinedxlsx1432");
        EXPECT_EQ(lines.first(), "lista_df = []");
        EXPECT_EQ(lines.last(), "combinedxlsx1432 = pd.concat(lista_df, ignore_index=True)");
        // The workbook is read where it is, parentheses and all.
        EXPECT_TRUE(lines.join('\n').contains(code::literal(root + "/sub/c (1).xlsx")));
        EXPECT_EQ(tarvo::testing::replayDifference(ws, {"1. combinedxlsx1432"}), "");
    }
}

// --- PDF ---

TEST_F(BatchTest, PdfTreeGivesOneRowPerLineAndReplays) {
    const QString root = dir.filePath("P's");
    // Two pages. The line of blanks must give no row, and the indented one must lose its leading
    // blanks, so this file yields three rows.
    python(root + "/a.pdf", "write_pdf(path, [[('text', 'Informe anual'), ('text', '   '), "
                            "('text', '  sangría')], [('text', 'página dos')]])");
    python(root + "/sub/b.PDF", "write_pdf(path, [[('text', 'otro')]])");
    write("P's/sub/roto.pdf", "no es un pdf");
    ASSERT_EQ(run("cargar_pdf", root).show, Result::Show::Select);
    const tabla& t = only();
    EXPECT_EQ(eval(t.data, "list(df.columns)"), "['filename', 'subfolder', 'line']");
    // Sorted, so the test does not depend on the order in which files and lines were read.
    EXPECT_EQ(eval(t.data, "sorted(df.values.tolist())"),
              "[['a.pdf', '', 'Informe anual'], ['a.pdf', '', 'página dos'], "
              "['a.pdf', '', 'sangría'], ['b.PDF', 'sub', 'otro']]");
    const QStringList lines = tarvo::testing::loggedUnder(ws, "combinedpdf1432");
    EXPECT_EQ(lines.first(), "all_records = []");
    // The damaged file is noted as a comment, so the script still runs, and the rows of the other
    // files are kept.
    EXPECT_TRUE(lines.join('\n').contains("# ❌ Error leyendo " + root + "/sub/roto.pdf: "));
    // The PDF import logs its code as one block with the folder inside, so the apostrophe in that
    // path must survive as a Python raw literal.
    EXPECT_TRUE(lines.last().contains("folder_path = " + code::rawLiteral(root) + "\n"));
    EXPECT_TRUE(lines.last().endsWith("\ncombinedpdf1432 = pd.DataFrame(all_records)\n"));
    // The damaged file counts among the 3 files; the 4 lines are three from a.pdf and one from
    // b.PDF, whose upper-case suffix is accepted.
    EXPECT_TRUE(sawStatus("✅ Lectura finalizada. Total archivos: 3, líneas extraídas: 4", false));
    EXPECT_EQ(tarvo::testing::replayDifference(ws, {"1. combinedpdf1432"}), "");
}

// --- folder walk ---

TEST_F(BatchTest, WalkIsTopDownAndDoesNotLoopOnLinks) {
    write("W/b.csv", "x\n");
    write("W/a/z.csv", "x\n");
    write("W/a/deep/y.csv", "x\n");
    // A link back to the top of the tree: followed blindly, it would list the same files under
    // ever longer paths.
    ASSERT_TRUE(QFile::link(dir.filePath("W"), dir.filePath("W/a/deep/up")));
    QStringList seen;
    for (const CarpetaArbol& c : recorrerCarpeta(dir.filePath("W"), {}))
        for (const QString& f : c.files) seen << QDir(dir.filePath("W")).relativeFilePath(f);
    // The files of a folder come before those of its subfolders, so b.csv stands first although
    // "a" sorts before it.
    EXPECT_EQ(seen, (QStringList{"b.csv", "a/z.csv", "a/deep/y.csv"}));

    // The combinations walk as Folder Upload does: a FIFO (which would block the read for good),
    // a link out of the chosen folder and a second link to a folder already walked are passed by.
    write("V/a.csv", "x\n");
    write("outside/secret.csv", "x\n");
    // The name ends in .csv on purpose, so it is the kind of file that must keep it out and not
    // the suffix.
    ASSERT_EQ(::mkfifo(dir.filePath("V/pipe.csv").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("V/out")));
    ASSERT_TRUE(QDir(dir.path()).mkpath("V/s"));
    write("V/s/b.csv", "x\n");
    // Folder s is reachable under two names; its file must be listed once, under s, or its rows
    // would be doubled in a combined table.
    ASSERT_TRUE(QFile::link(dir.filePath("V/s"), dir.filePath("V/t")));
    seen.clear();
    for (const CarpetaArbol& c : recorrerCarpeta(dir.filePath("V"), {}))
        for (const QString& f : c.files) seen << QDir(dir.filePath("V")).relativeFilePath(f);
    EXPECT_EQ(seen, (QStringList{"a.csv", "s/b.csv"}));
}

// --- messages ---

msgfixture::Message fullMessage() {
    msgfixture::Message m;
    m.senderName = "Ana Pérez";
    m.senderAddress = "ana@example.org";
    m.subject = "Informe de marzo";
    // Blanks at the start and empty lines at the end are expected to go, while the line break
    // inside the text stays as it is.
    m.body = "  Hola,\r\nadjunto el informe.\r\n\r\n";
    m.submitted = QDateTime(QDate(2025, 3, 3), QTime(9, 15, 0), Qt::UTC);
    // The leading number is the kind of recipient: 1 ends in the To column, 2 in CC and 3 in BCC.
    m.recipients = {{1, "Luis", "luis@example.org"},
                    {1, "Marta", "marta@example.org"},
                    {2, "Copia", "cc@example.org"},
                    {3, "Oculto", "bcc@example.org"}};
    // Long name, short name and contents. The names try to leave the folder with slashes,
    // backslashes and dots, one has just a short name, and one repeats an earlier name.
    m.attachments = {{"informe.csv", "INFORME.CSV", "a,b\n1,2\n"},
                     {"../../evil.txt", std::nullopt, "outside?"},
                     {std::nullopt, "/etc/passwd_copy", "root"},
                     {"..\\..\\win.txt", std::nullopt, "win"},
                     {"..", std::nullopt, "dots"},
                     {"informe.csv", std::nullopt, "same name again"}};
    msgfixture::Message forwarded;
    forwarded.subject = "Reenvío: pedido";
    forwarded.body = "el pedido";
    forwarded.attachments = {{"pedido.txt", std::nullopt, "3 cajas"}};
    // A message inside the message counts as an attachment too, which makes seven together with
    // the six files.
    m.attachedMessages = {forwarded};
    return m;
}

TEST_F(BatchTest, MessagesBecomeRowsWithAttachmentsKeptInsideTheirFolder) {
    const QString folder = dir.filePath("mail/in");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(msgfixture::write(folder + "/uno.msg", fullMessage()));
    msgfixture::Message noBody;
    noBody.senderName = "Solo Nombre";
    noBody.subject = "Sin cuerpo";
    // This message has no submission time, so its date can come only from these transport headers.
    noBody.headers = "Received: x\r\nDate: Mon, 3 Mar 2025 10:15:00 +0100\r\nSubject: y\r\n";
    noBody.recipients = {{1, "Luis", "luis@example.org"}};
    // The upper-case suffix is read as well; this file is the first row below.
    ASSERT_TRUE(msgfixture::write(folder + "/dos.MSG", noBody));
    write("mail/in/roto.msg", "this is not an OLE2 file");
    write("mail/in/sub/ignored.msg", "subfolders are not read");

    const Result r = run("mensajes", folder);
    ASSERT_EQ(r.show, Result::Show::Select) << r.status.toStdString();
    EXPECT_EQ(r.table, "1. combinedmsg1432");
    const PyRef df = only().data;
    EXPECT_EQ(eval(df, "list(df.columns)"),
              "['MSG File', 'Sender', 'To', 'CC', 'BCC', 'Date', 'Subject', 'Body', "
              "'Attachments Count', 'Extracted Attachments', 'Original Path']");
    EXPECT_EQ(eval(df, "list(df['MSG File'])"), "['dos.MSG', 'roto.msg', 'uno.msg']");
    // A row that failed must carry 0 and not a missing value, or pandas would turn the whole
    // column into floating point.
    EXPECT_EQ(eval(df, "str(df['Attachments Count'].dtype), list(df['Attachments Count'])"),
              "('int64', [0, 0, 7])");

    // A piece of Python, not a value: it is put in front of the column lookups to pick the third
    // row.
    const QString uno = "df.iloc[2]";
    EXPECT_EQ(eval(df, uno + "['Sender']"), "Ana Pérez <ana@example.org>");
    EXPECT_EQ(eval(df, uno + "['To']"), "Luis <luis@example.org>; Marta <marta@example.org>");
    EXPECT_EQ(eval(df, uno + "['CC'] + ' | ' + " + uno + "['BCC']"),
              "Copia <cc@example.org> | Oculto <bcc@example.org>");
    EXPECT_EQ(eval(df, "str(" + uno + "['Date'])"), "2025-03-03 09:15:00");
    EXPECT_EQ(eval(df, uno + "['Body']"), "Hola,\r\nadjunto el informe.");
    const QString att = folder + "/adjuntos_uno/";
    // The fallback number is the attachment's position counted from zero, so ".." becomes
    // attachment_4. A repeated name gets "(2)" before its suffix and does not overwrite the first
    // file.
    EXPECT_EQ(eval(df, uno + "['Extracted Attachments']"),
              QStringList({att + "informe.csv", att + "evil.txt", att + "passwd_copy",
                           att + "win.txt", att + "attachment_4", att + "informe (2).csv",
                           att + "Reenvío: pedido.msg"})
                  .join('\n'));
    // An attached message is written as a message file of its own, readable in turn.
    const msg::Message inner = msg::read(att + "Reenvío: pedido.msg");
    // Read back with the same reader, which shows that subject, body and the nested attachment
    // were all carried into the new file.
    EXPECT_EQ(inner.subject.value_or(""), "Reenvío: pedido");
    EXPECT_EQ(inner.body.value_or(""), "el pedido");
    ASSERT_EQ(inner.attachments.size(), 1u);
    EXPECT_EQ(inner.attachments[0].data, "3 cajas");
    QFile evil(att + "evil.txt");
    ASSERT_TRUE(evil.open(QIODevice::ReadOnly));
    EXPECT_EQ(evil.readAll(), "outside?");
    // Nothing was written outside the message's attachment folder.
    EXPECT_EQ(QDir(att).entryList(QDir::Files).size(), 7);
    EXPECT_FALSE(QFile::exists(dir.filePath("evil.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("mail/evil.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("mail/win.txt")));
    EXPECT_EQ(QDir(dir.filePath("mail")).entryList(QDir::Files).size(), 0);

    // No body: missing, the rest filled; the header's date keeps its clock time.
    EXPECT_EQ(eval(df, "df.iloc[0]['Body'] is None or df.iloc[0]['Body'] != df.iloc[0]['Body']"),
              "True");
    EXPECT_EQ(eval(df, "df.iloc[0][['Sender', 'To', 'Subject']].tolist(), str(df.iloc[0]['Date'])"),
              "(['Solo Nombre', 'Luis <luis@example.org>', 'Sin cuerpo'], '2025-03-03 10:15:00')");
    EXPECT_TRUE(QDir(folder + "/adjuntos_dos").exists());  // made even without attachments

    // The unreadable one says why in its row.
    EXPECT_TRUE(eval(df, "df.iloc[1]['Extracted Attachments']").startsWith("ERROR: "));
    EXPECT_EQ(eval(df, "df.iloc[1][['Sender', 'Body']].isna().all()"), "True");
    EXPECT_TRUE(sawStatus("✅ 3 .msg files processed successfully. Total records: 3", false));

    // One line calls the same reader through our module: Run rebuilds the very table, and a
    // later export of it replays too.
    EXPECT_EQ(tarvo::testing::loggedUnder(ws, "combinedmsg1432"),
              QStringList{lineaMensajes("combinedmsg1432", folder)});
    // The current folder becomes the temporary one before the export, so a file written to a
    // relative path lands there and goes away with it.
    QDir::setCurrent(dir.path());
    ASSERT_FALSE(toText(TextFormat::Csv, "1. combinedmsg1432", ws).failed());
    EXPECT_EQ(tarvo::testing::replayDifference(ws, {"1. combinedmsg1432"}), "");

    // Again: existing attachments are replaced, not doubled.
    ASSERT_EQ(run("mensajes", folder).show, Result::Show::Select);
    EXPECT_EQ(QDir(att).entryList(QDir::Files).size(), 7);
}

// Damaged and crafted messages: each gives an error row or a readable row, never a crash, and
// never more data than the file holds.
TEST_F(BatchTest, DamagedMessagesGiveErrorRows) {
    const QString good = dir.filePath("good.msg");
    msgfixture::Message m = fullMessage();
    // 5000 characters take 10000 bytes in UTF-16, over the 4096 bytes below which an OLE2 file
    // keeps streams in its small blocks.
    m.body = QString(5000, u'x');  // long enough for a stream of its own outside the small blocks
    ASSERT_TRUE(msgfixture::write(good, m));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // The body stream's directory entry: its size field sits 120 bytes after the name.
    const QByteArray bodyName = msgfixture::utf16("__substg1.0_1000001F");
    const qsizetype entry = bytes.indexOf(bodyName);
    // If the name were not found, the index would be -1 and the loop below would overwrite
    // unrelated bytes.
    ASSERT_GT(entry, 0);
    QByteArray lying = bytes;
    // All four bytes are 0x7f, which claims a stream of 2139062143 bytes, about 2 GB, whatever the
    // byte order.
    for (int i = 0; i < 4; ++i) lying[entry + 120 + i] = '\x7f';

    msgfixture::Message counts;
    counts.subject = "cuenta";
    counts.declaredAttachments = 0x7fffffff;  // says many, holds none

    struct Case {
        const char* label;
        QByteArray bytes;
        bool error;
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(msgfixture::write(tmp.filePath("c.msg"), counts));
    QFile cf(tmp.filePath("c.msg"));
    ASSERT_TRUE(cf.open(QIODevice::ReadOnly));
    // The wrong attachment count is the one case expected to be readable: the reader goes by the
    // attachments present, so the row has its subject and a count of 0.
    const Case cases[] = {
        {"truncated", bytes.left(bytes.size() / 2), true},
        {"header only", bytes.left(512), true},
        {"empty", QByteArray(), true},
        {"lying stream size", lying, true},
        {"lying attachment count", cf.readAll(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = write(QStringLiteral("d/%1.msg").arg(c.label), c.bytes);
        const PyRef row = procesar_msg_y_extraer_datos(path);
        EXPECT_EQ(eval(row, "len(df)"), "1");
        // A failure is reported inside the row, in the attachments column, so one bad file does
        // not end the import of a folder.
        EXPECT_EQ(eval(row, "str(df.iloc[0]['Extracted Attachments']).startswith('ERROR: ')"),
                  c.error ? "True" : "False");
        if (!c.error) {
            EXPECT_EQ(eval(row, "df.iloc[0]['Subject'], int(df.iloc[0]['Attachments Count'])"),
                      "('cuenta', 0)");
        }
    }
    // The path exists but is a folder. That is an error of the call and not a damaged message, so
    // it is thrown and gives no row.
    EXPECT_THROW(procesar_msg_y_extraer_datos(dir.filePath("d")), BatchError);
}

// Bytes changed at random over a good message: every variant is read or refused, none crashes,
// and whatever is read stays within the file's size.
TEST_F(BatchTest, RandomlyDamagedMessagesAreReadOrRefused) {
    const QString good = dir.filePath("good.msg");
    msgfixture::Message m = fullMessage();
    m.body = QString(5000, u'x');
    ASSERT_TRUE(msgfixture::write(good, m));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    int refused = 0;
    for (unsigned seed = 0; seed < 300; ++seed) {
        // The seed fixes the damage, so a failing variant can be made again from the number
        // printed with the failure.
        std::mt19937 rng(seed);
        QByteArray damaged = bytes;
        // Up to six bytes change; the same place may be hit twice, or a byte may happen to get its
        // old value.
        for (int k = 0; k < 6; ++k)
            damaged[static_cast<qsizetype>(rng() % static_cast<unsigned>(damaged.size()))] =
                static_cast<char>(rng() & 0xFF);
        const QString path = write(QStringLiteral("r/%1.msg").arg(seed), damaged);
        try {
            const msg::Message read = msg::read(path);
            // Body characters and attachment bytes are added up. A character needs at least one
            // byte in the file, so a sum above the file size would mean data read from elsewhere
            // or read repeatedly.
            qsizetype total = read.body.value_or("").size();
            for (const msg::Attachment& a : read.attachments) total += a.data.size();
            EXPECT_LE(total, damaged.size()) << seed;
        } catch (const msg::MsgError&) {
            // Only MsgError counts as a refusal; an exception of another type leaves the test and
            // fails it.
            ++refused;
        }
    }
    // The number is recorded in the test report and not compared, since how many variants are
    // refused depends on where the damage falls.
    RecordProperty("refused", refused);
}

TEST_F(BatchTest, MessageFolderFailuresEndTheEntry) {
    write("sin/a.txt", "x");
    struct Case {
        QString folder;
        QString text;
    };
    // Two failures with different texts: a folder that exists but has no message files, and a
    // folder that is not there.
    for (const Case& c : {Case{dir.filePath("sin"), kNoMsgFiles},
                          Case{dir.filePath("no existe"), kNoMsgFolder}}) {
        SCOPED_TRACE(c.text.toStdString());
        const Result r = run("mensajes", c.folder);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.status, c.text);
        EXPECT_TRUE(ws.tablas.empty());
        // Nothing was logged that could only fail at Run.
        EXPECT_TRUE(tarvo::testing::loggedUnder(ws, "combinedmsg1432").isEmpty());
        // The module says the same when a replayed line meets such a folder.
        auto& py = Interpreter::instance();
        try {
            py.exec(lineaMensajes("t", c.folder), py.freshNamespace());
            // Reached only when the line ran without an exception, which would mean that the
            // replay hides the missing input.
            ADD_FAILURE() << "no error";
        } catch (const PyError& e) {
            EXPECT_EQ(e.message(), c.text);
        }
    }
}

// Links planted where the attachment folder or an attachment goes are never written through.
TEST_F(BatchTest, AttachmentsAreNotWrittenThroughLinks) {
    const QString folder = dir.filePath("m");
    ASSERT_TRUE(QDir().mkpath(folder));
    msgfixture::Message m;
    m.subject = "con adjunto";
    m.attachments = {{QString("a.txt"), std::nullopt, "from the mail"}};
    // Three copies of one message, each meeting another kind of obstacle: the attachment's name is
    // a symbolic link, the attachment folder is one, or the name is a hard link to a file
    // elsewhere.
    for (const char* name : {"link_file", "link_folder", "hard_link"})
        ASSERT_TRUE(msgfixture::write(folder + "/" + name + ".msg", m));
    const QString target = write("outside/target.txt", "keep");
    const QString hard = write("outside/hard.txt", "keep too");
    ASSERT_TRUE(QDir().mkpath(folder + "/adjuntos_link_file"));
    ASSERT_TRUE(QFile::link(target, folder + "/adjuntos_link_file/a.txt"));
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), folder + "/adjuntos_link_folder"));
    ASSERT_TRUE(QDir().mkpath(folder + "/adjuntos_hard_link"));
    // QFile::link makes symbolic links, so the hard link needs the system call, which returns 0 on
    // success.
    ASSERT_EQ(::link(QFile::encodeName(hard).constData(),
                     QFile::encodeName(folder + "/adjuntos_hard_link/a.txt").constData()),
              0);

    const Result r = run("mensajes", folder);
    ASSERT_EQ(r.show, Result::Show::Select) << r.status.toStdString();
    const PyRef df = only().data;
    EXPECT_EQ(eval(df, "list(df['MSG File'])"),
              "['hard_link.msg', 'link_file.msg', 'link_folder.msg']");
    // In the order of the names above: the hard link is replaced by a new file and counts as 1,
    // while both symbolic links lead to nothing being saved.
    EXPECT_EQ(eval(df, "list(df['Attachments Count'])"), "[1, 0, 0]");
    // The folder that is a link: refused, with the reason in its row.
    EXPECT_TRUE(eval(df, "df.iloc[2]['Extracted Attachments']").contains("symbolic link"));
    // Nothing outside changed, nothing new outside.
    const auto contents = [](const QString& path) {
        // An unreadable file gives a marker, so a target that vanished cannot pass for an
        // unchanged one.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    EXPECT_EQ(contents(target), "keep");
    EXPECT_EQ(contents(hard), "keep too");
    // Hidden files are counted too, so a leftover temporary file with a dot name would be noticed
    // beside the two planted ones.
    EXPECT_EQ(QDir(dir.filePath("outside")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The hard link's name now holds the attachment, a file of its own.
    EXPECT_EQ(contents(folder + "/adjuntos_hard_link/a.txt"), "from the mail");
    // The symbolic link itself is left in place; it was neither followed nor replaced.
    EXPECT_TRUE(QFileInfo(folder + "/adjuntos_link_file/a.txt").isSymLink());
}

// The result must be a single file name: what follows the last slash or backslash is kept, control
// and direction characters are dropped, and attachment_ with the given number is used when nothing
// usable is left.
TEST(BatchRules, AttachmentNamesStayOneComponent) {
    struct Case {
        const char* longName;
        const char* shortName;
        const char* expected;
    };
    // The long name wins over the short one when both are given. "a/" ends in a separator, so
    // nothing follows it and the numbered name is used. One literal is split before its "b", which
    // would otherwise be read as a further hex digit.
    const Case cases[] = {
        {"../../x", "", "x"},         {"/etc/x", "", "x"},
        {"", "C:\\Windows\\y.dll", "y.dll"}, {"a/", "", "attachment_7"},
        {"..", "", "attachment_7"},    {"", "", "attachment_7"},
        {"bad\x01name.txt", "", "badname.txt"}, {"plain.pdf", "PLAIN~1.PDF", "plain.pdf"},
        // Bidirectional controls would show "\u202Etxt.exe" as "exe.txt".
        {"\xE2\x80\xAEtxt.exe", "", "txt.exe"},
        {"a\xE2\x81\xA6" "b\xE2\x80\x8F\xD8\x9C\xE2\x80\xAA.txt", "", "ab.txt"},
        {"\xE2\x80\xAE", "", "attachment_7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longName);
        msg::Attachment a;
        a.longName = QString::fromUtf8(c.longName);
        a.shortName = QString::fromUtf8(c.shortName);
        EXPECT_EQ(msg::attachmentFileName(a, 7), c.expected);
    }
    msg::Attachment attached;
    // For an attached message the display name is the source and .msg is added. "RE: ../pedido"
    // keeps only the part after the slash.
    attached.message = true;
    attached.displayName = "RE: ../pedido";
    EXPECT_EQ(msg::attachmentFileName(attached, 2), "pedido.msg");
    // Without a display name the numbered fallback applies, and it still gets the .msg suffix so
    // that the saved file can be recognised as a message.
    attached.displayName.clear();
    EXPECT_EQ(msg::attachmentFileName(attached, 2), "attachment_2.msg");
}

}  // namespace
