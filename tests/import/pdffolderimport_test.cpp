// The PDF reader (table and text mode) and the folder import, on fixtures written by the test:
// PDFs drawn with bare PDF operators (ruling lines and text), folder trees of small files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "import/importer.h"
#include "import/pdfwriter.h"

using namespace tarvo;

namespace {

// Records what an import reports. The callbacks capture this, so the object must stay in place for
// as long as an ImportUi made from it is in use.
struct Seen {
    std::vector<std::pair<QString, bool>> statuses;
    QStringList selected;
    ImportUi ui() {
        ImportUi u;
        u.status = [this](const QString& t, bool f) { statuses.emplace_back(t, f); };
        u.select = [this](const QString& c) { selected << c; };
        return u;
    }
};

class PdfFolderImportTest : public ::testing::Test {
protected:
    // Running kPdfWriter in a namespace of its own leaves write_pdf defined there, and pdf() calls
    // it for the rest of the test.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cwd = QDir::currentPath();
        auto& py = Interpreter::instance();
        writer = py.freshNamespace();
        py.exec(kPdfWriter, writer);
    }
    // Runs before the members are destroyed, so the process has left the temporary folder, should
    // it be the current one, by the time dir deletes it.
    void TearDown() override {
        ws.tablas.clear();
        QDir::setCurrent(cwd);
    }
    // pages: a Python list of pages, each a list of ('table', rows) / ('text', line).
    QString pdf(const QString& name, const QString& pages) {
        const QString path = dir.filePath(name);
        // name may carry folder parts, as in Data/Jan/Deep/r.pdf, so the folders are created
        // first.
        QDir().mkpath(QFileInfo(path).path());
        auto& py = Interpreter::instance();
        // The path is bound to a Python variable through a quoted literal, so a name such as
        // it's.pdf arrives intact. pages, in contrast, is pasted into the call as source and must
        // be a valid Python expression.
        py.set(writer, "path", py.eval(code::literal(path), writer));
        py.exec(QStringLiteral("write_pdf(path, %1)").arg(pages), writer);
        return path;
    }
    // The file is flushed and closed when f goes out of scope, so callers can import it as soon as
    // they have the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Evaluates expr with the frame bound to df and returns Python's str() of the result. Expected
    // values are therefore written as Python prints them: a list of names is ['text'], a pair is
    // (['xa', 'yb'], 2).
    static QString eval(const PyRef& df, const QString& expr) {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.set(ns, "df", df);
        return py.str(py.eval(expr, ns));
    }
    // Joins the table names in registration order, so one comparison checks the names, their
    // numbers, their order and that there are no others.
    QString names() const {
        QStringList out;
        for (const auto& r : ws.tablas.records()) out << r->corto;
        return out.join(u'|');
    }
    // Runs the whole log and checks every registered table is rebuilt the same.
    void expectReplayEqual(int failures = 0) {
        // Holds the old frames alive next to their records. The record pointers are read again
        // after the run, so replay has to refill the existing records rather than replace them.
        std::vector<std::pair<tabla*, PyRef>> before;
        for (const auto& r : ws.tablas.records()) before.emplace_back(r.get(), r->data);
        const Result run = execute_code(ws, ReplayUi{});
        // When failures are expected, only a lower bound on their number is checked and the tables
        // are not compared.
        if (failures) {
            EXPECT_GE(run.failures, failures);
            return;
        }
        EXPECT_EQ(run.failures, 0);
        auto& py = Interpreter::instance();
        for (const auto& [rec, old] : before) {
            SCOPED_TRACE(rec->corto.toStdString());
            // A different object proves that the run built the table anew; without this, a replay
            // that did nothing would pass the comparison below.
            EXPECT_FALSE(rec->data.sameObject(old));
            const Namespace ns = py.freshNamespace();
            py.set(ns, "a", old);
            py.set(ns, "b", rec->data);
            // DataFrame.equals treats missing values in the same position as equal, which an
            // elementwise == would not.
            EXPECT_EQ(py.str(py.eval("a.equals(b) and list(a.columns) == list(b.columns)", ns)),
                      "True");
        }
    }

