/*
 * Writes a workspace as a store file plus a folder of Parquet tables, and reads such a pair back.
 * A save puts its files under temporary names, flushes them and then renames them, the store last.
 * Opening checks the store and stages its tables before it merges them, renaming those that clash
 * with tables already present. The log must be merged before the steps, which point into it by
 * position. Tables whose reading was deferred come in as records without data, which loadDeferred
 * fills later if they are still empty.
 */
#include "project/projectstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/settings.h"
#include "core/storebridge.h"
#include "core/workspace.h"
#include "project/h5store.h"

namespace tarvo {

using store::StoreError;
using store::StoreReader;
using store::StoreWriter;
using store::TextTable;

namespace {

// Names of the internal records. On opening, the favourites are recognised by this name together
// with the type "i", so a change here would lose the favourites of stores already written.
const QString kFavoritos = QStringLiteral("xyzfavoritos");
const QString kCondiciones = QStringLiteral("xyzcondiciones");
const QString kContador = QStringLiteral("xyzcontador");

// Removes the space character wherever it stands, so "mis ventas" becomes "misventas". Tabs and
// other blanks stay.
QString withoutBlanks(QString s) {
    return s.remove(u' ');
}

void say(const ProjectUi& ui, const QString& text, bool failure = false) {
    if (ui.status) ui.status(text, failure);
}

// Gives each column an empty cell list of its own, with cells[i] belonging to columns[i]. Callers
// append one value to each list for a row, which keeps the lists equally long.
TextTable textTable(const QStringList& columns) {
    TextTable t;
    t.columns = columns;
    t.cells.resize(static_cast<size_t>(columns.size()));
    return t;
}

// The three internal records, favourites first, then conditions, then the counter.
void putInternalRecords(Workspace& ws) {
    ws.tablas.putInternal(kFavoritos, storebridge::textFrame({QStringLiteral("tabla")},
                                                             {ws.session_state.xyzfavoritos}, 0));
    // One list for each column, in the order of the column names passed below: the frame is built
    // by columns, so the conditions are turned from rows into columns here.
    std::vector<QStringList> cond(4);
    for (const Condicion& c : ws.xyzcondiciones) {
        cond[0] << c.tabla;
        cond[1] << c.campo;
        cond[2] << c.valor;
        cond[3] << c.condicion;
    }
    ws.tablas.putInternal(
        kCondiciones, storebridge::textFrame({QStringLiteral("tabla"), QStringLiteral("campo"),
                                              QStringLiteral("valor"), QStringLiteral("condicion")},
                                             cond, 0));
    // Each counter key becomes a column and its count the single row: {a: 3, b: 1} gives the
    // columns a and b with the cells 3 and 1.
    QStringList keys;
    std::vector<QStringList> counts;
    for (const auto& [key, count] : ws.contador.entries()) {
        keys << key;
        counts.push_back({QString::number(count)});
    }
    ws.tablas.putInternal(kContador, storebridge::textFrame(keys, counts, 1));
}

// The same four columns as the internal record, written as a key of the store. This is the copy
// leer_proyecto merges into the workspace's conditions; the order of the cells must follow the
// order of the names.
TextTable condTable(const Workspace& ws) {
    TextTable t = textTable({QStringLiteral("tabla"), QStringLiteral("campo"),
                             QStringLiteral("valor"), QStringLiteral("condicion")});
    for (const Condicion& c : ws.xyzcondiciones) {
        t.cells[0] << c.tabla;
        t.cells[1] << c.campo;
        t.cells[2] << c.valor;
        t.cells[3] << c.condicion;
    }
    return t;
}

// One row with a column for each counter key, the shape leer_proyecto expects when it takes the
// first value of each column. The row count is set by hand, so it does not depend on there being a
// column.
TextTable contadorTable(const Workspace& ws) {
    TextTable t;
    t.rows = 1;
    for (const auto& [key, count] : ws.contador.entries()) {
        t.columns << key;
        t.cells.push_back({QString::number(count)});
    }
    return t;
}

// The rows follow the order of the log and carry no entry ids. The row number is therefore what
// steps and failures use to refer to an entry, and a different order here would make them point
// elsewhere.
TextTable logTable(const Workspace& ws) {
    TextTable t = textTable({QStringLiteral("text"), QStringLiteral("values")});
    for (const LogEntry& e : ws.log.entries()) {
        t.cells[0] << e.text;
        t.cells[1] << e.tag;
    }
    return t;
}

// The steps, one JSON object a row, their entries as positions in the stored log; and the
// positions of the entries that failed in the last Run. Stores written before have neither.
const QString kSteps = QStringLiteral("xyzsteps");
const QString kRunFailed = QStringLiteral("xyzrunfailed");

TextTable stepsTable(const Workspace& ws) {
    TextTable t = textTable({QStringLiteral("step")});
    // The log is passed along because a step's entries have to be turned into positions. Compact
    // JSON keeps the step in one cell without indentation.
    for (const Step& s : ws.steps.steps())
        t.cells[0] << QString::fromUtf8(
            QJsonDocument(stepToJson(s, ws.log)).toJson(QJsonDocument::Compact));
    return t;
}

// Turns ids into positions by walking the log: with entries of ids 10, 11 and 12 and a failed id
// 12, the table holds the one cell "2". An id that is no longer in the log leaves no row.
TextTable runFailedTable(const Workspace& ws) {
    TextTable t = textTable({QStringLiteral("entry")});
    const auto& entries = ws.log.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::find(ws.failedLastRun.begin(), ws.failedLastRun.end(), entries[i].id) !=
            ws.failedLastRun.end())
            t.cells[0] << QString::number(i);
    return t;
}

// Steps and failures of a store, checked one by one: a row that is not of the form written
// above is left out with a console line; it never refuses the project, whose tables and log
// are sound without it. `offset` is where the stored log's first entry now stands.
void readSteps(Workspace& ws, const std::optional<TextTable>& steps,
               const std::optional<TextTable>& failed, std::size_t offset, std::size_t count,
               const std::function<QString(const QString&)>& cortoNow,
               const std::map<QString, QString>& renamed) {
    if (steps) {
        const TextTable& t = *steps;
        // A null pointer means the column is missing; the loop below then does not run and the
        // project still opens, only without its steps.
        const QStringList* rows = t.column(QStringLiteral("step"));
        int refused = 0;
        QString firstReason;
        std::vector<Step> read;
        for (qsizetype i = 0; rows != nullptr && i < rows->size(); ++i) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(rows->at(i).toUtf8(), &error);
            // The reason given when the text does not parse or is not an object. stepFromJson gets
            // the same variable, so that it can give a reason of its own for a step it refuses.
            QString why = QStringLiteral("it is not a JSON object");
            std::optional<Step> s;
            if (error.error == QJsonParseError::NoError && doc.isObject())
                s = stepFromJson(doc.object(), ws.log, offset, count, &why);
            if (!s) {
                // All refused rows are counted, but only the first reason is kept, so a store with
                // thousands of bad rows gives one console line.
                if (refused++ == 0) firstReason = why;
                continue;
            }
            // A table renamed on the way in keeps its steps.
            s->target = cortoNow(s->target);
            // The step holds two kinds of names: target and sources are short names and go through
            // cortoNow, while targetScript is a script name and is looked up in the map of script
            // names.
            if (const auto it = renamed.find(s->targetScript); it != renamed.end())
                s->targetScript = it->second;
            for (QString& source : s->sources) source = cortoNow(source);
            read.push_back(std::move(*s));
        }
        if (refused > 0)
            console::line(QStringLiteral("⚠️ %1 step records of the store were left out: %2")
                              .arg(QString::number(refused), firstReason));
        for (Step& s : read) ws.steps.append(std::move(s));
    }
    if (failed) {
        const TextTable& t = *failed;
        const QStringList* rows = t.column(QStringLiteral("entry"));
        for (qsizetype i = 0; rows != nullptr && i < rows->size(); ++i) {
            bool ok = false;
            const qulonglong at = rows->at(i).toULongLong(&ok);
            // The position is compared with the stored log's length before the offset is added, so
            // a huge number cannot wrap around into a valid index. With offset 10 and count 5, "3"
            // gives entry 13 and "7" is ignored.
            if (ok && at < count && offset + at < ws.log.size())
                ws.failedLastRun.push_back(ws.log.entries()[offset + at].id);
        }
    }
}

