/*
 * Checks a log of script lines as it is shown, filtered and written out. A ScriptLog is filled
 * through append, insert or writeHeader and read back as fullViewRows, as tableViewRows for one
 * table, or as scriptText, whose result writeScriptFile saves under a .py name. The two views give
 * their pairs in opposite order: the full view has the text first and the tag second, the table
 * view the tag first. Two tests share workedLog and depend on its positions and tags. The last
 * test also parses the script text with the embedded Python, so it needs a working interpreter.
 */
#include "core/scriptlog.h"
#include "core/codewriter.h"
#include "core/interpreter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <set>

using namespace tarvo;

// Google Test finds PrintTo through the namespace of the argument's type. QString lives in the
// global one, so this function must stay outside the unnamed namespace below, or failures would
// not print the text in quotes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A fixed moment, so the header's first line can be compared as a whole string.
const QDateTime kStarted(QDate(2024, 5, 2), QTime(9, 15, 27));

// Opens without text mode, so line ends come back as they were written. A file that cannot be
// opened gives a marker text, which makes the caller's comparison fail with a visible cause.
QString readUtf8(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

// A log shaped like a session: header, two imports, derived tables, a mail block.
ScriptLog workedLog() {
    // Thirteen entries, at positions 0 to 12. Tests address them by position (ventas_gby_1 is
    // number 7) and by tag, so an entry added in the middle shifts the expected values.
    ScriptLog log;
    log.append(QStringLiteral("# Code: 2024-05-02 09:15:27"));
    log.append(QStringLiteral("import pandas as pd"));
    log.append(QStringLiteral("# Uploading file: ventas"), QStringLiteral("ventas"));
    log.append(QStringLiteral("ventas = pd.read_csv('ventas.csv')"), QStringLiteral("ventas"));
    log.append(QStringLiteral("ventas2023 = pd.read_csv('v.csv')"), QStringLiteral("ventas2023"));
    log.append(QStringLiteral("clientes = pd.read_csv('c.csv')"), QStringLiteral("clientes"));
    log.append(QStringLiteral("# groupby"));
    log.append(QStringLiteral("ventas_gby_1 = ventas.groupby('r').sum()"), QStringLiteral("ventas_gby_1"));
    log.append(QStringLiteral("ventas_ext_2 = ventas.head()"), QStringLiteral("ventas_ext_2"));
    log.append(QStringLiteral("clientes_gby_4 = clientes.groupby('x').sum()"),
               QStringLiteral("clientes_gby_4"));
    log.append(QStringLiteral("clientes_ext_5 = clientes.head()"), QStringLiteral("clientes_ext_5"));
    // This tag shares words with several tables, yet no expected set in TableViewByWordRule
    // contains it.
    log.append(QStringLiteral("m = ventas.merge(clientes)"), QStringLiteral("ventas_clientes_x_9"));
    // One entry with its own final newline. The script text adds two more after an entry, so the
    // block ends in three newlines there.
    log.append(QStringLiteral("for i in range(2):\n    send(ventas)\n"), QStringLiteral("email..."));
    return log;
}

}  // namespace

