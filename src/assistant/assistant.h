#pragma once
// One request to the chat assistant (`callchatgpt`) and "go Back" (`clear_chatgpt_tables`).
// The statements of an answer run in the engine only after the user confirms them; the tables
// they bind are registered like the result of a toolbar operation.

#include "assistant/http.h"
#include "assistant/prompt.h"
#include "core/registry.h"
#include "core/result.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvo {
struct Workspace;
}

namespace tarvo::assistant {

inline const QString kGeneralError = QStringLiteral("⚠ General error or lack of token quota.");
inline const QString kExecutionError = QStringLiteral("⚠ Execution error");
inline const QString kDone =
    QStringLiteral("✅ Done. Review the results; if they aren't correct, try again...");
inline const QString kCleared = QStringLiteral("🧹 All GPT-generated tables have been cleared.");
inline const QString kPromptMark = QStringLiteral("## Tarvo user prompt:");

struct ChatService {
    QString url;
    QString apiKey;
    long timeoutMs = 120000;
};

// One chat-completion call: gives the text of the reply's first choice. Throws ServiceError for
// a missing key, no answer, a time-out or a refusal; its text never holds the key.
QString askService(const ChatService& service, const QString& prompt, const ProxyMapping& proxy);

// The shape of a registered table as the prompt lists it. Throws on an engine failure.
TableShape tableShape(const tabla& t);

struct AssistantUi {
    // The status line as the request goes (black, or red for a failure).
    std::function<void(const QString& text, bool failure)> status;
    // Shows every statement and asks whether to run them; false runs nothing.
    std::function<bool(const QStringList& blocks)> confirm;
    // Starts writing the text into the answer area word by word.
    std::function<void(const QString& text)> writeAnswer;
    NodeInserter insert;
    // Opens the branch and selects the node, which shows the table.
    std::function<void(const QString& branchId, const QString& corto)> select;
};

struct AssistantRequest {
    QStringList selected;  // short names of the selected tree items, in selection order
    QString text;          // the request area's text, ending with a line break
    ChatService service;
};

// The whole request: proxy, prompt, service call, log line, answer, confirmation, statements.
// Gives the final status ("✅ Done..." or the failure in red).
Result callchatgpt(Workspace& ws, const AssistantRequest& request, const AssistantUi& ui);

// "go Back": `deleteNodes` deletes every tree node whose text is in the list (at any depth,
// children first) and gives the texts of the nodes it deleted; their records leave the
// registry and `tablascgpt` empties. The script log is not changed.
Result clear_chatgpt_tables(Workspace& ws,
                            const std::function<QStringList(const QStringList&)>& deleteNodes);

}  // namespace tarvo::assistant
