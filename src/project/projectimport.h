#pragma once
// Import from another project: the tables of a saved project listed from its `xyztablas`, and
// the chosen ones copied into the workspace as plain tables that read the same Parquet files.

#include "project/projectstore.h"

namespace tarvo {

struct ProjectSource {
    QString storePath;
    QString tableFolder;  // "<store path without extension>_parquet"
    QStringList cortos;   // every short name of `xyztablas`, in stored order
    QStringList opes;
};

// Reads `xyztablas` of a store. Throws store::StoreError.
ProjectSource leerOrigen(const QString& storePath);

// Writes the "# Uploading file." entry that heads an import from another project and gives its
// log position, for `obtener_seleccion`.
qsizetype beginProjectImport(Workspace& ws);

// `obtener_seleccion`: imports the selected short names of `source`, in the given order. `p` is
// the log position of this import's "# Uploading file." entry; each table's two entries go
// right after it. Gives the number imported. A missing file is reported and skipped; an
// unreadable one ends the import by throwing (the tables imported before it stay).
int obtener_seleccion(Workspace& ws, const ProjectUi& ui, const ProjectSource& source,
                      const QStringList& selected, qsizetype p);

}  // namespace tarvo
