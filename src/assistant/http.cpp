/*
 * Sends one POST through libcurl, along a route worked out beforehand through libproxy. The caller
 * gets the mapping from detectar_proxy, can print it with proxyConsoleLine and passes it on in the
 * HttpPost; post takes the entry for the address's scheme and detects nothing itself. A transport
 * failure leaves post as a ServiceError with the named secrets replaced, while an HTTP error
 * status is an ordinary reply for the caller to judge. The once flag of libcurl's set-up is the
 * state shared between calls.
 */
#include "assistant/http.h"

#include <QFile>
#include <QHostAddress>
#include <QUrl>
#include <curl/curl.h>
#include <proxy.h>

#include <memory>
#include <mutex>

namespace tarvo::assistant {

namespace {

// libcurl's global set-up is not thread-safe: done once, before the first handle.
void initCurl()
{
    static std::once_flag once;
    // Threads arriving together wait here until the first one has finished the set-up.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this for each piece of the body as it arrives. The data has no closing zero, hence
// the explicit length, and returning any other count than the one received would abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

QString proxyFromLibproxy(pxProxyFactory* factory, const QString& url)
{
    char** proxies = px_proxy_factory_get_proxies(factory, url.toUtf8().constData());
    if (proxies == nullptr)
        return {};
    QString found;
    for (char** p = proxies; *p != nullptr && found.isEmpty(); ++p) {
        const QString candidate = QString::fromUtf8(*p);
        if (candidate.startsWith(QLatin1String("direct://")))
            break;  // the first entry is the one to use; direct means none
        // libcurl spells a SOCKS proxy of unknown version as version 5.
        found = candidate.startsWith(QLatin1String("socks://"))
                    ? QStringLiteral("socks5://") + candidate.mid(8)
                    : candidate;
    }
    // Reached after a direct entry too, so the array is freed on both ways out of the loop;
    // `found` holds its own copy.
    px_proxy_factory_free_proxies(proxies);
    return found;
}

QString withoutUserInfo(const QString& address)
{
    QUrl url(address);
    if (!url.isValid() || url.userInfo().isEmpty())
        return address;
    url.setUserInfo(QString());
    return url.toString();
}

}  // namespace

QString ProxyMapping::forUrl(const QString& url) const
{
    // Any scheme but https takes the http entry.
    return url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? https : http;
}

QString ProxyMapping::describe() const
{
    QStringList parts;
    if (!http.isEmpty())
        parts << QStringLiteral("'http': '%1'").arg(withoutUserInfo(http));
    if (!https.isEmpty())
        parts << QStringLiteral("'https': '%1'").arg(withoutUserInfo(https));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

ProxyMapping detectar_proxy(const QString& url)
{
    ProxyMapping mapping;
    const QUrl target(url);
    if (!target.isValid() || target.host().isEmpty())
        return mapping;
    std::unique_ptr<pxProxyFactory, void (*)(pxProxyFactory*)> factory(px_proxy_factory_new(),
                                                                       px_proxy_factory_free);
    if (!factory)
        return mapping;
    // Both schemes are asked for the service's host, as a proxy table maps each scheme.
    QUrl asHttp = target, asHttps = target;
    // Just the scheme changes: a port such as 8443 written in the address is kept in both
    // look-ups, and without one each scheme stands for its default port.
    asHttp.setScheme(QStringLiteral("http"));
    asHttps.setScheme(QStringLiteral("https"));
    if (target.port() < 0) {
        asHttp.setPort(-1);
        asHttps.setPort(-1);
    }
    mapping.http = proxyFromLibproxy(factory.get(), asHttp.toString());
    mapping.https = proxyFromLibproxy(factory.get(), asHttps.toString());
    return mapping;
}

QString proxyConsoleLine(const ProxyMapping& proxy)
{
    return proxy.empty() ? QStringLiteral("🌐 Sin proxy - conexión directa")
                         : QStringLiteral("🌐 Usando proxy: ") + proxy.describe();
}

QString redact(QString text, const QStringList& secrets)
{
    // Secrets are replaced in list order, so a longer text that contains another should come
    // first, as askService does with the untrimmed key. An empty one is skipped because an empty
    // pattern matches between characters.
    for (const QString& s : secrets)
        if (!s.isEmpty())
            text.replace(s, QStringLiteral("***"));
    return text;
}

bool sendsInTheClear(const QString& url)
{
    const QUrl address(url);
    if (address.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = address.host().toLower();
    if (host == QLatin1String("localhost"))
        return false;
    // QHostAddress reads numeric addresses and does no name look-up, so "localhost" is handled
    // above and any other host name gives a null address, which counts as not loopback.
    const QHostAddress ip(host);
    return ip.isNull() || !ip.isLoopback();
}

// Blocks the calling thread until the reply is complete or the request fails. Each call has a
// handle of its own, so calls share no connection or options.
HttpReply post(const HttpPost& request)
{
    // A key or a voice recording sent over plain HTTP can be read on the way: only the
    // loopback (a local service or a test) may be spoken to without TLS.
    if (sendsInTheClear(request.url))
        throw ServiceError(QStringLiteral("refused to send to %1: a plain http:// address would "
                                          "carry the request unencrypted; use https:// (plain "
                                          "http is accepted for loopback addresses only)")
                               .arg(QUrl(request.url)
                                        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                                  QUrl::RemoveQuery | QUrl::RemoveFragment)
                                        .toString()),
                           false);
    initCurl();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw ServiceError(QStringLiteral("the HTTP client could not start"), false);

    struct curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the temporary may go; it returns the head of the list,
    // which has to be kept.
    for (const QString& h : request.headers)
        headers = curl_slist_append(headers, h.toUtf8().constData());
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers,
                                                                        curl_slist_free_all);

    const QByteArray url = request.url.toUtf8();
    const QByteArray proxy = request.proxy.forUrl(request.url).toUtf8();
    HttpReply reply;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the body, so `request` must stay unchanged until
    // the transfer ends. The size set next lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // The route is the one found and printed: an empty text turns libcurl's own reading of
    // the environment off.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to name the host asked for; the peer check alone covers the chain
    // of authorities.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private certificate authority, named as OpenSSL's own tools (and the mail) read it;
    // without the variables libcurl keeps the system's authorities.
    const QByteArray caFile = QFile::encodeName(qEnvironmentVariable("SSL_CERT_FILE"));
    const QByteArray caDir = QFile::encodeName(qEnvironmentVariable("SSL_CERT_DIR"));
    if (!caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
        // An HTTPS proxy has a TLS session of its own with separate options, so the authorities
        // are set for both.
        curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, caFile.constData());
    }
    if (!caDir.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAPATH, caDir.constData());
        curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, caDir.constData());
    }
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // Addresses of other schemes pass sendsInTheClear and are turned down here. Redirects are not
    // followed, libcurl's default, so a 3xx comes back as the reply's status.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    // Connecting gets at most 20 s of the whole limit: 120000 gives 20000, while 5000 stays 5000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(request.timeoutMs, 20000L));
    // Keeps libcurl from using signals for its time-outs, which a program with several threads
    // needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    // The code tells about the transport alone: a 404 or 500 still gives CURLE_OK.
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        const QUrl shown(request.url);
        // The message names just scheme, host and port, since a path or query may carry private
        // values.
        const QString where = shown.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        // The buffer starts zeroed, so an empty one means libcurl wrote no detail and its general
        // text for the code is used.
        const QString detail = error[0] ? QString::fromUtf8(error) : QString::fromUtf8(curl_easy_strerror(rc));
        // Covers both the connection limit and the whole-request limit; callchatgpt picks its
        // message by this flag.
        const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        throw ServiceError(redact(QStringLiteral("%1 (%2)").arg(detail, where), request.secrets),
                           timedOut);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace tarvo::assistant
