/*
 * Connects the mail commands of the main window to the mail functions of the workspace. The
 * account details live in a box of the settings panel and are read afresh at each send. Sending
 * goes from toEmail(), which exports the table and checks that mail is enabled, to a window for
 * recipient, subject and text, and from there to confirmar_envio(), which validates, sends and
 * reports. Deleting logged addresses has a small window of its own. Callbacks handed to the panel
 * and to the password provider point back here, so the destructor withdraws them.
 */
#include "window/mailcontroller.h"
#include "core/branch.h"
#include "window/placement.h"

#include "core/console.h"
#include "core/mailpassword.h"
#include "core/workspace.h"
#include "window/busycursor.h"
#include "window/exportcontroller.h"
#include "window/mainwindow.h"
#include "window/settingspanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvo {

namespace {

const QString kOptionLabelStyle = QStringLiteral(
    "QLabel { background-color: #ffffff; color: #333333; font: 10pt \"Segoe UI\"; }");
const QString kOptionEntryStyle = QStringLiteral(
    "QLineEdit { font: bold 10pt \"Helvetica\"; background-color: #ffffff;"
    " border: 1px solid #cccccc; padding: 2px; lineedit-password-character: 9679; }"
    "QLineEdit:disabled { background-color: #eeeeee; color: #999999; }");
const QString kOptionCheckStyle = QStringLiteral(
    "QCheckBox { background-color: #ffffff; color: gray; font: bold 10pt \"Helvetica\"; }");
const QString kWindowStyle = QStringLiteral(
    "QDialog { background-color: #f5f5f5; }"
    "QLabel { background-color: #f5f5f5; font: 10pt \"Segoe UI\"; }"
    "QLineEdit, QPlainTextEdit, QComboBox { font: 10pt \"Segoe UI\"; background-color: #ffffff; }"
    "QPushButton { font: 10pt \"Segoe UI\"; padding: 4px 14px; }");

// Creates a modal window of fixed size but doesn't show it. Callers use show(), which returns at
// once, so the work has to hang on the buttons' signals. Closing the window also deletes it,
// together with the inputs inside.
QDialog* makeWindow(QWidget* parent, const QString& title, QSize size, QPoint at, QPoint pointer)
{
    auto* w = new QDialog(parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(title);
    w->setFixedSize(size);
    w->setWindowModality(Qt::ApplicationModal);
    w->setStyleSheet(kWindowStyle);
    placeBesidePointer(w, at, pointer);
    return w;
}

}  // namespace

MailController::MailController(Workspace& ws, MainWindow& window, ExportController& exports)
    : ws_(ws), win_(window), exports_(exports)
{
    // The windows ask this function for the pointer position, so it can be replaced to place them
    // without a real mouse.
    pointer = [] { return QCursor::pos(); };
    // Must come before the callbacks below are registered, since they read the checkbox and the
    // password entry created here.
    buildOptions();
    win_.settingsPanel().mailSending = [this] { return sendingEnabled(); };
    // A replayed mail block asks the options for the password when it runs.
    setMailPasswordProvider([this] { return entry_password->text(); });
    win_.bind(Command::SendByEmail, this, [this] { toEmail(); });
    win_.bind(Command::DeleteEmail, this, [this] { abrir_formulario_borrar_email(); });
}

MailController::~MailController()
{
    // Both callbacks capture this object and would be called on a destroyed controller if they
    // stayed registered.
    setMailPasswordProvider({});
    win_.settingsPanel().mailSending = {};
    // The windows are children of the main window, not of this controller, so they wouldn't go
    // away with it by themselves.
    delete send_.data();
    delete delete_.data();
}

void MailController::buildOptions()
{
    QGroupBox* box = win_.settingsPanel().addBox(QStringLiteral("📧 Email Options"));
    box->setObjectName(QStringLiteral("email_options"));
    email_enabled = new QCheckBox(QStringLiteral("Enable Email Sending"), box);
    email_enabled->setObjectName(QStringLiteral("email_enabled"));
    email_enabled->setStyleSheet(kOptionCheckStyle);
    box->layout()->addWidget(email_enabled);
    // Labels beside their entries: the panel has to fit a laptop screen with all six boxes.
    auto* form = new QWidget(box);
    form->setStyleSheet(QStringLiteral("QWidget { background-color: #ffffff; }"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    box->layout()->addWidget(form);
    auto entry = [form, grid](const QString& label, const char* name, const QString& text) {
        auto* l = new QLabel(label, form);
        l->setStyleSheet(kOptionLabelStyle);
        auto* e = new QLineEdit(text, form);
        e->setObjectName(QString::fromLatin1(name));
        e->setStyleSheet(kOptionEntryStyle);
        // Read once for both widgets: adding the label makes the grid grow, so asking again for
        // the entry would put it one row lower.
        const int row = grid->rowCount();
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row, 1);
        l->setBuddy(e);
        return e;
    };
    entry_sender = entry(QStringLiteral("Sender (Email):"), "entry_sender", {});
    entry_password = entry(QStringLiteral("Password:"), "entry_password",
                           win_.settings().smtpPassword);
    entry_password->setEchoMode(QLineEdit::Password);
    entry_server = entry(QStringLiteral("SMTP Server:"), "entry_server", win_.settings().smtpServer);
    entry_port = entry(QStringLiteral("SMTP Port:"), "entry_port", QStringLiteral("465"));
    // clicked() fires on the user's action only; code that calls setChecked() has to call
    // toggle_email_fields() itself to bring the entries in line.
    connect(email_enabled, &QCheckBox::clicked, this, [this] { toggle_email_fields(); });
}

void MailController::toggle_email_fields()
{
    const bool on = email_enabled->isChecked();
    // Disabling leaves the texts in place, so the password provider still returns the entry's
    // content while sending is off.
    for (QLineEdit* e : {entry_sender, entry_password, entry_server, entry_port}) e->setEnabled(on);
}

bool MailController::sendingEnabled() const { return email_enabled->isChecked(); }

// Takes a copy of the entries as they are now. The password is the one text not trimmed, as spaces
// may belong to it. The port stays text here and is checked in confirmar_envio().
MailOptions MailController::options() const
{
    MailOptions o;
    o.enabled = sendingEnabled();
    o.sender = entry_sender->text().trimmed();
    o.password = entry_password->text();
    o.server = entry_server->text().trimmed();
    o.port = entry_port->text().trimmed();
    o.caFile = caFile;
    return o;
}

QString MailController::firstSelectedText() const
{
    return win_.firstSelectedText();
}

void MailController::toEmail()
{
    // The export below runs before the check for enabled mail, so a table's workbook is written
    // even when sending turns out to be off. A failed export ends the command here, so no window
    // opens without a fresh workbook. Charts skip the export.
    const QString item = firstSelectedText();
    if (item.isEmpty()) {
        win_.showResult(Result::fail(kSelectItem));
        return;
    }
    // A chart sends its source table's workbook, exported when that table was.
    if (!isChartItem(item) && exports_.toExcel().failed()) return;
    if (!sendingEnabled()) {
        win_.showResult(Result::fail(kMailDisabled));
        return;
    }
    win_.setStatus(QStringLiteral("✉ Preparing window to send by email..."));
    abrir_ventana_envio_excel();
}

void MailController::abrir_ventana_envio_excel()
{
    // Asked again because this method doesn't receive the item from toEmail() and can't assume
    // that something is selected.
    const QString item = firstSelectedText();
    if (item.isEmpty()) {
        win_.showResult(Result::fail(kSelectItem));
        return;
    }
    // Leaves at most one send window: an earlier one is removed with its unsent text, and deleting
    // null does nothing.
    delete send_.data();
    const QPoint at = pointer();
    // Asks for a place 50 to the right of the pointer and 300 above it: with the pointer at (800,
    // 600) that is (850, 300).
    QDialog* w = makeWindow(&win_, QStringLiteral("Send by Email"), {500, 450},
                            at + QPoint(50, -300), at);
    w->setObjectName(QStringLiteral("send_window"));
    send_ = w;
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(20, 15, 20, 15);
    lay->setSpacing(6);
    auto* heading = new QLabel(mailHeading(item), w);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setStyleSheet(QStringLiteral("QLabel { font: bold 11pt \"Segoe UI\"; }"));
    lay->addWidget(heading);
    lay->addSpacing(6);
    auto field = [w, lay](const QString& label, QWidget* input) {
        auto* l = new QLabel(label, w);
        l->setBuddy(input);
        lay->addWidget(l);
        lay->addWidget(input);
    };
    auto* recipient = new QLineEdit(w);
    recipient->setObjectName(QStringLiteral("recipient"));
    field(QStringLiteral("Recipient:"), recipient);
    auto* subject = new QLineEdit(defaultSubject(item), w);
    subject->setObjectName(QStringLiteral("subject"));
    field(QStringLiteral("Subject:"), subject);
    auto* body = new QPlainTextEdit(defaultBody(), w);
    body->setObjectName(QStringLiteral("message"));
    body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for ten lines of the 10 pt font plus 12 pixels: a line spacing of 16 gives a height of
    // 172.
    body->setFixedHeight(QFontMetrics(QFont(QStringLiteral("Segoe UI"), 10)).lineSpacing() * 10 + 12);
    field(QStringLiteral("Message:"), body);
    lay->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* send = new QPushButton(QStringLiteral("✉ Send"), w);
    send->setObjectName(QStringLiteral("send"));
    // As the default button it also answers Enter in the recipient and subject entries; in the
    // message Enter starts a new line.
    send->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("✖ Cancel"), w);
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(send);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    lay->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, w, &QDialog::close);
    // The item is captured by value, so the mail stays tied to what was selected when the window
    // opened. The inputs are raw pointers owned by the window, which is also the parent of the
    // button that triggers this.
    connect(send, &QPushButton::clicked, this,
            [this, item, recipient, subject, body] { confirmar_envio(item, recipient, subject, body); });
    w->show();
    recipient->setFocus();
}