TEST(ScriptLog, HeaderAtStartUp) {
    ScriptLog log;
    log.writeHeader(kStarted);
    const auto rows = log.fullViewRows();
    // Stops the test on a wrong count, because the rows are read by fixed index further down.
    ASSERT_EQ(rows.size(), 26u);
    for (const auto& r : rows)
        EXPECT_TRUE(r.second.isEmpty()) << r.first.toStdString();
    EXPECT_EQ(rows[0].first, QStringLiteral("# Code: 2024-05-02 09:15:27"));
    EXPECT_EQ(rows[4].first,
              QStringLiteral("from datetime import datetime, timedelta  # o usa pd.Timedelta"));
    // The blank at the end belongs to the expected text; an editor that trims inside literals
    // would break the comparison.
    EXPECT_EQ(rows[6].first, QStringLiteral("from dateutil.parser import parse "));
    EXPECT_EQ(rows[8].first, QStringLiteral("contador = {}"));
    EXPECT_EQ(rows[25].first, QStringLiteral("import joblib"));

    // Written once: a log that already holds the header gets no second one.
    log.writeHeader(kStarted);
    EXPECT_EQ(log.size(), 26u);

    const QStringList header = ScriptLog::header(kStarted);
    // In the script text an entry is followed by an empty line, the last one included, hence the
    // extra pair of newlines after the join.
    EXPECT_EQ(log.scriptText(false), header.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty result means success; otherwise the returned string is the error text. The function
    // adds the .py suffix to the name itself.
    EXPECT_EQ(writeScriptFile(dir.path(), QStringLiteral("Project-Name"), log.scriptText(false)),
              QString());
    EXPECT_EQ(readUtf8(dir.filePath(QStringLiteral("Project-Name.py"))), log.scriptText(false));
}

TEST(ScriptLog, TableViewByWordRule) {
    const ScriptLog log = workedLog();
    struct Case {
        QString corto;
        // A multiset, since the same tag may come from several lines: "ventas" is expected twice,
        // once for the upload comment and once for the read. The order of rows is checked
        // separately below.
        std::multiset<QString> tags;
    };
    // For "3. ventas_gby_1" the sets show what one shared word does: ventas_ext_2 comes in through
    // "ventas", and clientes_gby_4 through "gby".
    const std::vector<Case> cases = {
        {"3. ventas_gby_1",
         {"ventas", "ventas", "ventas2023", "ventas_gby_1", "ventas_ext_2", "clientes_gby_4"}},
        // One part: no untagged lines, nothing derived.
        {"1. ventas", {"ventas", "ventas", "ventas2023"}},
        {"2. clientes_ext_5", {"clientes", "ventas_ext_2", "clientes_gby_4", "clientes_ext_5"}},
        {"7. nada", {}},
    };
    for (const auto& c : cases) {
        std::multiset<QString> tags;
        for (const auto& row : log.tableViewRows(c.corto))
            tags.insert(row.first);
        EXPECT_EQ(tags, c.tags) << c.corto.toStdString();
    }

    // Rows keep log order and carry (tag, text).
    const auto rows = log.tableViewRows(QStringLiteral("1. ventas"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, QStringLiteral("# Uploading file: ventas"));
    EXPECT_EQ(rows[2].first, QStringLiteral("ventas2023"));
}

TEST(ScriptLog, DeletedLinesLeaveOnlyTheFullViewFile) {
    ScriptLog log = workedLog();
    const std::size_t before = log.size();
    log.markDeleted(QStringLiteral("ventas_gby_1"));
    // Marking replaces the tag and leaves the entry in place, so positions taken before the call
    // still hold.
    ASSERT_EQ(log.size(), before);

    const auto full = log.fullViewRows();
    EXPECT_EQ(full[7].second, kTagDeleted);
    EXPECT_EQ(full[7].first, QStringLiteral("ventas_gby_1 = ventas.groupby('r').sum()"));

    // Includes the two newlines that follow an entry, so the length difference checked below must
    // be exactly this one entry and nothing else may differ in size.
    const QString line = QStringLiteral("ventas_gby_1 = ventas.groupby('r').sum()\n\n");
    EXPECT_FALSE(log.scriptText(false).contains(line));
    EXPECT_TRUE(log.scriptText(true).contains(line));
    EXPECT_EQ(log.scriptText(true).size() - log.scriptText(false).size(), line.size());
    // The mail block stays one entry over several lines.
    EXPECT_TRUE(log.scriptText(false).contains(
        QStringLiteral("for i in range(2):\n    send(ventas)\n\n\n")));

    // Deleted lines still show in a per-table view that shares a word with "deleted".
    const auto rows = log.tableViewRows(QStringLiteral("9. deleted"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, kTagDeleted);
}

TEST(ScriptLog, WriteScriptFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Holds characters of two, three and four bytes in UTF-8; the last is also a surrogate pair
    // inside QString, so a narrower encoding would lose something.
    const QString text = QStringLiteral("x = 'Año ñandú 数据 🚀'\n\n");

    // Overwrites an existing file.
    EXPECT_EQ(writeScriptFile(dir.path(), QStringLiteral("Project-Name"), QStringLiteral("old")), QString());
    EXPECT_EQ(writeScriptFile(dir.path(), QStringLiteral("Project-Name"), text), QString());
    EXPECT_EQ(readUtf8(dir.filePath(QStringLiteral("Project-Name.py"))), text);
    // The folder must hold just the script, so no temporary or backup file may be left behind by
    // the two writes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Project-Name.py")});

    // Tests may run as root, so an unwritable folder is one whose parent is a regular file.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Three ways to fail: a folder below a regular file, a name with a slash in it, and a folder
    // that does not exist. A missing folder is thus reported, not created.
    const std::vector<std::pair<QString, QString>> failing = {
        {dir.filePath(QStringLiteral("plain/sub")), QStringLiteral("Project-Name")},
        {dir.path(), QStringLiteral("a/b")},
        {dir.filePath(QStringLiteral("missing")), QStringLiteral("Project-Name")},
    };
    for (const auto& [folder, name] : failing) {
        const QString error = writeScriptFile(folder, name, text);
        EXPECT_FALSE(error.isEmpty()) << folder.toStdString() << " " << name.toStdString();
        EXPECT_TRUE(error.contains(name + QStringLiteral(".py"))) << error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a/b.py"))));
}

// Comments carry outside text (file and table names, stored logs). Run skips a comment entry
// whole, so the script file must keep it one comment line too: no break of any kind may end it.
TEST(ScriptLog, CommentEntriesStayOneLine) {
    const QStringList outside = {
        QStringLiteral("a\nimport os"),
        QStringLiteral("b\rprint('cr')"),
        QStringLiteral("c\r\nprint('crlf')"),
        QStringLiteral("d\u2028x\u2029y\u0085z\x0b\x0c\x1c"),
        QStringLiteral("e\u202e reversed\u200b"),
        QStringLiteral("f\x00nul"),
        QStringLiteral("g\ttab ñandú 🚀 \\"),
    };
    ScriptLog log;
    std::vector<LogEntry> inserted;
    for (const QString& t : outside) {
        log.append(QStringLiteral("# Uploading file: ") + t, QStringLiteral("t"));
        inserted.push_back({QStringLiteral("# import de ") + t, QStringLiteral("t")});
    }
    // The seven inserted entries go after the first appended one. Positions 1 to 7 are therefore
    // the inserted "a" to "g", 8 to 13 the appended "b" to "g", and 14 the code entry.
    log.insert(1, inserted);
    log.append(QStringLiteral("x = 1\ny = 2"));  // code entries keep their lines

    ASSERT_EQ(log.size(), 2 * outside.size() + 1);
    for (const LogEntry& e : log.entries()) {
        // The code entry is passed over because its newline is legitimate; the character rule
        // holds for comments.
        if (!e.text.startsWith(u'#')) continue;
        // Goes through UTF-16 units. The halves of the rocket sign have the surrogate category,
        // which is not among the refused ones, so characters beyond the basic plane pass.
        for (const QChar c : e.text)
            EXPECT_TRUE(c == u'\t' || (c.category() != QChar::Other_Control &&
                                       c.category() != QChar::Other_Format &&
                                       c.category() != QChar::Separator_Line &&
                                       c.category() != QChar::Separator_Paragraph))
                << e.text.toStdString();
    }
    // The break becomes two visible characters, a backslash and an "n", so the outside text stays
    // readable within its comment line.
    EXPECT_EQ(log.entries()[0].text, QStringLiteral("# Uploading file: a\\nimport os"));
    EXPECT_EQ(log.entries()[1].text, QStringLiteral("# import de a\\nimport os"));
    EXPECT_EQ(log.entries()[3].text, QStringLiteral("# import de c\\r\\nprint('crlf')"));
    EXPECT_EQ(log.entries()[4].text,
              QStringLiteral("# import de d\\u2028x\\u2029y\\x85z\\x0b\\x0c\\x1c"));
    // Tab, accents and a final backslash stay as they are: in Python a backslash does not continue
    // a comment onto the next line.
    EXPECT_EQ(log.entries()[7].text, QStringLiteral("# import de g\ttab ñandú 🚀 \\"));

    // Python finds nothing but the one code entry in the script file.
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // The text passes through a Python literal, so quotes, backslashes and line breaks in it reach
    // the parser unchanged.
    py.set(ns, QStringLiteral("src"), py.eval(code::literal(log.scriptText(true)), ns));
    // Comparing the syntax tree shows that only the two assignments of the code entry count as
    // code. An import or print call escaping from a comment would add a node, and a raw NUL would
    // make the parse fail.
    EXPECT_EQ(py.str(py.eval(QStringLiteral("__import__('ast').dump(__import__('ast').parse(src))"),
                             ns)),
              QStringLiteral("Module(body=[Assign(targets=[Name(id='x', ctx=Store())], "
                             "value=Constant(value=1)), Assign(targets=[Name(id='y', ctx=Store())], "
                             "value=Constant(value=2))], type_ignores=[])"));
}
