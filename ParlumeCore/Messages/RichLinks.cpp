#include "ParlumeCore/Messages/RichLinks.h"

#include <algorithm>

namespace parlume {

namespace {

bool asciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool asciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A character that continues a word, an address or a path: a link never starts right after one.
bool continuesWord(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'.' || c == u'-' || c == u'_' || c == u'+' || c == u'@' ||
           c == u'/' || c == u':' || c == u'%' || c == u'&' || c == u'=' || c == u'#' || c == u'?';
}

bool endsLink(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == u'<' ||
           c == u'>' || c == u'"' || c == u'`' || c == QChar::ReplacementCharacter ||
           c == QChar::ObjectReplacementCharacter;
}

bool trailingPunctuation(QChar c)
{
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u'\'' || c == u'*' ||
           c == u'…' || c == u'»' || c == u'«' || c == u'’' || c == u'”';
}

QChar openerOf(QChar closing)
{
    switch (closing.unicode()) {
    case u')':
        return u'(';
    case u']':
        return u'[';
    case u'}':
        return u'{';
    default:
        return QChar();
    }
}

// The length of a scheme and its "://" at `at`, or 0 when none starts there.
qsizetype schemePrefix(QStringView text, qsizetype at)
{
    if (!asciiLetter(text[at])) return 0;
    qsizetype end = at + 1;
    while (end < text.size() && (asciiLetter(text[end]) || asciiDigit(text[end]) || text[end] == u'+' ||
                                 text[end] == u'-' || text[end] == u'.'))
        ++end;
    if (text.sliced(end).startsWith(u"://")) return end - at + 3;
    return 0;
}

qsizetype bareWwwPrefix(QStringView text, qsizetype at)
{
    return text.sliced(at).startsWith(u"www.", Qt::CaseInsensitive) ? 4 : 0;
}

// The end of the candidate that starts at `start` with a prefix of `prefix` units, its trailing
// punctuation and unbalanced closing brackets left out.
qsizetype candidateEnd(QStringView text, qsizetype start, qsizetype prefix)
{
    qsizetype end = start + prefix;
    while (end < text.size() && !endsLink(text[end]))
        ++end;
    while (end > start + prefix) {
        const QChar last = text[end - 1];
        if (trailingPunctuation(last)) {
            --end;
            continue;
        }
        if (const QChar opener = openerOf(last); !opener.isNull()) {
            const QStringView link = text.sliced(start, end - start);
            if (link.count(opener) < link.count(last)) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

// The URL of a candidate, or an invalid one when it is no acceptable link.
QUrl urlOf(QStringView candidate, qsizetype prefix, bool bare)
{
    const QStringView rest = candidate.sliced(prefix);
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?' &&
           rest[authorityEnd] != u'#')
        ++authorityEnd;
    const QStringView authority = rest.first(authorityEnd);
    if (authority.isEmpty() || authority.contains(u'@')) return {};
    // "www." followed by a name, never by a bare dot.
    if (bare && (authority.startsWith(u'.') || authority.endsWith(u'.'))) return {};
    for (QChar c : authority) {
        if (!(c.isLetterOrNumber() || c.isMark() || c == u'-' || c == u'.' || c == u':' || c == u'[' || c == u']' ||
              c == u'_'))
            return {};
    }
    QUrl url(bare ? QStringLiteral("http://") + candidate.toString() : candidate.toString(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return {};
    return url;
}

} // namespace

std::vector<RichLinks::Link> RichLinks::detectedLinks(QStringView text)
{
    std::vector<Link> links;
    // Counted without converting: a UTF-16 unit is at most 3 bytes of UTF-8, a surrogate pair 4.
    if (text.size() > longestLinkTextBytes / 3 && text.toUtf8().size() > longestLinkTextBytes) return links;
    qsizetype at = 0;
    while (at < text.size()) {
        if (at > 0 && continuesWord(text[at - 1])) {
            ++at;
            continue;
        }
        qsizetype prefix = schemePrefix(text, at);
        const bool bare = prefix == 0;
        if (bare) prefix = bareWwwPrefix(text, at);
        if (prefix == 0) {
            ++at;
            continue;
        }
        const qsizetype end = candidateEnd(text, at, prefix);
        if (QUrl url = urlOf(text.sliced(at, end - at), prefix, bare); url.isValid())
            links.push_back(Link{std::move(url), at, end - at});
        // A refused candidate is skipped whole: nothing inside it is a link of its own.
        at = std::max(end, at + prefix);
    }
    return links;
}

std::vector<QUrl> RichLinks::previewableLinks(QStringView text)
{
    std::vector<QUrl> urls;
    for (Link& link : detectedLinks(text)) {
        if (!opensInBrowser(link.url) || std::find(urls.begin(), urls.end(), link.url) != urls.end()) continue;
        urls.push_back(std::move(link.url));
        if (urls.size() == mostPreviews) break;
    }
    return urls;
}

bool RichLinks::opensInBrowser(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

} // namespace parlume
