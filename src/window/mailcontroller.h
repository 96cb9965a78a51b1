#pragma once
// Mail on the window: the e-mail options box of the settings panel, "Send By Email..." (the
// export, then the send window) and "Delete Email..." on the e-mail sending table. Sending and
// recording are the operations of src/output/mail; this class gathers the texts and shows
// what they hand back.

#include "output/mail.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;

namespace tarvo {

class ExportController;
class MainWindow;
struct Workspace;

class MailController : public QObject {
    Q_OBJECT
public:
    MailController(Workspace& ws, MainWindow& window, ExportController& exports);
    ~MailController() override;

    // "Send By Email...": the workbook first (not for a chart), then the send window.
    void toEmail();
    // The send window for the first selected tree item.
    void abrir_ventana_envio_excel();
    // "Delete Email..." on the e-mail sending table's node.
    void abrir_formulario_borrar_email();

    // What the options box holds now.
    MailOptions options() const;
    bool sendingEnabled() const;

    // The windows while open (tests reach their controls by object name).
    QDialog* sendWindow() const { return send_; }
    QDialog* deleteWindow() const { return delete_; }

    // Where the pointer is, for placing the windows; tests replace it.
    std::function<QPoint()> pointer;
    // Certificates the server's must chain to; empty: SSL_CERT_FILE, else the system's.
    QString caFile;

    // The e-mail options box.
    QCheckBox* email_enabled = nullptr;
    QLineEdit* entry_sender = nullptr;
    QLineEdit* entry_password = nullptr;
    QLineEdit* entry_server = nullptr;
    QLineEdit* entry_port = nullptr;

private:
    void buildOptions();
    void toggle_email_fields();
    void confirmar_envio(const QString& item, QLineEdit* recipient, QLineEdit* subject,
                         QPlainTextEdit* body);
    QString processFolder(const QString& name);
    QString firstSelectedText() const;

    Workspace& ws_;
    MainWindow& win_;
    ExportController& exports_;
    QPointer<QDialog> send_;
    QPointer<QDialog> delete_;
};

}  // namespace tarvo