    QTemporaryDir dir;
    QString cwd;
    Workspace ws;
    Seen seen;
    Namespace writer;
};

// Each page holds a table of four rows and three columns. In table mode the first row of each is
// not among the values, which leaves 2 x 3 = 6 rows under generated column names.
const QString kTwoPages = QStringLiteral(
    "[[('text', 'Informe'), ('table', [['H1','H2','H3'],['a','b','c'],['d','e','f'],"
    "['g','h','i']])], [('table', [['X1','X2','X3'],['1','2','3'],['4','5','6'],['7','8','9']])]]");

// A null pages stands for kTwoPages. columns and values are the exact text Python prints for the
// frame, so spacing and quotes count.
struct PdfCase {
    const char* label;
    const char* pages;
    bool textMode;
    const char* columns;
    const char* values;  // df.values.tolist()
};

const PdfCase kPdfCases[] = {
    {"two pages of 3x4", nullptr, false, "['Column1', 'Column2', 'Column3']",
     "[['a', 'b', 'c'], ['d', 'e', 'f'], ['g', 'h', 'i'], ['1', '2', '3'], ['4', '5', '6'], "
     "['7', '8', '9']]"},
    {"four columns, accents, comma, empty cell",
     "[[('table', [['N','Ciudad','Importe','Nota'],['José','Málaga','1,5',''],"
     "['Ana','Cádiz','20','ok']])]]",
     false, "['Column1', 'Column2', 'Column3', 'Column4']",
     "[['José', 'Málaga', '1,5', None], ['Ana', 'Cádiz', '20', 'ok']]"},
    {"largest table of the page wins",
     "[[('table', [['a','b'],['1','2']]), ('table', [['p','q','r'],['x','y','z'],['u','v','w']])]]",
     false, "['Column1', 'Column2', 'Column3']", "[['x', 'y', 'z'], ['u', 'v', 'w']]"},
    {"text mode: blank line dropped, leading blanks kept",
     "[[('text', 'Primera'), ('text', '     '), ('text', '   sangrada'), ('text', 'fin')]]",
     true, "['text']", "[['Primera'], ['   sangrada'], ['fin']]"},
    {"text mode reads table texts as lines", nullptr, true, "['text']",
     "[['Informe'], ['H1 H2 H3'], ['a b c'], ['d e f'], ['g h i'], ['X1 X2 X3'], ['1 2 3'], "
     "['4 5 6'], ['7 8 9']]"},
};

TEST_F(PdfFolderImportTest, PdfReaderTableAndTextModes) {
    for (const PdfCase& c : kPdfCases) {
        SCOPED_TRACE(c.label);
        // Every case imports a file of the same name. Clearing the tables and the log and
        // resetting the counter makes each one start over at "1. informeq1", the name looked up
        // below.
        ws.tablas.clear();
        ws.log.clear();
        ws.contador = {};
        const QString path =
            pdf(QStringLiteral("Informe Q1.pdf"), c.pages ? QString::fromUtf8(c.pages) : kTwoPages);
        ImportSettings s;
        s.checkbox_varpdf = c.textMode ? 1 : 0;
        const Result r = importarArchivos(ws, {path}, s, seen.ui());
        ASSERT_FALSE(r.failed()) << r.status.toStdString();
        const tabla& t = ws.tablas.dframe(QStringLiteral("1. informeq1"));
        EXPECT_EQ(eval(t.data, "list(df.columns)"), c.columns);
        EXPECT_EQ(eval(t.data, "df.values.tolist()"), QString::fromUtf8(c.values));
        expectReplayEqual();
    }
}

