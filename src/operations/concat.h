#pragma once
// Concat (`makeConcat`): the rows of several selected tables stacked by field position, the
// positions taken from the panel's "concat" marks; registered under "Concats" by its signature.

#include "core/registry.h"
#include "core/result.h"
#include "operations/panelrows.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvo {

struct Workspace;

inline const QString kConcatStarting = QStringLiteral("Initiating Concat process... please wait");
inline const QString kConcatNoFields = QStringLiteral("¡Concat, select fields to concatenate!");

// Column positions, in the panel table's `columns`, of the rows marked "concat" (all rows when
// none is marked), in panel order. Throws when a row's field is not in the table.
QList<qint64> concatPositions(const PanelRows& rows, const QStringList& columns);

// `rows`: the panel's rows now shown (they carry the panel table's `corto`); `selected`: the
// `corto` of every selected tree node, in selection order. Success: black "Concat: <corto>",
// selecting the result under I005.
Result makeConcat(const PanelRows& rows, const QStringList& selected, Workspace& ws,
                  const NodeInserter& insert, const std::function<void(const QString&)>& progress = {});

}  // namespace tarvo
