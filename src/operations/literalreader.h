#pragma once
// Reads back the Python literals the code writer puts into signatures: texts ('a', "it's",
// 'a\'b"c', r"x"), lists of texts or whole numbers, and mappings of a text to a list of texts.
// Edit reads signatures with it, so a field name holding "|", "agg:" or "][" cannot split a
// signature in the wrong place.

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvo {

using AggMapping = std::vector<std::pair<QString, QStringList>>;

class LiteralError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LiteralReader {
public:
    explicit LiteralReader(const QString& text, qsizetype pos = 0) : s_(text), pos_(pos) {}

    QString text();           // one text literal
    QStringList textList();   // [ 'a', "b" ]
    QList<qint64> intList();  // [0, 2]
    AggMapping mapping();     // {'a': ['sum'], 'b': ['mean', 'size']}

    void skipBlanks();
    bool atEnd();             // only blanks left
    bool startsWith(const QString& word);  // after blanks; consumes the word when it is there
    qsizetype pos() const { return pos_; }

private:
    [[noreturn]] void fail(const QString& what) const;
    void expect(QChar c);
    qint64 integer();

    QString s_;
    qsizetype pos_ = 0;
};

// Whole-text readers: the text must hold the literal and nothing else (blanks aside).
// They throw LiteralError.
QStringList readTextList(const QString& text);
AggMapping readMapping(const QString& text);
QString readText(const QString& text);

}  // namespace tarvo