const QString kPart = QStringLiteral(".part");

// Flushes a file, or a folder's entries, to the disk. The renames that put a save in place are
// only as durable as what they point at: without it a power loss can leave a renamed name
// over a torn file, or new tables beside an old store.
void syncToDisk(const QString& path, bool folder) {
#ifdef Q_OS_UNIX
    // A descriptor opened for reading is enough for fsync. With O_DIRECTORY the open fails if the
    // path is not a folder.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0 || ::fsync(fd) != 0) {
        // The reason is read before the descriptor is closed, because close() may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        throw StoreError(QStringLiteral("Cannot write %1 to the disk: %2").arg(path, reason));
    }
    ::close(fd);
#else
    // On other platforms nothing is flushed and the save goes straight on to its renames.
    Q_UNUSED(path);
    Q_UNUSED(folder);
#endif
}

// Removes what a save that was stopped (killed, power lost) left under temporary names: the
// store's and the tables' ".part" files of this project, and the Parquet writer's own
// temporary files of those.
void removeLeftovers(const QString& storePath) {
    // The result is ignored, because usually there is no such file. A leftover table that cannot
    // be removed, further down, is reported but does not stop the save or the opening that called
    // this.
    QFile::remove(storePath + kPart);
    QDir tables(tableFolderOf(storePath));
    if (!tables.exists()) return;
    // The patterns match names such as "1. ventas.parquet.part" and "1.
    // ventas.parquet.part.tmp-7", but not the finished "1. ventas.parquet". Hidden files are
    // listed too, since entryList would otherwise pass over them.
    for (const QString& f : tables.entryList({QStringLiteral("*.parquet.part"),
                                              QStringLiteral("*.parquet.part.tmp-*")},
                                             QDir::Files | QDir::Hidden | QDir::System))
        if (!tables.remove(f))
            console::line(QStringLiteral("⚠️ Cannot remove the leftover file %1")
                              .arg(tables.filePath(f)));
}

// Puts a finished file in place of the previous one (an atomic replace on one file system).
void moveIntoPlace(const QString& from, const QString& to) {
    // The standard library's rename replaces an existing target, whereas QFile::rename refuses
    // one. The overload with an error code does not throw for a failed rename, so the failure is
    // turned into a StoreError that names the file.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), ec);
    if (ec)
        throw StoreError(QStringLiteral("Cannot put %1 in place: %2")
                             .arg(to, QString::fromStdString(ec.message())));
}

// column() gives null for a name the table lacks. The callers dereference its result without a
// test, so this check has to come before they do.
const QStringList& requireColumns(const TextTable& t, const QString& key,
                                  const QStringList& names) {
    for (const QString& n : names)
        if (!t.column(n))
            throw StoreError(
                QStringLiteral("Damaged key %1 in the project store: no column %2.").arg(key, n));
    return names;
}

// An entry already listed is taken out, repeats included, and an absent one is added at the end.
// Giving the same entry twice therefore restores a list that did not have it.
void toggleFavourite(Workspace& ws, const QString& entry) {
    QStringList& list = ws.session_state.xyzfavoritos;
    if (list.contains(entry))
        list.removeAll(entry);
    else
        list << entry;
}

// Table, field and operator together identify a condition; the value does not. If "pais ==" on a
// table holds ES and the incoming one says FR, the existing condition takes FR and keeps its
// place. Otherwise the new condition goes to the end.
void mergeCondition(Workspace& ws, Condicion c) {
    for (Condicion& have : ws.xyzcondiciones) {
        if (have.tabla == c.tabla && have.campo == c.campo && have.condicion == c.condicion) {
            have.valor = c.valor;
            return;
        }
    }
    ws.xyzcondiciones.push_back(std::move(c));
}

