// The plain rules of the file import: names, dispatch, letters and colours, delimiters, column
// labels, Excel options and the generated lines.
#include "import/importrules.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "core/registry.h"

using namespace tarvo;

// Checks the import's decisions as plain functions from text and settings to a value, with no file
// opened: the paths here only end up inside generated text. Most tests hold a list of cases and
// one loop. Together they follow an import: the file name picks a reader and a table name, the
// registry gives number and colour, the first lines give the delimiter, labels are cleaned and
// counted, and the results go into lines of Python. Those lines are compared character by
// character, because they are meant to run.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Changes only the TXT delimiter; the other settings stay at their defaults, so a case depends on
// the file name and this one entry.
ImportSettings withTxt(const QString& txt) {
    ImportSettings s;
    s.entrytxtd = txt;
    return s;
}

// Gives the enum readable names, so a failed comparison prints "csv" against "txt". The switch has
// no default, which lets the compiler warn when a reader is added and not listed.
const char* lectorName(Lector l) {
    switch (l) {
        case Lector::Pdf:
            return "pdf";
        case Lector::Json:
            return "json";
        case Lector::Excel:
            return "excel";
        case Lector::Csv:
            return "csv";
        case Lector::Txt:
            return "txt";
    }
    return "?";
}

}  // namespace

// Covers two steps, since despachar returns a raw name that nombre_tabla then cleans. For
// "scan.Pdf" the extension is not recognised and stays, the dot goes, "df" is cut from "scanPdf"
// to leave "scanP", and lower-casing gives scanp.
TEST(ImportRules, DispatchAndTableNames) {
    struct Case {
        QString fileName;
        QString txtDelimiter;
        Lector lector;
        QString table;
    };
    // An entry that still shows its placeholder text counts as not set.
    const QString none = kHintDelimiter;
    const std::vector<Case> cases = {
        {"Ventas Enero 2023.csv", none, Lector::Csv, "ventasenero2023"},
        {"2023 sales.txt", none, Lector::Txt, "t2023salestxt"},
        {"PDF_Report.pdf", none, Lector::Pdf, "pdfreport"},
        {"scan.PDF", none, Lector::Pdf, "scan"},
        {"scan.Pdf", none, Lector::Txt, "scanp"},  // exact case for PDF; "scanPdf" loses "df"
        {"Sales 2023.csv", none, Lector::Csv, "sales2023"},
        {"sales_2023.CSV", none, Lector::Csv, "sales2023"},
        {"2023.txt", none, Lector::Txt, "t2023txt"},
        {"data.dat", ";", Lector::Csv, "datadat"},
        {"data.dat", ";;", Lector::Txt, "datadat"},  // two characters: no delimiter
        {"notes.txt", "|", Lector::Csv, "notestxt"},
        {"data.Csv", none, Lector::Txt, "datacsv"},
        {"pedidos.json", none, Lector::Json, "pedidos"},
        {"pedidos.JSON", none, Lector::Json, "pedidos"},
        {"pedidos.Json", none, Lector::Excel, "pedidosjson"},  // other cases go to Excel
        {"ventas.xlsx", none, Lector::Excel, "ventas"},
        {"Ventas Q1.XLSX", none, Lector::Excel, "ventasq1"},
        {"ventas.xls", none, Lector::Excel, "ventasxls"},
        {"ventas.XlsM", none, Lector::Excel, "ventasxlsm"},
        {"libro.xltx", ";", Lector::Excel, "libroxltx"},  // Excel before the TXT delimiter
        {"odfile.csv", none, Lector::Csv, "oile"},        // "df" is removed before lower case
        {"DF.csv", none, Lector::Csv, "df"},
        {"README", none, Lector::Txt, "readme"},
        // Names that would be no usable variable of the script get a "t" too.
        {"class.csv", none, Lector::Csv, "tclass"},
        {"pd.csv", none, Lector::Csv, "tpd"},
        {"Open.csv", none, Lector::Csv, "topen"},
        {"datetime.csv", none, Lector::Csv, "tdatetime"},
        {"df.csv", none, Lector::Csv, "t"},
        {"ñ.csv", none, Lector::Csv, "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        const Despacho d = despachar(c.fileName, withTxt(c.txtDelimiter));
        EXPECT_STREQ(lectorName(d.lector), lectorName(c.lector));
        EXPECT_EQ(nombre_tabla(d.nombre), c.table);
    }
}

// The names import makes and accepts are the registry's script names: what it cleans always
// registers, and it takes as it stands only what the registry would.
TEST(ImportRules, NamesFollowTheRegistrysScriptNameRule) {
    // nombreSeguro keeps upper case, unlike nombre_tabla. When nothing usable is left it returns
    // "tabla", whereas nombre_tabla gives "t" for a name like "ñ.csv".
    const std::vector<std::pair<QString, QString>> safe = {
        {"Ventas2023", "Ventas2023"}, {"2023", "t2023"}, {"ñ", "tabla"},
        {"True", "tTrue"},            {"os", "tos"},     {"type", "ttype"},
        {"pd", "tpd"},                {"a-b c", "abc"},
    };
    for (const auto& [raw, expected] : safe) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(nombreSeguro(raw), expected);
        // The cleaned name is passed to the registry's own check, so the two rules cannot drift
        // apart unnoticed.
        EXPECT_TRUE(ScriptName::isValid(nombreSeguro(raw)));
    }
    for (const char* name : {"ventas", "Ventas2"})
        EXPECT_TRUE(esNombreTabla(QString::fromUtf8(name))) << name;
    // Being legal Python is not enough: a_b and ñ are valid identifiers there and are still
    // refused, as are names the script already needs, such as pd.
    for (const char* name : {"None", "sys", "match", "pd", "contador", "9a", "a_b", "ñ", ""})
        EXPECT_FALSE(esNombreTabla(QString::fromUtf8(name))) << name;
}

