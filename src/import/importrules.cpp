/*
 * Turns a file name and the import settings into plain values: which reader takes the file, the
 * table's name, the CSV delimiter, and finally the Python text that loads and tidies the table. A
 * name passes from the extension test through a cleaning step and into one of the line builders,
 * which only assemble strings and run nothing. The functions keep no state between calls; the
 * numbering functions read the registry they are given and leave it unchanged. Typed settings
 * count from 1, while the Excel options and the pandas arguments built from them count from 0.
 */
#include "import/importrules.h"

#include <algorithm>

#include "core/codewriter.h"
#include "core/registry.h"

namespace tarvo {

namespace {

// Compares ranges by hand because QChar's own letter and digit tests also accept accented letters
// and the digits of other scripts.
bool asciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

const QStringList& excelAndJson() {
    static const QStringList list = {QStringLiteral(".xls"),  QStringLiteral(".xlsx"),
                                     QStringLiteral(".xlsm"), QStringLiteral(".xlsb"),
                                     QStringLiteral(".xltx"), QStringLiteral(".xltm"),
                                     QStringLiteral(".json")};
    return list;
}

QString blanksToUnderscore(QString s) {
    return s.replace(u' ', u'_');
}

}  // namespace

QString clean_name(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (asciiLetterOrDigit(c)) out += c;
    return out;
}

QString split_concatenado(const QString& text) {
    return text.toLower();
}

QString nombre_tabla(const QString& raw) {
    QString name = raw;
    // The order of the steps shapes the result. "df" is removed while letter case still stands, so
    // "dfVentas" becomes "ventas" but "DFventas" keeps its letters and becomes "dfventas". "2024
    // Sales" gets its "t" first and ends as "t2024sales".
    if (!name.isEmpty() && name.at(0).isDigit()) name.prepend(u't');
    name = clean_name(name);
    name.remove(QStringLiteral("df"));
    name = split_concatenado(name);
    // A digit can come first only now ("_5x" cleaned), which no variable may start with either.
    if (name.isEmpty() || name.at(0).isDigit() || ScriptName::isReserved(name)) name.prepend(u't');
    return name;
}

QString nombreSeguro(const QString& name) {
    QString out = clean_name(name);
    if (out.isEmpty()) return QStringLiteral("tabla");
    if (out.at(0).isDigit() || ScriptName::isReserved(out)) out.prepend(u't');
    return out;
}

bool esNombreTabla(const QString& name) {
    return ScriptName::isValid(name) && std::all_of(name.begin(), name.end(), asciiLetterOrDigit);
}

QString fileNameOf(const QString& path) {
    return path.section(u'/', -1);
}

// Only the last dot counts: "a.tar.gz" gives ".gz". The dot stays in the result, so callers
// compare against ".csv", not "csv".
QString extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot);
}

// The order of the tests matters: a TXT delimiter that is set sends any extension still unmatched
// to the CSV reader, so the PDF, JSON and Excel tests must come before it.
Despacho despachar(const QString& fileName, const ImportSettings& settings) {
    const QString ext = extensionOf(fileName);
    if (ext == QLatin1String(".pdf") || ext == QLatin1String(".PDF")) {
        QString n = blanksToUnderscore(fileName);
        n.remove(QStringLiteral(".pdf")).remove(QStringLiteral(".PDF"));
        return {Lector::Pdf, n};
    }
    if (excelAndJson().contains(ext.toLower())) {
        if (ext == QLatin1String(".json") || ext == QLatin1String(".JSON")) {
            QString n = blanksToUnderscore(fileName);
            n.remove(QStringLiteral(".json")).remove(QStringLiteral(".JSON"));
            return {Lector::Json, n};
        }
        // Only the xlsx ending is dropped. "Ventas 2024.xls" gives "Ventas_2024.xls", which
        // nombre_tabla would turn into "ventas2024xls", apart from the table of an xlsx file with
        // the same base name.
        QString n = fileName;
        n.remove(QStringLiteral(".xlsx"));
        n = blanksToUnderscore(n);
        n.remove(QStringLiteral(".XLSX"));
        return {Lector::Excel, n};
    }
    if (ext == QLatin1String(".csv") || ext == QLatin1String(".CSV") || settings.txtDelimiter()) {
        QString n = fileName;
        n.remove(QStringLiteral(".CSV")).remove(QStringLiteral(".csv"));
        return {Lector::Csv, blanksToUnderscore(n)};
    }
    // Just the dots go, so the extension stays part of the name: "notes.txt" gives "notestxt".
    QString n = fileName;
    n.remove(u'.');
    return {Lector::Txt, blanksToUnderscore(n)};
}