// The conversion line of a recorded type, run with `_s` bound to the column; empty when the
// type is left as loaded.
QString conversionFor(const QString& tipo) {
    // These types are passed to astype by their own name. A column with a missing value makes
    // pandas raise, and convertir_campos then reports the field and keeps it as loaded.
    static const QStringList plainInts = {QStringLiteral("int64"), QStringLiteral("int32"),
                                          QStringLiteral("int16"), QStringLiteral("int8"),
                                          QStringLiteral("uint8")};
    if (plainInts.contains(tipo))
        return QStringLiteral("_r = _s.astype(%1)").arg(code::literal(tipo));
    // The nullable integer. Missing cells and their text forms become None first, then to_numeric
    // turns what it cannot read into missing: '5', '<NA>' and 'x' give 5, <NA> and <NA>. A
    // fraction such as 2.5 makes the last cast raise, and the column stays as loaded.
    if (tipo == QLatin1String("Int64"))
        return QStringLiteral(
            "_m = _s.isna() | _s.astype(str).isin(['<NA>', 'nan', 'NaN', ''])\n"
            "_r = pd.to_numeric(_s.astype(object).where(~_m, None), "
            "errors='coerce').astype('Int64')");
    if (tipo == QLatin1String("float64")) return QStringLiteral("_r = _s.astype('float64')");
    if (tipo == QLatin1String("datetime64[ns]")) return QStringLiteral("_r = pd.to_datetime(_s)");
    if (tipo == QLatin1String("timedelta64[ns]")) return QStringLiteral("_r = pd.to_timedelta(_s)");
    if (tipo == QLatin1String("category")) return QStringLiteral("_r = _s.astype('category')");
    // For a text column, a cell outside the four mapped words, or a missing one, raises an error.
    // The column then stays as loaded as a whole instead of being converted in part.
    if (tipo == QLatin1String("bool"))
        // Text "False" must not turn true, as a plain astype(bool) of a text would make it.
        return QStringLiteral(
            "if _s.dtype == object or str(_s.dtype) == 'string':\n"
            "    _r = _s.map({'True': True, 'False': False, 'true': True, 'false': False})\n"
            "    if _r.isna().any(): raise ValueError('not a true/false column')\n"
            "    _r = _r.astype(bool)\n"
            "else:\n"
            "    _r = _s.astype(bool)");
    // A type not listed above gets no conversion, and convertir_campos passes over the column.
    return {};
}

// Renames names of generated code by the tokens Python reads: a name inside a text or a comment
// stays as it is, and every other character of the line too.
const QString kRenombrar = QStringLiteral(R"py(
import io as _io, json as _json, tokenize as _tk

def _renombrar(textos, mapa):
    out = []
    for texto in textos:
        if not any(v in texto for v in mapa):
            out.append(texto)
            continue
        try:
            toks = list(_tk.generate_tokens(_io.StringIO(texto).readline))
        except (_tk.TokenError, SyntaxError):
            out.append(texto)
            continue
        if not any(t.type == _tk.NAME and t.string in mapa for t in toks):
            out.append(texto)
            continue
        out.append(_tk.untokenize([t._replace(string=mapa[t.string])
                                   if t.type == _tk.NAME and t.string in mapa else t
                                   for t in toks]))
    return _json.dumps(out)
)py");

// Sends all texts to Python in one call and takes them back as a JSON array in the same order.
// With ventas mapped to ventas2, "ventas_x = ventas.copy()" becomes "ventas_x = ventas2.copy()",
// because ventas_x is a token of its own. A text that does not tokenize comes back unchanged.
void renombrarEnCodigo(QStringList& texts, QStringList& tags,
                       const std::map<QString, QString>& names) {
    QStringList pairs;
    // The names are written as quoted Python literals and joined into the dictionary that
    // _renombrar takes as its map.
    for (const auto& [from, to] : names) pairs << code::literal(from) + u':' + code::literal(to);
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(kRenombrar, ns);
    py.set(ns, QStringLiteral("_textos"), py.eval(code::listLiteral(texts), ns));
    const QJsonArray out =
        QJsonDocument::fromJson(
            py.str(py.eval(QStringLiteral("_renombrar(_textos, {") + pairs.join(u',') +
                               QStringLiteral("})"),
                           ns))
                .toUtf8())
            .array();
    // The results are matched to the texts by position alone, so an array of another length, such
    // as the empty one left by unreadable JSON, is not used.
    if (out.size() == texts.size())
        for (qsizetype i = 0; i < texts.size(); ++i) texts[i] = out.at(i).toString();
    // A tag is a whole script name rather than a piece of code, so a plain lookup is enough.
    for (QString& tag : tags)
        if (const auto it = names.find(tag); it != names.end()) tag = it->second;
}

