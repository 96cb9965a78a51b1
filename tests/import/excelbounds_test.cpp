// Workbooks that describe far more than they hold: a sheet spanning every row and column, a
// dimension that lies about it, rows of cells without references, and hundreds of megabytes of
// shared strings in a small zip. Each is refused before pandas reads it, by File Upload, by the
// quick-access combination and by a replayed pd.read_excel line; an honest workbook still reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "import/batch.h"
#include "import/importer.h"

using namespace tarvo;

namespace {

// Writes a real workbook with pandas, then swaps in the sheet's XML and shared strings, so the
// rest of the package stays what openpyxl expects. `strings_mb` megabytes of one repeated text.
const QString kBombWriter = QStringLiteral(R"(
import zipfile, shutil
def bomb(path, sheet_xml, strings_mb=0):
    pd.DataFrame({'a': [1]}).to_excel(path + '.src.xlsx', index=False, sheet_name='Hoja')
    with zipfile.ZipFile(path + '.src.xlsx') as src, \
         zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            if item.filename == 'xl/worksheets/sheet1.xml':
                dst.writestr(item.filename, sheet_xml)
            elif item.filename.endswith('sharedStrings.xml') and strings_mb:
                continue
            else:
                dst.writestr(item, src.read(item.filename))
        if strings_mb:
            block = ('<si><t>' + 'x' * 1000 + '</t></si>').encode() * 1000
            with dst.open('xl/sharedStrings.xml', 'w', force_zip64=True) as f:
                f.write(b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')
                for _ in range(strings_mb * 1048576 // len(block) + 1):
                    f.write(block)
                f.write(b'</sst>')
    import os; os.remove(path + '.src.xlsx')

def sheet(dimension, rows):
    return ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            + ('<dimension ref="%s"/>' % dimension if dimension else '')
            + '<sheetData>' + rows + '</sheetData></worksheet>')
)");

struct Bomb {
    const char* label;
    const char* sheet;     // Python expression giving the sheet's XML
    int stringsMb;
    const char* reason;    // part of the refusal
};

const Bomb kBombs[] = {
    {"every_row_and_column",
     "sheet('A1:XFD1048576', '<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>')",
     0, "sheet 'Hoja' spans 1048576 rows by 16384 columns"},
    {"dimension_that_lies",
     "sheet('A1', '<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>')",
     0, "(it declares 1 by 1)"},
    {"cells_without_references",
     "sheet(None, '<row>' + '<c><v>1</v></c>' * 16384 + '</row><row r=\"1048576\"><c><v>2</v></c></row>')",
     0, "sheet 'Hoja' spans 1048576 rows by 16384 columns"},
    {"shared_strings", "sheet('A1', '<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>')", 200,
     "of shared strings"},
};

void PrintTo(const Bomb& b, std::ostream* os) { *os << b.label; }

class ExcelBounds : public ::testing::TestWithParam<Bomb> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A budget the shared-strings bomb passes three times over.
        qputenv("TARVO_LOAD_MEMORY_LIMIT_MB", "512");
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        py.exec(kBombWriter, ns);
        path = dir.filePath("libros/bomba.xlsx");
        QDir().mkpath(dir.filePath("libros"));
        py.set(ns, "path", py.eval(code::literal(path), ns));
        py.exec(QStringLiteral("bomb(path, %1, %2)").arg(QString::fromUtf8(GetParam().sheet))
                    .arg(GetParam().stringsMb),
                ns);
    }
    void TearDown() override {
        qunsetenv("TARVO_LOAD_MEMORY_LIMIT_MB");
        ws.tablas.clear();
    }
    void expectRefusal(const QString& text) const {
        EXPECT_TRUE(text.contains("bomba.xlsx")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().reason))) << text.toStdString();
        EXPECT_TRUE(text.contains("load/memory_limit_mb")) << text.toStdString();
    }

    QTemporaryDir dir;
    QString path;
    Workspace ws;
};

TEST_P(ExcelBounds, IsRefusedBeforeReading) {
    // File Upload.
    const Result upload = importarArchivos(ws, {path}, {}, {});
    EXPECT_TRUE(upload.failed());
    expectRefusal(upload.status);
    EXPECT_TRUE(ws.tablas.empty());

    // The quick-access combination: the workbook is reported and skipped.
    const Result combined = importarLote(ws, "cargar_xlsx", dir.filePath("libros"), {}, {}, QTime(9, 5));
    EXPECT_TRUE(ws.tablas.empty());

    // A replayed line, and pandas' other ways in.
    auto& py = Interpreter::instance();
    for (const QString& line : {QStringLiteral("pd.read_excel(%1)"),
                                QStringLiteral("pd.read_excel(%1, sheet_name=None)"),
                                QStringLiteral("pd.ExcelFile(%1).parse(0)")}) {
        SCOPED_TRACE(line.toStdString());
        try {
            py.exec(line.arg(code::literal(path)), py.freshNamespace());
            ADD_FAILURE() << "read";
        } catch (const PyError& e) {
            EXPECT_EQ(e.type(), "LoadLimitError");
            expectRefusal(e.message());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workbooks, ExcelBounds, ::testing::ValuesIn(kBombs),
                         [](const ::testing::TestParamInfo<Bomb>& i) {
                             return std::string(i.param.label);
                         });

TEST(ExcelBoundsHonest, WorkbooksWithinTheBudgetRead) {
    QTemporaryDir dir;
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(kBombWriter, ns);
    const QString path = dir.filePath("honesto.xlsx");
    py.set(ns, "path", py.eval(code::literal(path), ns));
    // Cells without references and a dimension that undersells: read as openpyxl reads them.
    py.exec("bomb(path, sheet('A1', '<row><c><v>1</v></c><c><v>2</v></c></row>"
            "<row><c><v>3</v></c><c><v>4</v></c></row>'))\n"
            "df = pd.read_excel(path)",
            ns);
    EXPECT_EQ(py.str(py.eval("df.values.tolist(), list(df.columns)", ns)), "([[3, 4]], [1, 2])");
    Workspace ws;
    EXPECT_FALSE(importarArchivos(ws, {path}, {}, {}).failed());
    ws.tablas.clear();
}

}  // namespace
