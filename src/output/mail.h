#pragma once
// "Send By Email...": the workbook of a table (and a chart's image) mailed over SMTPS, each
// sending recorded as a row of the e-mail sending table, a comment and a replayable block of the
// script log; "Delete Email..." takes an address's rows and blocks away again. No widgets here:
// the window gathers the options and the send window's texts and shows what comes back.

#include "core/registry.h"
#include "core/result.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tarvo {

struct Workspace;

inline const QString kEmailTableName = QStringLiteral("email_sending_table");
inline const QString kEmailTableKind = QStringLiteral("Email sending table|e");
inline const QString kEmailTableFolder = QStringLiteral("Email sending table");
inline const QString kMailDisabled = QStringLiteral("✉ Email sending disabled in ⚙ Settings");
inline const QString kSelectItem = QStringLiteral("⚠ Please select an item from the tree.");
inline const QString kNoRecipient = QStringLiteral("⚠ Ingresa un destinatario.");

// The name prefixes that make a tree item a chart ("line_", "scatter_", ...).
const QStringList& chartPrefixes();
bool isChartItem(const QString& item);

// The e-mail options of the settings panel.
struct MailOptions {
    bool enabled = false;
    QString sender;
    QString password;  // never printed, logged or saved
    QString server;
    QString port = QStringLiteral("465");  // as typed
    // Certificates the server's must chain to; empty: SSL_CERT_FILE when set (as Python's
    // ssl module reads it at replay), else the system's.
    QString caFile;
    int timeoutSeconds = 60;
};

// A recipient text as the status line and the console show it: up to three addresses, then
// "… and <n> more"; one overlong address is cut. A pasted list of thousands stays one short line.
QString destinatariosCortos(const QString& recipients);

// The port as a number, or none when the text is not a whole number from 1 to 65535.
std::optional<int> mailPort(const QString& text);

// What the send window holds; each text is trimmed before use.
struct MailText {
    QString recipient;
    QString subject;
    QString body;
};

// The send window's starting texts for an item.
QString mailHeading(const QString& item);         // "Send '<item>.xlsx' by Email"
QString defaultSubject(const QString& item);      // "Sending <item>.xlsx"
QString defaultBody();                            // "Please find attached the requested file."

// The workbook an item sends: the item itself, or for a chart its source table (the second part
// of the chart record's signature). Empty when a chart item has no record.
QString workbookFor(const QString& item, const Workspace& ws);

// One message over SMTPS: TLS from the first byte, the server's certificate and host name
// verified, log-in, send. Gives an empty text on success, else the failure.
struct Delivery {
    QString server;
    int port = 465;
    QString sender, password, recipient, subject, body;
    QStringList attachments;  // paths; each goes with its file name and the type its extension names
    QString caFile;
    int timeoutSeconds = 60;
};
QString deliver(const Delivery& d);

// The MIME type an attachment's extension names, "application/octet-stream" when none.
QString attachmentType(const QString& fileName);

// The replayable block of one sending (a leading empty line, a trailing line break). Every
// value is a Python literal; the password is asked for when the block runs.
QString emailBlock(const QString& sender, const QString& recipient, const QString& subject,
                   const QString& body, const QString& workbookFile, const QString& item,
                   const QString& server, int port);

struct MailUi {
    std::function<void(const QString&)> progress;  // black status text, painted at once
    // The id of the Process subfolder with this name, made (with the process icon) when missing.
    std::function<QString(const QString& name)> processFolder;
    NodeInserter insertNode;
};

// `enviar_excel_por_correo`: sends `item`'s workbook (and a chart's image), then adds the row
// and logs the block. Black "✉ Mail sent to <recipient>" selecting the sending table's node, or
// red "⚠ Error: <failure>"; nothing is recorded when the mail did not go.
Result enviar_excel_por_correo(Workspace& ws, const MailOptions& options, const MailText& text,
                               const QString& item, const MailUi& ui);

// `agregar_email_tabla`: logs "# Email-Table" and appends (recipient, workbook) to the e-mail
// sending table, making the table and its node the first time.
Result agregar_email_tabla(Workspace& ws, const QString& recipient, const QString& workbook,
                           const MailUi& ui);

// The distinct addresses of a sending table's "email" field, missing values left out, in
// ascending order; none when the record is missing or has no such field.
std::optional<QStringList> emailAddresses(const Workspace& ws, const QString& corto);

// `borrar_lineas_email_log`: the mail blocks addressed to `address` (any case) leave the log;
// with an empty address every mail block and its comment does. "Deleted <n> email log records."
Result borrar_lineas_email_log(Workspace& ws, const QString& address);

// "Delete" of the delete window (`eliminar`): the address's blocks leave the log and its rows
// the table; the table is shown anew.
Result eliminar_email(Workspace& ws, const QString& corto, const QString& address);

}  // namespace tarvo