void MailController::confirmar_envio(const QString& item, QLineEdit* recipientEntry,
                                     QLineEdit* subjectEntry, QPlainTextEdit* bodyEntry)
{
    // Read at the click, not when the window opened. The lines below report the account and the
    // mail on the console before any check, so they appear for a refused attempt too; the password
    // isn't among them.
    const MailOptions o = options();
    const MailText text{recipientEntry->text().trimmed(), subjectEntry->text().trimmed(),
                        bodyEntry->toPlainText().trimmed()};
    console::line(QStringLiteral("Remitente: ") + o.sender);
    console::line(QStringLiteral("SMTP Server: ") + o.server);
    console::line(QStringLiteral("SMTP Port: ") + o.port);
    console::line(QStringLiteral("Destinatario: ") + destinatariosCortos(text.recipient));
    console::line(QStringLiteral("Asunto: ") + text.subject);
    console::line(QStringLiteral("Cuerpo: ") + text.body);
    console::line(QStringLiteral("Archivo: ") + item + QStringLiteral(".xlsx"));
    // Like the port check below, this returns before the window is closed, so the typed text is
    // kept for another try.
    if (text.recipient.isEmpty()) {
        win_.showResult(Result::fail(kNoRecipient));
        return;
    }
    if (!mailPort(o.port)) {
        // Nothing is sent and the window stays, so the port can be put right in the options.
        const QString why = QStringLiteral("⚠ SMTP Port must be a whole number from 1 to 65535: ") + o.port;
        console::line(QStringLiteral("❌ ") + why);
        win_.showResult(Result::fail(why));
        return;
    }
    // Gives the sending code its way into the window: progress goes to the status line, and the
    // nodes it adds go into the tree, under folders that processFolder() finds or creates.
    MailUi ui;
    ui.progress = [this](const QString& t) { win_.setStatus(t); };
    ui.processFolder = [this](const QString& name) { return processFolder(name); };
    ui.insertNode = win_.nodeInserter();
    Result r;
    {
        // The inner scope ends the busy cursor before the window closes and the result is shown.
        BusyCursor busy;
        r = enviar_excel_por_correo(ws_, o, text, item, ui);
    }
    // Tested first because the window may already be gone. It closes after a failed send as well,
    // so the message then has to be written again.
    if (send_) send_->close();
    win_.showResult(r);
}

