#include "assistant/assistant.h"

#include "assistant/blocks.h"
#include "core/codewriter.h"
#include "core/console.h"
#include "core/frame.h"
#include "core/interpreter.h"
#include "core/steps.h"
#include "core/workspace.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace tarvo::assistant {

namespace {

// What a bound name holds, as far as registering goes.
enum class Held { Table, Column, Array, Other };

// Looked at in a namespace of its own: the answer's statements may have rebound `pd` or `np`.
Held classify(const PyRef& value)
{
    auto& py = Interpreter::instance();
    const Namespace probe = py.freshNamespace();
    py.set(probe, QStringLiteral("_v"), value);
    const QString kind = py.str(py.eval(
        QStringLiteral("'t' if isinstance(_v, pd.DataFrame) else 'c' if isinstance(_v, pd.Series)"
                       " else 'a' if isinstance(_v, np.ndarray) else 'o'"),
        probe));
    if (kind == u't') return Held::Table;
    if (kind == u'c') return Held::Column;
    if (kind == u'a') return Held::Array;
    return Held::Other;
}

QString failureTrace(const std::exception& e)
{
    if (const auto* py = dynamic_cast<const PyError*>(&e))
        return py->traceback().isEmpty() ? py->text() : py->traceback();
    return QString::fromUtf8(e.what());
}

QString serviceMessage(const std::string& body)
{
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_discarded() && reply.is_object()) {
        const auto error = reply.find("error");
        if (error != reply.end() && error->is_object() && error->contains("message") &&
            (*error)["message"].is_string())
            return QString::fromStdString((*error)["message"].get<std::string>());
    }
    return QString::fromUtf8(body.data(), static_cast<qsizetype>(std::min<size_t>(body.size(), 500)));
}

// The names a block's statements assign, read from its syntax: a line that only looks like an
// assignment (inside a docstring or a text) binds nothing.
QStringList assignedNames(const QString& block)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    try {
        // %1: the block as a Python literal.
        py.exec(QStringLiteral(R"py(
import ast as _ast, json as _json
_names = []
for _n in _ast.walk(_ast.parse(%1)):
    if isinstance(_n, _ast.Assign):
        _names += [t.id for t in _n.targets if isinstance(t, _ast.Name)]
    elif isinstance(_n, (_ast.AnnAssign, _ast.AugAssign)) and isinstance(_n.target, _ast.Name):
        _names.append(_n.target.id)
_names = _json.dumps(_names)
)py").arg(code::literal(block)),
                ns);
    } catch (const std::exception&) {
        return {};
    }
    QStringList out;
    for (const auto& n : nlohmann::json::parse(py.str(py.get(ns, QStringLiteral("_names"))).toStdString()))
        out << QString::fromStdString(n.get<std::string>());
    return out;
}

// The table a line of a block that ran binds, if it binds one (`assigned`: the names the
// block's statements assign).
QString boundTable(const Namespace& ns, const QString& line, const QStringList& assigned)
{
    if (!line.contains(u'='))
        return {};
    const QString name = resultName(line);
    if (!assigned.contains(name))
        return {};
    try {
        // Only a plain name can be a table: it is looked up, never evaluated, and it is what
        // the conversion lines and a replay write as the table's name.
        const PyRef value = isTableName(name) ? Interpreter::instance().get(ns, name) : PyRef();
        return value && classify(value) != Held::Other ? name : QString();
    } catch (const std::exception&) {
        return {};
    }
}

// One non-blank line of a block that ran (the block itself is logged whole): registered when it
// bound a table. `refresh`: the line is not in the entry of that table's turn, so Run needs an
// entry that names it to take the table over.
void registerLine(Workspace& ws, const Namespace& ns, const QString& line, bool refresh,
                  const QStringList& assigned, const AssistantUi& ui)
{
    auto& py = Interpreter::instance();
    console::line(QStringLiteral("linea:") + line);
    if (ui.status)
        ui.status(QStringLiteral("Run: ") + line, false);
    const QString name = boundTable(ns, line, assigned);
    if (name.isEmpty())
        return;
    try {
        const Held held = classify(py.get(ns, name));
        if (refresh && held == Held::Table)
            ws.log.append(name + QStringLiteral(" = ") + name, name);
        if (held == Held::Column) {
            const QString convert = name + QStringLiteral(" = ") + name + QStringLiteral(".to_frame()");
            py.exec(convert, ns);
            ws.log.append(convert, name);
        } else if (held == Held::Array) {
            const QString convert = name + QStringLiteral(" = pd.DataFrame(") + name + u')';
            py.exec(convert, ns);
            ws.log.append(convert, name);
        }
        tabla t;
        t.data = py.get(ns, name);
        t.nombre = name;
        t.ope = line;
        t.color = 0;
        t.tipo = kindForLine(line);
        NodeRequest node;
        node.parentId = branchForKind(t.tipo);
        const Registration reg =
            ws.tablas.registerBySignature(std::move(t), name, node, ui.insert, /*firstMatch=*/true);
        // The record's own short name: "go Back" must remove exactly the tables made here.
        if (!ws.session_state.tablascgpt.contains(reg.record->corto))
            ws.session_state.tablascgpt << reg.record->corto;
        if (ui.select)
            ui.select(branchForKind(reg.record->tipo), reg.record->corto);
    } catch (const std::exception& e) {
        console::line(QStringLiteral("❌ error:") + name);
        console::line(QStringLiteral("❌ ") + failureTrace(e));
    }
}

}  // namespace

