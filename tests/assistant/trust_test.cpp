// A private certificate authority named by SSL_CERT_FILE or SSL_CERT_DIR is trusted by the
// assistant's and the speech input's HTTP client, as it is by the mail; without it the server is
// refused.
#include "assistant/http.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace tarvo::assistant;

namespace {

// Sets (or clears, with a null value) one variable for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }

private:
    const char* name_;
    QByteArray saved_;
};

bool openssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class PrivateAuthority : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "openssl makes the certificates";
        ASSERT_TRUE(dir.isValid());
        // An authority of our own, and the server's certificate issued by it.
        ASSERT_TRUE(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                             path("ca.key"), QStringLiteral("-out"), caFile(), QStringLiteral("-days"),
                             QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=Tarvo test CA")}));
        ASSERT_TRUE(openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                             QStringLiteral("-nodes"), QStringLiteral("-keyout"), path("server.key"),
                             QStringLiteral("-out"), path("server.csr"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=127.0.0.1")}));
        QFile ext(path("ext.cnf"));
        ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        ASSERT_TRUE(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                             QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path("ca.key"),
                             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("1"),
                             QStringLiteral("-extfile"), path("ext.cnf"), QStringLiteral("-out"), path("server.pem")}));
        // The folder form: the authority under its hash name.
        ASSERT_TRUE(QDir().mkpath(path("certs")));
        ASSERT_TRUE(QFile::copy(caFile(), path("certs/ca.pem")));
        ASSERT_TRUE(openssl({QStringLiteral("rehash"), path("certs")}));

        server.emplace(QFile::encodeName(path("server.pem")).constData(),
                       QFile::encodeName(path("server.key")).constData());
        server->Post("/v1/echo", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("ok", "text/plain");
        });
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
    }

    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QString caFile() const { return path("ca.pem"); }
    HttpReply post() const
    {
        HttpPost request;
        request.url = QStringLiteral("https://127.0.0.1:%1/v1/echo").arg(port);
        request.body = "{}";
        request.timeoutMs = 20000;
        return tarvo::assistant::post(request);
    }

    QTemporaryDir dir;
    std::optional<httplib::SSLServer> server;
    std::thread thread;
    std::atomic<int> requests{0};
    int port = 0;
};

TEST_P(PrivateAuthority, IsTrustedOnlyWhenNamed)
{
    const EnvironmentValue noFile("SSL_CERT_FILE", QByteArray());
    const EnvironmentValue noDir("SSL_CERT_DIR", QByteArray());
    try {
        post();
        ADD_FAILURE() << "a server of an unnamed authority was trusted";
    } catch (const ServiceError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
            << e.what();
    }
    EXPECT_EQ(requests.load(), 0);

    const QString variable = QString::fromUtf8(GetParam());
    const EnvironmentValue named(GetParam(), QFile::encodeName(variable == QLatin1String("SSL_CERT_FILE")
                                                                   ? caFile()
                                                                   : path("certs")));
    const HttpReply reply = post();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
    EXPECT_EQ(requests.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Variables, PrivateAuthority, ::testing::Values("SSL_CERT_FILE", "SSL_CERT_DIR"));
