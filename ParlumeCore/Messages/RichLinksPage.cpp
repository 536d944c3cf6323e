// The address rules and the page rules of link previews.

#include "ParlumeCore/Messages/RichLinks.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <array>
#include <map>
#include <set>

namespace parlume {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A label a resolver or a browser reads as a number: decimal, octal or "0x" hexadecimal. A host
// whose last label is one is an IPv4 address however it is spelt ("2130706433", "127.1",
// "0x7f.1", "0177.0.0.1").
bool isNumericLabel(QStringView label)
{
    if (label.isEmpty()) return false;
    if (label.startsWith(u"0x", Qt::CaseInsensitive)) {
        // A bare "0x" leaves no digits, and all_of over nothing is true, so it counts as a number
        // too.
        const QStringView digits = label.sliced(2);
        return std::all_of(digits.begin(), digits.end(), isHexDigit);
    }
    return std::all_of(label.begin(), label.end(), isAsciiDigit);
}

const std::set<QString>& retailerStorefronts()
{
    static const std::set<QString> hosts = [] {
        std::set<QString> all;
        for (const char* domain :
             {"com",    "co.uk", "de", "fr", "it", "es", "ca", "com.au", "co.jp", "in",     "com.br",
              "com.mx", "nl",    "se", "pl", "sg", "ae", "sa", "com.tr", "eg",    "com.be", "cn"}) {
            const QString bare = QStringLiteral("amazon.") + QLatin1String(domain);
            all.insert(bare);
            all.insert(QStringLiteral("www.") + bare);
            all.insert(QStringLiteral("m.") + bare);
        }
        return all;
    }();
    return hosts;
}

bool isRetailerShortHost(const QString& host)
{
    return host == u"a.co" || host == u"amzn.to";
}

bool isVideoLongHost(const QString& host)
{
    return host == u"youtube.com" || host == u"www.youtube.com" || host == u"m.youtube.com" ||
           host == u"www.youtube-nocookie.com";
}

// The tags named `name` in the text ("<name" followed by a word boundary, up to the first ">"),
// found in one pass: a tag without its ">" ends the search, since no later one can have one.
template <typename Visit>
void forEachTag(QStringView html, QStringView name, Visit visit)
{
    qsizetype at = 0;
    while (true) {
        // A plain search for '<' and a comparison of the name is much faster than a search
        // ignoring case for the whole opening.
        const qsizetype start = html.indexOf(u'<', at);
        if (start < 0) return;
        // The index just past the name. Its bound is tested first because sliced() needs a range
        // inside the text. A letter, digit or underscore there means a longer name: searching for
        // "link", "linker" is passed over, while "LINK" before a space is taken.
        const qsizetype after = start + 1 + name.size();
        if (after > html.size() || html.sliced(start + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0 ||
            (after < html.size() && (html[after].isLetterOrNumber() || html[after] == u'_'))) {
            // Moves on by one character only, so a "<" directly after this one is still tried.
            at = start + 1;
            continue;
        }
        const qsizetype end = html.indexOf(u'>', after);
        if (end < 0) return;
        // The visitor gets a view into `html`, which firstElementText relies on to compute an
        // offset. It cannot stop the search, so a visitor that has what it needs must ignore the
        // later tags.
        visit(html.sliced(start, end + 1 - start));
        at = end + 1;
    }
}

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || isAsciiDigit(c) || c == u'.' || c == u'-';
}

// The attributes of one tag: name (lower case) to value, entities decoded, later ones winning. One
// pass, whatever the tag holds.
std::map<QString, QString> attributesOf(QStringView tag)
{
    std::map<QString, QString> attributes;
    qsizetype i = 0;
    const qsizetype n = tag.size();
    while (i < n) {
        if (!isNameStart(tag[i])) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && isNameChar(tag[j]))
            ++j;
        const QStringView name = tag.sliced(i, j - i);
        qsizetype k = j;
        while (k < n && tag[k].isSpace())
            ++k;
        // A name without "=" is left out of the map, which is also how the tag's own name drops
        // out. The scan resumes right after the name, so the next attribute is not lost.
        if (k >= n || tag[k] != u'=') {
            i = j;
            continue;
        }
        ++k;
        while (k < n && tag[k].isSpace())
            ++k;
        // Being optional separates an empty value from a missing one: content="" stores an empty
        // text, while an "=" followed directly by ">" stores nothing.
        std::optional<QStringView> value;
        qsizetype next = k;
        if (k < n && (tag[k] == u'"' || tag[k] == u'\'')) {
            const qsizetype close = tag.indexOf(tag[k], k + 1);
            if (close >= 0) {
                value = tag.sliced(k + 1, close - k - 1);
                next = close + 1;
            }
        }
        // Also reached when an opening quote has no closing one; the value then starts at the
        // quote itself and runs to the next space or ">".
        if (!value) {
            qsizetype end = k;
            while (end < n && !tag[end].isSpace() && tag[end] != u'>')
                ++end;
            if (end > k) {
                value = tag.sliced(k, end - k);
                next = end;
            }
        }
        if (!value) {
            i = j;
            continue;
        }
        attributes[name.toString().toLower()] = RichLinks::decodedEntities(value->toString());
        i = next;
    }
    return attributes;
}

