/*
 * Offers words for what follows the last "#" of the request text and writes the chosen one there.
 * Matching and replacing both search for that same last "#", so they agree on which part is being
 * typed.
 */
#include "assistant/completion.h"

namespace tarvo::assistant {

QStringList completionWords(const QList<TableShape>& tables)
{
    QStringList words;
    for (const TableShape& t : tables) {
        words << t.nombre << QString(21, u'-');
        for (const auto& field : t.fields)
            words << field.first;
        words << QStringLiteral("--");
    }
    return words;
}

std::optional<QStringList> completionMatches(const QString& text, const QStringList& words,
                                             bool spaceKey)
{
    const qsizetype hash = text.lastIndexOf(u'#');
    if (spaceKey || hash < 0)
        return std::nullopt;
    const QString typed = text.mid(hash + 1).trimmed();
    QStringList matches;
    for (const QString& w : words)
        if (w.startsWith(typed, Qt::CaseInsensitive))
            matches << w;
    if (matches.isEmpty())
        return std::nullopt;
    return matches;
}

QString chooseCompletion(const QString& text, const QString& word)
{
    const qsizetype hash = text.lastIndexOf(u'#');
    if (hash < 0)
        return text;
    const QString after = text.mid(hash + 1);
    // With "#sales x", choosing "tax" gives "#taxes x"; a word longer than the rest simply extends
    // the text.
    return text.left(hash + 1) + word + after.mid(word.size());
}

}  // namespace tarvo::assistant
