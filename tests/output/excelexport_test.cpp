// The Excel export read back with openpyxl: the data sheet and its colours, the References and
// Graph sheets for imported, merged and concatenated tables, the sizes that change what is
// written, the sheet limit, the names, and the logged line that rewrites the data at replay.
#include "output/excelexport.h"

#include "core/colours.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "outputfixtures.h"

#include "operations/qtprint.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// QColor::name() gives "#rrggbb"; dropping the "#" and raising the case yields the form the
// workbook checks compare, such as E0E0E0.
QString hex(int colour) { return obtener_color_lindo(colour).name().mid(1).toUpper(); }

const QDate kDay(2024, 5, 2);
// Built from the project name and the date that run() passes in, so this text, kDay and "demo"
// have to change together.
const QString kTitle = QStringLiteral("Project: demo.tarvo     |     Date: 2024-05-02");

// Fixture that runs the export with a fixed project name and date, so that titles are predictable,
// and collects what its two callbacks report.
class ExcelExport : public InWorkingFolder {
protected:
    // The callbacks append to marked and progress without clearing them, so a test that calls
    // run() twice sees both runs' entries. Left out, limits takes the defaults of ExcelLimits.
    Result run(const QString& corto, ExcelLimits limits = {})
    {
        ExcelOptions o;
        o.projectName = QStringLiteral("demo");
        o.date = kDay;
        o.limits = limits;
        o.toggleMark = [this](const QString& c) { marked << c; };
        o.progress = [this](const QString& s) { progress << s; };
        return toExcel(corto, ws, o);
    }
    // Evaluates a Python expression on the saved workbook and returns the result as text. A bare
    // string comes back without quotes, while strings inside a list or tuple keep theirs, which is
    // why some expected values are quoted and others are not.
    QString book(const QString& corto, const QString& expr) { return workbookText(file(corto + ".xlsx"), expr); }

    QStringList marked, progress;
};

