/*
 * Turns a link into a title and an icon over HTTPS, deciding on the way which hosts may be
 * reached. The public coroutines fill in a policy once with completed and pass a pointer to it
 * down to readWith and decodeWith. readWith moves the blocking work to a small thread pool, where
 * download makes one libcurl request per redirect step. The callbacks and download share one
 * Transfer: the callbacks record status, target and limits and stop the transfer, then download
 * reads those fields to decide what the outcome means. fetchLinkCard gets the title first, then
 * tries icon candidates until one decodes.
 */
#include "ZelvoChat/Bubble/LinkCardFetch.h"

#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Messages/RichLinks.h"
#include "ZelvoChat/Bubble/LinkSVGIcon.h"
#include "ZelvoChat/Platform/PeerPicture.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zelvo {

namespace {

const char* const userAgent = "ZelvoChat/1.0 LinkPreview";

bool inSubnet(const QHostAddress& address, const char* network, int prefix)
{
    return address.isInSubnet(QHostAddress(QString::fromLatin1(network)), prefix);
}

// Blocks while the system looks the name up, so download calls it on a worker thread. A failed
// lookup gives an empty list, which download turns into its "no public address" error.
std::vector<QHostAddress> systemResolve(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toLatin1().constData(), nullptr, &hints, &found) != 0) return {};
    std::vector<QHostAddress> addresses;
    for (addrinfo* at = found; at; at = at->ai_next)
        addresses.emplace_back(at->ai_addr);
    ::freeaddrinfo(found);
    return addresses;
}

// Fills just the empty parts, so a caller can replace one rule and keep the others. The code below
// calls these functions and dereferences the clock without checking them, so each public coroutine
// has to pass its policy through here first.
LinkFetchPolicy completed(LinkFetchPolicy policy)
{
    if (!policy.canFetch) policy.canFetch = parlume::RichLinks::canFetch;
    if (!policy.allowsAddress) policy.allowsAddress = isPublicAddress;
    if (!policy.resolve) policy.resolve = systemResolve;
    if (!policy.clock) policy.clock = &parlume::ContinuousClock::system();
    return policy;
}

// One transfer's state, shared with libcurl's callbacks on the worker thread.
struct Transfer {
    // In bytes; a body of exactly this size still passes.
    std::int64_t limit = 0;
    bool truncating = false;
    parlume::CancellationToken token;
    // The addresses that passed the policy for this step's host, with IPv4-mapped ones already
    // turned into plain IPv4; onOpenSocket compares against them.
    std::vector<QHostAddress> allowed;
    QByteArray body;
    long status = 0;
    QByteArray location;
    // Kept apart from tooLong because libcurl reports the same write error for both: this one
    // means the body is usable, the other that it is not.
    bool truncated = false;
    bool tooLong = false;
    bool refusedSocket = false;
};

// Called once per header line. Returning anything but the full size makes libcurl abort the
// transfer, which is how an announced length over the limit ends it.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.split(' ');
        transfer.status = parts.size() > 1 ? parts[1].toLong() : 0;
        // One transfer can bring several header blocks, such as a 100 before the 200; a new status
        // line drops the target that an earlier block gave.
        transfer.location.clear();
    } else if (line.toLower().startsWith("location:")) {
        transfer.location = line.mid(9).trimmed();
    } else if (line.toLower().startsWith("content-length:") && !transfer.truncating && transfer.status >= 200 &&
               transfer.status < 300) {
        bool ok = false;
        // An unreadable length is passed over here, since onBody counts the bytes that really
        // arrive.
        const qint64 length = line.mid(15).trimmed().toLongLong(&ok);
        if (ok && length > transfer.limit) {
            transfer.tooLong = true;
            return 0; // stops before any byte of the body
        }
    }
    return size * count;
}

