// Encoding detection: the guesses users see, and that the shortcuts (plain lines skipped, early
// stop once the guess cannot change) give exactly what the detector says when fed every line.
#include "import/encoding.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <ostream>

using namespace tarvo;

static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

QByteArray repeat(const QByteArray& line, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// Plain lines cut to exactly `size` bytes.
QByteArray upTo(QByteArray text, int size) {
    while (text.size() < size) text += text;
    return text.left(size);
}

QByteArray cp1252(const char* utf8) {
    // The accented letters used below, from UTF-8 to Windows-1252.
    QByteArray out;
    const QString s = QString::fromUtf8(utf8);
    for (const QChar c : s) out += c == QChar(0x20AC) ? char(0x80) : char(c.unicode());
    return out;
}

struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<QString> expected;  // nullopt: only compared with the full feed
};

}  // namespace

TEST(Encoding, GuessesMatchTheFullFeed) {
    const QByteArray plain = repeat("1,abc,2.5,xyz\n", 20000);
    const QByteArray spanish = cp1252(
        "1;José Núñez;Bogotá;Año de creación, señor\r\n2;María Pérez;Cádiz;Begoña Ibáñez\r\n"
        "3;Raúl Martínez;Logroño;€ 12\r\n");
    const std::vector<Case> cases = {
        {"ascii", "id,name\n" + plain, QString("ASCII")},
        {"utf8 bom", "\xEF\xBB\xBFid,name\n1,Jos\xC3\xA9\n" + plain, QString("UTF-8")},
        {"utf8 early",
         "id,name\n" +
             repeat("1,Jos\xC3\xA9 Mar\xC3\xAD"
                    "a\n",
                    200) +
             plain,
         QString("UTF-8")},
        {"utf8 late", "id,name\n" + plain + repeat("1,Jos\xC3\xA9\n", 10), QString("UTF-8")},
        {"utf8 then latin1",
         "id,name\n" + repeat("1,Jos\xC3\xA9\n", 100) + repeat(cp1252("2,José\n"), 50),
         QString("UTF-8")},
        {"windows-1252 late", "id;nombre;ciudad;nota\r\n" + plain + repeat(spanish, 20),
         std::nullopt},
        {"windows-1252", "id;nombre;ciudad;nota\r\n" + repeat(spanish, 20), std::nullopt},
        {"utf16 bom", QByteArray("\xFF\xFE", 2) + QByteArray("i\0d\0,\0x\0\n\0", 10),
         QString("UTF-16")},
        {"nbsp only", "a,b\n" + plain + "1,\xA0x\n", std::nullopt},
        {"escape", "a,b\n" + plain + "1,\x1B$Bx\n", std::nullopt},
        {"tilde brace", "a,b\n" + plain + "1,~{x~}\n", std::nullopt},
        {"no line break", "id,name,Jos\xC3\xA9", std::nullopt},
        // A few accents are too little for the detector alone; valid UTF-8 settles it.
        {"one accent", "id,ciudad\n1,Ja\xC3\xA9n\n", QString("UTF-8")},
        {"two short lines", "a;b\r\nJos\xC3\xA9;Espa\xC3\xB1" "a\r\n", QString("UTF-8")},
        {"empty", QByteArray(), std::nullopt},
        // Past the 1 MiB the reader takes at a time: a line that starts in one piece and has its
        // first accent in the next, and a long single-byte text fed across pieces.
        {"accent across pieces",
         upTo("id,name\n" + plain, (1 << 20) - 8) + "abcdefghijklmnop,Jos\xC3\xA9\n" +
             repeat("1,Jos\xC3\xA9\n", 10),
         QString("UTF-8")},
        {"windows-1252 long", "id;nombre;ciudad;nota\r\n" + repeat(spanish, 20000), std::nullopt},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".csv");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const auto quick = es_archivo_csv(path);
        EXPECT_EQ(quick, detectEncodingFully(path));
        if (c.expected) EXPECT_EQ(quick, c.expected);
    }
    EXPECT_FALSE(es_archivo_csv(dir.filePath("empty.csv")).has_value());
    EXPECT_FALSE(es_archivo_csv(dir.filePath("missing.csv")).has_value());
}
