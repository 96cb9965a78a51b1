#include "core/codewriter.h"
#include "core/interpreter.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tarvo;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// What Python reads back from a generated literal; anything but a str reads back as a marker.
QString roundTrip(const QString& literal) {
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.set(ns, QStringLiteral("_v"), py.eval(literal, ns));
    if (py.str(py.eval(QStringLiteral("type(_v).__name__"), ns)) != QLatin1String("str"))
        return QStringLiteral("<not a str>");
    return py.str(py.get(ns, QStringLiteral("_v")));
}

}  // namespace

TEST(CodeWriter, LiteralsReadBackExactly) {
    const QStringList texts = {
        QStringLiteral("ventas"),
        QStringLiteral("O'Brien"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("it's \"both\""),
        QStringLiteral("a\\b\\\\c"),
        QStringLiteral("C:\\path\\"),
        QStringLiteral("C:\\data\\ventas.csv"),
        QStringLiteral("\\'"),
        QStringLiteral("line1\nline2"),
        QStringLiteral("a\tb"),
        QStringLiteral("a\rb\r\n"),
        QStringLiteral("ctl\x01\x1f\x7f"),
        QStringLiteral("Año ñandú 数据 🚀"),
        QStringLiteral("\u2028sep\u2029 \u202eevil\u200b \u0085"),
        QStringLiteral("''' \"\"\" \\N{DASH}"),
        QStringLiteral("{x} %s"),
        QString(),
    };
    for (const QString& t : texts) {
        const QString lit = code::literal(t);
        EXPECT_EQ(roundTrip(lit), t) << lit.toStdString();
        EXPECT_FALSE(lit.contains(u'\n') || lit.contains(u'\r')) << lit.toStdString();
        const QString raw = code::rawLiteral(t);
        EXPECT_EQ(roundTrip(raw), t) << raw.toStdString();
        const QString dq = code::doubleQuoted(t);
        EXPECT_EQ(roundTrip(dq), t) << dq.toStdString();
    }
}

TEST(CodeWriter, ExactForms) {
    const std::vector<std::pair<QString, QString>> literals = {
        {"x", "'x'"},
        {"", "''"},
        {"Año", "'Año'"},
        {"O'Brien", "\"O'Brien\""},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"a\nb", "'a\\nb'"},
        {"\x01", "'\\x01'"},
        {"\u2028", "'\\u2028'"},
    };
    for (const auto& [text, expected] : literals)
        EXPECT_EQ(code::literal(text), expected);

    const std::vector<std::pair<QString, QString>> raws = {
        {"C:\\a\\b.csv", "r\"C:\\a\\b.csv\""},
        {"/tmp/ventas.csv", "r\"/tmp/ventas.csv\""},
        {"O'Brien.csv", "r\"O'Brien.csv\""},
        // No raw form: the plain literal instead.
        {"C:\\a\\", "'C:\\\\a\\\\'"},
        {"say \"x\".csv", "'say \"x\".csv'"},
    };
    for (const auto& [text, expected] : raws)
        EXPECT_EQ(code::rawLiteral(text), expected);

    const std::vector<std::pair<QString, QString>> doubles = {
        {"/d/pedidos.json", "\"/d/pedidos.json\""},
        {"Hoja 1", "\"Hoja 1\""},
        {"O'Brien", "\"O'Brien\""},
        // No plain double-quoted form: the plain literal instead.
        {"say \"x\"", "'say \"x\"'"},
        {"C:\\d\\p.json", "'C:\\\\d\\\\p.json'"},
        {"a\nb", "'a\\nb'"},
    };
    for (const auto& [text, expected] : doubles)
        EXPECT_EQ(code::doubleQuoted(text), expected);

    EXPECT_EQ(code::listLiteral({}), QStringLiteral("[]"));
    EXPECT_EQ(code::listLiteral({"region", "O'Brien"}), QStringLiteral("['region', \"O'Brien\"]"));
}