// Stored tables whose script name a workspace table already has: each gets the next number and
// the name with the first free number after it. Gives old script name -> new; `cortos` gets
// old short name -> new.
std::map<QString, QString> renameClashes(const Workspace& ws,
                                         std::vector<std::unique_ptr<tabla>>& staged,
                                         std::vector<LoadResult::Deferred>& deferred,
                                         std::map<QString, QString>& cortos,
                                         const QString& storeName) {
    std::map<QString, QString> names;
    QSet<QString> inWorkspace;
    // Internal records are left out: they are no tables of the user and must not force a stored
    // table to take another name.
    for (const auto& r : ws.tablas.records())
        if (r->tipo != QLatin1String("i")) inWorkspace.insert(r->scriptName());
    // Without tables in the workspace nothing can clash, and the stored names and numbers are kept
    // as they are.
    if (inWorkspace.isEmpty()) return names;
    // Holds the workspace's names and, after the loop over the staged tables, the stored ones too,
    // so a new name collides with neither.
    QSet<QString> taken = inWorkspace;
    int next = 1;
    // Takes the part before ". " as a number: "12. ventas" gives 12. Text that is no number gives
    // 0 and so does not raise the next number.
    const auto number = [](const QString& corto) {
        return corto.section(QStringLiteral(". "), 0, 0).toInt();
    };
    for (const auto& r : ws.tablas.records()) next = std::max(next, number(r->corto) + 1);
    for (const auto& r : staged) {
        taken.insert(scriptNameOf(r->corto));
        next = std::max(next, number(r->corto) + 1);
    }
    for (auto& r : staged) {
        const QString old = scriptNameOf(r->corto);
        // Internal records keep their names, since opening finds the favourites by name. A stored
        // table whose script name is not in the workspace also stays as it is.
        if (r->tipo == QLatin1String("i") || !inWorkspace.contains(old)) continue;
        QString fresh;
        // "ventas" becomes "ventas2"; "ventas_gby_1" becomes "ventas_gby_1_2", not "..._12".
        const QString stem = old.back().isDigit() ? old + u'_' : old;
        // The empty name makes the loop run at least once. If the workspace has ventas and the
        // store has ventas and ventas2, k = 2 gives the taken ventas2 and k = 3 gives ventas3.
        for (int k = 2; fresh.isEmpty() || taken.contains(fresh); ++k)
            fresh = stem + QString::number(k);
        taken.insert(fresh);
        // next already lies above the numbers of both sides: with 7 as the highest, the first
        // renamed table becomes "8. ventas3" and a second one gets 9.
        const QString corto = QStringLiteral("%1. %2").arg(next++).arg(fresh);
        console::line(QStringLiteral("⚠️ %1: a table named %2 is already in the workspace; its "
                                     "table comes in as %3")
                          .arg(storeName, old, corto));
        // Deferred entries are found by the old short name, so this has to run before r->corto
        // changes; loadDeferred later looks for the record under the new one. The Parquet path
        // stays, because the file on disk keeps its stored name.
        for (auto& d : deferred)
            if (d.corto == r->corto) d.corto = corto;
        cortos[r->corto] = corto;
        names[old] = fresh;
        // The table name follows only when it was the same as the old script name; a different
        // name is kept.
        if (r->nombre == old) r->nombre = fresh;
        r->corto = corto;
    }
    return names;
}

}  // namespace

// Cuts the file name at its last dot: "/p/ventas.tarvo" gives "/p/ventas_parquet" and "a.b.tarvo"
// gives "a.b_parquet". A dot in first place does not count, so a file named just ".tarvo" keeps
// its whole name as the base.
QString tableFolderOf(const QString& storePath) {
    const QFileInfo info(storePath);
    const QString file = info.fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString base = dot > 0 ? file.left(dot) : file;
    return info.dir().filePath(base + QStringLiteral("_parquet"));
}

// Gives the Parquet path for a short name, or an empty string when the name could lead out of the
// folder. The file need not exist, since a save asks for the path before it writes; readers must
// still test for the file.
QString tableFileIn(const QString& folder, const QString& corto) {
    if (corto.isEmpty() || corto.contains(u'/') || corto.contains(u'\\') ||
        corto.contains(QChar(u'\0')) || corto == QLatin1String(".") ||
        corto == QLatin1String(".."))
        return {};
    const QDir dir(folder);
    const QString path = dir.filePath(corto + QStringLiteral(".parquet"));
    const QFileInfo info(path);
    // Both folders are compared in canonical form, so two spellings of the same folder, or a link
    // on the way to it, count as equal.
    if (QFileInfo(info.absolutePath()).canonicalFilePath() !=
        QFileInfo(dir.absolutePath()).canonicalFilePath())
        return {};
    // exists() follows links and is false for a broken one, hence the second test. A broken link
    // has no canonical path and is refused below.
    if (info.exists() || info.isSymLink()) {
        // A link inside the folder may point anywhere: the file it resolves to must be there.
        const QString resolved = info.canonicalFilePath();
        if (resolved.isEmpty() ||
            QFileInfo(resolved).absolutePath() != QFileInfo(dir.absolutePath()).canonicalFilePath())
            return {};
    }
    return path;
}

// The six characters cut are those of ".tarvo". Spaces become underscores here, while
// withoutBlanks drops them: "ventas 2024.tarvo" gives "ventas_2024".
QString projectNameFromPath(const QString& path) {
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".tarvo"))) name.chop(6);
    return name.replace(u' ', u'_');
}

std::vector<std::pair<QString, QString>> obtener_atributos(const PyRef& table) {
    return storebridge::columnTypes(table);
}

// Brings the columns back to their recorded types one at a time, changing the frame in place and
// returning the same reference. A column that fails is reported and keeps its loaded type, and the
// others still get their turn.
PyRef convertir_campos(const PyRef& table, const std::vector<CampoRow>& campos) {
    auto& py = Interpreter::instance();
    const auto columns = storebridge::columnTypes(table);
    Namespace ns;
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto& [name, loadedType] = columns[i];
        const CampoRow* row = nullptr;
        // If a name is recorded more than once, the first row decides the type.
        for (const CampoRow& c : campos) {
            if (c.campo == name) {
                row = &c;
                break;
            }
        }
        // Already of the recorded type: nothing a conversion would change.
        if (!row || row->tipo == QLatin1String("object") || row->tipo == loadedType) continue;
        const QString conversion = conversionFor(row->tipo);
        if (conversion.isEmpty()) continue;
        // The namespace is made for the first column that needs a conversion, so a table whose
        // types already match costs no Python call here.
        if (!ns.valid()) {
            ns = py.freshNamespace();
            py.set(ns, QStringLiteral("_df"), table);
        }
        try {
            // Columns are taken by position, so two columns of the same name are not mixed up. A
            // column that is wholly missing, or a text column holding nothing but 'nan', is
            // skipped, as it has no values to convert.
            py.exec(QStringLiteral(R"py(
_s = _df.iloc[:, %1]
_skip = bool(_s.isna().all()) or ((_s.dtype == object or str(_s.dtype) == 'string')
                                  and bool((_s == 'nan').all()))
)py")
                        .arg(i),
                    ns);
            const PyRef skip = py.get(ns, QStringLiteral("_skip"));
            if (py.str(skip) == QLatin1String("True")) continue;
            // The result is put into the frame after the conversion has finished, so an error in
            // the conversion leaves the column untouched. The position is filled into the second
            // line alone, before the two are joined.
            py.exec(conversion + QStringLiteral("\n_df.isetitem(%1, _r)").arg(i), ns);
        } catch (const PyError& e) {
            console::line(
                QStringLiteral("⚠️ Field %1 kept as %2: %3")
                    .arg(shortPrefix(name), loadedType, shortPrefix(e.text(), 400)));
        }
    }
    return table;
}