// The extension runs from the last dot, includes it and keeps its case. The dispatch relies on
// that, since .pdf and .Pdf go to different readers.
TEST(ImportRules, PathParts) {
    EXPECT_EQ(fileNameOf("/home/ana/Ventas 2023.csv"), "Ventas 2023.csv");
    EXPECT_EQ(fileNameOf("relative.csv"), "relative.csv");
    EXPECT_EQ(extensionOf("archive.tar.GZ"), ".GZ");
    EXPECT_EQ(extensionOf("README"), "");
}

// In these cases the number is one more than the count of "t" records, and the colour one more
// than the highest colour among "t" and "c" records. With t coloured 2 and c coloured 7 that gives
// number 2 but colour 8.
TEST(ImportRules, LetterAndColourFollowTheRegistry) {
    struct Rec {
        QString tipo;
        int color;
    };
    struct Case {
        std::vector<Rec> records;
        QString letra;
        int colour;
    };
    const std::vector<Case> cases = {
        {{}, "1", 1},         // never 0, the colour of derived tables
        {{{"t", 0}}, "2", 1},  // a table stored with 0 keeps it; the next one gets 1
        {{{"t", 0}, {"g", 0}, {"t", 3}}, "3", 4},
        {{{"t", 2}, {"c", 7}}, "2", 8},
        {{{"recycle|t", 9}, {"Clientes|t", 9}}, "1", 1},  // only "t" and "c" count
        {{{"j", 5}}, "1", 1},
    };
    for (const Case& c : cases) {
        Registry r;
        for (const Rec& rec : c.records) {
            auto t = std::make_unique<tabla>();
            t->tipo = rec.tipo;
            t->color = rec.color;
            // Built from the registry's size before the append, so the short names within a case
            // are all different.
            t->corto = QStringLiteral("%1. x").arg(r.size() + 1);
            r.append(std::move(t));
        }
        EXPECT_EQ(letra(r).value_or("none"), c.letra);
        EXPECT_EQ(nuevoColor(r), c.colour);
    }
}

