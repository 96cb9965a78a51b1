// The history report as a reader of the PDF sees it: read back with pdfminer in the engine.
#include "core/codewriter.h"
#include "core/colours.h"
#include "output/historyfixture.h"
#include "output/historyreport.h"
#include "operations/qtprint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo;

namespace {

// Pages, page size, every text line (text, left edge) and every filled rectangle of a PDF.
QJsonObject readPdf(const QString& path)
{
    // The path enters the script by plain text replacement of PATH, quoted by code::literal, so
    // that word must not appear anywhere else in the script. PDF heights count from the bottom of
    // the page; subtracting them from the page height turns them into distances from the top, so a
    // line whose upper edge is at 811.9 on a page 841.9 high gets top 30.
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral(R"(
import json
from pdfminer.high_level import extract_pages
from pdfminer.layout import LTTextContainer, LTTextLine, LTRect, LTCurve
def _lines(o):
    if isinstance(o, LTTextLine):
        yield o
    elif hasattr(o, '__iter__'):
        for c in o:
            yield from _lines(c)
_pages = []
for _p in extract_pages(PATH):
    _pages.append({
        'box': list(_p.bbox),
        'lines': [{'text': l.get_text().rstrip('\n'), 'x0': l.x0, 'top': _p.bbox[3] - l.y1,
                   'bottom': _p.bbox[3] - l.y0} for l in _lines(_p)],
        'rects': [{'colour': list(o.non_stroking_color or []), 'w': o.width, 'h': o.height,
                   'x0': o.x0} for o in _p if isinstance(o, LTCurve) and o.fill]})
RESULT = json.dumps(_pages)
)").replace(QStringLiteral("PATH"), code::literal(path)), ns);
    // The result crosses from Python to C++ as one JSON string, which spares converting nested
    // lists and keeps accents and bullets intact through UTF-8.
    const QByteArray json = py.str(py.get(ns, QStringLiteral("RESULT"))).toUtf8();
    QJsonObject out;
    out[QStringLiteral("pages")] = QJsonDocument::fromJson(json).array();
    return out;
}

// Flattens the pages into one list, page after page, in the order pdfminer yields the lines.
// Comparing this list therefore checks the order of the text as well as its wording.
QStringList texts(const QJsonObject& pdf)
{
    QStringList out;
    for (const QJsonValue& page : pdf[QStringLiteral("pages")].toArray())
        for (const QJsonValue& l : page[QStringLiteral("lines")].toArray())
            out << l[QStringLiteral("text")].toString();
    return out;
}

class HistoryReport : public ::testing::Test {
protected:
    // Runs before each test on a new Workspace, so conditions a test adds do not reach the others.
    // The reports go to `dir`, which is deleted with the fixture.
    void SetUp() override { tarvo::testing::historyProject(ws); }
    Workspace ws;
    QTemporaryDir dir;
};

}  // namespace

