#pragma once
// The history of a table: the chain of tables it was made from, found through the parts of its
// name and the short names inside the signatures. The history window, its PDF report and the
// Excel export's reference sheet all list it alike.

#include <QString>
#include <QStringList>
#include <vector>

namespace tarvo {

struct Workspace;
struct Condicion;
struct tabla;

// The labels of the six signature parts, in order.
inline const QStringList kOpePartLabels = {
    QStringLiteral("Step"),     QStringLiteral("Source 1"), QStringLiteral("Column / Conditions"),
    QStringLiteral("Join"),     QStringLiteral("Source 2"), QStringLiteral("Column / Conditions")};

// One table of a history.
struct HistoryEntry {
    QString corto;
    QString nombre;
    QString ope;
    int color = 0;
    QStringList parts;  // `signatureParts(ope)`
    QString registros;  // row count as text; empty when no table matches
};

// A table named by a part of another table's name: its short name and colour.
struct NameSource {
    QString corto;
    int color = 0;
};

// The history of tablehistory.h in the form the history window and its report show it.

// `obtener_registros` as text: row count of the first registered table whose short name begins with
// `corto` (trimmed), as text; empty when none does.
QString obtener_registros(const Workspace& ws, const QString& corto);

// For each part of `nombre` split at "_", in order, the first table whose name equals it.
std::vector<NameSource> fuentesDeNombre(const Workspace& ws, const QString& nombre);

// The history of the table `corto`: first the tables named by the parts of its name, then,
// walking the registry from the newest table back, the table itself and every table whose
// short name occurs in the signature of one already taken (and not in the first list), these
// oldest first. An imported table whose name is its only part is listed twice.
std::vector<HistoryEntry> historial(const Workspace& ws, const QString& corto);

}  // namespace tarvo