// Tests both sides of the limit: 998 tables still yield "999", and one more yields an empty
// optional instead of a four-digit number.
TEST(ImportRules, NoLetterPast999) {
    Registry r;
    // Records enter the registry with a short name.
    for (int i = 0; i < 998; ++i) {
        auto t = std::make_unique<tabla>();
        t->tipo = "t";
        t->corto = QStringLiteral("%1. t%1").arg(i + 1);
        r.append(std::move(t));
    }
    EXPECT_EQ(letra(r).value_or("none"), "999");
    auto t = std::make_unique<tabla>();
    t->tipo = "t";
    t->corto = QStringLiteral("999. t999");
    r.append(std::move(t));
    EXPECT_FALSE(letra(r).has_value());
}

// An explicit setting wins over detection, and the extension decides which of the two settings
// applies. With no setting the candidates are tried in a fixed order, so the winner need not be
// the one that comes first in the line: "id;amount,total" gives a comma. If none is found the
// comma is used.
TEST(ImportRules, DelimiterChoice) {
    struct Case {
        QString firstLine;
        QString ext;
        QString csv;
        QString txt;
        QString expected;
    };
    const QString none = kHintDelimiter;
    const std::vector<Case> cases = {
        {"id;amount,total", ".csv", none, none, ","},  // "," is tested before ";"
        {"id;amount", ".CSV", none, none, ";"},
        {"id\tamount|x", ".csv", none, none, "\t"},
        {"id|amount#x", ".csv", none, none, "|"},
        {"id#amount", ".csv", none, none, "#"},
        {"id amount", ".csv", none, none, ","},
        {"id;amount", ".csv", "::", none, "::"},          // any length, unchanged
        {"id;amount", ".csv", "delimiter...", ";", ";"},  // the placeholder text detects
        {"id;amount", ".csv", "", none, ";"},             // so does an emptied entry
        {"a,b", ".dat", none, "|", "|"},
        {"a,b", ".dat", ";", "|", "|"},  // the CSV setting is for .csv only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.firstLine + " " + c.ext).toStdString());
        ImportSettings s;
        s.entrycsvd = c.csv;
        s.entrytxtd = c.txt;
        EXPECT_EQ(elegirDelimitador(c.firstLine, c.ext, s), c.expected);
    }
}

// A title line above the table (the layout of matplotlib's Stocks.csv) gives no delimiter.
TEST(ImportRules, DelimiterOfATitledFile) {
    // The sample table is split by commas, while the title line above it contains only "#".
    // Looking at the first line alone would choose "#" and read the table as a single column.
    // "id#amount" over "1#2" shows that "#" still wins when the lines below use it too.
    const QStringList stocks = {"Date,IBM,AAPL", "1990-01-01,10.97,0.24", "1990-02-01,11.1,0.26"};
    struct Case {
        QString first;
        QStringList next;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"# Data source: https://finance.yahoo.com", stocks, ","},
        {"# Data source", {"", "a;b", "1;2"}, ";"},             // blank lines are passed over
        {"150,4,setosa,versicolor", {"5.1,3.5,1.4,0.2,0"}, ","}, // a count line is not a title
        {"id#amount", {"1#2"}, "#"},
        {"\"a,b\"", {"1", "2"}, ","},  // one quoted field: the lines below have no delimiter
        {"# note", {"1", "2"}, "#"},   // nothing below to detect from: the first line decides
        {"# note", {}, "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        EXPECT_EQ(delimitadorDetectado(c.first, c.next), c.expected);
        // With default settings and a .csv extension the choice falls through to detection, so
        // both functions have to agree on each case.
        EXPECT_EQ(elegirDelimitador(c.first, QStringLiteral(".csv"), ImportSettings{}, c.next), c.expected);
    }
}