// Table 4 comes from 3, which comes from 1 and 2, so the report must list the sources before what
// is built on them. Tables 5 and 6 are not among its ancestors, and comparing the whole list of
// lines proves that they stay out.
TEST_F(HistoryReport, EachTableOnceWithItsPartsBoxesAndConditions)
{
    // The date is passed in so that the heading can be compared as fixed text.
    const Result r = generar_pdf_historial(ws, QStringLiteral("4. ventas_gby_2"), dir.path(),
                                           QDate(2024, 5, 2));
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.console, QStringList{QStringLiteral("✅ PDF generado: 4. ventas_gby_2_history.pdf")});
    const QString path = dir.filePath(QStringLiteral("4. ventas_gby_2_history.pdf"));
    // Stops here if the file is missing, since readPdf would otherwise fail inside Python with a
    // less telling error.
    ASSERT_TRUE(QFile::exists(path));

    const QJsonObject pdf = readPdf(path);
    const QJsonArray pages = pdf[QStringLiteral("pages")].toArray();
    ASSERT_EQ(pages.size(), 1);
    // A4 in points.
    const QJsonArray box = pages[0][QStringLiteral("box")].toArray();
    EXPECT_NEAR(box[2].toDouble(), 595.3, 0.5);
    EXPECT_NEAR(box[3].toDouble(), 841.9, 0.5);

    const QStringList lines = texts(pdf);
    // Tables 3 and 4 have colour 0 and no box of their own; under their titles stand the labels of
    // the imports they descend from. The condition lines read name, filter, value, so "alto" shows
    // its filter before 'si'.
    const QStringList expected = {
        QStringLiteral("History of Table: 4. ventas_gby_2 | Date: 2024-05-02"),
        QStringLiteral("• Result Table: 1. ventas"),
        QStringLiteral("1. ventas"),  // its colour box
        QStringLiteral("• Step: # file_path: /data/ventas.csv"),
        QStringLiteral("• Result Table: 2. clientes"),
        QStringLiteral("2. clientes"),
        QStringLiteral("• Step: # file_path: /data/clientes.csv"),
        QStringLiteral("• Result Table: 3. ventas_merge_1"),
        QStringLiteral("1. ventas"),
        QStringLiteral("2. clientes"),
        QStringLiteral("• Step: Merge"),
        QStringLiteral("• Source 1: 1. ventas"),
        QStringLiteral("• Column / Conditions: ['id']"),
        QStringLiteral("• Join: inner"),
        QStringLiteral("• Source 2: 2. clientes"),
        QStringLiteral("• Column / Conditions: ['id']"),
        QStringLiteral("• Result Table: 4. ventas_gby_2"),
        QStringLiteral("1. ventas"),
        QStringLiteral("2. clientes"),
        QStringLiteral("• Step: Group by"),
        QStringLiteral("• Source 1: 3. ventas_merge_1"),
        QStringLiteral("• Column / Conditions: ['region']"),
        QStringLiteral("[+] Created Columns & Conditions:"),
        QStringLiteral("- doble df['n'] * 2"),
        QStringLiteral("- alto df['n'] > 1 'si'"),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("Registros")));

    // Nothing stands in the 30-point margins.
    for (const QJsonValue& l : pages[0][QStringLiteral("lines")].toArray()) {
        // The half point below 30 allows for rounding in the PDF's coordinates.
        EXPECT_GE(l[QStringLiteral("x0")].toDouble(), 29.5) << l[QStringLiteral("text")].toString().toStdString();
        EXPECT_GE(l[QStringLiteral("top")].toDouble(), 29.5);
    }
    // Six 12-point boxes in the palette colours of the sources, at the left edge.
    const QColor ventas = obtener_color_lindo(1);
    const QColor clientes = obtener_color_lindo(2);
    // Each import is expected three times: under its own title, under the merge and under the
    // group by.
    int ventasBoxes = 0, clientesBoxes = 0;
    for (const QJsonValue& rect : pages[0][QStringLiteral("rects")].toArray()) {
        EXPECT_NEAR(rect[QStringLiteral("w")].toDouble(), 12, 0.1);
        EXPECT_NEAR(rect[QStringLiteral("h")].toDouble(), 12, 0.1);
        EXPECT_NEAR(rect[QStringLiteral("x0")].toDouble(), 30, 0.5);
        const QJsonArray c = rect[QStringLiteral("colour")].toArray();
        // The lambda below reads three channels, so a colour stored in another form, such as a
        // single grey value, must end the test first.
        ASSERT_EQ(c.size(), 3);
        // Channels run from 0 to 1, where one step of an 8-bit colour is about 0.004; a tolerance
        // of 0.01 accepts two steps of rounding but not three.
        auto near = [&c](const QColor& q) {
            return std::abs(c[0].toDouble() - q.redF()) < 0.01 &&
                   std::abs(c[1].toDouble() - q.greenF()) < 0.01 &&
                   std::abs(c[2].toDouble() - q.blueF()) < 0.01;
        };
        // The bool adds 1 for a match and 0 otherwise.
        ventasBoxes += near(ventas);
        clientesBoxes += near(clientes);
    }
    EXPECT_EQ(ventasBoxes, 3);
    EXPECT_EQ(clientesBoxes, 3);
}

