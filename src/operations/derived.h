#pragma once
// Small pieces the operations that derive a table share: the derived names, a frame's column
// names, and how a failure reaches the status line and the console.

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/registry.h"
#include "core/result.h"
#include "operations/scratch.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace tarvo {

// "<source nombre>_<word>_<v>" and "<base>_<word>_<v>", v by the version rule.
struct DerivedName {
    QString nombre;
    QString scriptName;  // provisional: a replaced record keeps its own
};

inline DerivedName derivedName(const Registry& tablas, const tabla& source, const QString& word)
{
    const QString t = source.scriptName();
    const QString suffix = u'_' + word + u'_' + QString::number(tablas.tablav(t));
    return {source.nombre + suffix, t.section(u'_', 0, 0) + suffix};
}

// The column names of the frame `expr` as texts, in order.
inline QStringList columnNames(Scratch& scratch, const QString& expr)
{
    const QString joined = Interpreter::instance().str(
        scratch.eval(QStringLiteral("'\\x1f'.join(map(str, ") + expr + QStringLiteral(".columns))")));
    return joined.isEmpty() ? QStringList() : joined.split(QChar(0x1f));
}

// A red result with the failure text (the engine's "<type>: <message>"); the traceback goes to
// the console.
inline Result failure(const std::exception& e, const QString& prefix = {})
{
    if (const auto* py = dynamic_cast<const PyError*>(&e)) {
        Result r = Result::fail(prefix + py->text());
        if (!py->traceback().isEmpty())
            r.console << QStringLiteral("❌ ") + py->traceback();
        return r;
    }
    return Result::fail(prefix + QString::fromUtf8(e.what()));
}

// "['a','b']": a list literal without blanks after the commas, as the group-by lines write it.
inline QString compactList(const QStringList& items)
{
    QStringList parts;
    for (const QString& i : items)
        parts << code::literal(i);
    return u'[' + parts.join(u',') + u']';
}

using Progress = std::function<void(const QString&)>;

}  // namespace tarvo