// Words apart by blanks and none of the detected delimiters: the user is told it is one column.
TEST(ImportRules, BlankSeparatedFirstLines) {
    EXPECT_TRUE(pareceSeparadoPorBlancos(QStringLiteral("Chins Situps Jumps")));
    // Leading and repeated blanks do not matter, as long as at least two words remain.
    EXPECT_TRUE(pareceSeparadoPorBlancos(QStringLiteral(" 0   0    0")));
    EXPECT_FALSE(pareceSeparadoPorBlancos(QStringLiteral("name")));
    // The comma already separates the fields, so the blanks inside them are ordinary text.
    EXPECT_FALSE(pareceSeparadoPorBlancos(QStringLiteral("first name,last name")));
    // Blanks around a single word separate nothing.
    EXPECT_FALSE(pareceSeparadoPorBlancos(QStringLiteral("  name  ")));
}

TEST(ImportRules, ColumnLabels) {
    // Characters other than ASCII letters, digits and the underscore are dropped, so "año" becomes
    // ao. An empty label, a single letter or a lone digit gets "column" in front, while two
    // characters such as "__" are enough to stand alone.
    const std::vector<std::pair<QString, QString>> cases = {
        {"x", "columnx"},
        {"Unnamed: 3", "Unnamed3"},
        {"", "column"},
        {"a", "columna"},
        {"Unnamed", "columnUnnamed"},
        {"first name", "firstname"},
        {"id_2", "id_2"},
        {"año", "ao"},
        {"3", "column3"},
        {"Monto (€)", "Monto"},
        {"__", "__"},
    };
    for (const auto& [label, expected] : cases)
        EXPECT_EQ(limpiarEtiqueta(label), expected) << label.toStdString();
}

// The first use stays bare. Each repeat adds the given table number and then the repeat count: the
// second use with "2" is id + 2 + 1, the third with "3" is id + 3 + 2.
TEST(ImportRules, ContadorSuffixes) {
    Contador c;
    EXPECT_EQ(c.aplicar("id", "1"), "id");
    EXPECT_EQ(c.aplicar("id", "2"), "id21");
    EXPECT_EQ(c.aplicar("id", "3"), "id32");
    EXPECT_EQ(c.aplicar("id21", "3"), "id21");  // made names are not counted
}

