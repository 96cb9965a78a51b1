/*
 * Saves a project twice through guardar_proyecto, the backup under its own name first, and brings
 * a workspace back to the start of a new script. Both functions change the Workspace they are
 * given.
 */
#include "project/projectlifecycle.h"


#include "core/workspace.h"

namespace tarvo {

Result saveWithBackup(Workspace& ws, const ProjectUi& ui, const QString& name,
                      const QString& folder) {
    auto say = [&ui](const QString& text, bool failure = false) {
        if (ui.status) ui.status(text, failure);
    };
    const QString file = name + QStringLiteral(".tarvo!");
    say(QStringLiteral("Initiating Backup process... please wait"));
    // Success is 1 and nothing else. A failed backup returns here, before anything is written
    // under the project's own name.
    if (guardar_proyecto(ws, ui, name + QStringLiteral("bkp"), folder) != 1)
        return Result::fail(QStringLiteral("¡Backup NOT saved ") + file);
    say(QStringLiteral("Initiating Save process... please wait"));
    if (guardar_proyecto(ws, ui, name, folder) != 1)
        return Result::fail(QStringLiteral("¡Project NOT saved ") + file);
    // Reached after both writes succeeded, so a failed save leaves the earlier path and count.
    ws.session_state.savedStore = storePathFor(name, folder);
    ++ws.session_state.saves;
    return Result::ok(QStringLiteral("¡Project saved successfully ") + file);
}

void resetWorkspace(Workspace& ws) {
    ws.session_state.path.clear();
    ws.session_state.xyzfavoritos.clear();
    ws.tablas.clear();
    ws.xyzcondiciones.clear();
    ws.log.clear();
    ws.steps.clear();
    ws.failedLastRun.clear();
    // The header has to follow log.clear() above, which would drop it.
    ws.log.append(QStringLiteral("# Code: ") +
                  ws.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    ws.log.append(QStringLiteral("import pandas as pd"));
    ws.log.append(QStringLiteral("from dateutil.parser import parse "));
    ws.log.append(QStringLiteral("numtab = 0"));
    ws.log.append(QStringLiteral("contador = {}"));
}

}  // namespace tarvo