TEST_F(ExcelExport, ImportedTableIsListedTwiceAndDrawnAsTwoSingleSteps)
{
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    // Emptied so that the count of two entries below covers the export alone.
    ws.log.clear();
    const Result r = run(t.corto);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(r.status, QStringLiteral("✅ Excel '1. ventas.xlsx' was created successfully and is ready to open."));
    EXPECT_EQ(marked, QStringList{QStringLiteral("1. ventas")});
    EXPECT_EQ(progress, (QStringList{"Creating excel sheet: 1. ventas", "Creating reference sheet: 1. ventas",
                                     "Applying colors to specified columns: 1. ventas",
                                     "Creating a Graph sheet based on Table History: 1. ventas"}));
    // Fatal on a mismatch, because the next lines index both entries. The comment line has no tag;
    // the to_excel line is tagged with the script name "ventas", not with the short name "1.
    // ventas".
    ASSERT_EQ(ws.log.size(), 2u);
    EXPECT_EQ(ws.log.entries()[0].text, QStringLiteral("# toExcel"));
    EXPECT_EQ(ws.log.entries()[0].tag, QString());
    EXPECT_EQ(ws.log.entries()[1].text, QStringLiteral("ventas.to_excel('1. ventas.xlsx',sheet_name='1. ventas')"));
    EXPECT_EQ(ws.log.entries()[1].tag, QStringLiteral("ventas"));
    // Only the beginning is compared, since the elapsed time differs from run to run.
    ASSERT_TRUE(r.console.last().startsWith(QStringLiteral("⏱ Tiempo total guardar excel: ")));

    const QString c = t.corto;
    EXPECT_EQ(book(c, "wb.sheetnames"), "['1. ventas', 'References', 'Graph']");
    // Data: field names bold and framed in row 1, row labels in A, values as their types.
    EXPECT_EQ(book(c, "row(wb['1. ventas'], 1, 6)"), "[None, 'a', 'b', 'c', 'd', 'e']");
    // Five cells reach column E only. Field e, in column F, holds durations and is checked in the
    // replay test.
    EXPECT_EQ(book(c, "row(wb['1. ventas'], 2, 5)"), "[0, 'x', 1, 1.5, datetime.datetime(2024, 1, 1, 0, 0)]");
    // Missing values in a and c must arrive as empty cells, not as a text such as "nan".
    EXPECT_EQ(book(c, "row(wb['1. ventas'], 3, 4)"), "[1, None, 7, None]");
    EXPECT_EQ(book(c, "(wb['1. ventas']['B1'].font.b, wb['1. ventas']['B1'].border.left.style)"), "(True, 'thin')");
    // Inside the expression, ws is the loop's worksheet and has nothing to do with the fixture's
    // workspace.
    EXPECT_EQ(book(c, "[ws.sheet_view.showGridLines for ws in wb]"), "[False, False, False]");
    // Every field of an imported table is its own: its colour from row 1 to the last row.
    EXPECT_EQ(book(c, "{fill(wb['1. ventas'], x + str(n)) for x in 'BCDEF' for n in (1, 11)}"),
              "{'" + hex(1) + "'}");

    // References: the source, calculations, the title and the history (the table twice).
    EXPECT_EQ(book(c, "row(wb['References'], 1, 3)"), "['Table', 'Color', 'Qty Records']");
    // The Color column carries no value, only a fill, so the row shows None and the fill is read
    // separately.
    EXPECT_EQ(book(c, "row(wb['References'], 2, 3) + [fill(wb['References'], 'B2')]"),
              "['1. ventas', None, 10, '" + hex(1) + "']");
    EXPECT_EQ(book(c, "row(wb['References'], 3, 2) + [fill(wb['References'], 'B3')]"),
              "['calculations', None, 'E0E0E0']");
    // The title row lies three below "calculations": row 6 with one source, row 7 with two. Every
    // history row number in these tests shifts with the number of sources.
    EXPECT_EQ(book(c, "row(wb['References'], 6, 3)"), "['--- Table History ---', None, '" + kTitle + "']");
    EXPECT_EQ(book(c, "(wb['References']['A6'].font.sz, wb['References']['C6'].font.b)"), "(12.0, True)");
    // Eight columns: the target, six signature parts and the count. A signature with fewer parts
    // leaves the remaining cells empty, as the imported table's rows below show.
    EXPECT_EQ(book(c, "row(wb['References'], 7, 8)"),
              "['Target Table', 'Step', '1° Source Table', 'Condition/Fields', 'Join Type', '2° Source "
              "Table', 'Condition/Fields', 'Qty Records']");
    for (const char* r : {"8", "9"})
        EXPECT_EQ(book(c, QStringLiteral("row(wb['References'], %1, 8)").arg(r)),
                  "['1. ventas', '# file_path: ventas.csv', None, None, None, None, None, 10]");
    // Together with the loop above, this proves that the history holds exactly two rows, 8 and 9.
    EXPECT_EQ(book(c, "wb['References'].max_row"), "9");

    // Graph: the legend, then one single step per history row, the path as the operation.
    EXPECT_EQ(book(c, "[wb['Graph'][x].value for x in ('B1', 'D1', 'F1', 'I1', 'K1')]"),
              "['Source Table', 'Operation', 'Target Table', 'Qty Records', '" + kTitle + "']");
    EXPECT_EQ(book(c, "fill(wb['Graph'], 'D1')"), "DDEBF7");
    // row() starts at column A, and [1:] drops that cell, leaving B to I. The legend is laid out
    // like a step with two sources: sources on rows 2 and 4, the operation between them on row 3.
    EXPECT_EQ(book(c, "[row(wb['Graph'], r, 9)[1:] for r in (2, 3, 4)]"),
              "[['1° Source Table', '⇨', None, None, None, None, None, None], "
              "[None, None, 'Step (Join Type)', '⇨', 'Target Table', None, None, None], "
              "['2° Source Table', '⇨', None, None, None, None, None, None]]");
    EXPECT_EQ(book(c, "fill(wb['Graph'], 'D3')"), "F2F2F2");
    // A single step takes three rows of the sheet, so after the legend the two history rows land
    // on 7 and 10.
    for (const char* r : {"7", "10"}) {
        EXPECT_EQ(book(c, QStringLiteral("row(wb['Graph'], %1, 9)[1:]").arg(r)),
                  "[None, '→', '# file_path: ventas.csv', '→', '1. ventas', None, None, 10]");
        // Both counts equal the largest, 10, so the grey is 230 - 10/10*180 = 50, hex 32, dark
        // enough to get white text. The slice drops the alpha pair that openpyxl puts before the
        // colour.
        EXPECT_EQ(book(c, QStringLiteral("(fill(wb['Graph'], 'I%1'), wb['Graph']['I%1'].font.color.rgb[-6:])").arg(r)),
                  "('323232', 'FFFFFF')");
    }
    EXPECT_EQ(book(c, "wb['Graph'].max_row"), "10");
    // int() drops any fraction in the stored width, so only whole units are compared.
    EXPECT_EQ(book(c, "[int(wb['Graph'].column_dimensions[x].width) for x in 'BDFI']"), "[35, 28, 35, 15]");
}