// Called for each piece of the body, whose size libcurl chooses. Returning 0 for a piece that has
// bytes aborts the transfer, so download must look at the flags before it trusts the result code.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    // A redirect's or an error's body is never the page: nothing of it is read.
    if (transfer.status < 200 || transfer.status >= 300) return 0;
    const auto length = static_cast<std::int64_t>(size * count);
    if (transfer.body.size() + length > transfer.limit) {
        if (!transfer.truncating) {
            transfer.tooLong = true;
            return 0;
        }
        // Takes just what still fits: with a limit of 100 and 90 bytes held, a piece of 30 gives
        // its first 10 and the transfer stops.
        transfer.body.append(data, static_cast<qsizetype>(transfer.limit - transfer.body.size()));
        transfer.truncated = true;
        return 0;
    }
    transfer.body.append(data, static_cast<qsizetype>(length));
    return size * count;
}

// A non-zero return aborts the transfer. download then checks the token itself, so the caller sees
// a cancellation and not a network error.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->token.isCancelled() ? 1 : 0;
}

// The socket libcurl is about to open: only to an address that passed, whatever it resolved.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const QHostAddress target(&address->addr);
    const bool allowed = std::any_of(transfer.allowed.begin(), transfer.allowed.end(), [&](const QHostAddress& a) {
        return a.isEqual(target, QHostAddress::StrictConversion);
    });
    if (!allowed) {
        transfer.refusedSocket = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The static local runs the global set-up once even when several workers arrive together, and the
// others wait for it. It has to come before the first curl_easy_init.
void initialiseCurlOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    Q_UNUSED(done);
}

// One download on the calling (worker) thread, redirects followed by hand.
LinkDownload download(QUrl url, const LinkFetchPolicy& policy, std::int64_t limit, bool truncating,
                      const parlume::CancellationToken& token)
{
    initialiseCurlOnce();
    // The counter holds the redirects already followed, so with a maximum of 5 there are at most
    // six requests. Each pass checks the address, resolves and connects anew.
    for (int redirects = 0;; ++redirects) {
        token.throwIfCancelled();
        if (!policy.canFetch(url)) throw LinkFetchError("address refused");
        const QString host = parlume::RichLinks::canonicalHost(url);
        // The host in the URL and the one in the resolve entry below must be the same text, or
        // libcurl would not find the entry and would look the name up itself.
        url.setHost(host);
        const int port = url.port(443);
        // Fresh for each step, so no status, body or allowed address carries over from the
        // previous host. Declared before the handle, it also outlives it, as the callbacks hold a
        // pointer to it.
        Transfer transfer;
        transfer.limit = limit;
        transfer.truncating = truncating;
        transfer.token = token;
        QStringList pinned;
        for (const QHostAddress& address : policy.resolve(host)) {
            // An IPv4 address written as IPv6 is judged, and connected to, as what it is.
            bool mapped = false;
            const quint32 v4 = address.toIPv4Address(&mapped);
            const QHostAddress plain = mapped ? QHostAddress(v4) : address;
            if (!policy.allowsAddress(plain)) continue;
            transfer.allowed.push_back(plain);
            pinned << (plain.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + plain.toString() + u']'
                                                                         : plain.toString());
        }
        if (transfer.allowed.empty()) throw LinkFetchError("no public address");

        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) throw LinkFetchError("curl");
        // The form is host:port:address,address with IPv6 addresses in brackets. It fills
        // libcurl's name cache in advance, so the connection uses the addresses judged above and
        // not a second lookup.
        const QByteArray resolveEntry = (host + u':' + QString::number(port) + u':' + pinned.join(u',')).toLatin1();
        std::unique_ptr<curl_slist, ListDeleter> resolve(curl_slist_append(nullptr, resolveEntry.constData()));
        const QByteArray target = url.toEncoded();
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, target.constData());
        curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects return to the top of the loop, where the new address goes through canFetch and
        // the address check; libcurl following them would skip both.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // An empty string also switches off proxies set in the environment; through a proxy, the
        // socket check would see the proxy's address and not the site's.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        // libcurl may otherwise use signals for time-outs, which does not work in a program with
        // several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 7L);
        // Gives up when the speed stays under 1 byte per second for 7 seconds; the 10 seconds
        // below bound the whole request, and start again with each redirect.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 7L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        // libcurl calls the progress function only when this is 0, and cancellation during a
        // transfer depends on it.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
        const QByteArray certificates = policy.trustedCertificates.toLocal8Bit();
        if (!certificates.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, certificates.constData());
        const CURLcode result = curl_easy_perform(c);
        token.throwIfCancelled();
        // The status decides first: an answer that is no page (a redirect, an error) is never
        // taken for one, however much of it came.
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400 && !transfer.location.isEmpty()) {
            // The fifth redirect arrives with the counter at 4 and is followed; a sixth finds it
            // at 5 and fails.
            if (redirects == maximumRedirects) throw LinkFetchError("too many redirects");
            // A relative target is resolved against the address that sent it. The scheme and host
            // may change here, which is why the checks are made again.
            url = url.resolved(QUrl::fromEncoded(transfer.location));
            continue;
        }
        // A 3xx without a target ends here too. Status 0 means that no answer came, and is left to
        // the result code below.
        if (status != 0 && (status < 200 || status >= 300)) throw LinkFetchError("status " + std::to_string(status));
        // These two flags come before the result code, because stopping at the limit makes libcurl
        // report a write error even when the first bytes are just what was asked for.
        if (transfer.truncated) return {transfer.body, url};
        if (transfer.tooLong) throw LinkFetchError("answer over its limit");
        if (result != CURLE_OK) throw LinkFetchError(curl_easy_strerror(result));
        return {transfer.body, url};
    }
}

