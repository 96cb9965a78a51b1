#pragma once
// Reading an assistant answer: its statement blocks, the name a statement binds and the branch
// its table goes under.

#include <QString>
#include <QStringList>

namespace tarvo::assistant {

// Every text between "<python>" and the next "</python>", then every text between "```python"
// and the next "```", each trimmed; empty pieces are dropped.
QStringList extraer_bloques_python(const QString& answer);

// The name a statement binds: its text before the first "=", trimmed and cut before the first
// "[". Empty for a statement without "=".
QString resultName(const QString& line);

// Whether `name` can stand in the script as a table's name: an identifier that is not a
// keyword. Anything else ("a, b", "(x)", "df.col") is logged but never registered.
bool isTableName(const QString& name);

// Kind code of the table a statement makes, by the first word found: "merge" 'j', "groupby"
// 'g', "sample" 's', "concat" 'c', otherwise 'e'.
QString kindForLine(const QString& line);

// The pieces between single blanks, as the answer area writes them one by one.
QStringList answerWords(const QString& text);

}  // namespace tarvo::assistant