TEST_F(PdfFolderImportTest, PdfLogLinesAndProgress) {
    // The apostrophe is deliberate: it has to vanish from the variable name, its, yet survive in
    // the logged path.
    const QString path = pdf(QStringLiteral("it's.pdf"), kTwoPages);
    ASSERT_FALSE(importarArchivos(ws, {path}, {}, seen.ui()).failed());
    QStringList lines;
    for (const LogEntry& e : ws.log.entries())
        if (e.tag == "its") lines << e.text;
    // An assertion that ends the test, because the lines are indexed next and a short list would
    // be read out of range.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], "# Uploading file: it's.pdf");
    EXPECT_EQ(lines[1], "# Extracting tables from the PDF");
    EXPECT_EQ(lines[2], "data_frames = []");
    // The double quotes keep the apostrophe in the path from ending the string. Only the start of
    // the entry is compared, up to the loop over the pages.
    EXPECT_TRUE(lines[3].startsWith("with pdfplumber.open(\"" + path + "\") as pdf:\n   for "));
    EXPECT_EQ(lines[4], "its = pd.concat(data_frames, ignore_index=True)");
    EXPECT_EQ(lines[5],
              "its = its.applymap(lambda x: None if pd.isna(x) else str(x).replace('\\n', ' '))");
    EXPECT_EQ(lines[6], "# PDF Files Processed.");
    // Other statuses may come before or after the expected one, so the test looks for it anywhere
    // in the list.
    bool progress = false;
    for (const auto& [text, failure] : seen.statuses)
        progress |= text == "Uploading file: 1 of 1 : its";
    EXPECT_TRUE(progress);
    expectReplayEqual();
}

// A PDF without a table: a red status that says so, nothing registered, nothing logged under
// its name (a replay has nothing to fail on), and the files before it stay.
TEST_F(PdfFolderImportTest, PdfWithoutTableRegistersNothingAndLogsNothing) {
    // Imported ahead of the failing file in the same call, to show that a later failure does not
    // undo it.
    const QString before = pdf(QStringLiteral("antes.pdf"), kTwoPages);
    const QString path = pdf(QStringLiteral("solo texto.pdf"), "[[('text', 'sin tabla')]]");
    const Result r = importarArchivos(ws, {before, path}, {}, seen.ui());
    EXPECT_TRUE(r.failed());
    const QString text =
        "No table was found in solo texto.pdf; tick \"Load PDF as plain text\" to read its text.";
    EXPECT_EQ(r.status, text);
    // s.second is the failure flag, so the same text reported as an ordinary status would not
    // count.
    EXPECT_TRUE(std::any_of(seen.statuses.begin(), seen.statuses.end(),
                            [&](const auto& s) { return s.first == text && s.second; }));
    EXPECT_EQ(names(), "1. antes");
    for (const LogEntry& e : ws.log.entries()) EXPECT_NE(e.tag, "solotexto") << e.text.toStdString();
    // Expects no failures even though the import failed: the log must hold only what can be
    // rebuilt, here the table of antes.pdf.
    expectReplayEqual();

    // The folder import passes over it the same way and registers no empty table.
    ws.tablas.clear();
    ws.log.clear();
    // The root is the temporary folder itself, which holds both PDFs from above.
    const Result f = process_files_recursive(ws, dir.filePath("."), QString(), {}, seen.ui());
    EXPECT_EQ(f.status, text);
    for (const auto& rec : ws.tablas.records())
        EXPECT_NE(eval(rec->data, "df.shape[0]"), "0") << rec->corto.toStdString();
}

TEST_F(PdfFolderImportTest, SecondTextModePdfGetsASuffixedColumn) {
    ImportSettings s;
    s.checkbox_varpdf = 1;
    const QString a = pdf(QStringLiteral("a.pdf"), "[[('text', 'uno')]]");
    const QString b = pdf(QStringLiteral("b.pdf"), "[[('text', 'dos')]]");
    // Both files go through one call in text mode, where each would naturally get a column called
    // text. Only the first keeps it; the second is renamed to text21, and replay must reproduce
    // that same name.
    ASSERT_FALSE(importarArchivos(ws, {a, b}, s, seen.ui()).failed());
    EXPECT_EQ(eval(ws.tablas.dframe("1. a").data, "list(df.columns)"), "['text']");
    EXPECT_EQ(eval(ws.tablas.dframe("2. b").data, "list(df.columns)"), "['text21']");
    expectReplayEqual();
}