// Entries count from 1 and the generated arguments from 0, so row 5 becomes header=4 and sheet 3
// becomes sheet_name=2. A 1, an untouched hint or text that is no number adds no argument. Sheet
// and columns go into the table name and the header row does not, so the same sheet read with
// another header row keeps the name ventas.
TEST(ImportRules, ExcelOptionsNamesAndLines) {
    struct Case {
        QString row, sheet, columns;
        QString name;
        QString line;
    };
    const QString path = "/data/ventas.xlsx";
    const std::vector<Case> cases = {
        {kHintRow, kHintSheet, kHintColumns, "ventas",
         R"(ventas = pd.read_excel(r"/data/ventas.xlsx"))"},
        {"1", "1", "", "ventas", R"(ventas = pd.read_excel(r"/data/ventas.xlsx"))"},
        {"abc", "x", kHintColumns, "ventas", R"(ventas = pd.read_excel(r"/data/ventas.xlsx"))"},
        {kHintRow, "3", kHintColumns, "ventas3",
         R"(ventas3 = pd.read_excel(r"/data/ventas.xlsx",sheet_name=2))"},
        {"5", kHintSheet, kHintColumns, "ventas",
         R"(ventas = pd.read_excel(r"/data/ventas.xlsx",header=4))"},
        {"5", "2", "A:D,F", "ventas2adf",
         R"(ventas2adf = pd.read_excel(r"/data/ventas.xlsx",header=4,sheet_name=1, usecols='A:D,F'))"},
        {"0", "0", kHintColumns, "ventas0",
         R"(ventas0 = pd.read_excel(r"/data/ventas.xlsx",header=-1,sheet_name=-1))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.row + "|" + c.sheet + "|" + c.columns).toStdString());
        ImportSettings s;
        s.entrynr = c.row;
        s.entryns = c.sheet;
        s.entrync = c.columns;
        // Name and line are made from the same parsed options, so the variable in the line matches
        // the table it will be registered under.
        const OpcionesExcel o = opcionesExcel(s);
        const QString name = nombreExcel("ventas", o);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(lineaExcel(name, path, o), c.line);
    }
    EXPECT_EQ(lineaHoja("ventashoja1", path, "Hoja 1", 0),
              R"(ventashoja1 = pd.read_excel(r"/data/ventas.xlsx",sheet_name="Hoja 1"))");
    // This header value is already counted from 0 and goes in unchanged; 0 is the default and is
    // left out.
    EXPECT_EQ(lineaHoja("ventashoja1", path, "Hoja 1", 2),
              R"(ventashoja1 = pd.read_excel(r"/data/ventas.xlsx",sheet_name="Hoja 1",header=2))");
    // A sheet's table name is the workbook name plus the sheet name, cleaned as one text.
    EXPECT_EQ(nombre_tabla(QStringLiteral("ventas") + "Hoja 1"), "ventashoja1");
}

// The expected strings are exact, blanks and line breaks included, because indentation and quoting
// decide whether Python can run them.
TEST(ImportRules, GeneratedLines) {
    EXPECT_EQ(lineaCsv("ventas", "/d/ventas.csv", ";", "UTF-8"),
              "ventas = pd.read_csv('/d/ventas.csv',sep=';',encoding='UTF-8',on_bad_lines='skip',"
              "index_col=False)");
    // The raw literal shows that a tab is written as backslash and t, not as a real tab character
    // in the line.
    EXPECT_EQ(lineaCsv("x", "/d/x.csv", "\t", "ASCII"),
              R"(x = pd.read_csv('/d/x.csv',sep='\t',encoding='ASCII',on_bad_lines='skip',index_col=False))");
    // The last argument stands for one skipped line and no header line; it adds skiprows=1 and
    // header=None at the end.
    EXPECT_EQ(lineaCsv("w", "/d/w.csv", ",", "ascii", {1, true}),
              "w = pd.read_csv('/d/w.csv',sep=',',encoding='ascii',on_bad_lines='skip',"
              "index_col=False,skiprows=1,header=None)");
    EXPECT_EQ(lineaJson("pedidos", "/d/pedidos.json"), "pedidos = pd.read_json(\"/d/pedidos.json\")");
    EXPECT_EQ(bloqueTxt("notastxt", "/d/notas.txt"),
              "with open('/d/notas.txt', 'r') as archivo: \n   lineas = archivo.readlines()\n"
              "   notastxt = pd.DataFrame({'Linea': lineas})\n");
    // The old labels arrive as finished Python literals and go in as they are, so the integer
    // label 3 stays unquoted and differs from the text '3'. The new names are plain text and are
    // quoted here.
    EXPECT_EQ(lineaRename("t", {{"'id'", "id"}, {"3", "column3"}, {"\"it's\"", "its"}}),
              R"(t.rename(columns={'id': 'id', 3: 'column3', "it's": 'its'}, inplace=True))");
    EXPECT_EQ(lineaInt64("ventas", "id"), "ventas['id'] = ventas['id'].astype('Int64')");
}

// The whole text has to be a number once outer blanks are gone, so "1.5" and a lone sign give
// nothing. 99999999999 is too large for an int and also gives an empty optional, not a wrapped
// value.
TEST(ImportRules, WholeNumbers) {
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"5", 5},
        {" 12 ", 12},
        {"-2", -2},
        {"+3", 3},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"row num...", std::nullopt},
        {"-", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(wholeNumber(text), expected) << text.toStdString();
}
