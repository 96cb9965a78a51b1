/*
 * Fills a Workspace by hand with six tables and three conditions, without running any operation.
 * addRecord evaluates a frame expression in the embedded Python and appends the result as a
 * record, and historyProject calls it in the order the short names are numbered. The records are
 * linked by text alone: a short name inside an `ope` string must equal the `corto` of an earlier
 * record. Report tests compare against these strings letter for letter, so a change here changes
 * their expected lines.
 */
#pragma once
// A small project with a history: two imports, their merge, a group by of the merge with two
// conditions, an empty extract and an unrelated import, registered as the operations leave them.

#include "core/interpreter.h"
#include "core/workspace.h"

#include <QString>
#include <memory>

namespace tarvo::testing {

// `frame` is a Python expression, run in a fresh namespace so that `df` from one record cannot
// leak into the next. `corto` is stored as passed, number included, and nothing checks that it is
// unique.
inline void addRecord(Workspace& ws, const QString& corto, const QString& nombre,
                      const QString& tipo, int color, const QString& ope, const QString& frame)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral("df = ") + frame, ns);
    auto t = std::make_unique<tabla>();
    t->data = py.get(ns, QStringLiteral("df"));
    t->corto = corto;
    t->nombre = nombre;
    t->tipo = tipo;
    t->color = color;
    t->ope = ope;
    ws.tablas.append(std::move(t));
}

inline void historyProject(Workspace& ws)
{
    addRecord(ws, QStringLiteral("1. ventas"), QStringLiteral("ventas"), QStringLiteral("t"), 1,
              QStringLiteral("# file_path: /data/ventas.csv"),
              QStringLiteral("pd.DataFrame({'id': range(10), 'importe': [1234.5] * 10,"
                             " 'nota': ['a\\nb'] + ['x'] * 9})"));
    addRecord(ws, QStringLiteral("2. clientes"), QStringLiteral("clientes"), QStringLiteral("t"), 2,
              QStringLiteral("# file_path: /data/clientes.csv"),
              QStringLiteral("pd.DataFrame({'id': [1, 2, 3], 'region': ['N', 'S', 'N']})"));
    // The signature's fields are parted by '|': operation, first source, its keys, join, second
    // source, its keys.
    addRecord(ws, QStringLiteral("3. ventas_merge_1"), QStringLiteral("ventas_clientes"),
              QStringLiteral("j"), 0,
              QStringLiteral("Merge|1. ventas|['id']|inner|2. clientes|['id']"),
              QStringLiteral("pd.DataFrame({'id': [1, 2, 3], 'region': ['N', 'S', 'N']})"));
    addRecord(ws, QStringLiteral("4. ventas_gby_2"), QStringLiteral("ventas_clientes_gby_2"),
              QStringLiteral("g"), 0, QStringLiteral("Group by|3. ventas_merge_1|['region']"),
              QStringLiteral("pd.DataFrame({'region': ['N', 'S'], 'n': [2, 1]})"));
    // No id of range(10) exceeds 99, so the extract has no rows; the dtype keeps its column an
    // integer one.
    addRecord(ws, QStringLiteral("5. ventas_ext_3"), QStringLiteral("ventas_ext_3"),
              QStringLiteral("e"), 0, QStringLiteral("Extract|1. ventas|df['id'] > 99"),
              QStringLiteral("pd.DataFrame({'id': pd.Series([], dtype='int64')})"));
    addRecord(ws, QStringLiteral("6. otros"), QStringLiteral("otros"), QStringLiteral("t"), 3,
              QStringLiteral("# file_path: /data/otros.csv"), QStringLiteral("pd.DataFrame({'z': [1]})"));
    // The "6. otros" condition stands between the two of "4. ventas_gby_2", so a reader must pick
    // by table and still keep list order.
    ws.xyzcondiciones.push_back({QStringLiteral("4. ventas_gby_2"), QStringLiteral("doble"),
                                 QStringLiteral("df['n'] * 2"), QString()});
    ws.xyzcondiciones.push_back({QStringLiteral("6. otros"), QStringLiteral("w"),
                                 QStringLiteral("1"), QString()});
    ws.xyzcondiciones.push_back({QStringLiteral("4. ventas_gby_2"), QStringLiteral("alto"),
                                 QStringLiteral("'si'"), QStringLiteral("df['n'] > 1")});
}

}  // namespace tarvo::testing