TEST_F(PdfFolderImportTest, NotAPdfFailsWithTheUnexpectedText) {
    const QString path = write(QStringLiteral("roto.pdf"), "esto no es un pdf");
    const Result r = importarArchivos(ws, {path}, {}, seen.ui());
    EXPECT_TRUE(r.failed());
    // Only the fixed opening of the message is compared, since the rest depends on the error
    // raised.
    EXPECT_TRUE(r.status.startsWith(kUnexpected)) << r.status.toStdString();
    EXPECT_TRUE(ws.tablas.empty());
}

// --- folder import ---

TEST_F(PdfFolderImportTest, FolderTreeNamesEveryTableAfterItsFolders) {
    const QString root = dir.filePath("Data");
    write("Data/a.csv", "x,y\n1,2\n");
    write("Data/Jan/b.txt", "linea uno\nlinea dos\n");
    // Not a type the import reads: it adds no table to the names expected below and causes no
    // failure.
    write("Data/Jan/foto.png", "\x89PNG");
    write("Data/2023/Sales Q1.json", R"([{"k": 1}, {"k": 2}])");
    pdf("Data/Jan/Deep/r.pdf", kTwoPages);
    write("Data/x.txt", "otra\n");
    write("Data/x.csv", "solo\n");  // x.csv and x.txt share a name: the later one replaces it
    const Result r = process_files_recursive(ws, root, QString(), {}, seen.ui());
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    // Names join the chosen folder, the subfolders and the file, without spaces. The numbers show
    // the walk: entries go by name with folders and files mixed and capitals before small letters,
    // so 2023, Jan, a, x at the top, and Deep before b inside Jan.
    EXPECT_EQ(names(), "1. Data2023SalesQ1|2. DataJanDeepr|3. DataJanb|4. Dataa|5. Datax");
    const tabla& x = ws.tablas.dframe("5. Datax");
    // x.txt was created before x.csv but follows it by name, so the walk order decides which one
    // stays, not the time of creation.
    EXPECT_EQ(x.ope, QDir::toNativeSeparators(root + "/x.txt"));
    // No TXT delimiter: CSV files are read as lines.
    EXPECT_EQ(eval(ws.tablas.dframe("4. Dataa").data, "df.shape[0]"), "2");
    EXPECT_EQ(seen.selected.last(), "5. Datax");
    expectReplayEqual();
}

// Folder and file names that would make no name of the script, or rebind one it uses: a
// leading digit, pandas' own name, letters outside ASCII only. Every file still arrives and Run
// rebuilds it.
TEST_F(PdfFolderImportTest, FolderNamesBecomeValidTableNames) {
    write("2023/a.txt", "uno\n");
    write("p/d.txt", "dos\n");
    write("\xd0\xbc\xd0\xb8\xd1\x80/\xd0\xb4\xd0\xb0.txt", "tres\n");
    for (const char* folder : {"2023", "p", "\xd0\xbc\xd0\xb8\xd1\x80"})
        ASSERT_FALSE(process_files_recursive(ws, dir.filePath(QString::fromUtf8(folder)), QString(), {},
                                             seen.ui())
                         .failed())
            << folder;
    // Folder p with file d would give pd, the name the script uses for pandas, hence tpd. The
    // numbers run on because the workspace is kept between the three calls.
    EXPECT_EQ(names(), "1. t2023a|2. tpd|3. file1");
    expectReplayEqual();
}

