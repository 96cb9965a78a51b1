/*
 * Mails an exported workbook, with the chart's picture if the item is a chart, over SMTP with
 * libcurl, and records what was sent. enviar_excel_por_correo runs the checks, deliver sends,
 * agregar_email_tabla adds a row to the table of addresses, and only then does emailBlock's Python
 * text go into the log. borrar_lineas_email_log finds those blocks again by their To line, and
 * eliminar_email uses it before taking the address out of the table. Failures come back as text or
 * as a failed Result, so a caller must look at what is returned.
 */
#include "output/mail.h"

#include "core/branch.h"
#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/mailpassword.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "output/exportname.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarvo {

namespace {

// Written to the log ahead of each table row; borrar_lineas_email_log recognises it by its exact
// text, so both must use this constant.
const QString kCommentLine = QStringLiteral("# Email-Table");

// A header value that may hold any text: plain when it is printable ASCII, else an RFC 2047
// encoded word, so neither a line break nor a non-ASCII letter can break the header block.
QByteArray headerText(const QString& text) {
    // A carriage return or line feed is below 0x20 and so forces the encoded form. "ñ" becomes
    // "=?UTF-8?B?w7E=?=", while printable ASCII is passed on unchanged.
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) plain = false;
    if (plain) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// An address as it may stand in the envelope and in a header: one "@", no blank, no control
// character and none of the characters that delimit addresses.
bool plainAddress(const QString& a) {
    // Exactly one "@", with text on both sides. Two addresses with a comma between them fail here,
    // so a Delivery goes to one recipient.
    if (a.count(u'@') != 1 || a.startsWith(u'@') || a.endsWith(u'@')) return false;
    for (const QChar c : a)
        if (c.unicode() <= 0x20 || c == u'<' || c == u'>' || c == u',' || c == u';' ||
            c == u'"' || c == u'(' || c == u')' || c == u'\\' || c.unicode() == 0x7f)
            return false;
    return true;
}

}  // namespace

// Shortens a recipient text for messages. Runs of commas, semicolons and blanks count as one
// separator, so stray ones add no empty entries. Five addresses show as the first three and " …
// and 2 more"; an entry of 81 characters or more is cut to 80 plus "…".
QString destinatariosCortos(const QString& recipients) {
    constexpr qsizetype kShown = 3;
    constexpr qsizetype kLongest = 80;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList all = recipients.split(separators, Qt::SkipEmptyParts);
    QStringList shown;
    for (const QString& a : all.mid(0, kShown))
        shown << (a.size() > kLongest ? a.left(kLongest) + QStringLiteral("…") : a);
    QString text = shown.join(QStringLiteral(", "));
    if (all.size() > kShown) text += QStringLiteral(" … and %1 more").arg(all.size() - kShown);
    return text;
}

namespace {

QString host(const QString& server) {
    // An IPv6 address goes in brackets in a URL.
    return server.contains(u':') ? u'[' + server + u']' : server;
}

// curl_global_init must have run before curl handles are used; call_once also makes a second
// thread wait until the first has finished it.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

QString workingFile(const QString& name) { return QDir::current().filePath(name); }

}  // namespace

// emailBlock repeats these six words in its Python text, so the two lists must change together.
// "barh_" does not contain "bar_", hence both entries.
const QStringList& chartPrefixes() {
    static const QStringList p = {QStringLiteral("line_"), QStringLiteral("scatter_"),
                                  QStringLiteral("bar_"),  QStringLiteral("barh_"),
                                  QStringLiteral("pie_"),  QStringLiteral("squarify_")};
    return p;
}

// The prefix may stand anywhere in the name, and case counts: "bar_sales" and "x_bar_1" are
// charts, "Bar_sales" is not.
bool isChartItem(const QString& item) {
    for (const QString& p : chartPrefixes())
        if (item.contains(p)) return true;
    return false;
}

// Blanks around the number are allowed: " 465 " gives 465, while "0", "65536", "46.5" and empty
// text give no port.
std::optional<int> mailPort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

QString mailHeading(const QString& item) {
    return QStringLiteral("Send '%1.xlsx' by Email").arg(item);
}
QString defaultSubject(const QString& item) { return QStringLiteral("Sending %1.xlsx").arg(item); }
QString defaultBody() { return QStringLiteral("Please find attached the requested file."); }

