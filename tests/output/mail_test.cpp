// Mail over SMTPS to a loopback server the test starts: the message as it arrives, the
// failures that must not pass for a sending, the records of each sending, their removal by
// address, and the replayed block, which sends again only while sending is enabled.
#include "output/outputfixtures.h"
#include "support/smtpserver.h"
#include "core/console.h"
#include "core/mailpassword.h"
#include "core/replay.h"
#include "output/excelexport.h"
#include "output/mail.h"
#include "project/projectlifecycle.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The password the test server accepts. The failure cases below spell it out again as plain text,
// so both must change together, or those cases would end in a refused login instead of the failure
// they are for.
const QString kPassword = QStringLiteral("s3cr3t-Pa55");

// str() of `expr` over the message file at `path`, parsed by Python's e-mail package, with
// `m` the message and `parts` its attachments.
QString messageText(const QString& path, const QString& expr)
{
    // The default policy makes Python return a modern EmailMessage, whose headers come back
    // decoded and which offers get_body and iter_attachments; the older default class has neither.
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral("import email, email.policy\n"
                           "m = email.message_from_bytes(open(") +
                code::literal(path) +
                QStringLiteral(", 'rb').read(), policy=email.policy.default)\n"
                               "parts = list(m.iter_attachments())\n"),
            ns);
    return py.str(py.eval(expr, ns));
}

class MailTest : public testing::InWorkingFolder {
protected:
    void SetUp() override
    {
        // Must come first: it makes the temporary folder the working one, and toExcel below writes
        // its workbook there.
        InWorkingFolder::SetUp();
        console::setTap([this](const QString& l) { consoleLines << l; });
        ventas = testing::addTable(ws, QStringLiteral("ventas"), QStringLiteral("ventas"), 1,
                                   QStringLiteral("/data/ventas.csv"),
                                   QStringLiteral("pd.DataFrame({'mes': ['ene', 'feb'], 'total': [10, 20]})"))
                     .corto;
        // The log entry rebuilds the frame under its script name, so that replaying the log has a
        // `ventas` to start from.
        ws.log.append(QStringLiteral("ventas = pd.DataFrame({'mes': ['ene', 'feb'], 'total': [10, 20]})"),
                      QStringLiteral("ventas"));
        // A sending attaches the workbook from disk, so it has to exist before any test sends.
        ASSERT_FALSE(toExcel(ventas, ws).failed());
        // The fixed answer "F1" lets tests tell that a node was put under the folder returned
        // here, since nodes are noted as "parent/text".
        ui.processFolder = [this](const QString& name) {
            folders << name;
            return QStringLiteral("F1");
        };
        ui.insertNode = [this](const NodeRequest& r) { nodes << r.parentId + u'/' + r.text; };
    }
    void TearDown() override
    {
        // The tap captures this object and a test's password provider may capture its local
        // variables; both hooks live outside the fixture, so they are cleared before those go
        // away.
        console::setTap({});
        setMailPasswordProvider({});
        InWorkingFolder::TearDown();
    }
    // Options that should succeed against `server`: its actual port, the authority that signed its
    // certificate, and a host name rather than an IP address, because the certificate is checked
    // against the name. The timeout keeps a stuck connection from hanging the run.
    MailOptions options(const testing::SmtpServer& server) const
    {
        MailOptions o;
        o.enabled = true;
        o.sender = QStringLiteral("sender@example.com");
        o.password = kPassword;
        o.server = QStringLiteral("localhost");
        o.port = QString::number(server.port());
        o.caFile = server.caFile();
        o.timeoutSeconds = 20;
        return o;
    }
    Result send(const MailOptions& o, const QString& to, const QString& item)
    {
        return enviar_excel_por_correo(ws, o, {to, defaultSubject(item), defaultBody()}, item, ui);
    }
    // An empty `tag` counts the entries without a tag, whereas an empty `text` accepts any text.
    int countLog(const QString& tag, const QString& text = {}) const
    {
        int n = 0;
        for (const LogEntry& e : ws.log.entries())
            if (e.tag == tag && (text.isEmpty() || e.text == text)) ++n;
        return n;
    }
    // The record's frame as the text of a Python dict of columns, so rows and their order can be
    // compared in one string. Gives an empty string while no sending table is registered.
    QString sendingTable() const
    {
        const tabla* t = ws.tablas.buscartabla(kEmailTableName);
        return t ? Interpreter::instance().str(Interpreter::instance().eval(
                       QStringLiteral("df.to_dict('list')"), [&] {
                           const Namespace ns = Interpreter::instance().freshNamespace();
                           Interpreter::instance().set(ns, QStringLiteral("df"), t->data);
                           return ns;
                       }()))
                 : QString();
    }