TEST_F(HistoryReport, ImportedTableOnceAndLongReportsGoOnNextPages)
{
    ASSERT_EQ(generar_pdf_historial(ws, QStringLiteral("1. ventas"), dir.path()).failures, 0);
    const QStringList lines =
        texts(readPdf(dir.filePath(QStringLiteral("1. ventas_history.pdf"))));
    // Table 1 is also a source of tables 3 and 5, but history runs backwards only, so its report
    // holds a single title.
    EXPECT_EQ(lines.filter(QStringLiteral("Result Table:")),
              QStringList{QStringLiteral("• Result Table: 1. ventas")});

    // Values are written as typed: a "<" or "&" is text, not markup.
    ws.xyzcondiciones.push_back({QStringLiteral("1. ventas"), QStringLiteral("<b>x</b>"),
                                 QStringLiteral("'a & b'"), QStringLiteral("df['id'] < 5")});
    // Writes to the same file name as before, so reading it back also shows that a second report
    // replaces the first.
    ASSERT_EQ(generar_pdf_historial(ws, QStringLiteral("1. ventas"), dir.path()).failures, 0);
    EXPECT_TRUE(texts(readPdf(dir.filePath(QStringLiteral("1. ventas_history.pdf"))))
                    .contains(QStringLiteral("- <b>x</b> df['id'] < 5 'a & b'")));
    // Takes the markup condition away again, leaving the fixture's own three before the long list
    // is added.
    ws.xyzcondiciones.pop_back();

    // A hundred conditions run over a page; every one is there, in list order, inside the frame.
    for (int i = 0; i < 100; ++i)
        ws.xyzcondiciones.push_back({QStringLiteral("1. ventas"), QStringLiteral("f%1").arg(i),
                                     QStringLiteral("%1").arg(i), QString()});
    ASSERT_EQ(generar_pdf_historial(ws, QStringLiteral("1. ventas"), dir.path()).failures, 0);
    const QJsonObject pdf = readPdf(dir.filePath(QStringLiteral("1. ventas_history.pdf")));
    const QJsonArray pages = pdf[QStringLiteral("pages")].toArray();
    // Where the page breaks depends on font metrics, so only a minimum of two pages is asked for.
    ASSERT_GE(pages.size(), 2);
    // The anchored pattern picks the condition lines out of the titles and steps. The filter is
    // empty here, and the line must close up to "- f0 0" without a second space.
    const QStringList conditions = texts(pdf).filter(QRegularExpression(QStringLiteral("^- f")));
    ASSERT_EQ(conditions.size(), 100);
    EXPECT_EQ(conditions.first(), QStringLiteral("- f0 0"));
    EXPECT_EQ(conditions.last(), QStringLiteral("- f99 99"));
    for (const QJsonValue& page : pages)
        for (const QJsonValue& l : page[QStringLiteral("lines")].toArray())
            EXPECT_LE(l[QStringLiteral("bottom")].toDouble(), 841.9 - 29.5);
}

struct NameCase {
    const char* corto;
    const char* file;
};
class ReportName : public ::testing::TestWithParam<NameCase> {};

// A short name with separators or characters a file system refuses still writes inside the
// folder asked for, under a name with those characters replaced.
TEST_P(ReportName, StaysInsideTheFolder)
{
    // The report folder lies one level below the root so that an escape would be seen: taken as a
    // path, "4. a/../../b" leads out of "work" and into the root.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("work")));
    const QString folder = root.filePath(QStringLiteral("work"));
    // The workspace is empty, so the name asked for matches no table; the report must be written
    // all the same, which keeps the cases down to the file name.
    Workspace ws;
    const Result r = generar_pdf_historial(ws, QString::fromUtf8(GetParam().corto), folder);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QString::fromUtf8(GetParam().file)});
    // Lists files alone, so the "work" folder itself does not count.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{});
}

// Each refused character becomes one underscore and neighbours are not merged: `?"<` gives three,
// and the final `>|` gives two more, followed by the one of "_history". Dots and accented letters
// stay, while a tab is replaced.
INSTANTIATE_TEST_SUITE_P(
    Names, ReportName,
    ::testing::Values(NameCase{"3. ventas", "3. ventas_history.pdf"},
                      NameCase{"4. a/../../b", "4. a_.._.._b_history.pdf"},
                      NameCase{"5. c:\\d*e?\"<f>|", "5. c__d_e___f___history.pdf"},
                      NameCase{"6. línea\tdos", "6. línea_dos_history.pdf"}));

TEST_F(HistoryReport, FailedWriteLeavesNoFileAndKeepsTheEarlierReport)
{
    // A folder that is not there: reported on the console, nothing written.
    const QString missing = dir.filePath(QStringLiteral("gone"));
    // A missing folder must be reported as a failure and not created on the way.
    const Result r = generar_pdf_historial(ws, QStringLiteral("2. clientes"), missing);
    EXPECT_EQ(r.failures, 1);
    ASSERT_EQ(r.console.size(), 1);
    EXPECT_TRUE(r.console[0].startsWith(QStringLiteral("❌ Error al generar PDF 2. clientes_history.pdf: ")));
    EXPECT_TRUE(r.status.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));

    // The report's name taken by a folder: the write fails and the folder is left as it was.
    const QString taken = dir.filePath(QStringLiteral("2. clientes_history.pdf"));
    // The folder holding the report's name is itself not empty, so it could not be swapped for a
    // file without losing "inside".
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/inside")));
    EXPECT_EQ(generar_pdf_historial(ws, QStringLiteral("2. clientes"), dir.path()).failures, 1);
    EXPECT_TRUE(QFileInfo(taken + QStringLiteral("/inside")).isDir());
    // After both failures no partial output may be left listed beside the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}
