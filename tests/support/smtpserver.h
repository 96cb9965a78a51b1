#pragma once
// The loopback SMTPS server of smtpserver.py, started by the test: its own folder, its own test
// certificate authority (ca.pem there), and the messages it accepted read back from that folder.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tarvo::testing {

class SmtpServer {
public:
    // `untrusted`: the server's certificate comes from an authority ca.pem does not name.
    // `certName`: the one host its certificate is for (else "localhost" and "127.0.0.1").
    explicit SmtpServer(bool untrusted = false, const QString& certName = {},
                        const QString& user = QStringLiteral("sender@example.com"),
                        const QString& password = QStringLiteral("s3cr3t-Pa55"))
    {
        QStringList args = {QStringLiteral("-W"), QStringLiteral("ignore"),
                            QStringLiteral(TARVO_SOURCE_DIR "/tests/support/smtpserver.py"),
                            dir_.path(), QStringLiteral("--user"), user,
                            QStringLiteral("--password"), password};
        if (untrusted) args << QStringLiteral("--untrusted");
        if (!certName.isEmpty()) args << QStringLiteral("--name") << certName;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral("/usr/bin/python3"), args);
        if (!process_.waitForStarted(10000)) return;
        while (process_.state() == QProcess::Running && !process_.canReadLine())
            process_.waitForReadyRead(30000);
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(QLatin1String("READY "))) port_ = line.mid(6).toInt();
    }
    ~SmtpServer()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    // The messages accepted so far, oldest first, as files.
    QStringList messages() const
    {
        QStringList out;
        for (int n = 1;; ++n) {
            const QString path = dir_.filePath(QStringLiteral("message-%1.eml").arg(n));
            if (!QFile::exists(path)) break;
            out << path;
        }
        return out;
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

}  // namespace tarvo::testing
