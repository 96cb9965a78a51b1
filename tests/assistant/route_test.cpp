// The route of a request: the proxy the system names (and its console line, without the
// proxy's password), and a server whose certificate cannot be verified refused.
#include "assistant/assistant.h"
#include "assistant/http.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <ostream>
#include <thread>

using namespace tarvo::assistant;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Sets the proxy variables for the life of the object and restores them after.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QList<std::pair<const char*, QByteArray>>& values)
    {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                                 "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
            saved_ << std::pair{name, qgetenv(name)};
            qunsetenv(name);
        }
        for (const auto& [name, value] : values)
            qputenv(name, value);
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    QList<std::pair<const char*, QByteArray>> saved_;
};

}  // namespace

TEST(Route, ProxyFromTheEnvironmentIsUsedAndPrintedWithoutItsPassword)
{
    const ProxyEnvironment env({{"http_proxy", "http://ana:s3cr3t@proxy.example:3128"},
                                {"https_proxy", "http://ana:s3cr3t@proxy.example:3128"}});
    const ProxyMapping proxy = detectar_proxy(QStringLiteral("https://api.example.org/v1/chat/completions"));
    EXPECT_EQ(proxy.https, QStringLiteral("http://ana:s3cr3t@proxy.example:3128"));
    EXPECT_EQ(proxy.forUrl(QStringLiteral("https://api.example.org/x")), proxy.https);
    const QString line = proxyConsoleLine(proxy);
    EXPECT_TRUE(line.startsWith(QStringLiteral("🌐 Usando proxy: {")));
    EXPECT_TRUE(line.contains(QStringLiteral("'https': 'http://proxy.example:3128'")));
    EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(line.contains(QStringLiteral("ana")));
}

TEST(Route, NoProxyMeansADirectConnection)
{
    const ProxyEnvironment env({});
    const ProxyMapping proxy = detectar_proxy(QStringLiteral("https://api.example.org/v1"));
    EXPECT_TRUE(proxy.empty());
    EXPECT_EQ(proxyConsoleLine(proxy), QStringLiteral("🌐 Sin proxy - conexión directa"));
}

TEST(Route, ServerWithAnUnverifiableCertificateIsRefused)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl makes the server's certificate";
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);

    httplib::SSLServer server(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    std::atomic<int> requests{0};
    server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(R"({"choices":[{"message":{"content":"hi"}}]})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const ChatService service{QStringLiteral("https://127.0.0.1:%1/v1/chat/completions").arg(port),
                              QStringLiteral("sk-tls"), 20000};
    try {
        askService(service, QStringLiteral("prompt"), {});
        ADD_FAILURE() << "a self-signed server was trusted";
    } catch (const ServiceError& e) {
        EXPECT_FALSE(e.timedOut());
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
            << e.what();
    }
    EXPECT_EQ(requests.load(), 0);
    server.stop();
    thread.join();
}