TEST_F(PdfFolderImportTest, FolderWithTxtDelimiterReadsDelimitedText) {
    write("D/a.csv", "xa;yb\n1;2\n3;4\n");
    ImportSettings s;
    // With a delimiter set, even a .csv file is split at it: the first line supplies the columns
    // xa and yb, and two data rows remain.
    s.entrytxtd = ";";
    ASSERT_FALSE(process_files_recursive(ws, dir.filePath("D"), QString(), s, seen.ui()).failed());
    EXPECT_EQ(eval(ws.tablas.dframe("1. Da").data, "list(df.columns), len(df)"),
              "(['xa', 'yb'], 2)");
    // Again: the table is refreshed in place.
    ASSERT_FALSE(process_files_recursive(ws, dir.filePath("D"), QString(), s, seen.ui()).failed());
    EXPECT_EQ(ws.tablas.size(), 1u);
    expectReplayEqual();
}

TEST_F(PdfFolderImportTest, AFailureEndsOnlyItsFolder) {
    // The digits fix the walk order inside R/a: the broken PDF comes first, so both the subfolder
    // and the file after it are still unread when the folder is given up. R/b is a sibling and
    // must still be read.
    write("R/a/1bad.pdf", "roto");
    write("R/a/2sub/skipped.csv", "x\n1\n");
    write("R/a/3after.csv", "x\n1\n");
    write("R/b/ok.csv", "x\n1\n");
    const Result r = process_files_recursive(ws, dir.filePath("R"), QString(), {}, seen.ui());
    EXPECT_TRUE(r.failed());
    EXPECT_TRUE(r.status.startsWith(kUnexpected));
    // One broken file counts as one failure; the entries skipped because of it add nothing.
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(names(), "1. Rbok");
}

TEST_F(PdfFolderImportTest, LinkBackUpTheTreeIsNotFollowed) {
    write("L/sub/a.csv", "x\n1\n");
    // L/sub/loop points back to L, so a walk that followed it would meet L/sub again at every
    // turn.
    ASSERT_TRUE(QFile::link(dir.filePath("L"), dir.filePath("L/sub/loop")));
    const Result r = process_files_recursive(ws, dir.filePath("L"), QString(), {}, seen.ui());
    EXPECT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(names(), "1. Lsuba");
}

TEST_F(PdfFolderImportTest, OnlyRegularFilesInsideTheTreeAreRead) {
    write("F/a.csv", "x\n1\n");
    // Opening a pipe for reading blocks until something writes to it, so an import that tried
    // would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("F/pipe.csv")).constData(), 0600), 0);
    // /dev/zero never reaches an end, so reading it as a text file would not finish.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("F/zero.txt")));
    write("outside/secret.csv", "s\n1\n");
    // Two ways out of the tree are tried: a link to a folder and, on the next line, a link
    // straight to a file.
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("F/link")));
    ASSERT_TRUE(QFile::link(dir.filePath("outside/secret.csv"), dir.filePath("F/s.csv")));
    // A link that stays inside the tree is followed.
    ASSERT_TRUE(QFile::link(dir.filePath("F/a.csv"), dir.filePath("F/b.csv")));
    const Result r = process_files_recursive(ws, dir.filePath("F"), QString(), {}, seen.ui());
    EXPECT_FALSE(r.failed()) << r.status.toStdString();
    // Fb comes from the link b.csv, named after the link and not its target. The pipe, the device
    // and the outside links leave neither a table nor a failure.
    EXPECT_EQ(names(), "1. Fa|2. Fb");
    EXPECT_FALSE(seen.statuses.empty());
    bool counted = false;
    for (const auto& [text, failure] : seen.statuses) counted |= text == "Files processed: 2";
    EXPECT_TRUE(counted);
}

