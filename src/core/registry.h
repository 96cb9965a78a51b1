#pragma once
// The table registry `tablas`: every table of the open project, in order, with the rules that
// make a repeated operation replace its earlier result instead of adding a second one.

#include "core/branch.h"
#include "core/pyref.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvo {

struct tabla {
    PyRef data;        // a pandas DataFrame, shared, never copied
    QString nombre;
    QString corto;     // "<n>. <script name>"
    QString tipo;      // kind code: "t", "j", ..., "recycle|g", "<folder>|t", "i"
    int color = 0;
    QString ope;       // signature

    QString scriptName() const;  // the part after the first ". "
};

// Script name part of a short name: the text after the first ". " (the whole text without one).
QString scriptNameOf(const QString& corto);

// A script name: the variable that holds a table in generated code and the tag of its log
// entries. Only names that are plain Python identifiers can be pasted into lines that run: ASCII
// letters, digits and "_", starting with a letter, not a keyword, and not a name the script
// header binds (pd, np, plt, ...), a builtin or another name the generated lines use. Made only
// through the checking factory, so a value of this type is always safe to paste.
class ScriptName {
public:
    static std::optional<ScriptName> make(const QString& text);
    static bool isValid(const QString& text);
    // A name the script or Python already uses (keyword, header name, builtin, generated-line
    // name), whatever its characters.
    static bool isReserved(const QString& text);
    // Why `text` is not a script name, for messages; empty when it is one.
    static QString problem(const QString& text);

    const QString& text() const { return text_; }
    operator const QString&() const { return text_; }  // NOLINT: used where texts are expected
    bool operator==(const ScriptName& o) const { return text_ == o.text_; }

private:
    explicit ScriptName(QString text) : text_(std::move(text)) {}
    QString text_;
};

// Whether `corto` is a short name "<n>. <script name>": a decimal number without leading zeros,
// ". ", a valid script name. Such a name is also a plain file name ("<corto>.parquet").
bool isShortName(const QString& corto);

// A stored text cut for messages: at most `keep` characters, then "…". Stored texts come from
// files a user received; a message never repeats a whole one.
QString shortPrefix(const QString& text, qsizetype keep = 200);

// A record whose script or short name is not valid: refused where it is registered or loaded.
class InvalidNameError : public std::invalid_argument {
public:
    explicit InvalidNameError(const QString& message);
};

class NotFoundError : public std::runtime_error {
public:
    explicit NotFoundError(const QString& corto);
};

// Where a new record's tree node goes. The registry calls this for new records only.
struct NodeRequest {
    QString parentId;           // branch id (or Process folder id)
    QString text;               // the short name
    int position = -1;          // index among the parent's children; -1 = at the end
    std::optional<int> icon;    // colour number of the icon, none = no icon
};
using NodeInserter = std::function<void(const NodeRequest&)>;

struct Registration {
    tabla* record = nullptr;
    bool isNew = false;
};

class Registry {
public:
    // Kept for the life of a record: pointers handed out stay valid until it is removed.
    const std::vector<std::unique_ptr<tabla>>& records() const { return tablas_; }
    std::size_t size() const { return tablas_.size(); }
    bool empty() const { return tablas_.empty(); }

    QString numnewtab() const;
    tabla& dframe(const QString& corto) const;        // throws NotFoundError
    tabla* buscartabla(const QString& nombre) const;  // first match, or nullptr
    int tablav(const QString& scriptName) const;

    // The tables `target`'s columns come from, read from the signatures that made it (the short
    // names among its "|"-separated parts): each input of a merge as it is, unless that input is
    // a merge itself, which gives its own sources; the sources of any other derived table's
    // input; an import (no known input) is its own source. In order, each table once.
    std::vector<const tabla*> sourcesOf(const tabla& target) const;
    // The last record named `nombre`, or nullptr.
    const tabla* lastNamed(const QString& nombre) const;

    // Signature rule. `t.corto` is ignored: the short name is "<numnewtab>. <scriptName>", or the
    // matched record's. `firstMatch` takes the first record with the same signature (assistant).
    // Throws InvalidNameError when `scriptName` is not a valid script name.
    Registration registerBySignature(tabla t, const QString& scriptName, const NodeRequest& node,
                                     const NodeInserter& insert, bool firstMatch = false);
    Registration registerBySignature(tabla t, const ScriptName& scriptName,
                                     const NodeRequest& node, const NodeInserter& insert,
                                     bool firstMatch = false);
    // Name rule (imports, charts): a record with the same `nombre` (last match) is replaced in
    // place keeping its short name and colour; otherwise `newColour()` gives the colour and the
    // record keeps `t.corto` when given (charts fix it when drawn), else gets
    // "<numnewtab>. <nombre>". The node's icon, when requested, becomes the new colour. Throws
    // InvalidNameError when the new short name is not "<n>. <script name>".
    Registration registerByName(tabla t, const std::function<int()>& newColour,
                                const NodeRequest& node, const NodeInserter& insert);

    // Script-name rule (tables brought from another project, and later from folders and the
    // assistant): the last record whose script name is `t.nombre` takes the new contents and
    // keeps its short name and colour; otherwise the record is appended as
    // "<numnewtab>. <nombre>" with `newColour()`. The caller places the tree node. Throws
    // InvalidNameError when `t.nombre` is not a valid script name.
    Registration registerByScriptName(tabla t, const std::function<int()>& newColour);
    // The colour a newly brought table gets: one above the highest of the "t" tables, else 1.
    int nextTableColour() const;

    // Internal records ("xyzfavoritos", ...): the last record of kind "i" with that name is
    // replaced in place, else one is appended; no tree node.
    tabla& putInternal(const QString& nombre, PyRef data);

    // In-place change of one table's contents (the last record with that short name), which
    // keeps every other field of the record. Throws NotFoundError.
    tabla& replaceData(const QString& corto, PyRef data);

    // Project load and undo. Throws InvalidNameError when the short name is not
    // "<n>. <script name>".
    void append(std::unique_ptr<tabla> t);
    bool remove(const QString& corto);      // removes the last record with that short name
    void clear();

private:
    std::vector<std::unique_ptr<tabla>> tablas_;
};

// Column-name counter: keeps imported column names unique across tables.
class Contador {
public:
    // A new name keeps its text (count 0); a known one gets "<name><letter><count>".
    QString aplicar(const QString& name, const QString& letter);
    void set(const QString& key, int count);
    std::optional<int> value(const QString& key) const;
    const std::vector<std::pair<QString, int>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<QString, int>> entries_;  // insertion order, as stored in projects
};

}  // namespace tarvo