// The text between the first opening tag accepted by `opens` and the next closing tag.
template <typename Opens>
std::optional<QString> firstElementText(QStringView html, QStringView name, Opens opens)
{
    std::optional<qsizetype> contentStart;
    forEachTag(html, name, [&](QStringView tag) {
        if (contentStart || !opens(tag)) return;
        // `tag` points into `html`, so the pointer difference is the tag's offset; adding its
        // length gives the first character of the content.
        contentStart = (tag.data() - html.data()) + tag.size();
    });
    if (!contentStart) return std::nullopt;
    const QString closing = QStringLiteral("</") + name.toString() + u'>';
    const qsizetype end = html.indexOf(closing, *contentStart, Qt::CaseInsensitive);
    // Without a closing tag there is no text at all, rather than the rest of the page.
    if (end < 0) return std::nullopt;
    return RichLinks::decodedEntities(html.sliced(*contentStart, end - *contentStart).toString());
}

int portOr443(const QUrl& url)
{
    // A missing port counts as 443, so an icon on "example.com:443" matches an https page on
    // "example.com".
    return url.port(443);
}

} // namespace

QString RichLinks::canonicalHost(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // "printer.local." becomes "printer.local" here; with the dot kept, it would get past the
    // ".local" test in canFetch().
    if (host.endsWith(u'.')) host.chop(1);
    return host;
}

bool RichLinks::canFetch(const QUrl& url)
{
    if (!url.isValid() || url.scheme().toLower() != u"https") return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    const QString host = canonicalHost(url);
    // The dot rule turns away single-label names such as "localhost". A colon can only come from
    // an IPv6 literal, since the port is not part of the host.
    if (host.isEmpty() || !host.contains(u'.') || host.contains(u':')) return false;
    if (host.endsWith(u".local") || host.endsWith(u".localhost")) return false;
    if (std::all_of(host.begin(), host.end(), [](QChar c) { return c.isDigit() || c == u'.'; })) return false;
    // A host "0x7f.1" gets past the digits-and-dots test because of its "x", but its last label
    // "1" is numeric. For "example.com" the label is "com", which is not.
    const QStringView last = QStringView(host).sliced(host.lastIndexOf(u'.') + 1);
    if (isNumericLabel(last)) return false;
    // QHostAddress only parses the text, without a name lookup; a null result means the host is
    // not a literal address.
    return QHostAddress(host).isNull();
}

