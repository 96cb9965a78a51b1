#pragma once
// The one road by which an operation that derives a table makes it known: register the record
// under the signature rule, then log its lines under the record's final script name. What an
// operation says here (kind, target, sources) is what a step of the work is described by.

#include "core/branch.h"
#include "core/registry.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace tarvo {

struct Workspace;

struct Publication {
    QString kind;           // the operation: "merge", "groupby", "concat", "extract", "sample"
    tabla target;           // contents, nombre, kind code, colour and signature of the result
    QString scriptName;     // the name it was computed under; a replaced record keeps its own
    QStringList sources;    // short names of the tables it was made from, in order
    QVariantMap params;     // the operation's choices as plain values, for its step
    Branch branch = Branch::Tables;
    int position = -1;      // place of a new node among the branch's children; -1: at the end
    // The log lines (comments included) written with `s` as the result's script name, in order.
    std::function<QStringList(const QString& s)> lines;
};

struct Published {
    tabla* record = nullptr;
    bool isNew = false;
    QString branchId;  // where the result is to be selected
};

// Registers `p.target` (replacing the record with the same signature, which keeps its short
// name), then appends every line of `p.lines`, tagged with the record's script name. Throws
// InvalidNameError before anything is registered or logged when the script name is not valid.
// The step of the work is the operation's own recorder's when one is open and has no target yet
// (it then also holds the lines logged before), otherwise one recorded here.
Published publish(Workspace& ws, Publication p, const NodeInserter& insert);

}  // namespace tarvo
