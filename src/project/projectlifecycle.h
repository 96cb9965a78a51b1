#pragma once
// The parts of the project commands that need no window: the save with its backup written
// first, and the emptying of the workspace for a new project.

#include "core/result.h"
#include "project/projectstore.h"

namespace tarvo {

// Writes "<name>bkp" and then, when the backup was written, "<name>", in `folder` (the current
// folder when empty). The steps report through `ui.status` as they go; the outcome's text is the
// result's status (red when the backup or the project was not saved). A save that landed counts
// in the session state's `saves` and names its file in `savedStore`.
Result saveWithBackup(Workspace& ws, const ProjectUi& ui, const QString& name,
                      const QString& folder = {});

// Empties the registry, the conditions, the favourites, the project path and the log, and writes
// the short header of a new project. The counter keeps its keys.
void resetWorkspace(Workspace& ws);


}  // namespace tarvo
