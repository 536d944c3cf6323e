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

TEST(RichLinks, PreviewsTheFirstTwoDistinctWebLinksOfATextOfAtMost64KiB)
{
    EXPECT_EQ(RichLinks::previewableLinks(u"https://a.fr https://a.fr https://a.fr https://b.fr https://c.fr"),
              (std::vector<QUrl>{QUrl("https://a.fr"), QUrl("https://b.fr")}));
    QString long_ = QStringLiteral("https://a.fr ") + QString(65'536, u'x');
    EXPECT_TRUE(RichLinks::detectedLinks(long_).empty());
    // 21,846 units of three UTF-8 bytes each are over the limit, though far fewer units.
    EXPECT_TRUE(RichLinks::detectedLinks(QStringLiteral("https://a.fr ") + QString(21'846, u'€')).empty());
    EXPECT_EQ(RichLinks::detectedLinks(QStringLiteral("https://a.fr ") + QString(21'000, u'€')).size(), 1u);
}

TEST(RichLinks, FetchesOnlyFromPublicHostNamesOverHttps)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://www.exemple.fr/page", true},
        {"https://exemple.fr:8443/a", true},
        {"https://EXEMPLE.fr./", true},
        {"https://café.fr/", true},
        {"http://exemple.fr/", false},
        {"https://u@exemple.fr/", false},
        {"https://u:p@exemple.fr/", false},
        {"https://localhost/", false},
        {"https://localhost./", false},
        {"https://imprimante.local/", false},
        {"https://app.localhost/", false},
        {"https://intranet/", false},
        {"https://127.0.0.1/", false},
        {"https://0x7f.1/", false},
        {"https://2130706433/", false},
        {"https://127.1/", false},
        {"https://0177.0.0.1/", false},
        {"https://10.0.0.1/", false},
        {"https://169.254.169.254/latest/meta-data/", false},
        {"https://[fd00::1]/", false},
        {"https://[::ffff:127.0.0.1]/", false},
        {"https://a.b.0x10/", false},
    };
    for (const auto& [url, fetchable] : cases)
        EXPECT_EQ(RichLinks::canFetch(QUrl(QString::fromUtf8(url))), fetchable) << url;
}

TEST(RichLinks, ReadsTheVideoIdOfVideoSiteLinks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXc", nullptr},
        {"https://youtu.be/dQw4w9WgXcé", nullptr},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?list=x", nullptr},
        {"https://YouTube.com/shorts/abcdefghijk", "abcdefghijk"},
        {"https://www.youtube-nocookie.com/embed/abc-efg_ijk", "abc-efg_ijk"},
        {"https://www.youtube.com/live/abcdefghijk?feature=x", "abcdefghijk"},
        {"https://www.youtube.com/channel/abcdefghijk", nullptr},
        {"https://vimeo.com/watch?v=dQw4w9WgXcQ", nullptr},
    };
    for (const auto& [url, id] : cases) {
        const auto found = RichLinks::youTubeVideoID(QUrl(QString::fromUtf8(url)));
        if (id)
            EXPECT_EQ(found, std::optional<QString>(QString::fromLatin1(id))) << url;
        else
            EXPECT_EQ(found, std::nullopt) << url;
    }
}

TEST(RichLinks, CleansTitlesAndRefusesTheOnesThatOnlyNameTheSiteOrAnErrorPage)
{
    const QUrl page("https://www.exemple.fr/article");
    const QUrl product("https://www.amazon.fr/dp/B0CHX1W1XY");
    const struct {
        const char* candidate;
        QUrl url;
        const char* title;
    } cases[] = {
        {"  Un\n\ttitre   propre ", page, "Un titre propre"},
        {"www.exemple.fr", page, nullptr},
        {"EXEMPLE.FR", page, nullptr},
        {"Just a moment...", page, nullptr},
        {"JUST A MOMENT…", page, nullptr},
        {"Just a moment, please read this", page, "Just a moment, please read this"},
        {"Page Not Found", page, nullptr},
        {"b0chx1w1xy", product, nullptr},
        {"b0chx1w1xy", QUrl("https://amzn.to/b0chx1w1xy"), nullptr},
        {"b0chx1w1xy", page.resolved(QUrl("/b0chx1w1xy")), "b0chx1w1xy"},
        {" \n ", page, nullptr},
    };
    for (const auto& c : cases) {
        const auto title = RichLinks::cleanedTitle(QString::fromUtf8(c.candidate), c.url);
        if (c.title)
            EXPECT_EQ(title, std::optional<QString>(QString::fromUtf8(c.title))) << c.candidate;
        else
            EXPECT_EQ(title, std::nullopt) << c.candidate;
    }
    EXPECT_EQ(RichLinks::cleanedTitle(std::nullopt, page), std::nullopt);
    // Cut to 256 graphemes: a flag of two code points counts once.
    const QString flags = QString(300, u'a') + QStringLiteral("🇫🇷");
    EXPECT_EQ(RichLinks::cleanedTitle(QStringLiteral("🇫🇷") + flags, page)->size(), 4 + 255);
    EXPECT_EQ(RichLinks::decodedEntities(QStringLiteral("&amp;lt; &nbsp;&quot;x&#39;")), QStringLiteral("&lt;  \"x'"));
}

TEST(RichLinks, ReadsWhatAPageSaysAboutItself)
{
    const QUrl url("https://www.exemple.fr/articles/1");
    const QString html = QStringLiteral(R"(<html><head>
<title>Le titre de la page</title>
<meta name="og:title" content="exemple.fr">
<meta property="OG:TITLE" content="Ignoré, la clé est déjà vue">
<meta property="twitter:title" name="autre" content="Le &amp;lt;vrai&amp;gt; titre">
<meta property='og:description' content="  Un résumé
	sur deux lignes ">
<meta name=description content=ignoré>
<meta property="og:image" content="/img/a.png">
<link rel="mask-icon" href="/masque.svg">
<link rel="icon" href="https://autre.fr/icone.png">
<link rel="icon" href="https://www.exemple.fr:8443/icone.png">
<link rel="shortcut icon" href="/favicon-32.png">
<link rel="apple-touch-icon" href="/favicon-32.png">
<link REL="Apple-Touch-Icon-Precomposed" HREF="/touch.png">
<link rel="icon" href="http://www.exemple.fr/clair.png">
<link rel="icon" href="/trois.png">
<link rel="icon" href="/quatre.png">
</head></html>)");
    const RichLinkMetadata metadata = RichLinks::metadata(html, url);
    EXPECT_EQ(metadata.title, QStringLiteral("Le &lt;vrai&gt; titre"));
    EXPECT_EQ(metadata.summary, QStringLiteral("Un résumé sur deux lignes"));
    EXPECT_EQ(metadata.image, QUrl("https://www.exemple.fr/img/a.png"));
    EXPECT_EQ(metadata.favicons,
              (std::vector<QUrl>{QUrl("https://www.exemple.fr/favicon-32.png"),
                                 QUrl("https://www.exemple.fr/touch.png"), QUrl("https://www.exemple.fr/trois.png")}));

    // An og:image on plain http leaves the image empty without trying twitter:image; an
    // og:description of white space leaves the summary empty.
    const auto plain = RichLinks::metadata(
        uR"(<meta property="og:image" content="http://www.exemple.fr/a.png"><meta name="twitter:image" content="/b.png">
<meta property="og:description" content="   "><meta name="description" content="Autre">)",
        url);
    EXPECT_EQ(plain.image, std::nullopt);
    EXPECT_EQ(plain.summary, std::nullopt);
    EXPECT_EQ(plain.title, std::nullopt);

    // The retailer: its product title first; a robot check page has no title but keeps the rest.
    const QUrl product("https://www.amazon.fr/dp/B0CHX1W1XY");
    const QString productPage = QStringLiteral(
        R"(<title>Amazon.fr</title><meta property="og:title" content="Amazon"><span class="a" id = 'productTitle' >
  Bouilloire   électrique</span>)");
    EXPECT_EQ(RichLinks::metadata(productPage, product).title, QStringLiteral("Bouilloire électrique"));
    const QString captcha = QStringLiteral(
        R"(<meta property="og:title" content="Une page"><meta name="description" content="Vérification">
<form action="/errors_page/validateCaptcha"></form><link rel="icon" href="/i.png">)");
    const auto checked = RichLinks::metadata(captcha, product);
    EXPECT_EQ(checked.title, std::nullopt);
    EXPECT_EQ(checked.summary, QStringLiteral("Vérification"));
    EXPECT_EQ(checked.favicons, std::vector<QUrl>{QUrl("https://www.amazon.fr/i.png")});

    // A summary of 1,000 characters of words on separate lines is folded and cut to 800.
    QString words;
    while (words.size() < 1000)
        words += QStringLiteral("mot\nmot\t");
    const auto longSummary = RichLinks::metadata(
        QStringLiteral("<meta name=\"description\" content=\"") + words + QStringLiteral("\">"), url);
    EXPECT_EQ(longSummary.summary->size(), 800);
    EXPECT_FALSE(longSummary.summary->contains(u'\n'));
}
