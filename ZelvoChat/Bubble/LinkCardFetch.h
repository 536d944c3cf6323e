#pragma once

// Reads the web for a link card, from this device: the page's title and site icon, or for a link
// to a video of the video site, the title its oEmbed service gives and the site's own icon.
//
// Every download goes through libcurl with a fixed User-Agent, no cookies, no proxy and no cache,
// https only, byte limits and time limits, and redirects followed by hand (at most 5), each target
// passing the link rules again. A page may be fetched from a public host only: its name is
// resolved here, every private, loopback, link-local, shared, multicast or reserved address is
// refused (an IPv4-mapped IPv6 address is judged by its IPv4 address), and libcurl connects only
// to an address that passed, which it checks again on the socket it opens, so a name that
// resolves to a public address first and to a private one next cannot reach the private one.
//
// Icons are decoded with a size limit from a fixed list of raster formats, scaled to at most 80
// pixels; an SVG icon is drawn by Qt's own renderer (no script, nothing loaded) within 3 s.
//
// Best effort: nothing here reports an error to the user; a failure gives no card.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zelvo {

// What a card shows: a title and a site icon, both always present.
struct LinkCardData {
    QString title;
    QImage favicon;
    bool operator==(const LinkCardData& other) const { return title == other.title && favicon == other.favicon; }
};

// Where and how links are fetched; the tests put a loopback server behind it. Empty parts take
// the public internet's rules.
struct LinkFetchPolicy {
    // Whether an address may be fetched at all (RichLinks::canFetch).
    std::function<bool(const QUrl&)> canFetch;
    // Whether a resolved address may be connected to (isPublicAddress).
    std::function<bool(const QHostAddress&)> allowsAddress;
    // The addresses of a host name (the system's resolver).
    std::function<std::vector<QHostAddress>(const QString& host)> resolve;
    // A file of certificates to trust in place of the system's; empty: the system's.
    QString trustedCertificates;
    // The clock of the SVG time limit.
    parlume::ContinuousClock* clock = nullptr;
    // Where the video site's oEmbed service answers; empty: the site itself.
    QUrl videoSite;
};

// A download that did not give a usable answer: refused address, status, size, network.
class LinkFetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LinkDownload {
    QByteArray bytes;
    QUrl finalURL;
};

inline constexpr std::int64_t oEmbedByteLimit = 128'000;
inline constexpr std::int64_t pageByteLimit = 1'048'576;
inline constexpr std::int64_t iconByteLimit = 256'000;
inline constexpr int maximumRedirects = 5;
inline constexpr int faviconPixels = 80;

// Whether a host on the internet may hold this address: not loopback, private, shared, link-local,
// unique-local, multicast, unspecified, documentation or otherwise reserved.
bool isPublicAddress(const QHostAddress& address);

// Downloads `url` (the status must be 2xx after at most 5 redirects) up to `limit` bytes: beyond
// it, truncating keeps the first `limit` bytes, else the download fails (before the body when the
// length is announced). Throws LinkFetchError, or parlume::CancelledError once `token` fires.
QCoro::Task<LinkDownload> readLimited(QUrl url, LinkFetchPolicy policy, std::int64_t limit, bool truncating,
                                      parlume::CancellationToken token = {});

// The icon in the bytes, at most 80 pixels on its longer side, or none.
QCoro::Task<std::optional<QImage>> decodeFavicon(QByteArray bytes, QUrl from, LinkFetchPolicy policy,
                                                 parlume::CancellationToken token = {});

// The card of a link, or none; never throws.
QCoro::Task<std::optional<LinkCardData>> fetchLinkCard(QUrl url, LinkFetchPolicy policy,
                                                       parlume::CancellationToken token = {});

// Text of a page as it was read: UTF-8, an incomplete character cut off at the limit dropped
// first, else ISO Latin-1.
QString decodedPage(const QByteArray& bytes, bool truncated);

} // namespace zelvo