// Returns the id of the folder called `name` directly under the Process branch, creating it on
// first use. If the branch has no node, or the new folder can't be found after inserting, the id
// of the branch itself is returned, so the caller still gets a parent to use.
QString MailController::processFolder(const QString& name)
{
    QTreeWidgetItem* process = win_.nodeById(branchId(Branch::Process));
    if (process == nullptr) return branchId(Branch::Process);
    auto find = [process, &name]() -> QTreeWidgetItem* {
        for (int i = 0; i < process->childCount(); ++i)
            if (process->child(i)->text(0) == name) return process->child(i);
        return nullptr;
    };
    QTreeWidgetItem* folder = find();
    if (folder == nullptr) {
        NodeRequest r;
        r.parentId = branchId(Branch::Process);
        r.text = name;
        win_.insertNode(r);
        // Looked up again by its text, since the item is needed for the icon and for its id. A
        // folder found at the first lookup keeps the icon it has.
        folder = find();
        if (folder == nullptr) return branchId(Branch::Process);
        folder->setIcon(0, win_.icons().icon(QStringLiteral("process.png"), QSize(22, 22)));
    }
    return folder->data(0, kNodeIdRole).toString();
}

void MailController::abrir_formulario_borrar_email()
{
    const QString corto = firstSelectedText();
    const std::optional<QStringList> addresses = emailAddresses(ws_, corto);
    // No value means there is nothing to offer, and the command ends without a window. An empty
    // list is a different case: the window opens and an address can be typed.
    if (!addresses) return;
    delete delete_.data();
    const QPoint at = pointer();
    QDialog* w = makeWindow(&win_, QStringLiteral("Delete Email Records"), {320, 120},
                            at + QPoint(50, -100), at);
    w->setObjectName(QStringLiteral("delete_email_window"));
    delete_ = w;
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(10, 8, 10, 8);
    lay->addWidget(new QLabel(QStringLiteral("Select email to delete:"), w));
    auto* combo = new QComboBox(w);
    combo->setObjectName(QStringLiteral("email_combo"));
    // Editable, so the text to delete needn't be one of the listed addresses; the button passes on
    // whatever stands in the field.
    combo->setEditable(true);
    combo->addItems(*addresses);
    combo->setMinimumContentsLength(35);
    // Bases the width on the 35 characters set above instead of the longest address, which could
    // outgrow the fixed window of 320.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lay->addWidget(combo, 0, Qt::AlignHCenter);
    auto* del = new QPushButton(QStringLiteral("Delete"), w);
    del->setObjectName(QStringLiteral("delete"));
    lay->addWidget(del, 0, Qt::AlignHCenter);
    // Works on the table selected when the window opened, even if the selection has changed since.
    // The address is read before close(), and the window closes whether or not the deletion
    // succeeded; the outcome is then shown in the main window.
    connect(del, &QPushButton::clicked, this, [this, w, combo, corto] {
        win_.setStatus(QStringLiteral("Deleting email log records..."));
        const Result r = eliminar_email(ws_, corto, combo->currentText());
        w->close();
        win_.showResult(r);
    });
    w->show();
}

}  // namespace tarvo
