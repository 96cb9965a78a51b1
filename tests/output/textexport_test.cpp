// CSV and TXT exports: the bytes written (byte-order mark, quoting, missing values, no row
// labels), the logged line writing the same bytes at replay, names kept inside the folder.
#include "output/textexport.h"

#include "core/interpreter.h"
#include "core/workspace.h"
#include "outputfixtures.h"

#include "operations/qtprint.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file shows up as a failed
// comparison with the expected bytes.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each text is one quoting case: comma, tab, double quote, line break, missing value. The doubled
// backslashes leave the escapes to Python. The None in n makes that column floating, hence 3.0 in
// the output, and the index starts at 10 so that row labels would show if they were written.
const char* const kTable =
    "pd.DataFrame({'name': ['plain', 'a,b', 'tab\\there', 'say \"hi\"', 'two\\nlines', None],"
    " 'n': [1.5, None, 3.0, 4.0, 5.0, 6.0]}, index=[10, 11, 12, 13, 14, 15])";

struct TextCase {
    const char* name;
    TextFormat format;
    QString file;
    QString line;
    QString status;
    QByteArray body;  // after the byte-order mark
};

class TextExports : public InWorkingFolder, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextExports, WritesQuotedFieldsWithAByteOrderMarkAndReplaysToTheSameBytes)
{
    const TextCase& k = GetParam();
    const tabla& t = addTable(ws, "ventas", "ventas", 1, "v.csv", kTable);
    const Result r = toText(k.format, t.corto, ws);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.colour, Result::Colour::Black);
    // An untagged comment comes first, then the line that does the export, tagged with the table's
    // name.
    ASSERT_EQ(ws.log.size(), 2u);
    EXPECT_EQ(ws.log.entries()[0].text, k.format == TextFormat::Csv ? "# toCSV" : "# toTXT");
    EXPECT_TRUE(ws.log.entries()[0].tag.isEmpty());
    EXPECT_EQ(ws.log.entries()[1].text, k.line);
    EXPECT_EQ(ws.log.entries()[1].tag, QStringLiteral("ventas"));

    const QByteArray written = bytesOf(file(k.file));
    EXPECT_EQ(written.left(3), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(written.mid(3), k.body);

    // Replay runs the logged line where the log is run: the working folder.
    ASSERT_TRUE(QFile::remove(file(k.file)));
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // The logged line uses the table as a variable, so it must be bound under that very name
    // before the line runs.
    py.set(ns, QStringLiteral("ventas"), t.data);
    py.exec(k.line, ns);
    EXPECT_EQ(bytesOf(file(k.file)), written);
}

// Quoting follows the separator: a,b is quoted only in the CSV, the text with a tab only in the
// TXT. Inner quotes are doubled in both, and a missing value leaves an empty field.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextExports,
    ::testing::Values(
        TextCase{"csv", TextFormat::Csv, "1. ventas.csv",
                 "ventas.to_csv('1. ventas.csv', index=False, encoding='utf-8-sig')", "To CSV: 1. ventas",
                 "name,n\nplain,1.5\n\"a,b\",\ntab\there,3.0\n\"say \"\"hi\"\"\",4.0\n\"two\nlines\",5.0\n,6.0\n"},
        TextCase{"txt", TextFormat::Txt, "1. ventas.txt",
                 "ventas.to_csv('1. ventas.txt', sep='\\t', index=False, encoding='utf-8-sig')",
                 "To TXT: 1. ventas",
                 "name\tn\nplain\t1.5\na,b\t\n\"tab\there\"\t3.0\n\"say \"\"hi\"\"\"\t4.0\n\"two\nlines\"\t5.0\n\t6.0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class TextExport : public InWorkingFolder {};

// Two failed calls leave exactly two entries, so each one logs its comment and no to_csv line.
TEST_F(TextExport, FailuresAreRedAndKeepTheCommentLine)
{
    Result r = toText(TextFormat::Csv, QString(), ws);
    EXPECT_TRUE(r.failed());
    r = toText(TextFormat::Txt, QStringLiteral("Tables"), ws);
    EXPECT_TRUE(r.failed());
    ASSERT_EQ(ws.log.size(), 2u);
    EXPECT_EQ(ws.log.entries()[0].text, QStringLiteral("# toCSV"));
    EXPECT_EQ(ws.log.entries()[1].text, QStringLiteral("# toTXT"));
}

}  // namespace
