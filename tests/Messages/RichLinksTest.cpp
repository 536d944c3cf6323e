#include "ParlumeCore/Messages/RichLinks.h"

#include <gtest/gtest.h>

using namespace parlume;

namespace {

struct Found {
    const char16_t* covered;
    const char* url;
};

struct Case {
    const char16_t* text;
    std::vector<Found> links;
};

} // namespace

TEST(RichLinks, FindsWhatTheTextLinksAndNothingElse)
{
    const Case cases[] = {
        {u"voir https://example.com/a?b=1#c demain", {{u"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"}}},
        // Any letter case; the scheme and host come out in lower case.
        {u"HTTPS://Example.COM/Chemin", {{u"HTTPS://Example.COM/Chemin", "https://example.com/Chemin"}}},
        {u"HtTp://a.fr", {{u"HtTp://a.fr", "http://a.fr"}}},
        // A bare www. name is read as http.
        {u"sur www.exemple.fr.", {{u"www.exemple.fr", "http://www.exemple.fr"}}},
        {u"WWW.Exemple.fr/x", {{u"WWW.Exemple.fr/x", "http://www.exemple.fr/x"}}},
        // Trailing punctuation stays out.
        {u"Regarde https://a.fr/x!?", {{u"https://a.fr/x", "https://a.fr/x"}}},
        {u"https://a.fr/x, puis https://b.fr;",
         {{u"https://a.fr/x", "https://a.fr/x"}, {u"https://b.fr", "https://b.fr"}}},
        {u"« https://a.fr/x… »", {{u"https://a.fr/x", "https://a.fr/x"}}},
        // Brackets: an unbalanced closing one stays out, a balanced one belongs to the link.
        {u"(voir https://a.fr/x)", {{u"https://a.fr/x", "https://a.fr/x"}}},
        {u"(https://fr.wikipedia.org/wiki/Tortue_(animal))",
         {{u"https://fr.wikipedia.org/wiki/Tortue_(animal)", "https://fr.wikipedia.org/wiki/Tortue_(animal)"}}},
        {u"[https://a.fr/b]", {{u"https://a.fr/b", "https://a.fr/b"}}},
        {u"<https://a.fr/b>", {{u"https://a.fr/b", "https://a.fr/b"}}},
        {u"\"https://a.fr/b\"", {{u"https://a.fr/b", "https://a.fr/b"}}},
        // Other schemes are links too (only the opener refuses them).
        {u"ftp://files.example.org/f", {{u"ftp://files.example.org/f", "ftp://files.example.org/f"}}},
        // A user name in the authority: refused whole, and nothing inside it is a link.
        {u"https://banque.fr@pirate.example/login", {}},
        {u"https://moi:secret@a.fr/", {}},
        {u"www.banque.fr@pirate.example", {}},
        // An @ in the path is not a user name.
        {u"https://a.fr/@tortue", {{u"https://a.fr/@tortue", "https://a.fr/@tortue"}}},
        // Not links: inside a word, no host, nothing after www., a mail address, plain words.
        {u"awww.a.fr", {}},
        {u"xhttp//a.fr", {}},
        {u"https:// a.fr", {}},
        {u"https:///etc/passwd", {}},
        {u"www. et www.", {}},
        {u"tortue@www.a.fr", {}},
        {u"mailto:a@b.fr", {}},
        {u"", {}},
        {u"rien ici.", {}},
        // Non-ASCII text around links keeps UTF-16 ranges exact.
        {u"🐢 https://a.fr 🐢", {{u"https://a.fr", "https://a.fr"}}},
        {u"https://a.fr\nwww.b.fr", {{u"https://a.fr", "https://a.fr"}, {u"www.b.fr", "http://www.b.fr"}}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto links = RichLinks::detectedLinks(text);
        ASSERT_EQ(links.size(), c.links.size()) << text.toStdString();
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(text.mid(links[i].start, links[i].length), QString::fromUtf16(c.links[i].covered))
                << text.toStdString();
            EXPECT_EQ(links[i].url.toString().toStdString(), c.links[i].url) << text.toStdString();
        }
    }
}

TEST(RichLinks, OnlyWebLinksGoToTheBrowserOrAPreview)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://a.fr/x", true},      {"HTTP://A.FR", true},          {"ftp://a.fr/x", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"zelvochat-voice-position://play/3", false},
        {"https://u:p@a.fr/", false},  {"https:///x", false},          {"", false},
    };
    for (const auto& [url, opens] : cases)
        EXPECT_EQ(RichLinks::opensInBrowser(QUrl(QString::fromUtf8(url))), opens) << url;

    const auto previewable = RichLinks::previewableLinks(u"ftp://a.fr/f puis www.b.fr et https://c.fr");
    EXPECT_EQ(previewable, (std::vector<QUrl>{QUrl("http://www.b.fr"), QUrl("https://c.fr")}));
}