// The threads that link downloads block on: a slow site holds one of these, never one of the
// application's shared pool, where messages are decoded. Left to the process's end, since a
// transfer still running at the exit is cut off by it.
QThreadPool& transfers()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        // With four slow sites under way, further downloads wait in this pool's queue.
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

// Raster icons are read as any picture from a peer is, ICO besides.
std::optional<QImage> decodeRaster(const QByteArray& bytes)
{
    return decodePeerPicture(bytes, faviconPixels, peerPictureLargestPixels, true);
}

} // namespace

// Sorts the address by kind: plain or mapped IPv4 against the first table, a NAT64 address by the
// IPv4 address inside it, other IPv6 against the second table. A null address is refused.
bool isPublicAddress(const QHostAddress& address)
{
    if (address.isNull()) return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // Also true for a plain IPv4 address, so from here on the code handles IPv6 alone.
    if (mapped) {
        const QHostAddress plain(v4);
        static const std::array<std::pair<const char*, int>, 16> refused = {{
            {"0.0.0.0", 8},
            {"10.0.0.0", 8},
            {"100.64.0.0", 10},
            {"127.0.0.0", 8},
            {"169.254.0.0", 16},
            {"172.16.0.0", 12},
            {"192.0.0.0", 24},
            {"192.0.2.0", 24},
            {"192.88.99.0", 24},
            {"192.168.0.0", 16},
            {"198.18.0.0", 15},
            {"198.51.100.0", 24},
            {"203.0.113.0", 24},
            {"224.0.0.0", 4},
            {"240.0.0.0", 4},
            {"255.255.255.255", 32},
        }};
        return std::none_of(refused.begin(), refused.end(),
                            [&](const auto& net) { return inSubnet(plain, net.first, net.second); });
    }
    // The NAT64 prefix carries an IPv4 address: judged by it.
    if (inSubnet(address, "64:ff9b::", 96)) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        const quint32 embedded =
            (quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) | (quint32(bytes[14]) << 8) | quint32(bytes[15]);
        return isPublicAddress(QHostAddress(embedded));
    }
    static const std::array<std::pair<const char*, int>, 9> refused = {{
        {"::", 96},         // unspecified, loopback and the old IPv4-compatible form
        {"100::", 64},      // discard
        {"2001::", 23},     // protocol assignments
        {"2001:db8::", 32}, // documentation
        {"2002::", 16},     // 6to4, which wraps any IPv4 address
        {"fc00::", 7},      // unique local
        {"fe80::", 10},     // link-local
        {"fec0::", 10},     // site-local, deprecated
        {"ff00::", 8},      // multicast
    }};
    return std::none_of(refused.begin(), refused.end(),
                        [&](const auto& net) { return inSubnet(address, net.first, net.second); });
}

