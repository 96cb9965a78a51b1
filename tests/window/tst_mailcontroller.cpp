// Mail in the assembled workbench: the e-mail options box, "Send By Email..." through the send
// window to a loopback SMTPS server, a chart item's workbook and image, the failures on the
// status line, and "Delete Email..." on the sending table's node.
#include "support/smtpserver.h"
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "output/mail.h"
#include "window/mailcontroller.h"
#include "window/mainwindow.h"
#include "window/settingspanel.h"
#include "workbench.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {
// Serves twice: as the login the loopback server accepts, and as the text that must not turn up in
// the captured console lines after a send.
const QString kPassword = QStringLiteral("s3cr3t-Pa55");
}

// Each test drives a complete Workbench on a fresh Workspace that holds one selected table. A send
// runs from the option fields through the menu command and the send window to the loopback server;
// the outcome is then read from the status label, the server's messages and the sending table. The
// interpreter, the server, the temporary directory and consoleLines live for the whole run, so a
// test must expect leftovers in them from the tests before it.
class TestMailController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Its message list keeps growing over the run, which is why tests compare with a count taken
    // before sending and not with an absolute number.
    std::unique_ptr<testing::SmtpServer> server;
    // Must outlive bench, which is opened on this object. Members are destroyed in reverse order
    // of declaration, so this one has to stay above bench.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    QTemporaryDir dir;
    // Numbered label of the test table, "1. ventas" in a fresh workspace. The same string is the
    // tree node's text, the key for dframe() and the stem of the exported file's name.
    QString corto;
    QStringList consoleLines;

    // The reference points into bench, so it is valid only between init() and cleanup(); the same
    // goes for mail().
    MainWindow& w() { return bench->window(); }
    MailController& mail() { return bench->mail(); }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // The colour is checked apart from the text, because a failure message shown in the normal
    // colour would otherwise pass.
    bool statusRed() { return uiOf(w()).label6->palette().color(QPalette::WindowText) == QColor(Qt::red); }

    // The options as a user fills them in, sending enabled.
    void fillOptions(const QString& password = kPassword)
    {
        // click() toggles, so clicking a box that is already checked would switch sending off and
        // disable the entries.
        if (!mail().email_enabled->isChecked()) mail().email_enabled->click();
        mail().entry_sender->setText(QStringLiteral("sender@example.com"));
        mail().entry_password->setText(password);
        mail().entry_server->setText(QStringLiteral("localhost"));
        mail().entry_port->setText(QString::number(server->port()));
        // The certificate authority file comes from the loopback server itself, as does the port
        // above, which replaces the default 465.
        mail().caFile = server->caFile();
    }
    void select(const QString& branch, const QString& text)
    {
        // branch is a node id such as I001, not the visible branch name; text is the node's full
        // label, number included.
        w().expandir_y_seleccionar_rama(branch, text);
    }
    // "Send By Email..." on the selected item, the recipient typed and "✉ Send" pressed.
    void sendTo(const QString& recipient)
    {
        // Uses the real menu action and a mouse click, so the window's wiring is exercised as
        // well. A failed QVERIFY leaves just this helper while the calling test runs on, so
        // callers check the status label next.
        w().command(Command::SendByEmail)->trigger();
        QDialog* win = mail().sendWindow();
        QVERIFY(win);
        win->findChild<QLineEdit*>(QStringLiteral("recipient"))->setText(recipient);
        QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("send")), Qt::LeftButton);
    }
    QTreeWidgetItem* mailFolder()
    {
        // I009 is the Process branch. The result is nullptr while that branch has no folder for
        // the sending table, so test it before the first use.
        QTreeWidgetItem* process = w().nodeById(QStringLiteral("I009"));
        for (int i = 0; i < process->childCount(); ++i)
            if (process->child(i)->text(0) == kEmailTableFolder) return process->child(i);
        return nullptr;
    }
    QString emails()
    {
        const tabla* t = ws->tablas.buscartabla(kEmailTableName);
        if (!t) return {};
        const Namespace ns = py->freshNamespace();
        py->set(ns, QStringLiteral("df"), t->data);
        return py->str(py->eval(QStringLiteral("list(df['email'])"), ns));
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine(true);
        server = std::make_unique<testing::SmtpServer>();
        QVERIFY2(server->ok(), qPrintable(server->errors()));
        QVERIFY(dir.isValid());
        // The current directory belongs to the process, so from here on relative file names
        // resolve inside the temporary directory, where file() looks for the exports.
        QVERIFY(QDir::setCurrent(dir.path()));
        console::setTap([this](const QString& l) { consoleLines << l; });
    }
    void cleanupTestCase()
    {
        // The tap's lambda captures this object, so it is removed while the object still exists;
        // later console output would otherwise reach a destroyed test.
        console::setTap({});
        server.reset();
    }
    void init()
    {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        // A fixed position replaces the mouse cursor, so the window's placement does not depend on
        // where the real pointer happens to be.
        mail().pointer = [] { return QPoint(600, 500); };
        corto = testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine()).corto;
        // Registering the table does not stand for its tree node here: the node is inserted
        // separately, -1 appending it to the branch and 1 choosing its icon.
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        select(QStringLiteral("I001"), corto);
        // The directory is shared by the tests. A workbook left by an earlier one would satisfy
        // the export check in disabledSendingStillExports() and spoil the failure case that needs
        // the workbook to be absent.
        QFile::remove(file(corto + QStringLiteral(".xlsx")));
    }
    void cleanup()
    {
        // The workbench goes first because it works on the workspace; the tables are emptied and
        // the workspace freed once nothing uses them.
        bench.reset();
        ws->tablas.clear();
        ws.reset();
    }

    void theOptionsBoxEnablesItsEntriesWithTheCheckBox()
    {
        QCheckBox* box = mail().email_enabled;
        QVERIFY(!box->isChecked());
        QVERIFY(!w().settingsPanel().mailSendingEnabled());
        const QList<QLineEdit*> entries = {mail().entry_sender, mail().entry_password,
                                           mail().entry_server, mail().entry_port};
        // The entries start enabled although sending is off. They follow the box only once it has
        // been clicked, which is why the check at the end of this test, after switching on and off
        // again, expects them disabled.
        for (QLineEdit* e : entries) QVERIFY(e->isEnabled());
        QCOMPARE(mail().entry_port->text(), QStringLiteral("465"));
        QCOMPARE(mail().entry_password->echoMode(), QLineEdit::Password);
        // With the sixth box the settings panel still fits a laptop screen.
        w().load_settings();
        // Lets the event loop apply the layout change, so that the height is measured with the
        // settings panel in place.
        QTest::qWait(50);
        QVERIFY2(w().height() <= 768, qPrintable(QString::number(w().height())));
        box->click();
        QVERIFY(w().settingsPanel().mailSendingEnabled());
        for (QLineEdit* e : entries) QVERIFY(e->isEnabled());
        box->click();
        QVERIFY(!w().settingsPanel().mailSendingEnabled());
        for (QLineEdit* e : entries) QVERIFY(!e->isEnabled());
    }

    void disabledSendingStillExports()
    {
        // A new workbench starts with sending unchecked, so this runs the export half of the
        // command alone: the workbook is written, the status turns red and no window opens.
        w().command(Command::SendByEmail)->trigger();
        QVERIFY(QFileInfo::exists(file(QStringLiteral("1. ventas.xlsx"))));
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("✉ Email sending disabled in ⚙ Settings"));
        QVERIFY(statusRed());
        QVERIFY(!mail().sendWindow());
    }

    void aTableIsSentThroughTheSendWindow()
    {
        fillOptions();
        const int before = server->messages().size();
        consoleLines.clear();
        // Where the window fits on the test screen: 50 right of and 300 above the pointer.
        mail().pointer = [] { return QPoint(200, 400); };
        w().command(Command::SendByEmail)->trigger();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("✉ Preparing window to send by email..."));
        QDialog* win = mail().sendWindow();
        QVERIFY(win && win->isVisible());
        QCOMPARE(win->size(), QSize(500, 450));
        // 200 + 50 = 250 and 400 - 300 = 100. With its size of 500 by 450 the window reaches to
        // 750 and 550.
        QCOMPARE(win->pos(), QPoint(250, 100));
        QCOMPARE(win->findChild<QLabel*>(QStringLiteral("heading"))->text(),
                 QStringLiteral("Send '1. ventas.xlsx' by Email"));
        QCOMPARE(win->findChild<QLineEdit*>(QStringLiteral("subject"))->text(),
                 QStringLiteral("Sending 1. ventas.xlsx"));
        QCOMPARE(win->findChild<QPlainTextEdit*>(QStringLiteral("message"))->toPlainText(),
                 QStringLiteral("Please find attached the requested file."));
        if (!qEnvironmentVariableIsEmpty("TARVO_SHOT_DIR")) {
            win->findChild<QLineEdit*>(QStringLiteral("recipient"))->setText(QStringLiteral("boss@example.org"));
            win->grab().save(QDir(qEnvironmentVariable("TARVO_SHOT_DIR")).filePath(QStringLiteral("send_window.png")));
            w().grab().save(QDir(qEnvironmentVariable("TARVO_SHOT_DIR")).filePath(QStringLiteral("main_window.png")));
            // The recipient was typed for the picture only; the next step needs the field empty
            // again.
            win->findChild<QLineEdit*>(QStringLiteral("recipient"))->clear();
        }
        auto* send = win->findChild<QPushButton*>(QStringLiteral("send"));

        // Without a recipient, or with a port that is no number, nothing goes and the window stays.
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("⚠ Ingresa un destinatario."));
        QVERIFY(statusRed());
        QVERIFY(mail().sendWindow() && win->isVisible());
        // The blanks around the address are deliberate. The same text is still in the field when
        // the mail finally goes out, and the status line and the sending table must then show it
        // trimmed.
        win->findChild<QLineEdit*>(QStringLiteral("recipient"))->setText(QStringLiteral(" boss@example.org "));
        mail().entry_port->setText(QStringLiteral("46x"));
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(statusRed());
        QVERIFY(mail().sendWindow() && win->isVisible());
        // An unchanged count proves that neither refused click reached the server.
        QCOMPARE(server->messages().size(), before);

        mail().entry_port->setText(QString::number(server->port()));
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("✉ Mail sent to boss@example.org"));
        QVERIFY(!statusRed());
        // The window may need further turns of the event loop to go away, so the condition is
        // polled and not checked once.
        QTRY_VERIFY(!mail().sendWindow());
        QCOMPARE(server->messages().size(), before + 1);
        // The sending table's node, in its Process folder, is selected.
        QTreeWidgetItem* folder = mailFolder();
        QVERIFY(folder);
        QCOMPARE(folder->childCount(), 1);
        // The test table took number 1, so the sending table, registered by this first send, gets
        // number 2.
        QCOMPARE(w().firstSelectedText(), QStringLiteral("2. email_sending_table"));
        QCOMPARE(emails(), QStringLiteral("['boss@example.org']"));
        QVERIFY(consoleLines.contains(QStringLiteral("Destinatario: boss@example.org")));
        QVERIFY(consoleLines.contains(QStringLiteral("Archivo: 1. ventas.xlsx")));
        // The lines were cleared at the start of the test, so this covers the whole send, refused
        // attempts included.
        QVERIFY(!consoleLines.join(u'\n').contains(kPassword));
        if (!qEnvironmentVariableIsEmpty("TARVO_SHOT_DIR")) {
            w().load_settings();
            QTest::qWait(200);
            w().grab().save(QDir(qEnvironmentVariable("TARVO_SHOT_DIR")).filePath(QStringLiteral("settings.png")));
        }
    }

    void aChartSendsItsSourceWorkbookAndImage()
    {
        fillOptions();
        // A chart is sent with the workbook of its source, which must already be on disk; without
        // this step the send fails as in the second row of failuresShowRedAndRecordNothing_data().
        w().command(Command::ToExcel)->trigger();  // the source's workbook
        tabla chart;
        chart.nombre = QStringLiteral("ventas_pie_1");
        chart.corto = QStringLiteral("2. ventas_pie_1");
        chart.tipo = QStringLiteral("d");
        // The second part between the bars names the source table, and from it follows the
        // workbook to attach, here "1. ventas.xlsx".
        chart.ope = QStringLiteral("pie|1. ventas|['a']|['b']");
        chart.data = ws->tablas.dframe(corto).data;
        NodeRequest node;
        node.parentId = QStringLiteral("I007");
        ws->tablas.registerByName(chart, [] { return 0; }, node, w().nodeInserter());
        // The pixels don't matter, as the test looks at the attachment's name and type. The file
        // name has to be the chart's label plus .png.
        QImage(4, 4, QImage::Format_RGB32).save(file(QStringLiteral("2. ventas_pie_1.png")));
        select(QStringLiteral("I007"), QStringLiteral("2. ventas_pie_1"));
        const int before = server->messages().size();
        sendTo(QStringLiteral("boss@example.org"));
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("✉ Mail sent to boss@example.org"));
        QCOMPARE(server->messages().size(), before + 1);
        // The server's messages are paths of stored mails, so the raw text, headers and attachment
        // names included, is read from the last file.
        QFile m(server->messages().last());
        QVERIFY(m.open(QIODevice::ReadOnly));
        const QByteArray raw = m.readAll();
        QVERIFY(raw.contains("filename=\"1. ventas.xlsx\""));
        QVERIFY(raw.contains("filename=\"2. ventas_pie_1.png\""));
        QVERIFY(raw.contains("Content-Type: image/png"));
        QCOMPARE(emails(), QStringLiteral("['boss@example.org']"));
    }

    void failuresShowRedAndRecordNothing_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("chartWithoutWorkbook");
        QTest::addColumn<QString>("status");
        // The expected texts are only beginnings, compared with startsWith(), so further detail
        // after them is accepted.
        QTest::newRow("wrong password") << "wrong" << false << "⚠ Error: Login denied";
        QTest::newRow("chart whose source was never exported")
            << kPassword << true << "⚠ Error: No se encontró el archivo: 1. ventas.xlsx";
    }
    void failuresShowRedAndRecordNothing()
    {
        QFETCH(QString, password);
        QFETCH(bool, chartWithoutWorkbook);
        QFETCH(QString, status);
        fillOptions(password);
        if (chartWithoutWorkbook) {
            tabla chart;
            chart.nombre = QStringLiteral("ventas_line_1");
            chart.corto = QStringLiteral("2. ventas_line_1");
            chart.tipo = QStringLiteral("d");
            chart.ope = QStringLiteral("line|1. ventas|['a']|['b']");
            chart.data = ws->tablas.dframe(corto).data;
            NodeRequest node;
            node.parentId = QStringLiteral("I007");
            ws->tablas.registerByName(chart, [] { return 0; }, node, w().nodeInserter());
            select(QStringLiteral("I007"), QStringLiteral("2. ventas_line_1"));
        }
        const std::size_t logBefore = ws->log.size();
        sendTo(QStringLiteral("boss@example.org"));
        QVERIFY2(uiOf(w()).label6->text().startsWith(status), qPrintable(uiOf(w()).label6->text()));
        QVERIFY(statusRed());
        // A failed send closes the window, unlike a missing recipient or a bad port, which leave
        // it open for correction.
        QTRY_VERIFY(!mail().sendWindow());
        QVERIFY(!ws->tablas.buscartabla(kEmailTableName));
        // Only the export's lines were added: no comment, no block.
        for (std::size_t i = logBefore; i < ws->log.size(); ++i)
            QVERIFY(ws->log.entries()[i].tag != kTagEmail);
    }

    void deleteEmailRemovesTheChosenAddressOnly()
    {
        fillOptions();
        for (const char* to : {"b@x.org", "a@x.org", "b@x.org"}) {
            // A successful send moves the selection to the sending table's node, so the table to
            // send has to be selected again each time.
            select(QStringLiteral("I001"), corto);
            sendTo(QString::fromLatin1(to));
            QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("✉ Mail sent to ") + QString::fromLatin1(to));
        }
        QCOMPARE(mailFolder()->childCount(), 1);
        const QString table = mailFolder()->child(0)->text(0);
        select(mailFolder()->data(0, kNodeIdRole).toString(), table);
        w().command(Command::DeleteEmail)->trigger();
        QDialog* win = mail().deleteWindow();
        QVERIFY(win);
        QCOMPARE(win->windowTitle(), QStringLiteral("Delete Email Records"));
        QCOMPARE(win->size(), QSize(320, 120));
        auto* combo = win->findChild<QComboBox*>(QStringLiteral("email_combo"));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("a@x.org"));
        QCOMPARE(combo->currentText(), QStringLiteral("a@x.org"));
        combo->setCurrentIndex(1);
        QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("delete")), Qt::LeftButton);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Deleted 2 email log records."));
        QTRY_VERIFY(!mail().deleteWindow());
        QCOMPARE(emails(), QStringLiteral("['a@x.org']"));
        int blocks = 0;
        for (const LogEntry& e : ws->log.entries())
            if (e.tag == kTagEmail) {
                ++blocks;
                QVERIFY(e.text.contains(QStringLiteral("mensaje['To'] = 'a@x.org'")));
            }
        QCOMPARE(blocks, 1);
    }

    void withoutSelectionAskForOne()
    {
        // Sending is enabled first, so that the message must come from the missing selection and
        // not from the disabled option.
        fillOptions();
        uiOf(w()).tv->clearSelection();
        w().command(Command::SendByEmail)->trigger();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("⚠ Please select an item from the tree."));
        QVERIFY(statusRed());
        QVERIFY(!mail().sendWindow());
    }
};

QTEST_MAIN(TestMailController)
#include "tst_mailcontroller.moc"