// Gives the absolute path under which guardar_proyecto stores the same name and folder: "mis
// ventas" in "/p" gives "/p/misventas.tarvo". An empty folder means the current one.
QString storePathFor(const QString& name, const QString& folder) {
    const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    return dir.absoluteFilePath(withoutBlanks(name) + QStringLiteral(".tarvo"));
}

// Returns 1 when the project was saved and 2 when a standard exception stopped it. The exception
// does not leave the function: its text goes to the console and to the status line as a failure.
int guardar_proyecto(Workspace& ws, const ProjectUi& ui, const QString& nameArg,
                     const QString& folderArg) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::pair<QString, QString>>
        pending;  // written under a temporary name -> final name
    try {
        // The window gets the name as typed, while the files use it without blanks.
        if (ui.setProjectName) ui.setProjectName(nameArg);
        if (ui.overviewHeader)
            ui.overviewHeader(QStringLiteral("Data Overview: ") + nameArg +
                              QStringLiteral(".tarvo"));
        const QString name = withoutBlanks(nameArg);
        // A name made of spaces alone is empty by now and would give a file called just ".tarvo".
        if (name.isEmpty()) throw StoreError(QStringLiteral("The project has no name."));
        const QDir dir(folderArg.isEmpty() ? QDir::currentPath() : folderArg);

        // Has to run before the loop over the records. The favourites get no key of their own in
        // the store, so they reach it only as the table record made here.
        putInternalRecords(ws);

        const QString storePath = dir.filePath(name + QStringLiteral(".tarvo"));
        const QString tableDir = tableFolderOf(storePath);
        // Done before this save writes its own ".part" files, which carry the same suffix and
        // would be deleted too.
        removeLeftovers(storePath);
        if (!QDir().mkpath(tableDir))
            throw StoreError(QStringLiteral("Cannot create the folder %1").arg(tableDir));

        auto& py = Interpreter::instance();
        // The tables go without their row labels, as the project has always kept them.
        ParquetWriteOptions parquetOptions;
        parquetOptions.index = ParquetWriteOptions::Index::None;
        TextTable campos =
            textTable({QStringLiteral("Campo"), QStringLiteral("Tipo"), QStringLiteral("tabla")});
        TextTable tablas =
            textTable({QStringLiteral("nombre"), QStringLiteral("tipo"), QStringLiteral("color"),
                       QStringLiteral("corto"), QStringLiteral("ope")});
        const auto& records = ws.tablas.records();
        const auto total = static_cast<long long>(records.size());
        for (long long i = 1; i <= total; ++i) {
            tabla& r = *records[static_cast<size_t>(i - 1)];
            // One record without a table stops the whole save, so the previous files are not
            // replaced by a project that lacks it.
            if (!py.isDataFrame(r.data))
                throw StoreError(QStringLiteral("The record %1 holds no table.").arg(r.corto));
            // The types are read before convertObjectColumns runs, so the store records those the
            // columns had before that step, and opening can bring them back.
            const auto attrs = obtener_atributos(r.data);
            storebridge::convertObjectColumns(r.data);
            // leer_proyecto refuses a whole store for one invalid short name, so such a name stops
            // the save here instead of producing a project that does not open.
            const QString target = tableFileIn(tableDir, r.corto);
            if (target.isEmpty() || !isShortName(r.corto))
                throw StoreError(QStringLiteral("The table %1 has no valid short name; the "
                                                "project was not saved.")
                                     .arg(shortPrefix(r.corto)));
            const QString temp = target + kPart;
            // Listed before the file is written, so that a write that fails halfway is also
            // cleaned up by the handler below.
            pending.emplace_back(temp, target);
            writeParquet(r.data, temp, parquetOptions);
            if (ui.fileInfo)
                ui.fileInfo(QStringLiteral("Saving %1 % → %2 (%3/%4) ")
                                .arg(QString::number(i * 100 / total), r.corto, QString::number(i),
                                     QString::number(total)));
            // The fields refer to their table by nombre, not by short name, and opening matches
            // them the same way.
            for (const auto& [campo, tipo] : attrs) {
                campos.cells[0] << campo;
                campos.cells[1] << tipo;
                campos.cells[2] << r.nombre;
            }
            tablas.cells[0] << r.nombre;
            tablas.cells[1] << r.tipo;
            tablas.cells[2] << QString::number(r.color);
            tablas.cells[3] << r.corto;
            tablas.cells[4] << r.ope;
        }

        const QString storeTemp = storePath + kPart;
        // Added after the tables, which is what makes the store the last file to be renamed below.
        pending.emplace_back(storeTemp, storePath);
        {
            // The inner block ends the writer's life before the file is flushed and renamed. The
            // key names are the ones leer_proyecto and leer_esquema ask for, so they must change
            // together.
            StoreWriter writer(storeTemp);
            writer.writeKey(QStringLiteral("xyzcond"), condTable(ws));
            writer.writeKey(QStringLiteral("xyzcontador"), contadorTable(ws));
            writer.writeKey(QStringLiteral("xyzcampos"), campos);
            writer.writeKey(QStringLiteral("xyztablas"), tablas);
            writer.writeKey(QStringLiteral("xyzlog"), logTable(ws));
            writer.writeKey(kSteps, stepsTable(ws));
            writer.writeKey(kRunFailed, runFailedTable(ws));
            writer.close();
        }
        // Everything on the disk before any name changes, then the tables first and the store
        // last (the store names what its folder holds), then the folders' new entries.
        for (const auto& p : pending) syncToDisk(p.first, false);
        // A pair leaves the list once its file is in place. If a later rename fails, the handler
        // finds only the files that still have their temporary names.
        while (!pending.empty()) {
            moveIntoPlace(pending.front().first, pending.front().second);
            pending.erase(pending.begin());
        }
        syncToDisk(tableDir, true);
        syncToDisk(dir.absolutePath(), true);
        console::line(
            QStringLiteral("⏱ Tiempo total guardar: %1 segundos")
                .arg(QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 2)));
        return 1;
    } catch (const std::exception& e) {
        // Removes the temporary files that were not renamed. One that was never created is no
        // problem, as the result of remove is not looked at.
        for (const auto& p : pending) QFile::remove(p.first);
        const QString text = dynamic_cast<const PyError*>(&e)
                                 ? static_cast<const PyError&>(e).text()
                                 : QString::fromUtf8(e.what());
        console::line(text);
        say(ui, text, true);
        return 2;
    }
}

