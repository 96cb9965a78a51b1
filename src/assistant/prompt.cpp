/*
 * Turns table structures and a request into the text of a chat-completion call, and takes the
 * answer out of the reply. buildPrompt makes the user message, chatRequestBody wraps it with the
 * system message as JSON, and firstChoiceText reads the JSON that comes back. The functions keep
 * no state between calls, and sending the body is left to the caller.
 */
#include "assistant/prompt.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarvo::assistant {

namespace {

const QString kStepByStep = QStringLiteral(
    "Command to be carried out. I need a step-by-step explanation in natural language, but each "
    "atomic Python instruction must be enclosed in its own <python>...</python> block. Inside "
    "every <python> block there must be only executable Python code, with no comments, no "
    "markdown, and no multi-line statements. Each <python> block must contain exactly one "
    "complete, syntactically valid Python statement (e.g., an assignment, function call, filter, "
    "merge, print, etc.). Comments, reasoning, and explanations must appear only outside the "
    "<python> blocks.");

const QString kRules = QStringLiteral(
    "Do not use ```python or ``` anywhere. Ensure that all variable names are valid and that the "
    "final DataFrame variable is named by concatenating the input DataFrame names separated by "
    "'_', for example: df1_df2. Avoid deprecated methods such as DataFrame.append(); use "
    "pd.concat() instead. Never use .set_index() or .rename(columns=...) on Series objects. Do "
    "not split a single Python instruction across multiple lines. It is not necessary to read "
    "the tables or dataframes and it is not necessary to import the libraries, they are already "
    "in the environment's memory.");

}  // namespace

QString buildPrompt(const QList<TableShape>& tables, const QString& request)
{
    QString p = QStringLiteral("According to the following dataframes in environment:\n\n");
    for (const TableShape& t : tables) {
        p += QStringLiteral("DataFrame '") + t.nombre + QStringLiteral("':\n");
        p += QStringLiteral("Column names and data types:\n");
        // A field "id" of type "int64" becomes the line "- id: int64"; a table without fields
        // keeps its two heading lines.
        for (const auto& [field, type] : t.fields)
            p += QStringLiteral("- ") + field + QStringLiteral(": ") + type + u'\n';
        p += u'\n';
    }
    p += QStringLiteral("\n\n") + kStepByStep;
    p += QStringLiteral("\n\n") + kRules;
    p += QStringLiteral("\n\n") + request;
    return p;
}

std::string chatRequestBody(const QString& prompt)
{
    // json::array states that the messages are a list, because nested braces alone leave nlohmann
    // to choose between an array and an object.
    nlohmann::json body = {
        {"model", kModel.toStdString()},
        {"messages",
         nlohmann::json::array({{{"role", "system"}, {"content", kSystemMessage.toStdString()}},
                                {{"role", "user"}, {"content", prompt.toStdString()}}})}};
    return body.dump();
}

QString firstChoiceText(const std::string& replyJson)
{
    // With exceptions switched off here, malformed text gives a discarded value, which the next
    // check turns into a runtime_error.
    const nlohmann::json reply = nlohmann::json::parse(replyJson, nullptr, false);
    if (reply.is_discarded())
        throw std::runtime_error("the service's reply is not JSON");
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty())
        throw std::runtime_error("the service's reply holds no choice");
    // value() returns a copy, which the reference keeps alive as long as the `content` iterator
    // needs it. A choice without a message gives an empty object and so ends in the "holds no
    // text" error below.
    const auto& message = (*choices)[0].value("message", nlohmann::json::object());
    const auto content = message.find("content");
    if (content == message.end() || !content->is_string())
        throw std::runtime_error("the service's first choice holds no text");
    return QString::fromStdString(content->get<std::string>());
}

}  // namespace tarvo::assistant
