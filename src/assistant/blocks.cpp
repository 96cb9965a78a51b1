/*
 * Plain string scanning, with no parser behind it, splits an answer into statement blocks and
 * reads from one line the name it binds and the branch code of its table. Nothing here keeps state
 * or reaches the engine. The caller extracts the blocks, then gives the lines of a block that ran
 * to resultName. That function only cuts text, so its result may be no identifier and has to pass
 * isTableName before it is looked up or written into the script.
 */
#include "assistant/blocks.h"

#include <QSet>

namespace tarvo::assistant {

namespace {

// An opening marker with no closing one ends the scan, so a cut-off last block is dropped, not run
// in part.
void collect(const QString& text, const QString& open, const QString& close, QStringList& out)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            return;
        const qsizetype body = start + open.size();
        const qsizetype end = text.indexOf(close, body);
        if (end < 0)
            return;
        const QString piece = text.mid(body, end - body).trimmed();
        if (!piece.isEmpty())
            out << piece;
        from = end + close.size();
    }
}

}  // namespace

QStringList extraer_bloques_python(const QString& answer)
{
    QStringList blocks;
    collect(answer, QStringLiteral("<python>"), QStringLiteral("</python>"), blocks);
    // A second pass over the whole answer: blocks are grouped by marker, so a fenced block
    // standing before a tagged one still comes after it.
    collect(answer, QStringLiteral("```python"), QStringLiteral("```"), blocks);
    return blocks;
}

QString resultName(const QString& line)
{
    // `df["a"] = 1` gives "df", while `n += 1` gives "n +", which isTableName turns down.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {};
    QString name = line.left(eq).trimmed();
    const qsizetype bracket = name.indexOf(u'[');
    if (bracket >= 0)
        name = name.left(bracket).trimmed();
    return name;
}

bool isTableName(const QString& name)
{
    static const QSet<QString> keywords = {
        QStringLiteral("False"),  QStringLiteral("None"),     QStringLiteral("True"),
        QStringLiteral("and"),    QStringLiteral("as"),       QStringLiteral("assert"),
        QStringLiteral("async"),  QStringLiteral("await"),    QStringLiteral("break"),
        QStringLiteral("class"),  QStringLiteral("continue"), QStringLiteral("def"),
        QStringLiteral("del"),    QStringLiteral("elif"),     QStringLiteral("else"),
        QStringLiteral("except"), QStringLiteral("finally"),  QStringLiteral("for"),
        QStringLiteral("from"),   QStringLiteral("global"),   QStringLiteral("if"),
        QStringLiteral("import"), QStringLiteral("in"),       QStringLiteral("is"),
        QStringLiteral("lambda"), QStringLiteral("nonlocal"), QStringLiteral("not"),
        QStringLiteral("or"),     QStringLiteral("pass"),     QStringLiteral("raise"),
        QStringLiteral("return"), QStringLiteral("try"),      QStringLiteral("while"),
        QStringLiteral("with"),   QStringLiteral("yield")};
    if (name.isEmpty() || keywords.contains(name))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool ok = c == u'_' || c.isLetter() || (i > 0 && c.isDigit());
        if (!ok)
            return false;
    }
    return true;
}

QString kindForLine(const QString& line)
{
    // The order decides: a line with both "merge" and "groupby" gives "j".
    const std::pair<const char*, const char*> words[] = {
        {"merge", "j"}, {"groupby", "g"}, {"sample", "s"}, {"concat", "c"}};
    for (const auto& [word, kind] : words)
        if (line.contains(QLatin1String(word)))
            return QString::fromLatin1(kind);
    return QStringLiteral("e");
}

QStringList answerWords(const QString& text) { return text.split(u' '); }

}  // namespace tarvo::assistant