TEST_F(PdfFolderImportTest, LinkDiamondWalksEachFolderOnce) {
    // Levels 0..15, each holding one file and two links to the next level: 2^16 walks if
    // links were followed blindly.
    constexpr int kLevels = 16;
    for (int i = 0; i < kLevels; ++i) {
        // arg() replaces both %1 at once, so level 3 is D/r/03/f03.txt.
        write(QStringLiteral("D/r/%1/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "linea\n");
        if (i + 1 == kLevels) break;
        // A relative target is resolved from the folder that holds the link: D/r/00/a leads to
        // D/r/01.
        const QString next = QStringLiteral("../%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString at = dir.filePath(QStringLiteral("D/r/%1/").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::link(next, at + "a"));
        ASSERT_TRUE(QFile::link(next, at + "b"));
    }
    const Result r = process_files_recursive(ws, dir.filePath("D"), QString(), {}, seen.ui());
    EXPECT_FALSE(r.failed()) << r.status.toStdString();
    // Each level can be reached directly under D/r and also through the links of the level before
    // it, yet must be registered once.
    EXPECT_EQ(ws.tablas.size(), static_cast<std::size_t>(kLevels));
    int reads = 0;
    // contains() adds at most one per log entry, so this counts the entries that open a file. It
    // catches a repeated read that merely refreshed the same table, which the table count would
    // miss.
    for (const LogEntry& e : ws.log.entries()) reads += e.text.contains("open(");
    EXPECT_EQ(reads, kLevels) << "a file was read more than once";
    // The chosen folder counts every file once.
    bool counted = false;
    for (const auto& [text, failure] : seen.statuses)
        counted |= text == QStringLiteral("Files processed: %1").arg(kLevels);
    EXPECT_TRUE(counted);
}

}  // namespace

// PDFs written by Qt's own PDF writer (as the history report is): a ruled table and the same
// table without rules arrive whole, and the logged lines rebuild them.
TEST_F(PdfFolderImportTest, PdfsWrittenByQtArriveWhole) {
    const QStringList header{"Name", "City", "Amount"};
    const QList<QStringList> rows{{"Ana", "Madrid", "1234.5"}, {"Luis", "Sevilla", "20"},
                                  {"Marta", "Cádiz", "310.25"}, {"Pedro", "Bilbao", "4"}};
    for (const bool ruled : {true, false}) {
        SCOPED_TRACE(ruled ? "ruled" : "unruled");
        const QString path = dir.filePath(ruled ? "qt_ruled.pdf" : "qt_unruled.pdf");
        {
            // The inner block ends the painter first and then the writer, so the PDF is complete
            // on disk before it is imported.
            QPdfWriter writer(path);
            // At 72 dots per inch one drawing unit is one point. The table spans x from 60 to 60 +
            // 3 x 130 = 450 and y from 80 to 80 + 5 x 24 = 200, well within an A4 page.
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter p(&writer);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
            const int x0 = 60, y0 = 80, w = 130, h = 24;
            QList<QStringList> all{header};
            all += rows;
            for (int r = 0; r < all.size(); ++r)
                for (int c = 0; c < 3; ++c) {
                    const QRect cell(x0 + c * w, y0 + r * h, w, h);
                    if (ruled) p.drawRect(cell);
                    // The 4-unit inset keeps the text clear of the ruling lines. Text positions
                    // are the same in both runs, so the rules are the only difference between the
                    // two PDFs.
                    p.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                               all[r][c]);
                }
        }
        ws.tablas.clear();
        ws.log.clear();
        ASSERT_FALSE(importarArchivos(ws, {path}, {}, seen.ui()).failed()) << (seen.statuses.empty() ? std::string() : seen.statuses.back().first.toStdString());
        // The tables were cleared before the import, so the last record is the one just made, and
        // the test needs no table name.
        const tabla& t = *ws.tablas.records().back();
        // The ruled and the unruled PDF must give the same rows. The header row is not among them,
        // and amounts stay strings, as in '20'.
        EXPECT_EQ(eval(t.data, "df.values.tolist()"),
                  "[['Ana', 'Madrid', '1234.5'], ['Luis', 'Sevilla', '20'], ['Marta', 'Cádiz', "
                  "'310.25'], ['Pedro', 'Bilbao', '4']]");
        expectReplayEqual();
    }
}
