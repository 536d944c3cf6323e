#pragma once

// The web links inside a message text, found by our own detector so that every device underlines
// and opens the same ones.
//
// - A link starts with a scheme followed by "://" (in any letter case) or with a bare "www.",
//   which is read as http; it starts where a word starts, never inside one.
// - It runs to the next white space, control character, quote or angle bracket; trailing
//   punctuation and closing brackets with no opening one inside the link are left out, so a link
//   written at the end of a sentence or inside parentheses keeps only its own characters.
// - A link whose authority holds a user name ("https://bank.example@evil.example/") is refused:
//   it shows one host and opens another.
// - Only http and https links go to the browser; any other scheme would start whatever program
//   the system registers for it.
//
// A preview is fetched by this device straight from the web, so an address is fetched only when
// it names a public web site over https: canFetch() refuses local names, numeric addresses in any
// spelling and credentials; the fetcher then refuses a name that resolves to a private address.
// The page rules read what a fetched page says about itself (title, summary, image, icons), with
// the quirks of the large retailer whose product pages and robot checks mislead a plain reading.

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <vector>

namespace parlume {

// What a fetched page says about itself.
struct RichLinkMetadata {
    std::optional<QString> title;   // cleaned, at most 256 characters
    std::optional<QString> summary; // cleaned, at most 800 characters
    std::optional<QUrl> image;      // absolute and fetchable
    // At most 3 absolute, fetchable icon addresses on the page's own host and port, in document
    // order, without duplicates.
    std::vector<QUrl> favicons;

    std::optional<QUrl> favicon() const
    {
        return favicons.empty() ? std::nullopt : std::optional<QUrl>(favicons.front());
    }
    bool operator==(const RichLinkMetadata&) const = default;
};

class RichLinks {
public:
    struct Link {
        QUrl url;
        // The range of the text the link covers, in UTF-16 units.
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Link&, const Link&) = default;
    };

    static constexpr qsizetype longestLinkTextBytes = 65'536;
    static constexpr std::size_t mostPreviews = 2;
    static constexpr qsizetype longestPageText = 1'048'576;
    static constexpr qsizetype longestTitle = 256;
    static constexpr qsizetype longestSummary = 800;
    static constexpr std::size_t mostIcons = 3;

    // Every link of the text, in order of appearance, ranges never overlapping; none in a text of
    // more than 65,536 bytes of UTF-8.
    static std::vector<Link> detectedLinks(QStringView text);
    // The links of the text that get a preview: the distinct http and https ones, at most 2.
    static std::vector<QUrl> previewableLinks(QStringView text);
    // Whether the link may be handed to the browser: http or https with a host.
    static bool opensInBrowser(const QUrl& url);

    // The host as the network would resolve it: lower case, international names in their ASCII
    // form, one trailing dot dropped. Empty when the URL has no host or it cannot be converted.
    static QString canonicalHost(const QUrl& url);
    // Whether a preview may be fetched from the address: https, no credentials, and a host name
    // with a dot that is no local name (".local", ".localhost"), no IPv6 literal and no IPv4
    // address in any spelling ("127.0.0.1", "0x7f.1", "2130706433", "127.1").
    static bool canFetch(const QUrl& url);
    // The 11-character video id of a link to the video site, or none.
    static std::optional<QString> youTubeVideoID(const QUrl& url);

    // What the page's HTML (its first 1,048,576 characters) says about it; `url` is the page's
    // final address, against which its addresses are resolved.
    static RichLinkMetadata metadata(QStringView html, const QUrl& url);
    // The title cleaned (white space folded, at most 256 characters), or none when the candidate
    // is empty or only names the site, the retailer's product code or a robot-check or error page.
    static std::optional<QString> cleanedTitle(const std::optional<QString>& candidate, const QUrl& url);
    // Folds every run of white space into one space, trims, and keeps the first `limit` characters
    // (whole graphemes); none when nothing is left.
    static std::optional<QString> cleaned(const std::optional<QString>& text, qsizetype limit);
    // The few entities pages write in their titles: &quot; &#39; &apos; &lt; &gt; &nbsp; &amp;, in
    // that order, so an escaped entity loses one level of escaping only.
    static QString decodedEntities(QString text);
    // Whether the host (lower case) is one of the retailer's storefronts.
    static bool isRetailerHost(const QString& host);
};

} // namespace parlume
