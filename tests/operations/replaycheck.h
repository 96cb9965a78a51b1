#pragma once
// The replay property for the table operations: Run (`execute_code`, a fresh namespace) over the
// whole log rebuilds each named table as the operation registered it.

#include "core/interpreter.h"
#include "core/replay.h"
#include "core/workspace.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace tarvo::testing {

// Empty when the frames are equal in values, dtypes, column names and row labels; otherwise
// pandas' own description of the first difference.
inline QString frameDifference(const PyRef& a, const PyRef& b)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.set(ns, QStringLiteral("a"), a);
    py.set(ns, QStringLiteral("b"), b);
    py.exec(QStringLiteral("try:\n"
                           "    pd.testing.assert_frame_equal(a, b, check_exact=True)\n"
                           "    _d = ''\n"
                           "except AssertionError as e:\n"
                           "    _d = str(e)\n"),
            ns);
    return py.str(py.get(ns, QStringLiteral("_d")));
}

// Runs the log and compares every table in `cortos` with what was registered before the run.
// Empty when all match.
inline QString replayDifference(Workspace& ws, const QStringList& cortos)
{
    std::vector<PyRef> before;
    for (const QString& c : cortos)
        before.push_back(ws.tablas.dframe(c).data);
    const Result run = execute_code(ws, {});
    if (run.failures != 0)
        return QStringLiteral("%1 log entries failed at replay").arg(run.failures);
    for (qsizetype i = 0; i < cortos.size(); ++i) {
        const PyRef& after = ws.tablas.dframe(cortos[i]).data;
        if (after.sameObject(before[static_cast<std::size_t>(i)]))
            return cortos[i] + QStringLiteral(" was not rebuilt");
        const QString d = frameDifference(before[static_cast<std::size_t>(i)], after);
        if (!d.isEmpty())
            return cortos[i] + QStringLiteral(": ") + d;
    }
    return {};
}

// The texts of the log entries tagged `tag`, in order.
inline QStringList loggedUnder(const Workspace& ws, const QString& tag)
{
    QStringList out;
    for (const LogEntry& e : ws.log.entries())
        if (e.tag == tag)
            out << e.text;
    return out;
}

}  // namespace tarvo::testing