// a (colour 1) and b (colour 2) merged into a_b; the result has a field of its own.
class Merged : public ExcelExport {
protected:
    // The order of the calls matters: it numbers the tables 1, 2 and 3, and the merge's signature
    // refers to "1. a" and "2. b" by those numbers.
    void SetUp() override
    {
        ExcelExport::SetUp();
        addTable(ws, "a", "a", 1, "C:/data/a.csv", "pd.DataFrame({'k': [1, 2, 3], 'x': ['p', 'q', 'r']})");
        addTable(ws, "b", "b", 2, "C:/data/b.csv", "pd.DataFrame({'k2': [1, 2], 'y': [5.5, 6.5]})");
        merged = &addTable(ws, "a_merge_1", "a_b", 0,
                           "Merge|1. a|field:['k']|inner|2. b|field:['k2']",
                           QStringLiteral("pd.DataFrame({'k': range(%1), 'x': 'p', 'k2': 1, 'y': 5.5, 'z': 0})")
                               .arg(mergedRows()));
    }
    // Virtual so that a derived fixture can change the size. SetUp() runs after construction is
    // complete, so its call reaches the override.
    virtual qint64 mergedRows() const { return 2; }
    tabla* merged = nullptr;
};

class LongMerged : public Merged {
protected:
    // One record above the 20,000 limit. With the header row, the last record stands on sheet row
    // 20002.
    qint64 mergedRows() const override { return 20001; }
};

TEST_F(Merged, FieldsTakeTheColoursOfTheirSourcesAndTheMergeIsDrawnWithTwoSources)
{
    ASSERT_FALSE(run(merged->corto).failed());
    const QString c = merged->corto;
    // Columns B to F hold k, x, k2, y and z: two fields from a, two from b, and z, which neither
    // source has and which therefore takes the grey of "calculations".
    EXPECT_EQ(book(c, "[fill(wb['3. a_merge_1'], x + '1') for x in 'BCDEF']"),
              "['" + hex(1) + "', '" + hex(1) + "', '" + hex(2) + "', '" + hex(2) + "', 'E0E0E0']");
    // Two records end on row 3, so this checks that the fill reaches the last row.
    EXPECT_EQ(book(c, "fill(wb['3. a_merge_1'], 'F3')"), "E0E0E0");
    EXPECT_EQ(book(c, "[row(wb['References'], r, 3) for r in (2, 3, 4)]"),
              "[['1. a', None, 3], ['2. b', None, 2], ['calculations', None, None]]");
    EXPECT_EQ(book(c, "[row(wb['References'], r, 8) for r in (9, 10, 11)]"),
              "[['1. a', 'C:/data/a.csv', None, None, None, None, None, 3], "
              "['2. b', 'C:/data/b.csv', None, None, None, None, None, 2], "
              "['3. a_merge_1', 'Merge', '1. a', \"field:['k']\", 'inner', '2. b', \"field:['k2']\", 2]]");
    // Legend (2-4), a (7), b (10), then the merge: sources on 13 and 15, the step between.
    EXPECT_EQ(book(c, "[row(wb['Graph'], r, 9)[1:] for r in (13, 14, 15)]"),
              "[['1. a', '⇨', None, None, None, None, None, 3], "
              "[None, None, 'Merge (inner)', '⇨', '3. a_merge_1', None, None, 2], "
              "['2. b', '⇨', None, None, None, None, None, 2]]");
    EXPECT_EQ(book(c, "(fill(wb['Graph'], 'D14'), wb['Graph']['B13'].border.top.style, wb['Graph']['C13'].font.b)"),
              "('A9F5A9', 'thin', True)");
    // Heat scale: 3 is the largest count; 2 is int(230 - 2/3*180) = 110.
    EXPECT_EQ(book(c, "[fill(wb['Graph'], x) for x in ('I7', 'I10', 'I14')]"), "['323232', '6E6E6E', '6E6E6E']");
}

