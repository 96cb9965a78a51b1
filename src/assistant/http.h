#pragma once
// The HTTP client the assistant and the speech input share: libcurl with server certificates
// verified, a time-out, and the proxy found for the service's address.

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace tarvo::assistant {

// Proxy per scheme, as found for one address; an empty text means a direct connection.
struct ProxyMapping {
    QString http;
    QString https;

    bool empty() const { return http.isEmpty() && https.isEmpty(); }
    // The proxy for `url`'s scheme (empty: direct).
    QString forUrl(const QString& url) const;
    // "{'http': 'http://proxy:8080', 'https': 'http://proxy:8080'}"; user names and passwords
    // in a proxy address are left out, so the text can go to the console.
    QString describe() const;
};

// The proxy the system names for `url` (auto-configuration script, WPAD, the environment's
// and the desktop's settings, through libproxy). Any failure gives an empty mapping.
ProxyMapping detectar_proxy(const QString& url);

// The console line of a request's route: "🌐 Usando proxy: <mapping>" or
// "🌐 Sin proxy - conexión directa".
QString proxyConsoleLine(const ProxyMapping& proxy);

// A request that did not get an answer, or got a refusal. `what()` is the trace for the
// console; it never holds a secret the caller named.
class ServiceError : public std::runtime_error {
public:
    ServiceError(const QString& trace, bool timedOut)
        : std::runtime_error(trace.toStdString()), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

struct HttpPost {
    QString url;
    std::string body;
    QStringList headers;       // "Name: value"
    QStringList secrets;       // texts never to appear in an error (the api key)
    long timeoutMs = 120000;   // whole request
    ProxyMapping proxy;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// Sends the request and gives the reply whatever its status. Throws ServiceError when no reply
// came (no network, refused or unverifiable certificate, time-out).
HttpReply post(const HttpPost& request);
// True for an http:// address whose host is not a loopback address: post() refuses those.
bool sendsInTheClear(const QString& url);

// `text` with every occurrence of each non-empty secret replaced by "***".
QString redact(QString text, const QStringList& secrets);

}  // namespace tarvo::assistant