// Merges a stored project into the workspace, which may already hold tables. Damage to the store
// is thrown as an exception and not caught here, unlike in guardar_proyecto, while a single
// missing or unreadable table is only listed in the result. With deferRebuilt, tables that the log
// is tagged with are not read; they get records without data and an entry in `deferred`.
LoadResult leer_proyecto(Workspace& ws, const ProjectUi& ui, const QString& storePathArg,
                         bool deferRebuilt) {
    QString name = ui.projectName ? withoutBlanks(ui.projectName()) : QString();
    // A path that is passed in wins; the window's project name makes up the path only when there
    // is none. With a path given, the name serves just for the texts shown.
    const QString storePath = !storePathArg.isEmpty()
                                  ? storePathArg
                                  : QDir::current().filePath(name + QStringLiteral(".tarvo"));
    if (name.isEmpty()) name = withoutBlanks(projectNameFromPath(storePath));
    removeLeftovers(storePath);
    // Every description key and every table is read before anything is merged: a damaged store
    // changes nothing, not even the header.
    const StoreReader store(storePath, InstallationSettings::load().loadMemoryLimitBytes());
    const TextTable log = store.readKey(QStringLiteral("xyzlog"));
    const TextTable tablas = store.readKey(QStringLiteral("xyztablas"));
    const TextTable campos = store.readKey(QStringLiteral("xyzcampos"));
    const TextTable cond = store.readKey(QStringLiteral("xyzcond"));
    const TextTable contador = store.readKey(QStringLiteral("xyzcontador"));
    std::optional<TextTable> steps;
    std::optional<TextTable> failed;
    if (store.hasKey(kSteps)) steps = store.readKey(kSteps);
    if (store.hasKey(kRunFailed)) failed = store.readKey(kRunFailed);
    // The required columns are checked at once, since they are dereferenced below. The counter is
    // not checked, because its columns are the counter's own keys and differ from project to
    // project.
    requireColumns(log, QStringLiteral("xyzlog"),
                   {QStringLiteral("text"), QStringLiteral("values")});
    requireColumns(tablas, QStringLiteral("xyztablas"),
                   {QStringLiteral("nombre"), QStringLiteral("tipo"), QStringLiteral("color"),
                    QStringLiteral("corto"), QStringLiteral("ope")});
    requireColumns(campos, QStringLiteral("xyzcampos"),
                   {QStringLiteral("Campo"), QStringLiteral("Tipo"), QStringLiteral("tabla")});
    requireColumns(cond, QStringLiteral("xyzcond"),
                   {QStringLiteral("tabla"), QStringLiteral("campo"), QStringLiteral("valor"),
                    QStringLiteral("condicion")});

    // Copies, not references, because renombrarEnCodigo may rewrite both lists before they are
    // added to the log.
    QStringList texts = *log.column(QStringLiteral("text"));
    QStringList tags = *log.column(QStringLiteral("values"));

    LoadResult result;
    const QString folder = tableFolderOf(storePath);
    const QStringList& nombres = *tablas.column(QStringLiteral("nombre"));
    const QStringList& tipos = *tablas.column(QStringLiteral("tipo"));
    const QStringList& colores = *tablas.column(QStringLiteral("color"));
    const QStringList& cortos = *tablas.column(QStringLiteral("corto"));
    const QStringList& opes = *tablas.column(QStringLiteral("ope"));
    const QStringList& campoNames = *campos.column(QStringLiteral("Campo"));
    const QStringList& campoTypes = *campos.column(QStringLiteral("Tipo"));
    const QStringList& campoTables = *campos.column(QStringLiteral("tabla"));
    const qsizetype count = cortos.size();
    // Short names become variables of lines that run (operations paste the script name into
    // their code) and file names: a store naming a table otherwise is refused whole, before
    // anything is merged, rather than cleaned, since its log refers to the names as stored.
    for (qsizetype i = 0; i < count; ++i) {
        // The table name too: operations build new script names from its first part.
        if (isShortName(cortos[i]) && ScriptName::isValid(nombres.value(i))) continue;
        // Here the short name is in order and the table name is not, so the message can show the
        // table by its short name. What follows this branch deals with a bad short name.
        if (isShortName(cortos[i])) {
            throw StoreError(
                QStringLiteral("The project store gives the table %1 the name %2, which is not a "
                               "valid table name (%3); the project was not opened.")
                    .arg(shortPrefix(cortos[i]), code::literal(shortPrefix(nombres.value(i))),
                         ScriptName::problem(nombres.value(i))));
        }
        // An empty reason means the script name part is valid, so the fault must lie in the number
        // before it.
        const QString why = ScriptName::problem(scriptNameOf(cortos[i]));
        throw StoreError(
            QStringLiteral("The project store names a table %1, which is not a valid table "
                           "name (%2); the project was not opened.")
                .arg(code::literal(shortPrefix(cortos[i])),
                     why.isEmpty() ? QStringLiteral("it does not start with its number and \". \"")
                                   : why));
    }
    // Script names the replay rebuilds: those that tag entries of the log.
    QSet<QString> rebuilt;
    // Without deferRebuilt the set stays empty and each table is read now. The tag of deleted
    // entries names no table and is left out.
    if (deferRebuilt)
        for (const QString& tag : tags)
            if (!tag.isEmpty() && tag != kTagDeleted) rebuilt.insert(tag);
    std::vector<std::unique_ptr<tabla>> staged;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& corto = cortos[i];
        // Stored texts are shown by a prefix: a name of a megabyte is no line of the console.
        const QString shown = shortPrefix(corto);
        console::line(QStringLiteral("📑 Uploading Table: ") + shown);
        say(ui, QStringLiteral("Uploading Table: %1  %2/%3")
                    .arg(shown, QString::number(i + 1), QString::number(count - 3)));
        // A short name never names a path: one that would leave the table folder is not looked up.
        const QString inFolder = tableFileIn(folder, corto);
        const bool plainFile = !inFolder.isEmpty();
        const QString parquet =
            plainFile ? inFolder : QDir(folder).filePath(corto + QStringLiteral(".parquet"));
        PyRef data;
        QString source;
        // Internal records are not deferred, because the favourites are read from theirs during
        // this same opening.
        const bool deferred = plainFile && tipos[i] != QLatin1String("i") &&
                              rebuilt.contains(scriptNameOf(corto));
        // Deferring needs the file to be there. If it is not, the table goes on to the branches
        // below and may still be found in the store or be counted as missing.
        if (deferred && QFileInfo(parquet).isFile()) {
            source = QStringLiteral("PARQUET");
        } else if (plainFile && QFileInfo(parquet).isFile()) {
            // One table the codec cannot read is no reason to refuse the others: it is left
            // out like a missing file, and Run can still rebuild it from the log.
            try {
                data = readParquet(parquet);
            } catch (const std::exception& e) {
                const auto* py = dynamic_cast<const PyError*>(&e);
                console::line(QStringLiteral("⚠️ Table %1 could not be read from %2: %3")
                                  .arg(shown, shortPrefix(parquet),
                                       py ? py->text() : QString::fromUtf8(e.what())));
                say(ui, QStringLiteral("⚠️ Unreadable table: ") + shown, true);
                // An unreadable table is listed as missing and gets no record, and the loop goes
                // on with the next one.
                result.missing << corto;
                continue;
            }
            source = QStringLiteral("PARQUET");
        } else if (store.hasKey(corto)) {
            // Older stores kept the tables themselves under their short names.
            const TextTable t = store.readKey(corto);
            // A table from the store arrives as cells of text, so the recorded types applied below
            // are what turn its columns back into numbers or dates.
            data = storebridge::textFrame(t.columns, t.cells, t.rowCount());
            source = QStringLiteral("HDF5");
        } else {
            console::line(
                QStringLiteral(
                    "⚠️ Table %1 not found in Parquet or HDF5: no file %2 and no key %1 in %3")
                    .arg(shown, shortPrefix(parquet), storePath));
            say(ui, QStringLiteral("⚠️ Missing table: ") + shown, true);
            result.missing << corto;
            continue;
        }
        std::vector<CampoRow> rows;
        for (qsizetype k = 0; k < campoNames.size(); ++k)
            if (campoTables[k] == nombres[i]) rows.push_back({campoNames[k], campoTypes[k]});
        auto record = std::make_unique<tabla>();
        // Empty data here means the table was deferred: the other branches either filled it or
        // went on to the next table. The field types then travel with the deferred entry, to be
        // applied once the file is read.
        if (data) {
            console::line(QStringLiteral("✅ Loaded %1 from %2").arg(shown, source));
            record->data = convertir_campos(data, rows);
        } else {
            result.deferred.push_back({corto, parquet, std::move(rows)});
        }
        record->nombre = nombres[i];
        record->tipo = tipos[i];
        // A colour that is no number becomes 0 rather than an error.
        record->color = colores[i].toInt();
        record->corto = corto;
        record->ope = opes[i];
        // Staged records are owned by this function until the merge, so an exception up to here
        // frees them and leaves the workspace's tables alone.
        staged.push_back(std::move(record));
    }

    // Everything is read: merge. A stored table never replaces a workspace table of the same
    // script name: it comes in under the next number and a name of its own, its lines renamed.
    std::map<QString, QString> renamedCorto;
    const std::map<QString, QString> renamed =
        renameClashes(ws, staged, result.deferred, renamedCorto, name + QStringLiteral(".tarvo"));
    // Done before the stored lines are appended, so that the log receives them with the new names
    // already in place.
    if (!renamed.empty()) renombrarEnCodigo(texts, tags, renamed);
    // Gives the short name a stored table has now, or the same name if it was not renamed. Steps,
    // favourites and conditions all go through it.
    const auto cortoNow = [&renamedCorto](const QString& corto) {
        const auto it = renamedCorto.find(corto);
        return it == renamedCorto.end() ? corto : it->second;
    };
    if (ui.overviewHeader)
        ui.overviewHeader(QStringLiteral("Data Overview: ") + name + QStringLiteral(".tarvo"));
    // Taken before the stored lines are added, as it is the base for stored positions: with 4
    // entries already in the log, position 2 of the store becomes 6.
    const std::size_t logOffset = ws.log.size();
    for (qsizetype i = 0; i < texts.size(); ++i) ws.log.append(texts[i], tags[i]);
    // Has to follow the append above, because steps and failures are resolved against entries that
    // must already be in the workspace's log.
    readSteps(ws, steps, failed, logOffset, static_cast<std::size_t>(texts.size()), cortoNow, renamed);
    QString lastTable;
    PyRef favourites;
    for (auto& record : staged) {
        // Removes all records of this short name, not just the first, so that the one added next
        // is the only one.
        while (ws.tablas.remove(record->corto)) {
        }
        // The reference is to the record itself, not to the pointer. Moving the pointer into the
        // registry changes the owner and not the object's address, so it can still be used below.
        const tabla& added = *record;
        ws.tablas.append(std::move(record));
        ++result.loaded;
        if (ui.addNode) ui.addNode(added);
        // Overwritten by each table of type "t", so the last one in the stored order is the one
        // selected at the end.
        if (added.tipo == QLatin1String("t")) lastTable = added.corto;
        if (added.nombre == kFavoritos && added.tipo == QLatin1String("i")) favourites = added.data;
    }

    // A frame without columns has no first column to read, hence the test before asking for column
    // 0.
    if (favourites && !storebridge::columnTypes(favourites).empty()) {
        for (const QString& entry : storebridge::columnTexts(favourites, 0)) {
            // A null text stands for a missing cell and is no favourite.
            if (entry.isNull()) continue;
            if (ui.favourite)
                ui.favourite(cortoNow(entry));
            else
                toggleFavourite(ws, cortoNow(entry));
        }
    }

    // A condition of the store takes precedence over one the workspace has for the same table,
    // field and operator. The table is given by its new short name, so the condition follows a
    // renamed table.
    for (qsizetype i = 0; i < cond.rowCount(); ++i)
        mergeCondition(ws, {cortoNow(cond.column(QStringLiteral("tabla"))->at(i)),
                            cond.column(QStringLiteral("campo"))->at(i),
                            cond.column(QStringLiteral("valor"))->at(i),
                            cond.column(QStringLiteral("condicion"))->at(i)});

    for (qsizetype c = 0; c < contador.columns.size(); ++c) {
        const QStringList& values = contador.cells[static_cast<size_t>(c)];
        bool ok = false;
        // " 3 " is read as 3, while "3.0" or a column without values leaves ok false; that key is
        // reported and its present count stays. A valid number replaces the count in the workspace
        // rather than adding to it.
        const int n = values.isEmpty() ? 0 : values.front().trimmed().toInt(&ok);
        if (ok)
            ws.contador.set(contador.columns[c], n);
        else
            console::line(QStringLiteral("⚠️ Counter %1 is not a whole number; kept as it was.")
                              .arg(shortPrefix(contador.columns[c])));
    }

    // Comes after the stored lines and so marks in the log where the code of this session begins.
    ws.log.append(QStringLiteral("# Code: ") +
                  ws.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    say(ui, QStringLiteral("Project ") + (ui.projectName ? ui.projectName() : name) +
                QStringLiteral(" loaded!"));
    // Left until the end, when the nodes of all loaded tables have been added and the last one can
    // be selected.
    if (!lastTable.isEmpty() && ui.selectTable) ui.selectTable(lastTable);
    return result;
}