// Above 20,000 rows only the first field of each run of one colour is filled.
TEST_F(LongMerged, FillOnlyTheFirstFieldOfEachColourRun)
{
    ASSERT_FALSE(run(merged->corto).failed());
    // The runs are k and x, then k2 and y, then z, so only B, D and F are filled, both in the
    // header and in the last row.
    EXPECT_EQ(book(merged->corto, "[fill(wb['3. a_merge_1'], x + n) for n in ('1', '20002') for x in 'BCDEF']"),
              "['" + hex(1) + "', None, '" + hex(2) + "', None, 'E0E0E0', '" + hex(1) + "', None, '" + hex(2) +
                  "', None, 'E0E0E0']");
}

TEST_F(ExcelExport, ConcatDrawsEverySourceAndZeroCountsAreLightGrey)
{
    addTable(ws, "c1", "c1", 3, "C:/c1.csv", "pd.DataFrame({'v': range(4)})");
    // An empty source, needed to get a count of zero into the drawing.
    addTable(ws, "c2", "c2", 4, "C:/c2.csv", "pd.DataFrame({'v': pd.Series([], dtype='int64')})");
    const tabla& cc = addTable(ws, "c1_concat_1", "c1_concat_1", 0, "concat|1. c1|2. c2|columns[0]",
                               "pd.DataFrame({'v': range(4)})");
    ASSERT_FALSE(run(cc.corto).failed());
    const QString c = cc.corto;
    // Both inputs are sources, from the signature; then the history: c1, c2 and the concat.
    EXPECT_EQ(book(c, "[wb['References'].cell(r, 1).value for r in (2, 3, 4)]"),
              "['1. c1', '2. c2', 'calculations']");
    // The trailing None shows that the history ends with the concat.
    EXPECT_EQ(book(c, "[wb['References'].cell(r, 1).value for r in (9, 10, 11, 12)]"),
              "['1. c1', '2. c2', '3. c1_concat_1', None]");
    // Legend, c1 (7), c2 (10), the concat's sources on 13 and 14, the step on 14 - 2 // 2 + 1.
    EXPECT_EQ(book(c, "[row(wb['Graph'], r, 9)[1:] for r in (13, 14)]"),
              "[['1. c1', '⇨', None, None, None, None, None, 4], "
              "['2. c2', '⇨', 'concat', '⇨', '3. c1_concat_1', None, None, 4]]");
    // With two sources the step shares row 14 with the second one, so I14 above shows the concat's
    // 4 and not the 0 of c2.
    EXPECT_EQ(book(c, "fill(wb['Graph'], 'D14')"), "F9CB9C");
    // Zero gives 230 - 0 = 230, hex E6. Such a light cell gets no explicit font colour, and
    // getattr copes with a font that has no colour object at all.
    EXPECT_EQ(book(c, "(wb['Graph']['I10'].value, fill(wb['Graph'], 'I10'), getattr(wb['Graph']['I10'].font.color, 'type', None) == 'rgb')"),
              "(0, 'E6E6E6', False)");
    EXPECT_EQ(book(c, "(fill(wb['Graph'], 'I13'), wb['Graph']['I13'].font.color.rgb[-6:])"), "('323232', 'FFFFFF')");
}

TEST_F(ExcelExport, ConditionsFollowTheirTableAndEndTheDrawing)
{
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    ws.xyzcondiciones.push_back({t.corto, "tramo", "'alto'", "df['b'] > 5"});
    // Belongs to another table and must not show up in the block checked below.
    ws.xyzcondiciones.push_back({QStringLiteral("9. other"), "f", "1", "df['f'] > 0"});
    ws.xyzcondiciones.push_back({t.corto, "tramo", "'bajo'", "df['b'] <= 5"});
    ASSERT_FALSE(run(t.corto).failed());
    const QString c = t.corto;
    // The block follows the first listing of the table, with an empty row before and after it, and
    // pushes the second listing from row 9 to row 15. The sheet puts the condition before its
    // value, the reverse of the order in the records above.
    EXPECT_EQ(book(c, "[row(wb['References'], r, 5) for r in range(8, 16)]"),
              "[['1. ventas', '# file_path: ventas.csv', None, None, None], "
              "[None, None, None, None, None], "
              "['        --- Conditions for table: 1. ventas ---', None, None, None, None], "
              "[None, 'Table', 'Field', 'Condition', 'Value'], "
              "[None, '1. ventas', 'tramo', \"df['b'] > 5\", \"'alto'\"], "
              "[None, '1. ventas', 'tramo', \"df['b'] <= 5\", \"'bajo'\"], "
              "[None, None, None, None, None], "
              "['1. ventas', '# file_path: ventas.csv', None, None, None]]");
    // A11 is empty yet bold: the heading format covers the whole row, while the rows of conditions
    // stay plain.
    EXPECT_EQ(book(c, "[wb['References'][x].font.b for x in ('A11', 'B11', 'E11', 'B12')]"),
              "[True, True, True, False]");
    // The drawing stops at the block's empty row: the legend and the first history row only.
    EXPECT_EQ(book(c, "(wb['Graph'].max_row, wb['Graph']['F7'].value)"), "(7, '1. ventas')");
}