    QString ventas;
    MailUi ui;
    QStringList folders, nodes, consoleLines;
};

TEST_F(MailTest, TheMessageArrivesWithItsHeadersBodyAndTypedAttachments)
{
    testing::SmtpServer server;
    ASSERT_TRUE(server.ok()) << server.errors().toStdString();
    // A chart of the table, with its image beside the workbook.
    tabla chart;
    chart.nombre = QStringLiteral("ventas_bar_1");
    chart.corto = QStringLiteral("2. ventas_bar_1");
    chart.tipo = QStringLiteral("d");
    // The second field names the table the chart was drawn from; that is how a sending of the
    // chart is expected to find the workbook "1. ventas.xlsx".
    chart.ope = QStringLiteral("bar|") + ventas + QStringLiteral("|['mes']|['total']");
    chart.data = ws.tablas.dframe(ventas).data;
    ws.tablas.registerByName(chart, [] { return 0; }, {}, {});
    QFile png(file(QStringLiteral("2. ventas_bar_1.png")));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    // The eight-byte PNG signature is enough, because the attachment's type follows from the file
    // name and not from its content.
    png.write("\x89PNG\r\n\x1a\n");
    png.close();

    // The blanks around the address must be gone from the header, the status and the record. The
    // subject mixes accents, a symbol and quotes, so it has to be encoded for transport and decode
    // to the same text.
    MailText text{QStringLiteral("  boss@example.org "), QStringLiteral("Résumé ✓ \"Q1\""),
                  QStringLiteral("Hola,\nvéase el libro adjunto.")};
    const Result r = enviar_excel_por_correo(ws, options(server), text, QStringLiteral("2. ventas_bar_1"), ui);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_EQ(r.status, QStringLiteral("✉ Mail sent to boss@example.org"));

    // These are paths of message files, which messageText opens and parses.
    const QStringList got = server.messages();
    ASSERT_EQ(got.size(), 1);
    const QString m = got.first();
    EXPECT_EQ(messageText(m, QStringLiteral("m['From']")), QStringLiteral("sender@example.com"));
    EXPECT_EQ(messageText(m, QStringLiteral("m['To']")), QStringLiteral("boss@example.org"));
    EXPECT_EQ(messageText(m, QStringLiteral("m['Subject']")), QStringLiteral("Résumé ✓ \"Q1\""));
    EXPECT_EQ(messageText(m, QStringLiteral("m.get_body(('plain',)).get_content().strip()")),
              QStringLiteral("Hola,\nvéase el libro adjunto."));
    // The order counts too: the workbook comes first, then the image.
    EXPECT_EQ(messageText(m, QStringLiteral("[(p.get_filename(), p.get_content_type()) for p in parts]")),
              QStringLiteral("[('1. ventas.xlsx', "
                             "'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'), "
                             "('2. ventas_bar_1.png', 'image/png')]"));
    // The workbook arrives byte for byte.
    QFile xlsx(file(QStringLiteral("1. ventas.xlsx")));
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
    // Both sides are compared as hex, since the bytes have to pass through Python's str().
    EXPECT_EQ(messageText(m, QStringLiteral("parts[0].get_content().hex()")),
              QString::fromLatin1(xlsx.readAll().toHex()));

    // The chart's row names its source's workbook; the node goes into the Process folder.
    EXPECT_EQ(sendingTable(), QStringLiteral("{'email': ['boss@example.org'], 'tabla': ['1. ventas']}"));
    EXPECT_EQ(folders, QStringList{kEmailTableFolder});
    EXPECT_EQ(nodes, QStringList{QStringLiteral("F1/3. email_sending_table")});
    EXPECT_EQ(r.branch, QStringLiteral("F1"));
    // Two tables were registered before, so the sending table takes number 3.
    EXPECT_EQ(r.table, QStringLiteral("3. email_sending_table"));
    EXPECT_EQ(ws.tablas.dframe(QStringLiteral("3. email_sending_table")).tipo, kEmailTableKind);
    EXPECT_TRUE(consoleLines.contains(QStringLiteral("✉ Email sent successfully.")));
}

// Every way a sending can fail ends in "⚠ Error: ..." and records nothing.
struct Failure {
    // Becomes the ending of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in the list.
    const char* name;
    bool untrusted;       // the server's certificate is from an authority not trusted here
    const char* certName; // the one host the server's certificate is for; "" the usual ones
    const char* password;
    bool closedPort;      // nothing listens there
    // The workbook written by the fixture is deleted before sending.
    bool noWorkbook;
    const char* status;   // how the status starts
};

// MailTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class MailFailure : public MailTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(MailFailure, EndsInAnErrorAndRecordsNothing)
{
    const Failure& f = GetParam();
    // The server runs in every case, even when the client is sent to a closed port, so "no message
    // arrived" can be checked the same way throughout.
    testing::SmtpServer server(f.untrusted, QString::fromLatin1(f.certName));
    ASSERT_TRUE(server.ok());
    MailOptions o = options(server);
    o.password = QString::fromUtf8(f.password);
    if (f.closedPort) o.port = QStringLiteral("1");  // a privileged port nothing listens on
    if (f.noWorkbook) QFile::remove(file(QStringLiteral("1. ventas.xlsx")));
    // The fixture has logged entries of its own, so the size is compared with this one rather than
    // with zero.
    const std::size_t logBefore = ws.log.size();
    const Result r = send(o, QStringLiteral("boss@example.org"), ventas);
    EXPECT_TRUE(r.failed());
    EXPECT_TRUE(r.status.startsWith(QString::fromUtf8(f.status))) << r.status.toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
    EXPECT_EQ(ws.log.size(), logBefore);
    // A failure must not even leave an empty sending table behind.
    EXPECT_EQ(ws.tablas.buscartabla(kEmailTableName), nullptr);
}

// Just the start of each status is compared, since the rest of the transport's wording may differ.
// Both certificate cases expect the same words: an unknown authority and a wrong host are refused
// alike, before any login.
INSTANTIATE_TEST_SUITE_P(
    Mail, MailFailure,
    ::testing::Values(
        Failure{"untrusted_certificate", true, "", "s3cr3t-Pa55", false, false, "⚠ Error: SSL peer certificate"},
        Failure{"certificate_for_another_host", false, "mail.example.org", "s3cr3t-Pa55", false, false,
                "⚠ Error: SSL peer certificate"},
        Failure{"wrong_password", false, "", "wrong", false, false, "⚠ Error: Login denied"},
        Failure{"unreachable_server", false, "", "s3cr3t-Pa55", true, false, "⚠ Error: Couldn't connect"},
        Failure{"workbook_missing", false, "", "s3cr3t-Pa55", false, true,
                "⚠ Error: No se encontró el archivo: 1. ventas.xlsx"}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST_F(MailTest, EachSendingIsARowAndABlockAndDeletingAnAddressTakesOnlyItsOwn)
{
    testing::SmtpServer server;
    ASSERT_TRUE(server.ok());
    const MailOptions o = options(server);
    // The second address contains the first: deleting the first must leave it.
    for (const char* to : {"a@x.org", "ba@x.org", "a@x.org"})
        ASSERT_FALSE(send(o, QString::fromLatin1(to), ventas).failed());
    EXPECT_EQ(server.messages().size(), 3);
    // A sending adds two entries to the log: an untagged "# Email-Table" and the block tagged
    // kTagEmail.
    EXPECT_EQ(countLog({}, QStringLiteral("# Email-Table")), 3);
    EXPECT_EQ(countLog(kTagEmail), 3);
    EXPECT_EQ(sendingTable(), QStringLiteral("{'email': ['a@x.org', 'ba@x.org', 'a@x.org'], "
                                             "'tabla': ['1. ventas', '1. ventas', '1. ventas']}"));
    // The first sending creates the table and its node; the later two add rows to that same
    // record.
    EXPECT_EQ(nodes.size(), 1);  // one record, one node

    const QString corto = ws.tablas.buscartabla(kEmailTableName)->corto;
    // The address used twice is offered once, in order of first use.
    EXPECT_EQ(emailAddresses(ws, corto), (QStringList{QStringLiteral("a@x.org"), QStringLiteral("ba@x.org")}));
    const Result r = eliminar_email(ws, corto, QStringLiteral(" A@x.org "));
    EXPECT_EQ(r.status, QStringLiteral("Deleted 2 email log records."));
    EXPECT_EQ(r.show, Result::Show::Table);
    EXPECT_EQ(countLog(kTagEmail), 1);
    for (const LogEntry& e : ws.log.entries())
        if (e.tag == kTagEmail) EXPECT_TRUE(e.text.contains(QStringLiteral("mensaje['To'] = 'ba@x.org'")));
    EXPECT_EQ(sendingTable(), QStringLiteral("{'email': ['ba@x.org'], 'tabla': ['1. ventas']}"));
    // The result converts to false here, which tells "no such field" apart from a list of
    // addresses.
    EXPECT_FALSE(emailAddresses(ws, ventas));  // a table without an "email" field offers none
}

TEST_F(MailTest, TheReplayedBlockSendsAgainOnlyWhileSendingIsEnabled)
{
    testing::SmtpServer server;
    ASSERT_TRUE(server.ok());
    // Python's ssl module takes its trusted authorities from here at replay.
    const QByteArray previousCa = qgetenv("SSL_CERT_FILE");
    // Has to be set before the replay, because the logged block builds its own default SSL context
    // and does not see the caFile option used by the direct sending.
    qputenv("SSL_CERT_FILE", QFile::encodeName(server.caFile()));
    QString typed = kPassword;
    // Captured by reference, so changing `typed` later changes the password the next replay gets.
    setMailPasswordProvider([&typed] { return typed; });

    // Quotes, a backslash and a line break in what the user typed replay as typed.
    const MailText text{QStringLiteral("boss@example.org"), QStringLiteral("it's \"Q1\" \\ total"),
                        QStringLiteral("line one\nline 'two'")};
    // The direct sending records the block in the log; the replays below run that record.
    ASSERT_FALSE(enviar_excel_por_correo(ws, options(server), text, ventas, ui).failed());
    ASSERT_EQ(server.messages().size(), 1);

    bool enabled = true;
    ReplayUi replay;
    replay.mailSendingEnabled = [&enabled] { return enabled; };
    // Runs the whole log again, and the second message on the server shows that the block really
    // sent.
    Result run = execute_code(ws, replay);
    EXPECT_EQ(run.failures, 0) << consoleLines.join(u'\n').toStdString();
    ASSERT_EQ(server.messages().size(), 2);
    const QString again = server.messages().at(1);
    EXPECT_EQ(messageText(again, QStringLiteral("m['Subject']")), text.subject);
    // Mail travels with CRLF line ends, so they are brought back to plain line breaks before
    // comparing with what was typed.
    EXPECT_EQ(messageText(again, QStringLiteral("m.get_body(('plain',)).get_content().replace('\\r\\n', '\\n').strip()")),
              text.body);
    EXPECT_EQ(messageText(again, QStringLiteral("[p.get_filename() for p in parts]")),
              QStringLiteral("['1. ventas.xlsx']"));

    enabled = false;
    run = execute_code(ws, replay);
    // Still 2: with sending disabled the replay leaves the server alone and says so in the status.
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_TRUE(run.status.contains(QStringLiteral("✉ Email sending disabled in ⚙ Settings")));

    // A wrong password at replay is the server's refusal, reported like any failing entry.
    enabled = true;
    typed = QStringLiteral("wrong");
    run = execute_code(ws, replay);
    // Exactly one failure, so the refused login does not drag down the other entries of the log.
    EXPECT_EQ(run.failures, 1);
    EXPECT_EQ(server.messages().size(), 2);

    // The password is nowhere the user's work goes: console, log, script file, saved project.
    EXPECT_FALSE(consoleLines.join(u'\n').contains(kPassword));
    // Both forms of the script text are covered: this one here, the other through the script file
    // written below.
    EXPECT_FALSE(ws.log.scriptText(true).contains(kPassword));
    ProjectUi pui;
    pui.projectName = [] { return QStringLiteral("demo"); };
    // Saving into the test's own folder lets the walk below cover the project, the script and the
    // workbook together.
    ASSERT_FALSE(saveWithBackup(ws, pui, QStringLiteral("demo.tarvo"), dir.path()).failed());
    ASSERT_TRUE(writeScriptFile(dir.path(), QStringLiteral("demo"), ws.log.scriptText(false)).isEmpty());
    int files = 0;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(kPassword.toUtf8())) << f.fileName().toStdString();
        ++files;
    }
    // Guards against an empty walk, which would find no password simply by reading nothing.
    EXPECT_GE(files, 3);
    // qgetenv gives a null array for a variable that was not set and an empty one for a variable
    // set to nothing, so each state is put back as it was.
    if (previousCa.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", previousCa);
}

TEST(MailBlock, HoldsEveryValueAsALiteralAndAsksForThePassword)
{
    // The apostrophe in the recipient forces double quotes around the literal, and the line break
    // in the body must become the two characters \n, or the Python string would break across
    // lines.
    const QString block = emailBlock(QStringLiteral("me@x.org"), QStringLiteral("o'neil@x.org"),
                                     QStringLiteral("s"), QStringLiteral("a\nb"),
                                     QStringLiteral("1. ventas.xlsx"), QStringLiteral("1. ventas"),
                                     QStringLiteral("smtp.x.org"), 465);
    EXPECT_TRUE(block.startsWith(QStringLiteral("\nimport smtplib\n")));
    EXPECT_TRUE(block.endsWith(QStringLiteral("        servidor.send_message(mensaje)\n")));
    EXPECT_TRUE(block.contains(QStringLiteral("mensaje['To'] = \"o'neil@x.org\"\n")));
    EXPECT_TRUE(block.contains(QStringLiteral("mensaje.set_content('a\\nb')\n")));
    // File names and the server stand in double quotes wherever a text allows them.
    EXPECT_TRUE(block.contains(
        QStringLiteral("tipo_mime_excel, _ = mimetypes.guess_type(\"1. ventas.xlsx\")\n")));
    EXPECT_TRUE(block.contains(QStringLiteral("with open(\"1. ventas.xlsx\", 'rb') as f:\n")));
    EXPECT_TRUE(block.contains(
        QStringLiteral("filename=os.path.basename(\"1. ventas.xlsx\"))\n")));
    // The image's name comes from the workbook's, with .png in place of .xlsx.
    EXPECT_TRUE(block.contains(QStringLiteral("        ruta_png = \"1. ventas.png\"\n")));
    EXPECT_TRUE(block.contains(QStringLiteral(
        "with smtplib.SMTP_SSL(\"smtp.x.org\", 465, context=ssl.create_default_context()) as servidor:")));
    // The login holds an expression to be evaluated at run time, so the script text carries no
    // password.
    EXPECT_TRUE(block.contains(QStringLiteral("        servidor.login(\"me@x.org\", ") + mailPasswordExpression() + u')'));
    // Outside this program the expression reads the environment; inside, the module answers.
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    // The password expression refers to os, so it cannot be evaluated in a fresh namespace without
    // this import.
    py.exec(QStringLiteral("import os"), ns);
    setMailPasswordProvider([] { return QStringLiteral("from-options"); });
    EXPECT_EQ(py.str(py.eval(mailPasswordExpression(), ns)), QStringLiteral("from-options"));
    // This test has no fixture to clean up after it, so it removes the provider itself.
    setMailPasswordProvider({});
}

TEST(MailTypes, FollowTheExtension)
{
    // A missing extension and an unknown one both fall back to the general binary type, so an
    // attachment is not left without a type.
    const std::pair<const char*, const char*> cases[] = {
        {"1. ventas.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"chart.png", "image/png"},
        {"a.csv", "text/csv"},
        {"no-extension", "application/octet-stream"},
        {"odd.zzqq", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(attachmentType(QString::fromLatin1(name)), QString::fromLatin1(type)) << name;
}

TEST(MailPort, IsAWholeNumberOfTheRange)
{
    EXPECT_EQ(mailPort(QStringLiteral(" 465 ")), 465);
    // 0 and 65536 lie just outside the range 1 to 65535. Blanks are accepted around the number but
    // not inside it, and "465.0" is refused although its value is whole.
    for (const char* bad : {"", "abc", "46 5", "0", "65536", "-1", "465.0"})
        EXPECT_FALSE(mailPort(QString::fromLatin1(bad))) << bad;
}

// A pasted list of thousands of addresses is shown as a short prefix, never echoed whole.
TEST(MailRecipients, AreShownAsAShortPrefix)
{
    QStringList many;
    for (int i = 0; i < 10000; ++i) many << QStringLiteral("user%1@example.org").arg(i);
    struct Case {
        QString typed;
        QString shown;
    };
    // Semicolons and commas both separate addresses and are shown as ", ". Three addresses are
    // shown in full; of 10000, the first three stand and 10000 - 3 = 9997 are counted. A single
    // overlong address is cut to 80 characters and an ellipsis.
    const Case cases[] = {
        {QStringLiteral("boss@example.org"), QStringLiteral("boss@example.org")},
        {QStringLiteral("a@x.org; b@x.org,c@x.org"), QStringLiteral("a@x.org, b@x.org, c@x.org")},
        {many.join(QStringLiteral("; ")),
         QStringLiteral("user0@example.org, user1@example.org, user2@example.org … and 9997 more")},
        {QString(500, u'a') + QStringLiteral("@x.org"), QString(80, u'a') + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(destinatariosCortos(c.typed), c.shown);
    }
    // The refusal of such a list names only its first addresses.
    Delivery d;
    d.sender = QStringLiteral("me@example.org");
    // The joined list stands where one address is expected, so it is refused as invalid and the
    // error text carries the shortened form.
    d.recipient = many.join(u',');
    d.server = QStringLiteral("127.0.0.1");
    const QString refused = deliver(d);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("invalid recipient address: user0@example.org")));
    EXPECT_TRUE(refused.endsWith(QStringLiteral("… and 9997 more"))) << refused.toStdString();
}

}  // namespace
}  // namespace tarvo
