#pragma once
// The plain rules of the file import: table names, dispatch by extension, the file-type letter,
// colour numbers, delimiter choice, column naming, Excel options and the generated lines.
// Nothing here touches the interpreter or a widget.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "import/importsettings.h"

namespace tarvo {

class Registry;

// --- table names ---

// Every character other than the ASCII letters and digits removed.
QString clean_name(const QString& text);
// Lower-cased. (Its rule for names with "_" never applies to cleaned names.)
QString split_concatenado(const QString& text);
// The four cleaning steps: "t" before a leading digit, clean_name, every "df" removed, lower
// case. A name that would be no usable variable of the script (empty, a keyword, or a name the
// script itself uses such as pd, open or contador) also gets "t" in front.
QString nombre_tabla(const QString& raw);
// The same guard for names built from several parts (folder and file names, a prefix): ASCII
// letters and digits kept, letter case kept, "t" in front of a leading digit or a name the script
// uses; "tabla" when nothing is left (a name of non-ASCII letters only).
QString nombreSeguro(const QString& name);
// Whether `name` can stand as a table variable of the script as it is: ASCII letters and digits
// only, not starting with a digit, and not one of the names `nombre_tabla` steers away from.
bool esNombreTabla(const QString& name);

// The last part of a path after "/".
QString fileNameOf(const QString& path);
// The text from the file name's last dot, letter case kept; empty without a dot.
QString extensionOf(const QString& fileName);

enum class Lector { Pdf, Json, Excel, Csv, Txt };

struct Despacho {
    Lector lector;
    QString nombre;  // the name before cleaning
};

// Dispatch by extension, letter case exactly as the rules ask.
Despacho despachar(const QString& fileName, const ImportSettings& settings);

// The file-type letter: the number of tables of kind "t" plus one; none past "999".
std::optional<QString> letra(const Registry& tablas);
// A new imported table's colour: one more than the highest of the kinds "t" and "c", else 1.
int nuevoColor(const Registry& tablas);

// --- CSV ---

// The delimiter detected in a file's first lines: the first of , ; tab | # in the first line,
// else ",". A first line whose delimiter none of the (non-blank) `nextLines` holds is a title
// above the table ("# Data source: ..."): the delimiter is then the one of the next line, when
// it has one.
QString delimitadorDetectado(const QString& firstLine, const QStringList& nextLines = {});
// Whether a first line holds none of the delimiters detected and yet looks like several fields
// (words apart by blanks): such a file is read as one column, which the user must be told.
bool pareceSeparadoPorBlancos(const QString& firstLine);
// The delimiter of a ".csv"/".CSV" file: the CSV setting, else the one detected in its first
// lines; files of other extensions take the TXT delimiter.
QString elegirDelimitador(const QString& firstLine, const QString& extension,
                          const ImportSettings& settings, const QStringList& nextLines = {});

// Where the table of a CSV file starts: lines skipped above it, and whether a header line
// follows them or the data begins at once.
struct ComienzoCsv {
    int saltar = 0;
    bool sinEncabezado = false;  // no header line: the columns are named by position
};

// --- column naming ---

// Steps 1.1 and 1.2 of the naming: keep ASCII letters, digits and "_"; "column" in front of
// "Unnamed" and of anything shorter than two characters.
QString limpiarEtiqueta(const QString& label);

// --- Excel ---

struct OpcionesExcel {
    int h = 0;  // header row, 0-based
    int s = 0;  // sheet index, 0-based
    QString c;  // column selection; empty for all columns
    bool libroCompleto = false;
};
OpcionesExcel opcionesExcel(const ImportSettings& settings);
// The table name of a one-sheet read: base, the typed sheet number, the columns without ":"
// and ",", cleaned.
QString nombreExcel(const QString& base, const OpcionesExcel& o);

// --- generated lines ---

// The read line of a CSV file. It never lets pandas move fields into the row index
// (`index_col=False`). `badLines` is pandas' on_bad_lines: the log always says 'skip'; the
// import runs the same line with 'warn' to count what was skipped.
QString lineaCsv(const QString& name, const QString& path, const QString& sep,
                 const QString& encoding, const ComienzoCsv& start = {},
                 const QString& badLines = QStringLiteral("skip"));
QString bloqueTxt(const QString& name, const QString& path);
QString lineaJson(const QString& name, const QString& path);
QString lineaExcel(const QString& name, const QString& path, const OpcionesExcel& o);
QString lineaHoja(const QString& name, const QString& path, const QString& sheet, int h);
// "<name>.rename(columns={<key>: <new>, ...}, inplace=True)"; keys are Python expressions that
// give the labels as read.
QString lineaRename(const QString& name, const std::vector<std::pair<QString, QString>>& mapping);
QString lineaInt64(const QString& name, const QString& column);

}  // namespace tarvo