struct NameCase {
    const char* name;
    QString scriptName;
    QString file;
    QString sheet;
    QString line;
};

// The parameter comes in through WithParamInterface because ExcelExport is already a test fixture;
// TestWithParam would bring in a second Test base.
class ExcelNames : public ExcelExport, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ExcelNames, FileKeepsTheWholeNameInsideTheFolderAndTheSheetIsCut)
{
    const NameCase& k = GetParam();
    // The registry takes no such name; the export still keeps its file inside the folder
    // whatever a record's name has become, so the name is written into the record itself.
    tabla& t = addTable(ws, QStringLiteral("x"), QStringLiteral("x"), 1, "x.csv",
                        "pd.DataFrame({'a': [1]})");
    t.corto = QStringLiteral("1. ") + k.scriptName;
    // The file and sheet names follow corto, and the variable in the logged line follows nombre,
    // so both are overwritten.
    t.nombre = k.scriptName;
    const Result r = run(t.corto);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file(k.file))) << k.file.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{k.file});
    // completeBaseName() removes only the last suffix. baseName() would stop at the first dot and
    // turn "1. it's.xlsx" into "1".
    EXPECT_EQ(book(QFileInfo(k.file).completeBaseName(), "wb.sheetnames[0]"), k.sheet);
    EXPECT_EQ(ws.log.entries().back().text, k.line);
}

