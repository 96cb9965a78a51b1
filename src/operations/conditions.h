#pragma once
// The conditions list `xyzcondiciones`: per table, the definitions of its new fields (field,
// value, optional condition), kept in creation order, identified by (table, field, condition),
// and re-applied in that order. Column deletion, type change and table deletion read it too.

#include <QString>
#include <functional>
#include <vector>

#include "core/result.h"
#include "core/workspace.h"

namespace tarvo {

// Status line painted at once ("Applying (...)"), black.
using StatusFn = std::function<void(const QString&)>;

// Appends a record.
void agregar_condicion(Workspace& ws, const QString& tabla, const QString& campo,
                       const QString& valor, const QString& condicion);
// Whether a record with that triple exists.
bool verificar_existencia(const Workspace& ws, const QString& tabla, const QString& campo,
                          const QString& condicion);
// Replaces the value of the record with that triple; it keeps its place in the list.
void actualizar_tupla(Workspace& ws, const QString& tabla, const QString& campo,
                      const QString& condicion, const QString& valor);
// The triple rule: updates the record with the same triple, else appends one.
void definir_condicion(Workspace& ws, const Condicion& c);

// How an expression can name the field `field` of its table: df['f'], and the other spellings
// of the same subscript (df["f"], and the escaped literal a name with a quote needs).
bool mentionsField(const QString& text, const QString& field);

// The type-change rule: a record of the table that names another field mentions the field in
// its value or its condition.
bool mentionedByAnotherField(const std::vector<Condicion>& list, const QString& tabla,
                             const QString& field);

// Removes records of table `tabla`. With an empty `condicion` it first applies the reference
// rule, the only one: when another record of the table mentions the field (`mentionsField`) in
// its value (its own field being another) or in its condition, nothing is removed and the
// result is 1. Column deletion asks this too. Empty `campo` and
// `condicion` remove every record of the table; otherwise the record with the triple goes.
// 0: done.
int borrar_tupla(Workspace& ws, const QString& tabla, const QString& campo,
                 const QString& condicion);

// The records of one table, in list order.
std::vector<Condicion> condicionesDe(const Workspace& ws, const QString& tabla);

// One row of the conditions list view `compa3`.
struct ConditionRow {
    QString tabla;      // hidden column "Table"
    QString campo;      // "Field"
    QString tipo;       // "Type": "conditions[<k>]", k counting the table's records from 1
    QString condicion;  // "Condition"
    QString valor;      // "Value"
};
struct ConditionsListing {
    std::vector<ConditionRow> rows;
    Result result;  // "Select one o more table." (black) when the table is not registered
    bool ok = false;
};
ConditionsListing mostrarCompa3(const Workspace& ws, const QString& corto);

// The re-application line of a record for the table of script name `s`:
// "<s>.loc[eval(<K'>), <F>] = eval(<V'>)" or "<s>[<F>] = eval(<V'>)", K' and V' being the
// condition and value with the name df standing for `s`, written as text literals
// in double quotes where the text allows them.
QString reapplyLine(const Condicion& c, const QString& s);

// The expression with the name df (only where it stands as a name) replaced by `s`.
QString forTable(const QString& expression, const QString& s);

// `asignar_valor_condicion`: applies one record to the table and appends its line, tagged with
// the table's script name. Throws PyError; nothing is logged then.
void asignar_valor_condicion(Workspace& ws, tabla& table, const Condicion& c);

struct ReapplyOutcome {
    int applied = 0;
    QString failure;  // the first failure's text; the records after it were skipped
};
// `aplicar_condiciones`: every record of the table, in list order; one line per record applied.
// Console: "🔄 Column: ..." per record, "⚠️ Error al aplicar condiciones: ..." on failure.
ReapplyOutcome aplicar_condiciones(Workspace& ws, tabla& table, const StatusFn& status = {});

// "('<tabla>', '<campo>', '<valor>', '<condicion>')" as the status line shows a record.
QString recordText(const Condicion& c);

}  // namespace tarvo
