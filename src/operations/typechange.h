#pragma once
// Type change (`changetype`): the panel's conversion marks applied to the shown table's own
// data, in place, each conversion logging the lines that repeat it at replay.

#include "core/result.h"
#include "operations/panelrows.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvo {

struct Workspace;

inline const QString kUnknownPattern = QStringLiteral("Patrón desconocido");

// "to str", "to int", "to float", "to datetime safe", "to datetime strict".
bool isConversion(const QString& action);

// `date_patterns`, in the order they are tried, and their `formatos_fecha` (empty for the
// duration pattern, which has no format).
const QStringList& date_patterns();
QString formatoDe(const QString& pattern);

// The first pattern a value begins with (the duration pattern must hold the whole value), or
// "Patrón desconocido".
QString identificar_patron(const QString& value);

// `rows`: the panel's rows now shown, in panel order; `table`: the `corto` of the first selected
// tree node. `progress` gets each "Processing ..." / "Type changed: ..." text as it happens.
// The result shows the table anew (Show::Changed) — also after a failure or a refusal, since the
// conversions of earlier rows stay — with the last status text, black, or the failure in red;
// `fileLine` carries the date-time hint of a failed date reading.
Result changetype(const PanelRows& rows, const QString& table, Workspace& ws,
                  const std::function<void(const QString&)>& progress = {});

}  // namespace tarvo
