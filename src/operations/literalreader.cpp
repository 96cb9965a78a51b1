/*
 * A recursive-descent parser that works on one string and one shared cursor, `pos_`. Each literal
 * reader skips leading blanks, consumes its literal and leaves the cursor just behind it, which is
 * what lets `mapping()` chain `text()`, `expect()` and `textList()`. A mismatch inside a literal
 * ends in `fail()`, which throws, so a half-read value never reaches the caller. The free
 * functions at the end run one reader over a whole string and reject leftovers.
 */
#include "operations/literalreader.h"

namespace tarvo {

namespace {

// A QChar holds 16 bits, so a code point above 0xFFFF is stored as two: 0x1F600 becomes 0xD83D,
// 0xDE00.
void appendCodePoint(QString& out, char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(char16_t(cp));
    }
}

// Gives -1 for a non-digit, since 0 is a valid value; 'b' gives 11.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

// The position is the cursor's, counted from 0, so callers leave the cursor where the message
// should point.
void LiteralReader::fail(const QString& what) const
{
    throw LiteralError(QStringLiteral("%1 at position %2 of %3").arg(what).arg(pos_).arg(s_).toStdString());
}

void LiteralReader::skipBlanks()
{
    while (pos_ < s_.size() && s_.at(pos_).isSpace())
        ++pos_;
}

bool LiteralReader::atEnd()
{
    skipBlanks();
    return pos_ >= s_.size();
}

// Blanks stay skipped even when the word is absent, but the word itself is not consumed, so a
// caller can try several words in turn.
bool LiteralReader::startsWith(const QString& word)
{
    skipBlanks();
    if (QStringView(s_).mid(pos_).startsWith(word)) {
        pos_ += word.size();
        return true;
    }
    return false;
}

void LiteralReader::expect(QChar c)
{
    skipBlanks();
    if (pos_ >= s_.size() || s_.at(pos_) != c)
        fail(QStringLiteral("expected '%1'").arg(c));
    // Reached only on a match, because `fail()` does not return.
    ++pos_;
}

QString LiteralReader::text()
{
    skipBlanks();
    bool raw = false;
    if (pos_ < s_.size() && (s_.at(pos_) == u'r' || s_.at(pos_) == u'R')) {
        raw = true;
        ++pos_;
    }
    if (pos_ >= s_.size() || (s_.at(pos_) != u'\'' && s_.at(pos_) != u'"'))
        fail(QStringLiteral("expected a text"));
    const QChar quote = s_.at(pos_++);
    QString out;
    while (true) {
        if (pos_ >= s_.size())
            fail(QStringLiteral("unterminated text"));
        const QChar c = s_.at(pos_++);
        // Only the opening kind of quote ends the text, so "it's" keeps its apostrophe. An escaped
        // quote is consumed below together with its backslash and never gets here.
        if (c == quote)
            return out;
        if (c == u'\n')
            fail(QStringLiteral("line break inside a text"));
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (pos_ >= s_.size())
            fail(QStringLiteral("unterminated text"));
        const QChar e = s_.at(pos_++);
        if (raw) {  // a raw text keeps the backslash; it only stops the quote from ending it
            out += c;
            out += e;
            continue;
        }
        // Needs exactly `digits` hex digits: \x41 gives 4 * 16 + 1 = 65, 'A'. Eight digits just
        // fit 32 bits, so the range check sees the true value.
        auto hex = [&](int digits) {
            char32_t v = 0;
            for (int i = 0; i < digits; ++i) {
                const int h = pos_ < s_.size() ? hexValue(s_.at(pos_)) : -1;
                if (h < 0)
                    fail(QStringLiteral("bad escape"));
                v = v * 16 + char32_t(h);
                ++pos_;
            }
            if (v > 0x10FFFF)
                fail(QStringLiteral("bad escape"));
            appendCodePoint(out, v);
        };
        switch (e.unicode()) {
        case u'\\': out += u'\\'; break;
        case u'\'': out += u'\''; break;
        case u'"': out += u'"'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'a': out += QChar(0x07); break;
        case u'b': out += QChar(0x08); break;
        case u'f': out += QChar(0x0C); break;
        case u'v': out += QChar(0x0B); break;
        case u'\n': break;  // line continuation
        case u'x': hex(2); break;
        case u'u': hex(4); break;
        case u'U': hex(8); break;
        default:
            if (e >= u'0' && e <= u'7') {
                char32_t v = e.unicode() - u'0';
                // At most two more octal digits join the first: \101 runs 1, 8, 65, which is 'A',
                // and a fourth digit would be ordinary text.
                for (int i = 0; i < 2 && pos_ < s_.size() && s_.at(pos_) >= u'0' && s_.at(pos_) <= u'7'; ++i)
                    v = v * 8 + (s_.at(pos_++).unicode() - u'0');
                appendCodePoint(out, v);
            } else {  // Python keeps an unknown escape as it stands
                out += c;
                out += e;
            }
        }
    }
}

qint64 LiteralReader::integer()
{
    skipBlanks();
    const qsizetype start = pos_;
    if (pos_ < s_.size() && (s_.at(pos_) == u'-' || s_.at(pos_) == u'+'))
        ++pos_;
    while (pos_ < s_.size() && s_.at(pos_).isDigit())
        ++pos_;
    bool ok = false;
    // `ok` is false for no digits, a lone sign, or a number beyond 64 bits.
    const qint64 v = s_.mid(start, pos_ - start).toLongLong(&ok);
    if (!ok) {
        // Back to the start, so the error points at the number and not behind it.
        pos_ = start;
        fail(QStringLiteral("expected a whole number"));
    }
    return v;
}

QStringList LiteralReader::textList()
{
    QStringList out;
    expect(u'[');
    skipBlanks();
    if (pos_ < s_.size() && s_.at(pos_) == u']') {
        ++pos_;
        return out;
    }
    while (true) {
        out << text();
        skipBlanks();
        if (pos_ < s_.size() && s_.at(pos_) == u',') {
            ++pos_;
            skipBlanks();
            // A comma right before the bracket is accepted, as in Python: ['a',] has one item.
            if (pos_ < s_.size() && s_.at(pos_) == u']') {
                ++pos_;
                return out;
            }
            continue;
        }
        expect(u']');
        return out;
    }
}

QList<qint64> LiteralReader::intList()
{
    QList<qint64> out;
    expect(u'[');
    skipBlanks();
    if (pos_ < s_.size() && s_.at(pos_) == u']') {
        ++pos_;
        return out;
    }
    while (true) {
        out << integer();
        skipBlanks();
        if (pos_ < s_.size() && s_.at(pos_) == u',') {
            ++pos_;
            continue;
        }
        // With no comma, only the closing bracket may follow; anything else throws.
        expect(u']');
        return out;
    }
}

AggMapping LiteralReader::mapping()
{
    AggMapping out;
    expect(u'{');
    skipBlanks();
    if (pos_ < s_.size() && s_.at(pos_) == u'}') {
        ++pos_;
        return out;
    }
    while (true) {
        QString key = text();
        expect(u':');
        // Pairs keep their written order, and a repeated key stays as a second pair.
        out.emplace_back(std::move(key), textList());
        skipBlanks();
        if (pos_ < s_.size() && s_.at(pos_) == u',') {
            ++pos_;
            continue;
        }
        expect(u'}');
        return out;
    }
}

namespace {

// Runs `read` from position 0, then insists that only blanks remain: "['a'] " passes, while "['a']
// x" throws with position 6.
template <typename F>
auto whole(const QString& text, F&& read)
{
    LiteralReader r(text);
    auto value = read(r);
    if (!r.atEnd())
        throw LiteralError(QStringLiteral("unexpected text at position %1 of %2")
                               .arg(r.pos())
                               .arg(text)
                               .toStdString());
    return value;
}

}  // namespace

QStringList readTextList(const QString& text)
{
    return whole(text, [](LiteralReader& r) { return r.textList(); });
}

// "{}" gives an empty mapping, but an empty string throws because the opening brace is required.
AggMapping readMapping(const QString& text)
{
    return whole(text, [](LiteralReader& r) { return r.mapping(); });
}

QString readText(const QString& text)
{
    return whole(text, [](LiteralReader& r) { return r.text(); });
}

}  // namespace tarvo
