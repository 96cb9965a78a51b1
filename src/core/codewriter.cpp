#include "core/codewriter.h"

namespace tarvo::code {

namespace {

// Walks a text by code points; an unpaired surrogate comes out on its own so it can be escaped
// (Python strings may hold one, UTF-8 cannot).
template <typename F>
void forEachCodePoint(const QString& text, F&& f) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            f(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else {
            f(char32_t(c));
        }
    }
}

// Characters that must not stand as they are inside a literal: control characters and line
// breaks would break the line or hide in an editor, format characters (bidi overrides, zero
// widths) make code read differently from what it does, lone surrogates have no UTF-8 form.
bool needsEscape(char32_t cp) {
    if (QChar::isSurrogate(cp))
        return true;
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool anyNeedsEscape(const QString& text) {
    bool found = false;
    forEachCodePoint(text, [&](char32_t cp) { found = found || needsEscape(cp); });
    return found;
}

void appendCodePoint(QString& out, char32_t cp) {
    if (QChar::requiresSurrogates(cp)) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(char16_t(cp));
    }
}

// A character that needs escaping, in its escaped form.
void appendEscape(QString& out, char32_t cp) {
    switch (cp) {
    case U'\n': out += QLatin1String("\\n"); return;
    case U'\r': out += QLatin1String("\\r"); return;
    case U'\t': out += QLatin1String("\\t"); return;
    default: break;
    }
    if (cp < 0x100) {
        out += QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0'));
    } else if (cp < 0x10000) {
        out += QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
    } else {
        out += QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'));
    }
}

QString escaped(const QString& text) {
    QString out = QStringLiteral("'");
    forEachCodePoint(text, [&](char32_t cp) {
        switch (cp) {
        case U'\\': out += QLatin1String("\\\\"); return;
        case U'\'': out += QLatin1String("\\'"); return;
        case U'\t': out += QLatin1String("\\t"); return;
        default: break;
        }
        if (needsEscape(cp))
            appendEscape(out, cp);
        else
            appendCodePoint(out, cp);
    });
    out += u'\'';
    return out;
}

}  // namespace

QString literal(const QString& text) {
    const bool special = anyNeedsEscape(text) || text.contains(u'\\');
    const bool single = text.contains(u'\'');
    if (!special && !single)
        return u'\'' + text + u'\'';
    if (!special && !text.contains(u'"'))
        return u'"' + text + u'"';
    return escaped(text);
}

QString rawLiteral(const QString& text) {
    if (text.contains(u'"') || text.endsWith(u'\\') || anyNeedsEscape(text))
        return literal(text);
    return QStringLiteral("r\"") + text + u'"';
}

QString doubleQuoted(const QString& text) {
    if (text.contains(u'"') || text.contains(u'\\') || anyNeedsEscape(text))
        return literal(text);
    return u'"' + text + u'"';
}

QString listLiteral(const QStringList& items) {
    QStringList parts;
    parts.reserve(items.size());
    for (const QString& item : items)
        parts << literal(item);
    return u'[' + parts.join(QLatin1String(", ")) + u']';
}

QString comment(const QString& text) {
    if (!anyNeedsEscape(text))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    forEachCodePoint(text, [&](char32_t cp) {
        if (cp == U'\t' || !needsEscape(cp))
            appendCodePoint(out, cp);
        else
            appendEscape(out, cp);
    });
    return out;
}

}  // namespace tarvo::code