std::optional<QString> letra(const Registry& tablas) {
    const auto count = std::count_if(tablas.records().begin(), tablas.records().end(),
                                     [](const auto& r) { return r->tipo == QLatin1String("t"); });
    // With 998 tables of kind "t" the result is still "999"; with 999 there is none, and the
    // caller must handle the empty optional.
    if (count + 1 > 999) return std::nullopt;
    return QString::number(count + 1);
}

int nuevoColor(const Registry& tablas) {
    // Takes the maximum rather than a count, so gaps do no harm: colours 1 and 4 give 5, which no
    // table of these two kinds has yet.
    std::optional<int> highest;
    for (const auto& r : tablas.records())
        if (r->tipo == QLatin1String("t") || r->tipo == QLatin1String("c"))
            highest = std::max(highest.value_or(r->color), r->color);
    // 0 is the colour of derived tables, which show no icon once unmarked: an import starts at 1.
    return highest ? *highest + 1 : 1;
}

namespace {

// The list order is the priority, not the position in the line: "a;b,c" gives ",".
std::optional<QString> candidateIn(const QString& line) {
    for (const char* candidate : {",", ";", "\t", "|", "#"})
        if (line.contains(QLatin1String(candidate))) return QString::fromLatin1(candidate);
    return std::nullopt;
}

}  // namespace

// For "# Data source: x" followed by "id;name", the first line offers "#", no later line holds it,
// and the answer is ";". With no filled line to compare against, the first line's delimiter
// stands.
QString delimitadorDetectado(const QString& firstLine, const QStringList& nextLines) {
    const std::optional<QString> first = candidateIn(firstLine);
    if (!first) return QStringLiteral(",");
    QStringList filled;
    for (const QString& l : nextLines)
        if (!l.trimmed().isEmpty()) filled << l;
    // A title above the table ("# Data source: ...") holds a delimiter no line below it has.
    const bool title = !filled.isEmpty() &&
                       std::none_of(filled.begin(), filled.end(),
                                    [&](const QString& l) { return l.contains(*first); });
    if (title)
        if (const std::optional<QString> next = candidateIn(filled.first())) return *next;
    return *first;
}

bool pareceSeparadoPorBlancos(const QString& firstLine) {
    // simplified() trims the ends and joins runs of blanks, so a single word with padding around
    // it does not count as several fields.
    return !candidateIn(firstLine) &&
           firstLine.simplified().contains(u' ');
}

QString elegirDelimitador(const QString& firstLine, const QString& extension,
                          const ImportSettings& settings, const QStringList& nextLines) {
    if (extension == QLatin1String(".csv") || extension == QLatin1String(".CSV")) {
        if (const auto set = settings.csvDelimiter()) return *set;
        return delimitadorDetectado(firstLine, nextLines);
    }
    return settings.txtDelimiter().value_or(QStringLiteral(","));
}

QString limpiarEtiqueta(const QString& label) {
    QString out;
    out.reserve(label.size());
    for (const QChar c : label)
        if (asciiLetterOrDigit(c) || c == u'_') out += c;
    // The length is tested after cleaning: "€5" shrinks to "5" and becomes "column5", and "%"
    // becomes plain "column". Different labels can therefore end up equal, which cannot be noticed
    // here since only one label is seen at a time.
    if (out == QLatin1String("Unnamed") || out.size() < 2) out.prepend(QStringLiteral("column"));
    return out;
}

OpcionesExcel opcionesExcel(const ImportSettings& settings) {
    OpcionesExcel o;
    // A typed "3" becomes index 2. Text that is no whole number leaves the default 0, the first
    // row or sheet.
    if (const auto n = wholeNumber(settings.entrynr)) o.h = *n - 1;
    if (const auto n = wholeNumber(settings.entryns)) o.s = *n - 1;
    if (!settings.entrync.isEmpty() && settings.entrync != kHintColumns) o.c = settings.entrync;
    o.libroCompleto = settings.checkbox_var == 1;
    return o;
}

// With base "Ventas", s = 1 and columns "A:C,E" the parts join to "Ventas2ACE" and the name is
// "ventas2ace". The first sheet adds no number.
QString nombreExcel(const QString& base, const OpcionesExcel& o) {
    QString name = base;
    if (o.s != 0) name += QString::number(o.s + 1);
    if (!o.c.isEmpty()) {
        QString c = o.c;
        name += c.remove(u':').remove(u',');
    }
    return nombre_tabla(name);
}

