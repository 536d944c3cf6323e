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

#include <QString>
#include <QStringView>
#include <QUrl>

#include <vector>

namespace parlume {

class RichLinks {
public:
    struct Link {
        QUrl url;
        // The range of the text the link covers, in UTF-16 units.
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Link&, const Link&) = default;
    };

    // Every link of the text, in order of appearance, ranges never overlapping.
    static std::vector<Link> detectedLinks(QStringView text);
    // The links of the text that a preview could be fetched for: the http and https ones.
    static std::vector<QUrl> previewableLinks(QStringView text);
    // Whether the link may be handed to the browser: http or https with a host.
    static bool opensInBrowser(const QUrl& url);
};

} // namespace parlume
