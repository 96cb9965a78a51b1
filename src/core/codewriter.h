#pragma once
// Turns names, paths and values into Python source text. Every generated line goes through
// here, so a quote or backslash in a file name can never end a literal or add code.
#include <QString>
#include <QStringList>

namespace tarvo::code {

// A text literal holding `text` exactly: 'x' when nothing needs escaping.
QString literal(const QString& text);
// A raw literal r"x" when the text allows one (no '"', no line break, no trailing backslash),
// otherwise the plain literal of the same text.
QString rawLiteral(const QString& text);
// "x" when the text allows it (no quote, backslash, line break or control character), otherwise
// the plain literal of the same text; for lines that are read by people as often as run.
QString doubleQuoted(const QString& text);
// ['a', 'b']
QString listLiteral(const QStringList& items);
// `text` as one comment line: line breaks and other control or format characters become
// visible escapes (\n, \r, \xNN, \uNNNN), so no outside text in it can end the comment and
// start a statement, or make the line read differently in an editor. Tabs stay as they are.
QString comment(const QString& text);

}  // namespace tarvo::code
