/*
 * Writes the panel's marks as one pandas condition, purely as text. buildFilter walks the rows in
 * order, passes each value through the preparation its action and field type call for, and adds a
 * term in parentheses; the terms are joined with "&". The form it is given changes how values are
 * escaped, how "find" searches and whether a replacement row ends the build. The expression speaks
 * of the table as `df`, and replaceDfName puts the real script name in afterwards. No function
 * keeps state between calls.
 */
#include "operations/filterexpr.h"

#include "core/codewriter.h"

#include <QRegularExpression>

namespace tarvo {

namespace {

const QString kFillNA = QStringLiteral("FillNA");
const QString kReplace = QStringLiteral("replace");

bool isIdentStart(QChar c) { return c == u'_' || c.isLetter(); }
bool isIdentPart(QChar c) { return c == u'_' || c.isLetterOrNumber(); }

// Index just past the text literal whose opening quote is at `at`. Raw or not, a backslash
// keeps the next character from closing the literal, as in Python's tokenizer.
qsizetype skipLiteral(const QString& code, qsizetype at)
{
    const QChar q = code.at(at);
    const QString triple(3, q);
    const bool isTriple = code.mid(at, 3) == triple;
    qsizetype k = at + (isTriple ? 3 : 1);
    const qsizetype n = code.size();
    while (k < n) {
        // The jump over an escaped character may land past the end of the text. The loop then
        // stops and n is returned, as for a literal that is never closed.
        if (code.at(k) == u'\\') {
            k += 2;
            continue;
        }
        if (isTriple ? code.mid(k, 3) == triple : code.at(k) == q)
            return k + (isTriple ? 3 : 1);
        ++k;
    }
    return n;
}

bool isStringPrefix(const QString& ident)
{
    static const QStringList prefixes = {QStringLiteral("r"),  QStringLiteral("b"),
                                         QStringLiteral("u"),  QStringLiteral("f"),
                                         QStringLiteral("rb"), QStringLiteral("br"),
                                         QStringLiteral("fr"), QStringLiteral("rf")};
    return prefixes.contains(ident.toLower());
}

QString column(const QString& field) { return QStringLiteral("df[") + quoted(field) + u']'; }

// What a New Field comparison on a field that is no number compares with: the prepared text for
// text fields, a date or duration for those types, else the value as Python reads it.
QString newFieldComparand(const PanelRow& row)
{
    const QString& v = row.value;
    if (types::isText(row.type))
        return quoted(newFieldText(v));
    if (row.type == QLatin1String("datetime64[ns]"))
        return QStringLiteral("pd.to_datetime(") + quoted(v) + u')';
    if (row.type == QLatin1String("timedelta64[ns]"))
        return QStringLiteral("pd.to_timedelta(") + quoted(v) + u')';
    // Reached by the remaining types, where the look of the value decides: "007" becomes 7, True
    // stays a bare word and abc becomes a text literal.
    if (readsAsNumber(v))
        return canonicalNumber(v);
    if (v == QLatin1String("True") || v == QLatin1String("False"))
        return v;
    return quoted(v);
}

}  // namespace

bool isComparison(const QString& a)
{
    static const QStringList ops = {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral(">"),
                                    QStringLiteral("<"),  QStringLiteral(">="), QStringLiteral("<=")};
    // takesValue and isFilterAction both ask here, so an operator added to this list reaches them
    // too. buildFilter copies the operator into the expression as it stands.
    return ops.contains(a);
}

bool isFilterAction(const QString& a)
{
    static const QStringList actions = {QStringLiteral("in"),    QStringLiteral("not in"),
                                        QStringLiteral("find"),  QStringLiteral("not find"),
                                        QStringLiteral("empty"), QStringLiteral("not empty")};
    return actions.contains(a) || isComparison(a);
}

bool isOrderAction(const QString& a) { return a == QLatin1String("asc") || a == QLatin1String("desc"); }

bool takesValue(const QString& a)
{
    static const QStringList actions = {QStringLiteral("replace"), QStringLiteral("in"),
                                        QStringLiteral("not in"),  QStringLiteral("find"),
                                        QStringLiteral("not find")};
    return actions.contains(a) || isComparison(a);
}

QString escapar_caracteres_especiales(const QString& text)
{
    // The backslash is not in this list, so a typed one stays single. "a.b(" becomes "a\.b\(".
    static const QString special = QStringLiteral("\"()[]{}^$*+?.|");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        switch (c.unicode()) {
        // `continue` goes on with the next character of the text, so a control character is
        // written as two characters and skips the test below.
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        default: break;
        }
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QString quoted(const QString& text) { return code::literal(text); }

bool isPlainNumber(const QString& raw)
{
    QString s = raw;
    const qsizetype dot = s.indexOf(u'.');
    // Takes out one point only, so a second one fails the digit test: "1.5" passes and "1.2.3"
    // does not. A lone point leaves nothing and is refused. Signs and exponents are not plain
    // either.
    if (dot >= 0)
        s.remove(dot, 1);
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool readsAsNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text.trimmed()).hasMatch();
}

QString canonicalNumber(const QString& text)
{
    QString s = text.trimmed();
    qsizetype start = (s.startsWith(u'+') || s.startsWith(u'-')) ? 1 : 0;
    qsizetype zeros = 0;
    // Stops while one digit is left before a point or the end: "-007.50" gives "-7.50", "000"
    // gives "0" and "0.5" is unchanged. The text is not checked here, so callers ask readsAsNumber
    // first.
    while (start + zeros + 1 < s.size() && s.at(start + zeros) == u'0' &&
           s.at(start + zeros + 1).isDigit())
        ++zeros;
    s.remove(start, zeros);
    return s;
}

QString literalList(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    auto skipBlanks = [&] {
        while (pos < n && text.at(pos).isSpace())
            ++pos;
    };
    // Each round reads one item and then needs a comma or the end. "007, 'x,y' , True" gives
    // "7,'x,y',True". After a comma another item must follow, so "1,2," is refused, as is an empty
    // value.
    while (true) {
        skipBlanks();
        if (pos >= n)
            return {};
        if (text.at(pos) == u'\'') {
            qsizetype k = pos + 1;
            // A backslash takes the next character with it, so \' does not close the item. If that
            // runs past the end, the item is unclosed and the list is refused.
            while (k < n && text.at(k) != u'\'')
                k += text.at(k) == u'\\' ? 2 : 1;
            if (k >= n)
                return {};
            items << text.mid(pos, k + 1 - pos);
            pos = k + 1;
        } else {
            qsizetype k = pos;
            while (k < n && text.at(k) != u',')
                ++k;
            const QString token = text.mid(pos, k - pos).trimmed();
            // Besides quoted texts, only these three words and numbers are let through. Any other
            // bare word makes the whole list fail, because it would be read as a name in the
            // expression.
            if (token == QLatin1String("True") || token == QLatin1String("False") ||
                token == QLatin1String("None"))
                items << token;
            else if (readsAsNumber(token))
                items << canonicalNumber(token);
            else
                return {};
            pos = k;
        }
        skipBlanks();
        if (pos >= n)
            return items.join(u',');
        if (text.at(pos) != u',')
            return {};
        ++pos;
    }
}

QString prepareValue(const PanelRow& row, bool keepEscapedPoints)
{
    if (isPlainNumber(row.value) || row.action == kReplace)
        return row.value;
    QString v = escapar_caracteres_especiales(row.value);
    // Turning the points back matters for values that are not plain numbers: "-1.5" was escaped to
    // "-1\.5", which readsAsNumber would refuse.
    if (!keepEscapedPoints)
        v.replace(QLatin1String("\\."), QLatin1String("."));
    return v;
}

QString newFieldText(const QString& raw)
{
    // Unlike the table in escapar_caracteres_especiales, this one lacks the point and the double
    // quote, and control characters pass unchanged: "a.b(c)" gives "a.b\(c\)".
    static const QString kept = QStringLiteral("()[]{}^$*+?|");
    QString out;
    out.reserve(raw.size() * 2);
    for (const QChar c : raw) {
        if (kept.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QStringList findWords(const QString& prepared)
{
    QStringList words;
    for (QString w : prepared.split(u' ', Qt::SkipEmptyParts)) {
        // Quotes are removed after the split, so they do not hold words together: "'Red Car'"
        // gives "red" and "car".
        w.remove(u'\'');
        words << w.toLower();
    }
    return words;
}

QString replaceDfName(const QString& code, const QString& name)
{
    QString out;
    out.reserve(code.size() + 16);
    const qsizetype n = code.size();
    qsizetype i = 0;
    QChar lastSignificant;
    while (i < n) {
        const QChar c = code.at(i);
        if (c == u'\'' || c == u'"') {
            const qsizetype end = skipLiteral(code, i);
            out += code.mid(i, end - i);
            i = end;
            lastSignificant = u'\'';
            continue;
        }
        if (isIdentStart(c)) {
            qsizetype j = i;
            while (j < n && isIdentPart(code.at(j)))
                ++j;
            const QString ident = code.mid(i, j - i);
            // A prefix belongs to its literal, so both are copied in one piece, from i up to the
            // closing quote.
            if (j < n && (code.at(j) == u'\'' || code.at(j) == u'"') && isStringPrefix(ident)) {
                const qsizetype end = skipLiteral(code, j);
                out += code.mid(i, end - i);
                i = end;
                lastSignificant = u'\'';
                continue;
            }
            out += (ident == QLatin1String("df") && lastSignificant != u'.') ? name : ident;
            i = j;
            lastSignificant = u'a';
            continue;
        }
        if (c.isDigit()) {
            // A number with its suffixes (1e5, 0x1f, 2j) is one token: "1df" holds no name.
            qsizetype j = i;
            while (j < n && (isIdentPart(code.at(j)) || code.at(j) == u'.'))
                ++j;
            out += code.mid(i, j - i);
            i = j;
            lastSignificant = u'0';
            continue;
        }
        out += c;
        if (!c.isSpace())
            lastSignificant = c;
        ++i;
    }
    return out;
}

BuiltFilter buildFilter(const PanelRows& rows, FilterForm form)
{
    BuiltFilter built;
    QStringList terms;
    const bool extract = form == FilterForm::Extract;
    const bool newField = form == FilterForm::NewField;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const PanelRow& row = rows[static_cast<std::size_t>(i)];
        const QString& a = row.action;
        // Only the panel's form stops here, and the first such row sets stopRow. Later rows add no
        // terms but are still checked: with ">" in row 0, "FillNA" in row 1 and a malformed "in"
        // list in row 2, the build is refused.
        if (form == FilterForm::Panel && (a == kFillNA || a == kReplace)) {
            built.anyFilterRow = true;
            if (built.stopRow < 0)
                built.stopRow = i;
            continue;
        }
        if (!isFilterAction(a))
            continue;
        built.anyFilterRow = true;
        const bool collecting = built.stopRow < 0;
        const QString f = column(row.field);
        // Extract keeps escaped points only in values that become text literals: a list or a
        // number with "\." in it would not be one any more.
        const bool literalValue = !(a == QLatin1String("in") || a == QLatin1String("not in") ||
                                    (isComparison(a) && types::isNumber(row.type)));
        // New Field takes an "in" list as typed: its items are the user's own literals.
        const QString v = newField && !literalValue ? row.value
                                                    : prepareValue(row, extract && literalValue);

        if (a == QLatin1String("in") || a == QLatin1String("not in")) {
            // Set before the list is checked, so the caller can tell that a refusal may concern a
            // list. A refusal returns with `expression` still empty, because the terms are joined
            // only at the end.
            built.hadInList = true;
            const QString list = literalList(v);
            if (list.isEmpty()) {
                built.refusal = QStringLiteral("%1: %2 is not a list such as 1,2,3 or 'a','b','c'")
                                    .arg(row.field, row.value);
                return built;
            }
            if (collecting)
                terms << (a == QLatin1String("in") ? QStringLiteral("(%1.isin([%2]))")
                                                   : QStringLiteral("(~%1.isin([%2]))"))
                             .arg(f, list);
            continue;
        }
        // Number fields do not stop here: they go on to the common branch below, which checks the
        // value first.
        if (newField && isComparison(a) && !types::isNumber(row.type)) {
            terms << u'(' + f + u' ' + a + u' ' + newFieldComparand(row) + u')';
            continue;
        }
        if (isComparison(a)) {
            if (types::isNumber(row.type)) {
                if (!readsAsNumber(v)) {
                    built.refusal =
                        QStringLiteral("%1: %2 is not a number").arg(row.field, row.value);
                    return built;
                }
                // canonicalNumber turns "007" into 7, giving (df['a'] > 7). All three arguments go
                // into one arg() call, which fills the places in a single pass, so a "%2" inside a
                // field name is left alone.
                if (collecting)
                    terms << QStringLiteral("(%1 %2 %3)").arg(f, a, canonicalNumber(v));
            } else if (types::isText(row.type)) {
                // Both sides are put in lower case, so "ABC" equals "abc"; with < and > the texts
                // are compared in character order, so "10" comes before "9".
                if (collecting)
                    terms << QStringLiteral("(%1.astype(str).str.lower() %2 %3.lower())")
                                 .arg(f, a, quoted(v));
            } else if (row.type == QLatin1String("datetime64[ns]")) {
                if (collecting)
                    terms << QStringLiteral("(%1 %2 pd.to_datetime(%3))").arg(f, a, quoted(v));
            }
            continue;
        }
        if (!collecting)
            continue;
        const bool text = types::isText(row.type);
        // In text fields a value of nothing but blanks counts as empty too. "not empty" below is
        // the exact opposite, so a change to one needs the same change in the other.
        if (a == QLatin1String("empty")) {
            terms << (text ? QStringLiteral("((%1.isna())|(%1.astype(str).str.strip()==''))")
                           : QStringLiteral("(%1.isna())"))
                         .arg(f);
        } else if (a == QLatin1String("not empty")) {
            terms << (text ? QStringLiteral("(%1.notna()&(%1.astype(str).str.strip()!=''))")
                           : QStringLiteral("(%1.notna())"))
                         .arg(f);
        } else if (newField) {  // find, not find: one plain search; a missing value finds nothing
            // Filling missing text with '' first keeps it from being searched as a word such as
            // "nan". The raw value is used because newFieldText does its own escaping.
            const QString searched = text ? f + QStringLiteral(".fillna('').astype(str)")
                                          : f + QStringLiteral(".astype(str)");
            terms << u'(' + searched + QStringLiteral(".str.find(") +
                         quoted(newFieldText(row.value)) +
                         (a == QLatin1String("find") ? QStringLiteral(")!=-1)")
                                                     : QStringLiteral(")==-1)"));
        } else if (extract) {  // find, not find: one plain search for the whole value
            // str.find gives the position of the match or -1, so a match at the very start,
            // position 0, still counts as found.
            terms << QStringLiteral("(%1.astype(str).str.find(%2)%3-1)")
                         .arg(f, quoted(v),
                              a == QLatin1String("find") ? QStringLiteral("!=") : QStringLiteral("=="));
        } else {
            // str.contains reads a regular expression, which is why "c++" has to arrive as
            // "c\+\+". Each word gets its own term, so "red car" needs both words, in whatever
            // order, and "not find" needs both to be absent.
            const QString form = a == QLatin1String("find")
                                     ? QStringLiteral("(%1.astype(str).str.contains(%2, case=False))")
                                     : QStringLiteral("(~%1.astype(str).str.contains(%2, case=False))");
            for (const QString& w : findWords(v))
                terms << form.arg(f, quoted(w));
        }
    }
    // In Python "&" binds tighter than ">" or "==", so each term must bring its own parentheses.
    // Without filter rows the expression and the refusal are both empty.
    built.expression = terms.join(QLatin1String(" & "));
    return built;
}

QString filterRowsText(const PanelRows& rows, bool (*include)(const QString& action))
{
    QStringList entries;
    // The test comes from the caller, so the same listing serves other choices of rows. If none
    // pass, the text is "[]".
    for (const PanelRow& r : rows)
        if (include(r.action))
            entries << QStringLiteral("(%1, %2, %3, %4)")
                           .arg(quoted(r.field), quoted(r.type), quoted(r.action), quoted(r.value));
    return u'[' + entries.join(QLatin1String(", ")) + u']';
}

QString filterLine(const QString& expression, qint64 kept, qint64 total)
{
    // Concatenated: an expression may hold "%1" (a modulo), which arg() would fill in.
    return QStringLiteral("Filter: ") + expression + QStringLiteral("          (") +
           QString::number(kept) + QStringLiteral(" of ") + QString::number(total) +
           QStringLiteral(" records)");
}

}  // namespace tarvo