QString lineaCsv(const QString& name, const QString& path, const QString& sep,
                 const QString& encoding, const ComienzoCsv& start, const QString& badLines) {
    QString line = name + QStringLiteral(" = pd.read_csv(") + code::literal(path) +
                   QStringLiteral(",sep=") + code::literal(sep) + QStringLiteral(",encoding=") +
                   code::literal(encoding) + QStringLiteral(",on_bad_lines=") +
                   code::literal(badLines) + QStringLiteral(",index_col=False");
    // Skipped lines are counted before the header is looked for: with saltar = 2 pandas takes the
    // third line as the header, or as data when header=None follows.
    if (start.saltar > 0) line += QStringLiteral(",skiprows=") + QString::number(start.saltar);
    if (start.sinEncabezado) line += QStringLiteral(",header=None");
    return line + u')';
}

// Gives one row per line of the file in the single column "Linea"; readlines keeps each line's
// newline. The block spans several lines, and its indentation is part of the Python syntax.
QString bloqueTxt(const QString& name, const QString& path) {
    return QStringLiteral("with open(") + code::literal(path) +
           QStringLiteral(", 'r') as archivo: \n   lineas = archivo.readlines()\n   ") + name +
           QStringLiteral(" = pd.DataFrame({'Linea': lineas})\n");
}

QString lineaJson(const QString& name, const QString& path) {
    return name + QStringLiteral(" = pd.read_json(") + code::doubleQuoted(path) + u')';
}

// Arguments equal to the pandas defaults are left out, so a plain import gives a line with the
// path alone.
QString lineaExcel(const QString& name, const QString& path, const OpcionesExcel& o) {
    QString line = name + QStringLiteral(" = pd.read_excel(") + code::rawLiteral(path);
    if (o.h != 0) line += QStringLiteral(",header=") + QString::number(o.h);
    if (o.s != 0) line += QStringLiteral(",sheet_name=") + QString::number(o.s);
    if (!o.c.isEmpty()) line += QStringLiteral(", usecols=") + code::literal(o.c);
    return line + u')';
}

// The sheet is passed as a string, so pandas looks it up by name: a sheet called "2" is not
// mistaken for index 2, unlike the number that lineaExcel writes.
QString lineaHoja(const QString& name, const QString& path, const QString& sheet, int h) {
    QString line = name + QStringLiteral(" = pd.read_excel(") + code::rawLiteral(path) +
                   QStringLiteral(",sheet_name=") + code::doubleQuoted(sheet);
    if (h != 0) line += QStringLiteral(",header=") + QString::number(h);
    return line + u')';
}

QString lineaRename(const QString& name, const std::vector<std::pair<QString, QString>>& mapping) {
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(mapping.size()));
    // Keys go in unquoted because they are already Python expressions: a numeric label 0 must stay
    // the number 0, since the string '0' would match no column. The new names are plain text and
    // are quoted here.
    for (const auto& [key, value] : mapping)
        entries << key + QStringLiteral(": ") + code::literal(value);
    return name + QStringLiteral(".rename(columns={") + entries.join(QStringLiteral(", ")) +
           QStringLiteral("}, inplace=True)");
}

QString lineaInt64(const QString& name, const QString& column) {
    const QString ref = name + u'[' + code::literal(column) + u']';
    return ref + QStringLiteral(" = ") + ref + QStringLiteral(".astype('Int64')");
}

// --- settings ---

std::optional<QString> ImportSettings::csvDelimiter() const {
    // An entry that still holds the hint text counts as not set. Nothing is trimmed, so a blank or
    // a tab is a valid delimiter.
    if (entrycsvd == kHintDelimiter || entrycsvd.isEmpty()) return std::nullopt;
    return entrycsvd;
}

std::optional<QString> ImportSettings::txtDelimiter() const {
    // Counts code points rather than QChars, so one character outside the basic plane, stored as
    // two QChars, still passes.
    if (entrytxtd == kHintDelimiter || entrytxtd.toUcs4().size() != 1) return std::nullopt;
    return entrytxtd;
}

// Zero stands for "no header line", whether typed as "none", "no" or "0". An empty result means
// the setting gives no usable row.
std::optional<int> ImportSettings::csvHeaderRow() const {
    const QString t = entrycsvh.trimmed().toLower();
    if (t == QLatin1String("none") || t == QLatin1String("no")) return 0;
    const auto n = wholeNumber(t);
    if (!n || *n < 0) return std::nullopt;
    return n;
}

// Accepts an optional sign and ASCII digits with blanks around them: " +7 " gives 7, while "", "-"
// and "3.0" give nothing. A number too large for int passes the digit check and is turned down by
// toInt.
std::optional<int> wholeNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-')) ++i;
    if (i == t.size()) return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t.at(j) < u'0' || t.at(j) > u'9') return std::nullopt;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

}  // namespace tarvo