QString askService(const ChatService& service, const QString& prompt, const ProxyMapping& proxy)
{
    if (service.apiKey.trimmed().isEmpty())
        throw ServiceError(QStringLiteral("no API key is set: put it under [assistant] api_key "
                                          "in the settings file or in OPENAI_API_KEY"),
                           false);
    HttpPost request;
    request.url = service.url;
    request.body = chatRequestBody(prompt);
    request.headers << QStringLiteral("Content-Type: application/json")
                    << QStringLiteral("Authorization: Bearer ") + service.apiKey.trimmed();
    request.secrets << service.apiKey << service.apiKey.trimmed();
    request.timeoutMs = service.timeoutMs;
    request.proxy = proxy;
    const HttpReply reply = post(request);
    if (reply.status < 200 || reply.status >= 300)
        throw ServiceError(redact(QStringLiteral("the service answered HTTP %1: %2")
                                      .arg(reply.status)
                                      .arg(serviceMessage(reply.body)),
                                  request.secrets),
                           false);
    try {
        return firstChoiceText(reply.body);
    } catch (const std::exception& e) {
        throw ServiceError(redact(QString::fromUtf8(e.what()), request.secrets), false);
    }
}

TableShape tableShape(const tabla& t)
{
    TableShape shape;
    shape.nombre = t.nombre;
    for (const ColumnSummary& c : FrameAccess::summary(t.data)) shape.fields.append({c.name, c.dtype});
    return shape;
}

Result callchatgpt(Workspace& ws, const AssistantRequest& request, const AssistantUi& ui)
{
    StepRecorder step(ws, QStringLiteral("assistant"));
    auto& py = Interpreter::instance();
    const ProxyMapping proxy = detectar_proxy(request.service.url);
    console::line(proxyConsoleLine(proxy));
    if (ui.status)
        ui.status(QStringLiteral("Processing..."), false);

    QString answer;
    QStringList blocks;
    const Namespace ns = py.freshNamespace();
    try {
        QList<TableShape> shapes;
        for (const QString& corto : request.selected) {
            // A branch or folder node among the selection is no table: it is left out.
            const tabla* t = nullptr;
            for (const auto& r : ws.tablas.records())
                if (r->corto == corto && r->data)
                    t = r.get();
            if (t == nullptr)
                continue;
            py.set(ns, t->nombre, t->data);
            shapes << tableShape(*t);
        }
        const QString prompt = buildPrompt(shapes, request.text);
        answer = askService(request.service, prompt, proxy);
        blocks = extraer_bloques_python(answer);
    } catch (const ServiceError& e) {
        console::line(QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        if (e.timedOut())
            return Result::fail(QStringLiteral("⚠ The assistant did not answer within %1 s; "
                                               "try again later.")
                                    .arg(request.service.timeoutMs / 1000.0));
        return Result::fail(kGeneralError);
    } catch (const std::exception& e) {
        console::line(QStringLiteral("❌ ") + failureTrace(e));
        return Result::fail(kGeneralError);
    }

    const QString logText = kPromptMark + request.text;
    ws.log.append(logText);
    console::line(QStringLiteral("📝 Prompt:"));
    console::line(logText);
    console::line(QStringLiteral("🤖 Answer:"));
    console::line(answer);
    if (ui.writeAnswer)
        ui.writeAnswer(logText + answer);

    if (!blocks.isEmpty() && ui.confirm && ui.confirm(blocks)) {
        for (int n = 0; n < blocks.size(); ++n) {
            const QString& block = blocks.at(n);
            console::line(QStringLiteral("🧩 Bloque %1:").arg(n + 1));
            console::line(block);
            console::line(block);
            try {
                py.exec(block, ns);
            } catch (const std::exception& e) {
                console::line(QStringLiteral("❌ ") + failureTrace(e));
                return Result::fail(kGeneralError);
            }
            try {
                // The block is logged as it ran, as one entry: Run executes exactly what was
                // confirmed (a line inside a docstring stays text). It runs in the turn of the
                // first table it binds, after the tables it reads are rebuilt.
                QStringList lines;
                for (QString line : block.split(u'\n')) {
                    if (line.endsWith(u'\r'))
                        line.chop(1);
                    if (!line.trimmed().isEmpty())
                        lines << line;
                }
                const QStringList assigned = assignedNames(block);
                QString first;
                for (const QString& line : std::as_const(lines))
                    if (first = boundTable(ns, line, assigned); !first.isEmpty())
                        break;
                ws.log.append(block, first);
                QStringList seen;
                for (const QString& line : std::as_const(lines)) {
                    const QString name = boundTable(ns, line, assigned);
                    registerLine(ws, ns, line, !name.isEmpty() && name != first && !seen.contains(name),
                                 assigned, ui);
                    if (!name.isEmpty())
                        seen << name;
                }
            } catch (const std::exception& e) {
                console::line(QStringLiteral("❌ ") + failureTrace(e));
                if (ui.status)
                    ui.status(kExecutionError, true);
            }
        }
    }
    return Result::ok(kDone);
}

Result clear_chatgpt_tables(Workspace& ws,
                            const std::function<QStringList(const QStringList&)>& deleteNodes)
{
    QStringList& made = ws.session_state.tablascgpt;
    if (!made.isEmpty()) {
        const QStringList deleted = deleteNodes ? deleteNodes(made) : QStringList();
        for (const QString& corto : deleted)
            while (ws.tablas.remove(corto)) {
            }
    }
    made.clear();
    return Result::ok(kCleared);
}

}  // namespace tarvo::assistant
