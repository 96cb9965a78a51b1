#pragma once
// The table registry `tablas`: every table of the open project, in order, with the rules that
// make a repeated operation replace its earlier result instead of adding a second one.

#include "core/pyref.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvo {

// Branch ids of the navigation tree, in creation order.
inline constexpr const char* kBranchIds[9] = {"I001", "I002", "I003", "I004", "I005",
                                              "I006", "I007", "I008", "I009"};
inline constexpr const char* kBranchLabels[9] = {"Tables",  "Merges", "Groupbys",
                                                 "Extracts", "Concats", "Samples",
                                                 "Plots",   "Recycle", "Process"};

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
// Branch id for a kind code; compound codes follow their prefix ("recycle|g" -> I008, a folder
// prefix -> I009). Empty for internal records.
QString branchForKind(const QString& tipo);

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

    // Signature rule. `t.corto` is ignored: the short name is "<numnewtab>. <scriptName>", or the
    // matched record's. `firstMatch` takes the first record with the same signature (assistant).
    Registration registerBySignature(tabla t, const QString& scriptName, const NodeRequest& node,
                                     const NodeInserter& insert, bool firstMatch = false);
    // Name rule (imports, charts): a record with the same `nombre` (last match) is replaced in
    // place keeping its short name and colour; otherwise `newColour()` gives the colour and the
    // record keeps `t.corto` when given (charts fix it when drawn), else gets
    // "<numnewtab>. <nombre>". The node's icon, when requested, becomes the new colour.
    Registration registerByName(tabla t, const std::function<int()>& newColour,
                                const NodeRequest& node, const NodeInserter& insert);

    // Script-name rule (tables brought from another project, and later from folders and the
    // assistant): the last record whose script name is `t.nombre` takes the new contents and
    // keeps its short name and colour; otherwise the record is appended as
    // "<numnewtab>. <nombre>" with `newColour()`. The caller places the tree node.
    Registration registerByScriptName(tabla t, const std::function<int()>& newColour);
    // The colour a newly brought table gets: one above the highest of the "t" tables, else 1.
    int nextTableColour() const;

    // Internal records ("xyzfavoritos", ...): the last record of kind "i" with that name is
    // replaced in place, else one is appended; no tree node.
    tabla& putInternal(const QString& nombre, PyRef data);

    void append(std::unique_ptr<tabla> t);  // project load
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
