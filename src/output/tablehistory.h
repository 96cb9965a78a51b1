#pragma once
// The history of a table: the tables it was made from, found through their lineage and the
// signatures of the operations that made them. The Excel export and the history view share it.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarvo {

class Registry;
struct tabla;

// The sources of the last table named `nombre` (`Registry::sourcesOf`); for a name no table
// has, the first table whose `nombre` equals each part of it split at "_", in order.
std::vector<const tabla*> nameSources(const Registry& tablas, const QString& nombre);

// The history of `target`: the name sources first, then, walking the registry from the newest
// table to the oldest, `target` itself and every table whose short name occurs inside the
// signature of a table already taken in that walk and that is no name source, listed oldest
// first. A table can be listed twice (an imported table is its own only name source).
std::vector<const tabla*> tableHistory(const Registry& tablas, const tabla& target);

// A signature read as its "|"-separated parts, padded with empty parts to at least six: Step,
// first source, its condition or fields, join type, second source, its condition or fields.
QStringList signatureParts(const QString& ope);

// Row count of the first table whose short name begins with `corto` (blanks trimmed); none when
// no table matches or its data has no length.
std::optional<qint64> obtener_registros(const Registry& tablas, const QString& corto);

}  // namespace tarvo