// For a chart, the workbook is that of the table named in the second "|" field of its signature:
// "a|sales|b" gives "sales". Empty text means that no record or no such field was found.
QString workbookFor(const QString& item, const Workspace& ws) {
    if (!isChartItem(item)) return item;
    for (const auto& r : ws.tablas.records())
        if (r->corto == item) return r->ope.section(u'|', 1, 1);
    return {};
}

QString attachmentType(const QString& fileName) {
    const QMimeType t = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!t.isValid() || t.isDefault()) return QStringLiteral("application/octet-stream");
    return t.name();
}

// Returns empty text on success, otherwise the reason. The checks come first so that a bad
// address, a blank server or a missing file ends the call before any connection is made.
QString deliver(const Delivery& d) {
    if (!plainAddress(d.sender)) return QStringLiteral("invalid sender address: ") + d.sender;
    if (!plainAddress(d.recipient))
        return QStringLiteral("invalid recipient address: ") + destinatariosCortos(d.recipient);
    if (d.server.trimmed().isEmpty()) return QStringLiteral("no SMTP server");
    for (const QString& f : d.attachments)
        if (!QFileInfo(f).isFile()) return QStringLiteral("No se encontró el archivo: ") + f;

    initCurl();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return QStringLiteral("the mail client could not start");
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};

    // The smtps scheme means TLS from the first byte rather than an upgrade later, which is also
    // how SMTP_SSL connects in the logged Python.
    const QByteArray url =
        QStringLiteral("smtps://%1:%2").arg(host(d.server.trimmed())).arg(d.port).toUtf8();
    const QByteArray user = d.sender.toUtf8();
    const QByteArray password = d.password.toUtf8();
    const QByteArray from = '<' + d.sender.toUtf8() + '>';
    const QByteArray to = '<' + d.recipient.toUtf8() + '>';
    // An explicit file wins over SSL_CERT_FILE; when both are empty, CURLOPT_CAINFO is left unset
    // and libcurl keeps its own default.
    QString ca = d.caFile;
    if (ca.isEmpty()) ca = qEnvironmentVariable("SSL_CERT_FILE");
    const QByteArray caFile = QFile::encodeName(ca);

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // The server proves who it is, always: its certificate chain and its host name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Connecting may take at most 30 seconds, even if the whole transfer is allowed longer: 120
    // gives 30 and 120, 10 gives 10 and 10.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(d.timeoutSeconds, 30)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(d.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    // libcurl keeps only the pointer to this list, unlike the option strings, which it copies, so
    // rcpt has to live until the transfer is over. The same holds for the header list and the MIME
    // tree.
    std::unique_ptr<curl_slist, CurlFree> rcpt(curl_slist_append(nullptr, to.constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    const QByteArray date =
        "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    const QString domain = d.sender.section(u'@', 1);
    const QByteArray messageId = "Message-ID: <" +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                                 '@' + domain.toUtf8() + '>';
    const QByteArray headers[] = {
        date,
        "From: " + d.sender.toUtf8(),
        "To: " + d.recipient.toUtf8(),
        "Subject: " + headerText(d.subject),
        messageId,
    };
    curl_slist* list = nullptr;
    for (const QByteArray& h : headers) list = curl_slist_append(list, h.constData());
    std::unique_ptr<curl_slist, CurlFree> headerList(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

    // The body is the first part and each file follows as a part of its own. The files are read
    // during the transfer, so they must stay in place until curl_easy_perform returns.
    std::unique_ptr<curl_mime, CurlFree> mime(curl_mime_init(c));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    const QByteArray body = d.body.toUtf8();
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const QString& f : d.attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        const QString name = QFileInfo(f).fileName();
        // curl_mime_filedata also sets the name the receiver sees, so curl_mime_filename has to
        // come after it to put the UTF-8 name there.
        curl_mime_filedata(part, QFile::encodeName(f).constData());
        curl_mime_filename(part, name.toUtf8().constData());
        curl_mime_type(part, attachmentType(name).toUtf8().constData());
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {};
    // The error buffer may be empty or repeat the general text, so the detail is added only when
    // it says more.
    const QString detail = QString::fromUtf8(error).trimmed();
    const QString what = QString::fromUtf8(curl_easy_strerror(rc));
    return detail.isEmpty() || detail == what ? what : what + QStringLiteral(": ") + detail;
}

// Builds the Python script that repeats this mail, for the log. No password is passed in: the
// login line holds the expression from mailPasswordExpression. Names and texts go in through
// literal or doubleQuoted, as Python strings. The To line has to keep the form that
// borrar_lineas_email_log compares with.
QString emailBlock(const QString& sender, const QString& recipient, const QString& subject,
                   const QString& body, const QString& workbookFile, const QString& item,
                   const QString& server, int port) {
    using code::literal;
    using code::doubleQuoted;
    const QString xlsx = doubleQuoted(workbookFile);
    const QString port_ = QString::number(port);
    const QStringList lines = {
        QString(),
        QStringLiteral("import smtplib"),
        QStringLiteral("import ssl"),
        QStringLiteral("from email.message import EmailMessage"),
        QStringLiteral("import mimetypes"),
        QStringLiteral("import os"),
        QString(),
        QStringLiteral("# Crear el mensaje de correo"),
        QStringLiteral("mensaje = EmailMessage()"),
        QStringLiteral("mensaje['From'] = ") + literal(sender),
        QStringLiteral("mensaje['To'] = ") + literal(recipient),
        QStringLiteral("mensaje['Subject'] = ") + literal(subject),
        QStringLiteral("mensaje.set_content(") + literal(body) + u')',
        QString(),
        QStringLiteral("# Adjuntar el archivo Excel"),
        QStringLiteral("tipo_mime_excel, _ = mimetypes.guess_type(") + xlsx + u')',
        QStringLiteral("if tipo_mime_excel is None:"),
        QStringLiteral("        tipo_mime_excel = 'application/octet-stream'"),
        QStringLiteral("maintype_excel, subtype_excel = tipo_mime_excel.split('/')"),
        QString(),
        QStringLiteral("with open(") + xlsx + QStringLiteral(", 'rb') as f:"),
        QStringLiteral("        mensaje.add_attachment(f.read(),"),
        QStringLiteral("                            maintype=maintype_excel,"),
        QStringLiteral("                            subtype=subtype_excel,"),
        QStringLiteral("                            filename=os.path.basename(") + xlsx +
            QStringLiteral("))"),
        QString(),
        QStringLiteral("# Palabras clave para detectar si adjuntar imagen PNG"),
        QStringLiteral("palabras_clave = ['line_', 'scatter_', 'bar_', 'barh_', 'pie_', 'squarify_']"),
        QString(),
        QStringLiteral("# Verificamos si alguna palabra clave está en el nombre del archivo (case insensitive)"),
        QStringLiteral("if any(palabra in ") + literal(item) +
            QStringLiteral(" for palabra in palabras_clave):"),
        QStringLiteral("        ruta_png = ") + doubleQuoted(exportFileName(item, QStringLiteral(".png"))),
        QStringLiteral("        if os.path.isfile(ruta_png):"),
        QStringLiteral("            tipo_mime_png, _ = mimetypes.guess_type(ruta_png)"),
        QStringLiteral("            if tipo_mime_png is None:"),
        QStringLiteral("                tipo_mime_png = 'application/octet-stream'"),
        QStringLiteral("            maintype_png, subtype_png = tipo_mime_png.split('/')"),
        QString(),
        QStringLiteral("            with open(ruta_png, 'rb') as f:"),
        QStringLiteral("                mensaje.add_attachment(f.read(),"),
        QStringLiteral("                                    maintype=maintype_png,"),
        QStringLiteral("                                    subtype=subtype_png,"),
        QStringLiteral("                                    filename=os.path.basename(ruta_png))"),
        QString(),
        QStringLiteral("# Enviar correo con SMTP_SSL puerto ") + port_,
        QStringLiteral("with smtplib.SMTP_SSL(") + doubleQuoted(server) + QStringLiteral(", ") + port_ +
            QStringLiteral(", context=ssl.create_default_context()) as servidor:"),
        QStringLiteral("        servidor.login(") + doubleQuoted(sender) + QStringLiteral(", ") +
            mailPasswordExpression() + u')',
        QStringLiteral("        servidor.send_message(mensaje)"),
    };
    return lines.join(u'\n') + u'\n';
}

// Sends first and records afterwards, so a mail that could not be sent leaves neither a table row
// nor a log block. The workbook must already be exported to the current folder, as nothing here
// creates it.
Result enviar_excel_por_correo(Workspace& ws, const MailOptions& options, const MailText& text,
                               const QString& item, const MailUi& ui) {
    StepRecorder step(ws, QStringLiteral("mail"));
    step.setParam(QStringLiteral("item"), item);
    const QString recipient = text.recipient.trimmed();
    if (recipient.isEmpty()) return Result::fail(kNoRecipient);
    const auto port = mailPort(options.port);
    if (!port) return Result::fail(QStringLiteral("⚠ Error: the SMTP port is not a whole number "
                                                  "from 1 to 65535: ") + options.port);
    auto failure = [](const QString& why) { return Result::fail(QStringLiteral("⚠ Error: ") + why); };

    const QString workbook = workbookFor(item, ws);
    if (workbook.isEmpty()) return failure(QStringLiteral("Table not found: ") + item);
    const QString xlsx = exportFileName(workbook, QStringLiteral(".xlsx"));
    if (!QFileInfo(workingFile(xlsx)).isFile())
        return failure(QStringLiteral("No se encontró el archivo: ") + xlsx);

    Delivery d;
    d.server = options.server.trimmed();
    d.port = *port;
    d.sender = options.sender.trimmed();
    d.password = options.password;
    d.recipient = recipient;
    d.subject = text.subject.trimmed();
    d.body = text.body.trimmed();
    d.caFile = options.caFile;
    d.timeoutSeconds = options.timeoutSeconds;
    d.attachments << workingFile(xlsx);
    // The picture is optional: without the PNG the mail goes out with the workbook alone, and the
    // logged Python does the same.
    if (isChartItem(item)) {
        const QString png = workingFile(exportFileName(item, QStringLiteral(".png")));
        if (QFileInfo(png).isFile()) d.attachments << png;
    }
    const QString error = deliver(d);
    if (!error.isEmpty()) return failure(error);

    // The mail has already gone at this point, so a failure from here on concerns the record and
    // not the delivery.
    Result row = agregar_email_tabla(ws, recipient, workbook, ui);
    if (row.failed()) return failure(row.status);
    ws.log.append(emailBlock(d.sender, recipient, d.subject, d.body, xlsx, item, d.server, d.port),
                  kTagEmail);
    console::line(QStringLiteral("✉ Email sent successfully."));
    row.status = QStringLiteral("✉ Mail sent to ") + destinatariosCortos(recipient);
    row.colour = Result::Colour::Black;
    return row;
}

// Adds one row, the recipient and the workbook, to the table of sent mails, creating that table if
// there is none yet. Python errors and C++ exceptions from the work both come back as a failed
// Result.
Result agregar_email_tabla(Workspace& ws, const QString& recipient, const QString& workbook,
                           const MailUi& ui) {
    StepRecorder step(ws, QStringLiteral("mailtable"));
    step.setParam(QStringLiteral("recipient"), recipient);
    if (ui.progress) ui.progress(QStringLiteral("Adding record email-table..."));
    ws.log.append(kCommentLine);
    try {
        const QString folder = ui.processFolder ? ui.processFolder(kEmailTableFolder)
                                                : branchId(Branch::Process);
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        const QString row = QStringLiteral("pd.DataFrame({'email': [") + code::literal(recipient) +
                            QStringLiteral("], 'tabla': [") + code::literal(workbook) +
                            QStringLiteral("]})");
        tabla t;
        t.nombre = kEmailTableName;
        t.ope = kEmailTableName;
        t.tipo = kEmailTableKind;
        t.color = 0;
        // The last record of that name takes the row, as the name rule replaces the last one.
        if (const tabla* have = ws.tablas.lastNamed(kEmailTableName)) {
            py.set(ns, QStringLiteral("df"), have->data);
            // ignore_index renumbers the rows: a table with rows 0 to 2 gets row 3, where the
            // added frame's own index would give a second 0.
            t.data = py.eval(QStringLiteral("pd.concat([df, ") + row +
                                 QStringLiteral("], ignore_index=True)"),
                             ns);
        } else {
            t.data = py.eval(row, ns);
        }
        NodeRequest node;
        node.parentId = folder;
        const Registration reg =
            ws.tablas.registerByName(std::move(t), [] { return 0; }, node, ui.insertNode);
        Result r = Result::ok();
        r.selecting(folder, reg.record->corto);
        return r;
    } catch (const PyError& e) {
        return Result::fail(e.text());
    } catch (const std::exception& e) {
        return Result::fail(QString::fromUtf8(e.what()));
    }
}

// Gives the distinct addresses of a table in sorted order, from the last record with that short
// name. No value means no such table, no data, no email column or a Python error, while a column
// without addresses gives an empty list.
std::optional<QStringList> emailAddresses(const Workspace& ws, const QString& corto) {
    const tabla* record = nullptr;
    for (const auto& r : ws.tablas.records())
        if (r->corto == corto) record = r.get();
    if (record == nullptr || !record->data) return std::nullopt;
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.set(ns, QStringLiteral("df"), record->data);
    try {
        // The list crosses from Python as JSON text. Values b, a, b and a missing one give ["a",
        // "b"]; without an email column dumps gives "null", which is no array.
        const QString json = py.str(py.eval(
            QStringLiteral("__import__('json').dumps(sorted(set(str(v) for v in "
                           "df['email'].dropna())) if 'email' in df.columns else None)"),
            ns));
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        if (!doc.isArray()) return std::nullopt;
        QStringList out;
        for (const QJsonValue& v : doc.array()) out << v.toString();
        return out;
    } catch (const PyError&) {
        return std::nullopt;
    }
}

// Rewrites the log without the mail blocks of one address. A blank address takes out every mail
// block and the untagged comment lines as well, so a caller that means one address must test for
// blank first.
Result borrar_lineas_email_log(Workspace& ws, const QString& address) {
    // A block is the address's when it is sent to it: its To line names it. Matching the text
    // anywhere would also take the blocks of an address that merely contains this one, and every
    // block when the sender's own address is chosen.
    const QString toLine =
        (QStringLiteral("mensaje['To'] = ") + code::literal(address.trimmed())).toLower();
    std::vector<LogEntry> kept;
    int removed = 0;
    const auto& entries = ws.log.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LogEntry& e = entries[i];
        bool drop = false;
        if (e.tag == kTagEmail) {
            if (address.trimmed().isEmpty()) {
                drop = true;
            } else {
                for (const QString& line : e.text.split(u'\n'))
                    if (line.toLower() == toLine) drop = true;
            }
        } else if (address.trimmed().isEmpty() && e.tag.isEmpty() && e.text == kCommentLine) {
            drop = true;
        }
        if (drop)
            ++removed;
        else
            kept.push_back(e);
    }
    // kept holds copies, so the log can be emptied and refilled in the same order. prune comes
    // last because it is given the log as it now stands.
    ws.log.clear();
    ws.log.insert(0, kept);
    ws.steps.prune(ws.log);
    return Result::ok(QStringLiteral("Deleted %1 email log records.").arg(removed));
}

// Removes an address from the log and from the table. A blank address skips the log, since
// borrar_lineas_email_log would take it as an order to drop every mail block.
Result eliminar_email(Workspace& ws, const QString& corto, const QString& address) {
    const QString chosen = address.trimmed();
    Result logged = Result::ok();
    if (!chosen.isEmpty()) logged = borrar_lineas_email_log(ws, chosen);
    const tabla* record = nullptr;
    for (const auto& r : ws.tablas.records())
        if (r->corto == corto) record = r.get();
    if (record == nullptr) return Result::fail(QStringLiteral("Table not found: ") + corto);
    try {
        auto& py = Interpreter::instance();
        const Namespace ns = py.freshNamespace();
        // The filtered frame is renumbered from 0, so removing row 1 of rows 0 to 2 leaves rows 0
        // and 1.
        py.set(ns, QStringLiteral("df"), record->data);
        // Addresses are matched without regard to case, as the log blocks are.
        ws.tablas.replaceData(
            corto, py.eval(QStringLiteral("df[df['email'].astype(str).str.lower() != ") +
                               code::literal(chosen.toLower()) +
                               QStringLiteral("].reset_index(drop=True)"),
                           ns));
    } catch (const PyError& e) {
        return Result::fail(e.text());
    }
    Result r = logged;
    r.show = Result::Show::Table;
    r.table = corto;
    return r;
}

}  // namespace tarvo