QString decodedPage(const QByteArray& bytes, bool truncated)
{
    QByteArray text = bytes;
    if (truncated) {
        // A character cut by the limit: drop its first bytes, at most three.
        qsizetype end = text.size();
        // Walks back to the last lead byte and compares the length it announces with the bytes
        // present. For E2 82, a three-byte character missing its end, the lead byte is found at
        // back 2, and 3 > 2 drops both bytes. A complete character stays.
        for (qsizetype back = 1; back <= 3 && end - back >= 0; ++back) {
            const auto byte = static_cast<unsigned char>(text[end - back]);
            if ((byte & 0xC0) == 0x80) continue; // continuation
            const int expected = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (expected > back) text.truncate(end - back);
            break;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(text);
    if (!utf8.hasError()) return decoded;
    // Latin-1 gives every byte a character, so this cannot fail; it reads the untrimmed bytes,
    // since the trimming made sense for UTF-8 alone.
    return QString::fromLatin1(bytes);
}

namespace {

// The coroutines below share one policy, held by the caller's frame, through a plain pointer.
QCoro::Task<LinkDownload> readWith(QUrl url, const LinkFetchPolicy* policy, std::int64_t limit, bool truncating,
                                   parlume::CancellationToken token)
{
    token.throwIfCancelled();
    // The worker gets its own copy of the policy and of the other arguments, so it uses nothing
    // from this coroutine's frame. The policy's functions therefore run on a pool thread, and
    // replacements must allow for that.
    const LinkFetchPolicy rules = *policy;
    // The transfer blocks its thread for up to its time limit; cancellation reaches it through its
    // progress checks. Its failure comes back as it was thrown.
    LinkDownload fetched = co_await parlume::runOnPool(
        transfers(), [url, rules, limit, truncating, token] { return download(url, rules, limit, truncating, token); });
    co_return fetched;
}

// Tries the raster formats first, off the calling thread, and SVG when they give nothing. The
// pointer must stay valid until the task ends; both callers keep the policy in their own frame
// while they wait.
QCoro::Task<std::optional<QImage>> decodeWith(QByteArray bytes, QUrl from, const LinkFetchPolicy* rules,
                                              parlume::CancellationToken token)
{
    QFuture<std::optional<QImage>> decoding = QtConcurrent::run(decodeRaster, bytes);
    std::optional<QImage> raster = co_await decoding;
    if (raster) co_return raster;
    // Without a dot, section returns the whole path, hence the second test.
    const bool svgName = from.path().section(u'.', -1).toLower() == u"svg" && from.path().contains(u'.');
    // Catches an SVG served under another name, such as /favicon.ico; the tag has to begin within
    // the first 2048 bytes.
    const bool svgText = QString::fromUtf8(bytes.left(2048)).contains(QLatin1String("<svg"), Qt::CaseInsensitive);
    if (!svgName && !svgText) co_return std::nullopt;
    std::optional<QImage> drawn = co_await LinkSVGIcon::render(bytes, faviconPixels, *rules->clock, token);
    co_return drawn;
}

} // namespace

QCoro::Task<LinkDownload> readLimited(QUrl url, LinkFetchPolicy policy, std::int64_t limit, bool truncating,
                                      parlume::CancellationToken token)
{
    const LinkFetchPolicy rules = completed(std::move(policy));
    LinkDownload result = co_await readWith(url, &rules, limit, truncating, token);
    co_return result;
}

QCoro::Task<std::optional<QImage>> decodeFavicon(QByteArray bytes, QUrl from, LinkFetchPolicy policy,
                                                 parlume::CancellationToken token)
{
    const LinkFetchPolicy rules = completed(std::move(policy));
    std::optional<QImage> decoded = co_await decodeWith(bytes, from, &rules, token);
    co_return decoded;
}

// A card needs both parts, so a missing title ends the work before any icon is downloaded, and
// running out of candidates gives no card.
QCoro::Task<std::optional<LinkCardData>> fetchLinkCard(QUrl url, LinkFetchPolicy policy,
                                                       parlume::CancellationToken token)
{
    const LinkFetchPolicy rules = completed(std::move(policy));
    if (token.isCancelled() || !rules.canFetch(url)) co_return std::nullopt;
    std::optional<QString> title;
    std::vector<QUrl> candidates;
    try {
        if (const auto video = parlume::RichLinks::youTubeVideoID(url)) {
            // The id is 11 letters, digits, '-' or '_': it goes into the query as it is.
            const QString site = rules.videoSite.isEmpty() ? QStringLiteral("https://www.youtube.com")
                                                           : rules.videoSite.toString(QUrl::StripTrailingSlash);
            const QUrl oembed(site + QStringLiteral("/oembed?url=https://www.youtube.com/watch?v=") + *video +
                              QStringLiteral("&format=json"));
            // Not truncating: JSON cut at the limit would not parse, so a longer answer fails
            // instead.
            const LinkDownload answer = co_await readWith(oembed, &rules, oEmbedByteLimit, false, token);
            const QJsonDocument json = QJsonDocument::fromJson(answer.bytes);
            std::optional<QString> found;
            if (json.isObject() && json.object().value(QLatin1String("title")).isString())
                found = json.object().value(QLatin1String("title")).toString();
            title = parlume::RichLinks::cleanedTitle(found, url);
            candidates.push_back(answer.finalURL.resolved(QUrl(QStringLiteral("/favicon.ico"))));
        } else {
            const LinkDownload page = co_await readWith(url, &rules, pageByteLimit, true, token);
            // LinkDownload does not say whether it was cut, so reaching the limit counts as cut. A
            // page of exactly that size is treated the same, and loses bytes only if it ends in an
            // unfinished character.
            const QString text = decodedPage(page.bytes, page.bytes.size() >= pageByteLimit);
            const parlume::RichLinkMetadata metadata = parlume::RichLinks::metadata(text, page.finalURL);
            title = metadata.title;
            candidates = metadata.favicons;
            // The leading slash replaces the whole path, so a page at /a/b gives /favicon.ico on
            // the host reached after redirects. It goes last, behind the icons the page names, and
            // is left out if already listed to avoid a second download.
            const QUrl fallback = page.finalURL.resolved(QUrl(QStringLiteral("/favicon.ico")));
            if (std::find(candidates.begin(), candidates.end(), fallback) == candidates.end())
                candidates.push_back(fallback);
        }
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!title) co_return std::nullopt;
    for (const QUrl& candidate : candidates) {
        if (token.isCancelled()) co_return std::nullopt;
        std::optional<LinkDownload> icon;
        try {
            LinkDownload got = co_await readWith(candidate, &rules, iconByteLimit, false, token);
            icon.emplace(std::move(got));
        } catch (const std::exception&) {
            // A candidate that cannot be downloaded, or that decodes to nothing, makes way for the
            // next; an exception while decoding ends the search without a card.
            continue;
        }
        std::optional<QImage> image;
        try {
            std::optional<QImage> decoded = co_await decodeWith(icon->bytes, icon->finalURL, &rules, token);
            image = std::move(decoded);
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
        if (image) co_return LinkCardData{*title, *image};
    }
    co_return std::nullopt;
}

} // namespace zelvo
