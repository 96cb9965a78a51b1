/*
 * Keeps the list of field definitions in the workspace and turns each one into a line of Python
 * that assigns the field. Definitions enter through definir_condicion, which keeps one record per
 * table, field and condition, and leave through borrar_tupla, which refuses while another
 * expression still needs the field. Applying a record binds the table's data in a scratch
 * namespace, runs the line, stores the frame back and logs the line. List order matters, since a
 * later definition may read a field that an earlier one creates.
 */
#include "operations/conditions.h"
#include "core/steps.h"

#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "operations/filterexpr.h"
#include "operations/scratch.h"

namespace tarvo {

namespace {

// The value is left out of the comparison because it is the part that a redefinition replaces.
bool sameTriple(const Condicion& c, const QString& tabla, const QString& campo,
                const QString& condicion) {
    return c.tabla == tabla && c.campo == campo && c.condicion == condicion;
}

}  // namespace

// Does not look for an existing record; definir_condicion makes that check first.
void agregar_condicion(Workspace& ws, const QString& tabla, const QString& campo,
                       const QString& valor, const QString& condicion) {
    ws.xyzcondiciones.push_back({tabla, campo, valor, condicion});
}

bool verificar_existencia(const Workspace& ws, const QString& tabla, const QString& campo,
                          const QString& condicion) {
    for (const Condicion& c : ws.xyzcondiciones)
        if (sameTriple(c, tabla, campo, condicion)) return true;
    return false;
}

void actualizar_tupla(Workspace& ws, const QString& tabla, const QString& campo,
                      const QString& condicion, const QString& valor) {
    for (Condicion& c : ws.xyzcondiciones)
        if (sameTriple(c, tabla, campo, condicion)) c.valor = valor;
}

// Updating in place keeps the order of evaluation: if b is computed from a, redefining a leaves it
// ahead of b.
void definir_condicion(Workspace& ws, const Condicion& c) {
    if (verificar_existencia(ws, c.tabla, c.campo, c.condicion))
        actualizar_tupla(ws, c.tabla, c.campo, c.condicion, c.valor);
    else
        agregar_condicion(ws, c.tabla, c.campo, c.valor, c.condicion);
}

// This is a plain text search, so a match inside a quoted string counts too. The closing quote and
// bracket belong to the form: df['price'] is found for price, but df['price2'] is not.
bool mentionsField(const QString& text, const QString& field) {
    QStringList forms{QStringLiteral("df['") + field + QStringLiteral("']"),
                      QStringLiteral("df[") + code::literal(field) + u']'};
    // A name holding a double quote would need escaping in this spelling, so the form is not
    // tried.
    if (!field.contains(u'"')) forms << QStringLiteral("df[\"") + field + QStringLiteral("\"]");
    for (const QString& f : forms)
        if (text.contains(f)) return true;
    return false;
}

// Records that define the field itself are passed over for both value and condition, whereas
// borrar_tupla still counts their conditions.
bool mentionedByAnotherField(const std::vector<Condicion>& list, const QString& tabla,
                             const QString& field) {
    for (const Condicion& c : list)
        if (c.tabla == tabla && c.campo != field &&
            (mentionsField(c.valor, field) || mentionsField(c.condicion, field)))
            return true;
    return false;
}

int borrar_tupla(Workspace& ws, const QString& tabla, const QString& campo,
                 const QString& condicion) {
    auto& list = ws.xyzcondiciones;
    if (condicion.isEmpty()) {
        // The check finishes before anything is erased, so a refusal leaves the list untouched. A
        // field's own value may mention it, as in df['a'] + 1 for a, but a condition that mentions
        // it blocks removal whichever field it belongs to.
        for (const Condicion& c : list) {
            if (c.tabla != tabla) continue;
            if ((c.campo != campo && mentionsField(c.valor, campo)) ||
                mentionsField(c.condicion, campo))
                return 1;
        }
    }
    const bool all = campo.isEmpty() && condicion.isEmpty();
    std::erase_if(list, [&](const Condicion& c) {
        return all ? c.tabla == tabla : sameTriple(c, tabla, campo, condicion);
    });
    return 0;
}

std::vector<Condicion> condicionesDe(const Workspace& ws, const QString& tabla) {
    std::vector<Condicion> out;
    for (const Condicion& c : ws.xyzcondiciones)
        if (c.tabla == tabla) out.push_back(c);
    return out;
}

ConditionsListing mostrarCompa3(const Workspace& ws, const QString& corto) {
    ConditionsListing out;
    try {
        // Called only for the exception it throws when the table is not registered.
        ws.tablas.dframe(corto);
    } catch (const NotFoundError&) {
        out.result = Result::ok(QStringLiteral("Select one o more table."));
        return out;
    }
    int k = 0;
    for (const Condicion& c : ws.xyzcondiciones)
        if (c.tabla == corto)
            out.rows.push_back({c.tabla, c.campo,
                                QStringLiteral("conditions[") + QString::number(++k) + u']',
                                c.condicion, c.valor});
    // A registered table without records is also ok, with no rows.
    out.ok = true;
    return out;
}

QString forTable(const QString& expression, const QString& s) {
    return replaceDfName(expression, s);
}

// For script name t_1, field b and value df['a'] * 2, the line is t_1['b'] = eval("t_1['a'] * 2").
// With a condition, .loc assigns only the matching rows, so several records can fill different
// rows of one field.
QString reapplyLine(const Condicion& c, const QString& s) {
    const QString value = QStringLiteral("eval(") + code::doubleQuoted(forTable(c.valor, s)) + u')';
    if (c.condicion.isEmpty())
        return s + u'[' + code::literal(c.campo) + QStringLiteral("] = ") + value;
    return s + QStringLiteral(".loc[eval(") + code::doubleQuoted(forTable(c.condicion, s)) +
           QStringLiteral("), ") + code::literal(c.campo) + QStringLiteral("] = ") + value;
}

// Values are joined without escaping, so the text is for display and cannot be read back reliably.
QString recordText(const Condicion& c) {
    return QStringLiteral("('") + c.tabla + QStringLiteral("', '") + c.campo +
           QStringLiteral("', '") + c.valor + QStringLiteral("', '") + c.condicion +
           QStringLiteral("')");
}

void asignar_valor_condicion(Workspace& ws, tabla& table, const Condicion& c) {
    StepRecorder step(ws, QStringLiteral("condition"));
    step.setTarget(table);
    const QString s = table.scriptName();
    const QString line = reapplyLine(c, s);
    Scratch scratch;
    scratch.bind(s, table.data);
    scratch.run(line);
    // When the scratch yields no frame, the table keeps the data it had.
    if (const PyRef data = scratch.get(s)) table.data = data;
    ws.log.append(line, s);
}

ReapplyOutcome aplicar_condiciones(Workspace& ws, tabla& table, const StatusFn& status) {
    StepRecorder step(ws, QStringLiteral("conditions"));
    step.setTarget(table);
    ReapplyOutcome out;
    const QString s = table.scriptName();
    // One scratch serves the whole loop, so each record sees the fields assigned by those before
    // it.
    Scratch scratch;
    scratch.bind(s, table.data);
    // Assigning to a field that exists keeps its place in the table, so a re-applied field never
    // needs moving back: every change made here is one of the logged lines.
    for (const Condicion& c : condicionesDe(ws, table.corto)) {
        console::line(QStringLiteral("🔄 Column: ") + c.campo + QStringLiteral(" Value: ") +
                      c.valor + QStringLiteral(" Condition: ") + c.condicion);
        const QString line = reapplyLine(c, s);
        try {
            scratch.run(line);
        } catch (const PyError& e) {
            out.failure = e.text();
            console::line(QStringLiteral("⚠️ Error al aplicar condiciones: ") + out.failure);
            // Later records may read the field that was just not assigned, so the loop ends here.
            break;
        }
        ws.log.append(line, s);
        ++out.applied;
        if (status) status(QStringLiteral("Applying ") + recordText(c));
    }
    // Reached after a failure as well: the records applied before it are already logged, and the
    // table has to match the log.
    if (const PyRef data = scratch.get(s)) table.data = data;
    return out;
}

}  // namespace tarvo
