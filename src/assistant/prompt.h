#pragma once
// What the assistant sends to the chat-completion service: the prompt built from the selected
// tables' structure and the request, the request body, and the text taken from the reply.

#include <QList>
#include <QPair>
#include <QString>
#include <string>

namespace tarvo::assistant {

inline const QString kModel = QStringLiteral("gpt-4");
inline const QString kSystemMessage =
    QStringLiteral("You are an expert in data analysis and data science.");

// A table as the prompt describes it: its name and (field, engine type name) in field order.
struct TableShape {
    QString nombre;
    QList<QPair<QString, QString>> fields;
};

// The user message: the tables in the order given, the two paragraphs of instructions and the
// request text exactly as read from the request area.
QString buildPrompt(const QList<TableShape>& tables, const QString& request);

// The JSON body of one chat-completion request: the model and the two messages, nothing else.
std::string chatRequestBody(const QString& prompt);

// The text content of the reply's first choice. Throws std::runtime_error when the reply holds
// none (a malformed reply or an error object).
QString firstChoiceText(const std::string& replyJson);

}  // namespace tarvo::assistant