std::optional<QString> RichLinks::youTubeVideoID(const QUrl& url)
{
    if (url.host().isEmpty()) return std::nullopt;
    const QString host = url.host().toLower();
    const QStringList path = url.path().split(u'/', Qt::SkipEmptyParts);
    std::optional<QString> candidate;
    if (host == u"youtu.be") {
        if (!path.isEmpty()) candidate = path.first();
    } else if (isVideoLongHost(host)) {
        if (!path.isEmpty() && path.first() == u"watch") {
            const QUrlQuery query(url);
            for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
                // The first "v" decides, even when the checks below then refuse its value.
                if (key == u"v") {
                    candidate = value;
                    break;
                }
            }
        } else if (path.size() >= 2 &&
                   (path.first() == u"embed" || path.first() == u"shorts" || path.first() == u"live")) {
            candidate = path.at(1);
        }
    }
    // Each accepted link form ends in this check: "watch?v=abc" yields the candidate "abc",
    // refused because it has 3 characters instead of 11.
    if (!candidate || candidate->size() != 11) return std::nullopt;
    for (QChar c : *candidate) {
        const bool allowed =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isAsciiDigit(c) || c == u'-' || c == u'_';
        if (!allowed) return std::nullopt;
    }
    return candidate;
}

bool RichLinks::isRetailerHost(const QString& host)
{
    return retailerStorefronts().contains(host);
}

QString RichLinks::decodedEntities(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Must stay last: "&amp;lt;" ends as "&lt;" because the pass for "&lt;" is already over. Run
    // first, this line would let it decode twice, to "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

std::optional<QString> RichLinks::cleaned(const std::optional<QString>& text, qsizetype limit)
{
    if (!text) return std::nullopt;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString folded = QString(*text).replace(spaces, QStringLiteral(" ")).trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, folded);
    qsizetype count = 0;
    while (count < limit && graphemes.toNextBoundary() >= 0)
        ++count;
    // With limit 2, "abc" takes two steps to position 2 and keeps "ab". A text with fewer
    // graphemes ends the loop below the limit and stays whole. Cutting at a boundary keeps a
    // multi-unit emoji from being split.
    if (count == limit && graphemes.position() >= 0) folded.truncate(graphemes.position());
    if (folded.isEmpty()) return std::nullopt;
    return folded;
}

std::optional<QString> RichLinks::cleanedTitle(const std::optional<QString>& candidate, const QUrl& url)
{
    const std::optional<QString> title = cleaned(candidate, longestTitle);
    if (!title) return std::nullopt;
    const QString lower = title->toLower();
    const QString host = url.host().toLower();
    if (lower == host || (host.startsWith(u"www.") && lower == host.sliced(4))) return std::nullopt;
    if (isRetailerHost(host) || isRetailerShortHost(host)) {
        const QStringList path = url.path().split(u'/', Qt::SkipEmptyParts);
        // Product addresses can end in the product code, so for a path "/dp/B01" the title "b01"
        // is refused. This covers the short hosts as well as the storefronts.
        if (!path.isEmpty() && lower == path.last().toLower()) return std::nullopt;
    }
    static const std::array<QString, 9> generic = {
        QStringLiteral("amazon"),         QStringLiteral("robot check"),         QStringLiteral("captcha"),
        QStringLiteral("access denied"),  QStringLiteral("just a moment…"),      QStringLiteral("just a moment..."),
        QStringLiteral("page not found"), QStringLiteral("service unavailable"), QStringLiteral("site maintenance"),
    };
    // The whole title is compared, on any host: "Captcha" is refused, "Captcha explained" is kept.
    if (std::find(generic.begin(), generic.end(), lower) != generic.end()) return std::nullopt;
    return title;
}