// Takes in the description of a project without loading its tables: records without data, the log
// and the steps. It returns the short names for which neither a Parquet file nor a key in the
// store exists. Stored names are not checked against those in the workspace and go in unchanged.
QStringList leer_esquema(Workspace& ws, const QString& storePath) {
    const StoreReader store(storePath, InstallationSettings::load().loadMemoryLimitBytes());
    const TextTable log = store.readKey(QStringLiteral("xyzlog"));
    const TextTable tablas = store.readKey(QStringLiteral("xyztablas"));
    requireColumns(log, QStringLiteral("xyzlog"),
                   {QStringLiteral("text"), QStringLiteral("values")});
    requireColumns(tablas, QStringLiteral("xyztablas"),
                   {QStringLiteral("nombre"), QStringLiteral("tipo"), QStringLiteral("color"),
                    QStringLiteral("corto"), QStringLiteral("ope")});
    std::optional<TextTable> steps;
    std::optional<TextTable> failed;
    if (store.hasKey(kSteps)) steps = store.readKey(kSteps);
    if (store.hasKey(kRunFailed)) failed = store.readKey(kRunFailed);

    const QStringList& texts = *log.column(QStringLiteral("text"));
    const QStringList& tags = *log.column(QStringLiteral("values"));
    const QStringList& nombres = *tablas.column(QStringLiteral("nombre"));
    const QStringList& tipos = *tablas.column(QStringLiteral("tipo"));
    const QStringList& cortos = *tablas.column(QStringLiteral("corto"));
    const QStringList& opes = *tablas.column(QStringLiteral("ope"));
    const QString folder = tableFolderOf(storePath);
    QStringList missing;
    for (qsizetype i = 0; i < cortos.size(); ++i) {
        // Names that could not be opened are not listed either: the store is refused whole.
        if (!isShortName(cortos[i]) || !ScriptName::isValid(nombres.value(i)))
            throw StoreError(QStringLiteral("The project store names a table %1, which is not a "
                                            "valid table name; the project was not opened.")
                                 .arg(code::literal(shortPrefix(cortos[i]))));
        const QString inFolder = tableFileIn(folder, cortos[i]);
        // The same two places leer_proyecto looks in, but only their existence is tested. A file
        // that is there and cannot be read is therefore not reported as missing.
        if (!(!inFolder.isEmpty() && QFileInfo(inFolder).isFile()) && !store.hasKey(cortos[i]))
            missing << cortos[i];
        auto record = std::make_unique<tabla>();
        record->nombre = nombres[i];
        record->tipo = tipos[i];
        record->corto = cortos[i];
        record->ope = opes[i];
        ws.tablas.append(std::move(record));
    }
    // As in leer_proyecto, the log's size is taken before the append, and the steps are read after
    // it.
    const std::size_t offset = ws.log.size();
    for (qsizetype i = 0; i < texts.size(); ++i) ws.log.append(texts[i], tags[i]);
    // Nothing was renamed, so short names map to themselves and the map of script names is empty.
    readSteps(ws, steps, failed, offset, static_cast<std::size_t>(texts.size()),
              [](const QString& c) { return c; }, {});
    return missing;
}

// Reads the tables leer_proyecto put off. It works by short name, which renameClashes has kept in
// step between the records and the deferred entries. An error while reading a file is passed on to
// the caller, and the tables after it are then not read.
void loadDeferred(Workspace& ws, const LoadResult& loaded) {
    for (const LoadResult::Deferred& d : loaded.deferred) {
        for (const auto& record : ws.tablas.records()) {
            // A record that has data by now is left alone, so a table filled since the opening is
            // not overwritten by the stored file.
            if (record->corto != d.corto || record->data) continue;
            record->data = convertir_campos(readParquet(d.parquet), d.campos);
            console::line(QStringLiteral("✅ Loaded %1 from PARQUET").arg(d.corto));
        }
    }
}

}  // namespace tarvo
