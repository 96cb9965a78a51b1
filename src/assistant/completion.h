#pragma once
// Word completion in the request area: after a "#", the names of the selected tables and of
// their fields.

#include "assistant/prompt.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarvo::assistant {

// For each table in order: its name, a line of 21 hyphens, its field names, "--".
QStringList completionWords(const QList<TableShape>& tables);

// The words to offer for the area's text (as the area holds it, without a closing line break)
// after a key was released; nothing when the list is to be hidden: the key was the space bar,
// the text holds no "#", or no word begins with what follows the last "#" (ignoring case and
// surrounding blanks; every word when nothing follows).
std::optional<QStringList> completionMatches(const QString& text, const QStringList& words,
                                             bool spaceKey);

// The text after choosing `word`: it overwrites, character by character, what follows the
// last "#" (the "#" and anything beyond the word's length stay).
QString chooseCompletion(const QString& text, const QString& word);

}  // namespace tarvo::assistant
