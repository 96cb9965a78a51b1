#pragma once
// Filter and order of the shown table: the panel's marks (`filtrar`), a typed expression or
// search text (`aplicarfiltro`), and the two marks that change a field in place (FillNA,
// replace). These functions do the engine work and say what the window is to show; the window
// part lives in the analyst controller.

#include "core/pyref.h"
#include "core/result.h"
#include "operations/panelrows.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvo {

struct Workspace;
struct tabla;

// What the filter operations hand back (`Result`):
// - Show::Rows: `rows` (a filter result or an ordered table) through the explicit display; with a
//   filter, `entryText` holds the expression built and `fileLine` its "Filter: ..." line;
// - Show::Table: the registered table as on selection ("Enter a Condition!");
// - Show::Changed: the table was changed in place (fill, replace): show it anew, rebuild the panel;
// - red: nothing changed, `status` says why and `fileLine` may say where.
// Sort arguments of the order rows, in panel order: "by=['a', 'b'],ascending=[True, False]".
QString sortArguments(const PanelRows& rows);
bool hasOrderRows(const PanelRows& rows);

// The engine part of `filtrar`, over the panel's rows (all of them, marked first). Fill and
// replace change the registered table and append their lines to the log.
Result filterAndOrder(const PanelRows& rows, Workspace& ws);

// The engine part of `aplicarfiltro` for the entry's text on `table`. `progress` shows the
// "please wait" text before a search runs.
Result typedFilter(const QString& text, const tabla& table,
                          const std::function<void(const QString&)>& progress = {});

// The search of a text that is no expression: rows in which some field's text matches `text`
// as a pattern, ignoring case. `frame` is the table's name in the code.
QString searchMask(const QString& frame, const QString& text);

// Fill and replace alone, as `filtrar` runs them for one row; exposed for tests.
Result fillDown(const PanelRow& row, tabla& table, Workspace& ws);
Result replaceText(const PanelRow& row, tabla& table, Workspace& ws);

inline const QString kReplaceUsage = QStringLiteral(
    "Replace: Enter two string split by space: old str SPACE new str, EX:   aaaa bbbb");

}  // namespace tarvo