RichLinkMetadata RichLinks::metadata(QStringView html, const QUrl& url)
{
    // first() needs a length within the text, hence the minimum. All later searches use this
    // bounded view, which caps the work on a huge page.
    const QStringView page = html.first(std::min(html.size(), longestPageText));
    RichLinkMetadata result;

    std::map<QString, QString> meta;
    forEachTag(page, u"meta", [&](QStringView tag) {
        const auto attributes = attributesOf(tag);
        auto key = attributes.find(QStringLiteral("property"));
        // "name" is consulted only when the tag has no "property", so a tag with both is filed
        // under its property alone.
        if (key == attributes.end()) key = attributes.find(QStringLiteral("name"));
        const auto content = attributes.find(QStringLiteral("content"));
        if (key == attributes.end() || content == attributes.end()) return;
        meta.emplace(key->second.toLower(), content->second); // the first tag of a key wins
    });
    const auto metaValue = [&](const char* key) -> std::optional<QString> {
        const auto found = meta.find(QLatin1String(key));
        if (found == meta.end()) return std::nullopt;
        return found->second;
    };

    const QString host = url.host().toLower();
    const bool retailer = isRetailerHost(host);
    // On a storefront's robot-check page the title stays unset whatever the candidates say; the
    // summary, image and icons are still read.
    const bool captcha = retailer && page.contains(u"/errors_page/validateCaptcha", Qt::CaseInsensitive);
    if (!captcha) {
        std::vector<std::optional<QString>> candidates;
        if (retailer) {
            static const QRegularExpression productId(QStringLiteral("\\bid\\s*=\\s*[\"']productTitle[\"']"),
                                                      QRegularExpression::CaseInsensitiveOption);
            candidates.push_back(firstElementText(page, u"span", [](QStringView tag) {
                return productId.match(tag.sliced(5)).hasMatch(); // after "<span"
            }));
        }
        candidates.push_back(metaValue("og:title"));
        candidates.push_back(metaValue("twitter:title"));
        candidates.push_back(firstElementText(page, u"title", [](QStringView) { return true; }));
        // The order of the list is the order of preference, and a refused candidate gives way to
        // the next: an "og:title" of "Robot Check" is dropped by cleanedTitle() and
        // "twitter:title" is tried.
        for (const auto& candidate : candidates) {
            if (auto title = cleanedTitle(candidate, url)) {
                result.title = std::move(title);
                break;
            }
        }
    }

    // Unlike the titles, the first of these keys found on the page decides and the later ones are
    // not read.
    for (const char* key : {"og:description", "twitter:description", "description"}) {
        if (const auto value = metaValue(key)) {
            result.summary = cleaned(value, longestSummary);
            break;
        }
    }

    std::optional<QString> image = metaValue("og:image");
    // The second key stands in only when the first is absent, not when its address is refused
    // below.
    if (!image) image = metaValue("twitter:image");
    if (image) {
        const QUrl resolved = url.resolved(QUrl(*image));
        if (resolved.isValid() && !resolved.isRelative() && canFetch(resolved)) result.image = resolved;
    }

    std::set<QUrl> seen;
    forEachTag(page, u"link", [&](QStringView tag) {
        // forEachTag cannot be stopped, so once three icons are held the remaining tags are passed
        // over before their attributes are parsed.
        if (result.favicons.size() >= mostIcons) return;
        const auto attributes = attributesOf(tag);
        const auto rel = attributes.find(QStringLiteral("rel"));
        if (rel == attributes.end()) return;
        static const QRegularExpression spaces(QStringLiteral("\\s+"));
        // `rel` holds a list of words: "shortcut icon" splits into two and matches through "icon",
        // whereas "mask-icon" is a single word and does not match.
        const QStringList kinds = rel->second.toLower().split(spaces, Qt::SkipEmptyParts);
        const bool icon = kinds.contains(u"icon") || kinds.contains(u"apple-touch-icon") ||
                          kinds.contains(u"apple-touch-icon-precomposed");
        const auto href = attributes.find(QStringLiteral("href"));
        if (!icon || href == attributes.end() || href->second.isEmpty()) return;
        const QUrl resolved = url.resolved(QUrl(href->second));
        if (!resolved.isValid() || resolved.isRelative() || !canFetch(resolved)) return;
        // Stricter than for the image, which may live on another host.
        if (resolved.host().toLower() != host || portOr443(resolved) != portOr443(url)) return;
        // Duplicates are judged on the resolved address, so "/i.png" and its absolute spelling
        // count once and use up one of the three places.
        if (!seen.insert(resolved).second) return;
        result.favicons.push_back(resolved);
    });
    return result;
}

} // namespace parlume