// The long name is cut to the 31 characters Excel allows for a sheet, counting the "1. " prefix,
// while its file name stays whole. A name with an apostrophe makes the logged line switch to
// double quotes.
INSTANTIATE_TEST_SUITE_P(
    Names, ExcelNames,
    ::testing::Values(
        NameCase{"long", "a_table_whose_name_is_longer_than_a_sheet_allows",
                 "1. a_table_whose_name_is_longer_than_a_sheet_allows.xlsx", "1. a_table_whose_name_is_longer",
                 "a_table_whose_name_is_longer_than_a_sheet_allows.to_excel('1. "
                 "a_table_whose_name_is_longer_than_a_sheet_allows.xlsx',sheet_name='1. a_table_whose_name_is_longer')"},
        NameCase{"separators", "x/../../y", "1. x_.._.._y.xlsx", "1. x_.._.._y",
                 "x/../../y.to_excel('1. x_.._.._y.xlsx',sheet_name='1. x_.._.._y')"},
        NameCase{"quote", "it's", "1. it's.xlsx", "1. it's",
                 "it's.to_excel(\"1. it's.xlsx\",sheet_name=\"1. it's\")"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    ExcelLimits limits;
    QString sheets;  // empty: refused
};

class ExcelSizes : public ExcelExport, public ::testing::WithParamInterface<LimitCase> {};

// A 10 x 5 table against smaller limits: the documented workbook up to its row limit, the data
// sheet alone above it, and a refusal naming the sheet's limit when the table does not fit.
TEST_P(ExcelSizes, WhatIsWrittenDependsOnTheTablesSize)
{
    const LimitCase& k = GetParam();
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    const Result r = run(t.corto, k.limits);
    if (k.sheets.isEmpty()) {
        ASSERT_TRUE(r.failed());
        EXPECT_TRUE(r.status.contains(QStringLiteral("more than an Excel sheet holds"))) << r.status.toStdString();
        // The number may be written plainly or with English thousands separators, as 1048576 or
        // 1,048,576. The row limit is expected even when the table is refused for its width.
        EXPECT_TRUE(r.status.contains(QString::number(k.limits.sheetRows)) ||
                    r.status.contains(QLocale(QLocale::English).toString(k.limits.sheetRows)));
        EXPECT_FALSE(QFileInfo::exists(file("1. ventas.xlsx")));
        // A refusal marks no table and logs no to_excel line, so a replay has nothing to run.
        EXPECT_TRUE(marked.isEmpty());
        EXPECT_EQ(ws.log.entries().back().text, QStringLiteral("# toExcel"));
        return;
    }
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(book(t.corto, "wb.sheetnames"), k.sheets);
    if (k.sheets.contains(QLatin1String("Graph")))
        return;
    // Without the other sheets the data sheet gets no colours either; 11 rows are the header and
    // ten records.
    EXPECT_EQ(book(t.corto, "(fill(wb['1. ventas'], 'B1'), wb['1. ventas'].max_row)"), "(None, 11)");
}

// The header row and the label column count towards the sheet's limits: ten records need 11 rows,
// and five fields need 6 columns. The third limit is compared with the records alone, so 10 still
// gives all three sheets and 9 only the data.
INSTANTIATE_TEST_SUITE_P(
    Limits, ExcelSizes,
    ::testing::Values(LimitCase{"documented_at_the_limit", ExcelLimits{1048576, 16384, 10}, "['1. ventas', 'References', 'Graph']"},
                      LimitCase{"data_only_above", ExcelLimits{1048576, 16384, 9}, "['1. ventas']"},
                      LimitCase{"rows_fit_exactly", ExcelLimits{11, 16384, 500000}, "['1. ventas', 'References', 'Graph']"},
                      LimitCase{"too_long", ExcelLimits{10, 16384, 500000}, {}},
                      LimitCase{"too_wide", ExcelLimits{1048576, 5, 500000}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The logged line, run in a fresh namespace, writes a data sheet with the same values.
TEST_F(ExcelExport, ReplayedLineWritesTheSameData)
{
    const tabla& t = registerTable(ws, QStringLiteral("ventas"), ventasLine());
    ASSERT_FALSE(run(t.corto).failed());
    // The logged line writes to the same file name, so the first workbook has to be moved aside or
    // the replay would overwrite it.
    ASSERT_TRUE(QFile::rename(file("1. ventas.xlsx"), file("interactive.xlsx")));
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // The table is the one variable handed over, which shows that the logged line needs nothing
    // else from the session.
    py.set(ns, QStringLiteral("ventas"), t.data);
    py.exec(ws.log.entries().back().text, ns);
    // equals() counts missing values in the same place as equal. Field e is checked apart, in the
    // first workbook: a duration may be read back as a time difference or as a fraction of a day,
    // so both become hours, for instance 1/24 * 24 = 1.0, rounded to remove floating-point noise.
    py.exec(QStringLiteral("a = pd.read_excel('interactive.xlsx', index_col=0)\n"
                           "b = pd.read_excel('1. ventas.xlsx', index_col=0)\n"
                           "same = a[['a', 'b', 'c', 'd']].equals(b[['a', 'b', 'c', 'd']])\n"
                           "import openpyxl\n"
                           "e = [c.value for c in openpyxl.load_workbook('interactive.xlsx')['1. ventas']['F'][1:]]\n"
                           "hours = [v.total_seconds() / 3600 if hasattr(v, 'total_seconds') else round(v * 24, 9) for v in e]\n"),
            ns);
    EXPECT_EQ(py.str(py.get(ns, QStringLiteral("same"))), QStringLiteral("True"));
    EXPECT_EQ(py.str(py.get(ns, QStringLiteral("hours"))), QStringLiteral("[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0]"));
}

TEST_F(ExcelExport, FailuresAreRedAndKeepTheCommentLine)
{
    Result r = run(QString());
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.status.isEmpty());
    r = run(QStringLiteral("Tables"));
    EXPECT_TRUE(r.failed());
    // pandas refuses to write datetimes that carry a time zone, so this run fails during the
    // writing itself, later than the two bad names above.
    addTable(ws, "tz", "tz", 1, "x", "pd.DataFrame({'t': pd.date_range('2024-01-01', periods=2, tz='UTC')})");
    r = run(QStringLiteral("1. tz"));
    EXPECT_TRUE(r.failed());
    EXPECT_TRUE(r.status.contains(QStringLiteral("timezones"))) << r.status.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("1. tz.xlsx")));
    // No file may remain under any name, so a write that fails midway must not leave a partial
    // workbook.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    // One comment line for each of the three runs, and no to_excel line among them.
    ASSERT_EQ(ws.log.size(), 3u);
    for (const LogEntry& e : ws.log.entries())
        EXPECT_EQ(e.text, QStringLiteral("# toExcel"));
}

}  // namespace
