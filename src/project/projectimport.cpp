#include "project/projectimport.h"

#include <QDir>
#include <QFileInfo>


#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/settings.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "import/importrules.h"
#include "project/h5store.h"

namespace tarvo {

namespace {

// The table name of an imported short name: its script name without "_". The other project's
// store is outside text and the name becomes a variable of generated lines, so anything that is
// not a plain table name (a line break, punctuation, a name the script itself uses) is cleaned
// by the table-name rule, and the change is told on the console.
QString importedName(const QString& corto) {
    const QString name = scriptNameOf(corto).remove(u'_');
    if (esNombreTabla(name)) return name;
    const QString cleaned = nombre_tabla(name);
    console::line(QStringLiteral("⚠️ The table name %1 is not a valid name; imported as %2")
                      .arg(code::literal(shortPrefix(name)), shortPrefix(cleaned)));
    return cleaned;
}

}  // namespace

ProjectSource leerOrigen(const QString& storePath) {
    const store::StoreReader reader(storePath,
                                    InstallationSettings::load().loadMemoryLimitBytes());
    const store::TextTable t = reader.readKey(QStringLiteral("xyztablas"));
    const QStringList* cortos = t.column(QStringLiteral("corto"));
    const QStringList* opes = t.column(QStringLiteral("ope"));
    if (!cortos || !opes)
        throw store::StoreError(QStringLiteral("Damaged key xyztablas in the project store."));
    return {storePath, tableFolderOf(storePath), *cortos, *opes};
}

qsizetype beginProjectImport(Workspace& ws) {
    const auto p = static_cast<qsizetype>(ws.log.size());
    ws.log.append(QStringLiteral("# Uploading file."));
    return p;
}

int obtener_seleccion(Workspace& ws, const ProjectUi& ui, const ProjectSource& source,
                      const QStringList& selected, qsizetype p) {
    StepRecorder step(ws, QStringLiteral("projectimport"));
    step.setParam(QStringLiteral("tables"), selected);
    // The comment the import began with (logged when the project was chosen) is this step's.
    if (p >= 0 && p < static_cast<qsizetype>(ws.log.size()) &&
        ws.log.entries()[static_cast<std::size_t>(p)].text == QLatin1String("# Uploading file."))
        step.step().entries.push_back(ws.log.entries()[static_cast<std::size_t>(p)].id);
    const auto rows = source.cortos.size();
    int imported = 0;
    for (const QString& corto : selected) {
        const qsizetype r = source.cortos.indexOf(corto);
        if (r < 0) continue;
        if (ui.status)
            ui.status(QStringLiteral("Uploading Table: %1  %2/%3")
                          .arg(shortPrefix(corto), QString::number(r + 1), QString::number(rows - 3)),
                      false);
        const QString path = tableFileIn(source.tableFolder, corto);
        if (path.isEmpty()) {
            // The other store is outside text: a short name such as "../../x" would read a
            // file beyond that project's table folder.
            const QString shown = code::literal(shortPrefix(corto));
            console::line(QStringLiteral("⚠️ Not a table file of the project: %1").arg(shown));
            if (ui.status)
                ui.status(QStringLiteral("⚠️ Not a table file of the project: ") + shown, true);
            continue;
        }
        if (!QFileInfo(path).isFile()) {
            console::line(QStringLiteral("⚠️ Parquet file not found: : ") + shortPrefix(path));
            if (ui.status)
                ui.status(QStringLiteral("⚠️ Parquet file not found: ") + shortPrefix(path), true);
            continue;
        }
        const QString readLine = QStringLiteral("pd.read_parquet(%1)").arg(code::literal(path));
        const QString name = importedName(corto);
        tabla t;
        try {
            t.data = readParquet(path);
        } catch (const std::exception& e) {
            // Reported and skipped, as a missing file is: the other tables still come in.
            const auto* py = dynamic_cast<const PyError*>(&e);
            const QString why = py ? py->text() : QString::fromUtf8(e.what());
            console::line(QStringLiteral("⚠️ Parquet file could not be read: %1: %2")
                              .arg(shortPrefix(path), why));
            if (ui.status)
                ui.status(QStringLiteral("⚠️ Parquet file could not be read: ") + shortPrefix(path),
                          true);
            continue;
        }
        t.nombre = name;
        t.tipo = QStringLiteral("t");
        t.ope = source.opes.value(r);
        const tabla* found =
            ws.tablas.registerByScriptName(std::move(t), [&ws] { return ws.tablas.nextTableColour(); })
                .record;
        ws.log.insert(p + 1,
            {{QStringLiteral("# import de ") + name, name},
             {name + QStringLiteral(" = ") + readLine +
                  QStringLiteral("\n# Nota: Parquet no almacena atributos de columna (attrs)\n"
                                 "# Si los necesitás, deberías guardarlos por separado en un "
                                 "archivo auxiliar o en metadatos externos."),
              name}});
        if (ui.addNode) ui.addNode(*found);
        ++imported;
    }
    return imported;
}

}  // namespace tarvo
