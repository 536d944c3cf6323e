// Link cards read the web from this device: against a loopback HTTPS server of the test, whose
// certificate is made at start and trusted only here, and a resolver that names it.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/LinkCardFetch.h"
#include "ZelvoChat/Bubble/LinkSVGIcon.h"
#include "support/LoopbackWebServer.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QTcpServer>
#include <QThreadPool>

#include <atomic>

using namespace parlume::testing;
using namespace zelvo;

namespace {

// Encodes a square of one plain colour as PNG in memory. The side is in pixels, so each test can
// choose an icon above or below the 80 pixels that icons are reduced to.
QByteArray png(int side, QColor color = Qt::red)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A bitmap header that announces 100000 by 100000 pixels, and no pixels.
QByteArray hugeBitmapHeader()
{
    QByteArray bytes("BM");
    // Appends a number lowest byte first, as bitmap headers store it: 100000 is 0x000186A0 and
    // goes out as A0 86 01 00.
    const auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    // The 14-byte file header ends with the offset of the pixels, 54, and the 40-byte picture
    // header starts with its own size. The two sizes of 100000 follow as width and height.
    le32(54 + 16);
    le32(0);
    le32(54);
    le32(40);
    le32(100'000);
    le32(100'000);
    bytes.append("\x01\x00\x18\x00", 4); // one plane, 24 bits
    for (int i = 0; i < 6; ++i)
        le32(0);
    // These 16 bytes bring the length to the 70 announced above (14 + 40 + 16), so the file size
    // agrees with the header and the picture's dimensions are what stands out.
    bytes.append(QByteArray(16, '\0'));
    return bytes;
}

// Twice as wide as it is high, so fitting it into a square leaves an empty band above and below,
// which the decoding test looks for.
const QByteArray svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect width="20" height="10" fill="blue"/></svg>)";

// Googletest builds a new fixture for each test, so served answers, the list of requests and
// changes to the policy do not carry over from one test to the next.
struct FetchFixture : ::testing::Test {
    LoopbackWebServer server{
        {QStringLiteral("pages.exemple.fr"), QStringLiteral("www.youtube.com"), QStringLiteral("prive.exemple.fr")}};
    LinkFetchPolicy policy;

    FetchFixture()
    {
        policy.trustedCertificates = server.certificateFile();
        // Every name is the loopback server, but for one that resolves to a private address; the
        // loopback server is let through, nothing else that is not public.
        policy.resolve = [](const QString& host) -> std::vector<QHostAddress> {
            // This address is neither the loopback one nor public, so allowsAddress below refuses
            // it, although the name is one the test server was given.
            if (host == u"prive.exemple.fr") return {QHostAddress(QStringLiteral("10.0.0.1"))};
            return {QHostAddress(QStringLiteral("::ffff:127.0.0.1"))};
        };
        policy.allowsAddress = [](const QHostAddress& address) {
            return address == QHostAddress::LocalHost || isPublicAddress(address);
        };
    }
    QUrl page(const QString& path, const QString& host = QStringLiteral("pages.exemple.fr")) const
    {
        return server.url(host, path);
    }
    // Reads the policy at the time of the call, so a test may change it first, as the video test
    // does. An empty result means that the link gets no card.
    std::optional<LinkCardData> card(const QUrl& url) { return runTask(fetchLinkCard(url, policy)); }
    static QByteArray titled(const QByteArray& title, const QByteArray& head = {})
    {
        return "<html><head><title>" + title + "</title>" + head + "</head><body>texte</body></html>";
    }
};

TEST_F(FetchFixture, APageGivesItsTitleAndTheFirstIconThatDecodes)
{
    // A page of 2 MB: its title is in the first megabyte, the rest is never read.
    QByteArray big =
        titled("Une  grande\npage", R"(<link rel="icon" href="/enorme.png"><link rel="icon" href="/vide.png">)");
    // The double space and the line break in the title must come out as single spaces. The filler
    // follows the closing tags, so no title or icon link is lost with it.
    big += QByteArray(2'000'000, 'x');
    server.serve("/grande", {200, big, {{"Content-Type", "text/html"}}});
    // The body is no picture, so this first link fails and the next one is tried.
    server.serve("/enorme.png", {200, QByteArray(300'000, 'p'), {}});
    server.serve("/vide.png", {404, {}, {}});
    // The page does not link to this one: it is the fallback once the declared icons have failed.
    // Its 160 pixels come out as 80.
    server.serve("/favicon.ico", {200, png(160), {}});
    const auto data = card(page(QStringLiteral("/grande")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->title, QStringLiteral("Une grande page"));
    EXPECT_EQ(data->favicon.size(), QSize(80, 80));
    // The order matters as much as the content: the page, its icon links as they appear in it,
    // then the fallback.
    EXPECT_EQ(server.requested(), (QList<QByteArray>{"/grande", "/enorme.png", "/vide.png", "/favicon.ico"}));
    EXPECT_EQ(server.lastUserAgent(), QByteArray("ZelvoChat/1.0 LinkPreview"));
    EXPECT_TRUE(server.lastCookieHeader().isEmpty());

    // A page whose icons all fail gives no card; a page without title neither.
    server.serve("/sans-icone", {200, titled("Titre"), {}});
    // Serving a path again replaces its earlier answer, so the icon that worked above now fails.
    server.serve("/favicon.ico", {404, {}, {}});
    EXPECT_FALSE(card(page(QStringLiteral("/sans-icone"))));
    server.serve("/sans-titre", {200, "<html><body>rien</body></html>", {}});
    // The icon works again, which leaves the missing title as the only reason for having no card.
    server.serve("/favicon.ico", {200, png(16), {}});
    EXPECT_FALSE(card(page(QStringLiteral("/sans-titre"))));
}

TEST_F(FetchFixture, RedirectsAreFollowedByHandOnlyToAddressesThatMayBeFetched)
{
    server.serve("/favicon.ico", {200, png(16), {}});
    server.serve("/fin", {200, titled("Arrivée"), {}});
    const auto redirect = [&](const QByteArray& from, const QString& to) {
        server.serve(from, {302, {}, {{"Location", to.toLatin1()}}});
    };
    // Five redirects are followed, a sixth is not.
    for (int i = 0; i < 6; ++i)
        redirect("/saut" + QByteArray::number(i), QStringLiteral("/saut%1").arg(i + 1));
    // Starting at /saut2 there are five redirects: to 3, 4, 5, 6 and then /fin. Starting at /saut0
    // there would be seven, so that chain is given up before its end.
    redirect("/saut6", QStringLiteral("/fin"));
    EXPECT_TRUE(card(page(QStringLiteral("/saut2"))));
    EXPECT_FALSE(card(page(QStringLiteral("/saut0"))));

    // The target /fin gives a card when reached over HTTPS by its usual name, so each refusal
    // below comes from the way the redirect points to it.
    redirect("/vers-http", QStringLiteral("http://pages.exemple.fr:%1/fin").arg(server.port()));
    redirect("/vers-prive", page(QStringLiteral("/fin"), QStringLiteral("prive.exemple.fr")).toString());
    redirect("/vers-ip", QStringLiteral("https://127.0.0.1:%1/fin").arg(server.port()));
    for (const char* path : {"/vers-http", "/vers-prive", "/vers-ip"}) {
        // The count taken before each fetch lets exactly one request through, the one for the
        // redirecting page itself.
        const qsizetype before = server.requested().size();
        EXPECT_FALSE(card(page(QString::fromLatin1(path)))) << path;
        EXPECT_EQ(server.requested().size(), before + 1) << path; // the target was never asked
    }
    // A plain http link sends nothing at all.
    const qsizetype before = server.requested().size();
    EXPECT_FALSE(card(QUrl(QStringLiteral("http://pages.exemple.fr:%1/fin").arg(server.port()))));
    EXPECT_EQ(server.requested().size(), before);
}

// Only a successful answer is read as the page: an error page or a redirect, however large its
// body, never gives a card of its own.
TEST_F(FetchFixture, OnlyASuccessfulAnswerIsReadAsThePage)
{
    server.serve("/favicon.ico", {200, png(16), {}});
    server.serve("/fin", {200, titled("Arrivée"), {}});
    // The body has a usable title and the icon is served, so only the status can decide. The 200
    // in the loop is the control: the same bytes then give a card.
    const QByteArray large = titled("Page introuvable") + QByteArray(2'000'000, 'x');
    for (const int status : {404, 500, 200}) {
        server.serve("/page", {status, large, {}});
        EXPECT_EQ(card(page(QStringLiteral("/page"))).has_value(), status == 200) << status;
    }
    // The redirect carries a titled body of its own. The title found below tells which of the two
    // bodies was read.
    server.serve("/saut", {302, large, {{"Location", "/fin"}}});
    const auto followed = card(page(QStringLiteral("/saut")));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->title, QStringLiteral("Arrivée"));
}

// A site that takes its time holds one of the link downloads' own threads, never one of the shared
// pool the application decodes its messages on.
TEST_F(FetchFixture, ASlowSiteHoldsNoThreadOfTheSharedPool)
{
    // Accepts connections but never writes a byte, so the TLS handshake gets no reply and the
    // fetch stays waiting for as long as the test needs.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    parlume::CancellationSource cancel;
    Started<std::optional<LinkCardData>> fetch(fetchLinkCard(
        QUrl(QStringLiteral("https://pages.exemple.fr:%1/lente").arg(silent.serverPort())), policy, cancel.token()));
    // Without this wait the threads could be counted before the fetch had reached the network, and
    // the zero would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // The server will never answer, so the cancellation is what ends the fetch. It ends with an
    // empty result, not with an exception.
    cancel.cancel();
    EXPECT_FALSE(fetch.finish());
}

TEST_F(FetchFixture, AVideoLinkTakesItsTitleFromTheOEmbedServiceAndTheSiteIcon)
{
    // Sends the requests for the title and the icon to the test server, while the links themselves
    // keep their real public form.
    policy.videoSite = server.url(QStringLiteral("www.youtube.com"), QString());
    // The short youtu.be link and the long watch link both lead to this one request, which names
    // the video by its watch address.
    const QByteArray oembed = "/oembed?url=https://www.youtube.com/watch?v=dQw4w9WgXcQ&format=json";
    server.serve(oembed, {200, R"({"title":"  Une   vidéo "})", {}});
    server.serve("/favicon.ico", {200, png(48), {}});
    const auto data = card(QUrl(QStringLiteral("https://youtu.be/dQw4w9WgXcQ")));
    ASSERT_TRUE(data) << server.requested().join(' ').toStdString();
    EXPECT_EQ(data->title, QStringLiteral("Une vidéo"));
    EXPECT_EQ(server.requested(), (QList<QByteArray>{oembed, "/favicon.ico"})); // never the page itself
    // A generic title, or none, gives no card.
    for (const QByteArray& answer :
         {QByteArray(R"({"title":"Page not found"})"), QByteArray(R"({"titre":"x"})"), QByteArray("pas du JSON")}) {
        // The icon is still served, so the title alone decides: a generic one, a key with another
        // name, then an answer that does not parse.
        server.serve(oembed, {200, answer, {}});
        EXPECT_FALSE(card(QUrl(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ")))) << answer.constData();
    }
}

TEST_F(FetchFixture, AnAnswerOverItsLimitFailsWhetherAnnouncedOrNot)
{
    const QByteArray oembed = "/oembed?url=https://www.youtube.com/watch?v=dQw4w9WgXcQ&format=json";
    server.serve(oembed, {200, R"({"title":"Une vidéo"})", {}});
    server.serve("/favicon.ico", {200, png(32), {}});
    const QUrl service = server.url(QStringLiteral("www.youtube.com"), QString::fromLatin1(oembed));
    EXPECT_EQ(runTask(readLimited(service, policy, oEmbedByteLimit, false)).bytes,
              QByteArray(R"({"title":"Une vidéo"})"));
    // The body is only two bytes long, so nothing but the announced length can go over the limit.
    server.serve(oembed, {200, "{}", {}, qint64(128'001)});
    EXPECT_THROW(runTask(readLimited(service, policy, oEmbedByteLimit, false)), LinkFetchError);
    server.serve(oembed, {200, QByteArray(128'001, ' '), {}});
    EXPECT_THROW(runTask(readLimited(service, policy, oEmbedByteLimit, false)), LinkFetchError);
    // The limit is inclusive: 128000 bytes pass, while one more, as above, throws.
    server.serve(oembed, {200, QByteArray(128'000, ' '), {}});
    EXPECT_EQ(runTask(readLimited(service, policy, oEmbedByteLimit, false)).bytes.size(), 128'000);
}

TEST(LinkCardDecoding, IconsAndPagesDecodeOnlyWhatTheyShouldAndAddressesArePublicOnlyWhenTheyAre)
{
    // Nothing here advances this clock, so a time limit measured on it cannot run out while an
    // icon is being drawn, however slow the machine.
    parlume::ManualClock clock;
    LinkFetchPolicy policy;
    policy.clock = &clock;
    const auto decode = [&](const QByteArray& bytes, const char* url) {
        return runTask(decodeFavicon(bytes, QUrl(QString::fromLatin1(url)), policy));
    };
    EXPECT_EQ(decode(png(300), "https://a.fr/i.png")->size(), QSize(80, 80));
    // A small icon keeps its own size; it is not enlarged to 80.
    EXPECT_EQ(decode(png(16), "https://a.fr/i.png")->size(), QSize(16, 16));
    EXPECT_FALSE(decode(hugeBitmapHeader(), "https://a.fr/i.bmp")); // announces too large a picture
    EXPECT_FALSE(decode("pas une image", "https://a.fr/i.png"));
    const auto drawn = decode(svg, "https://a.fr/icone.svg");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), QSize(80, 80));
    // The 20 by 10 drawing is scaled by 4 to 80 by 40 and covers rows 20 to 59. Row 40 is
    // therefore blue, and row 5 lies in the transparent band above.
    EXPECT_EQ(drawn->pixelColor(40, 40), QColor(Qt::blue)); // fitted and centred: 80 by 40
    EXPECT_EQ(drawn->pixelColor(40, 5).alpha(), 0);
    // The address has no extension here, so the content itself has to show that this is an SVG.
    EXPECT_TRUE(decode(svg, "https://a.fr/sans-extension"));
    // One reference to a local file refuses the whole icon; it is not drawn with that element left
    // out.
    EXPECT_FALSE(
        decode(QByteArray(svg).replace("<rect", R"(<image href="file:///etc/hostname"/><rect)"), "https://a.fr/i.svg"));

    // A page cut inside a character is read as UTF-8 without that character.
    const QByteArray cut = QByteArray("<title>Été</title> ") + QByteArray("€").left(2);
    // The euro sign takes three bytes in UTF-8 and only two are left, so the text ends at the
    // space before it.
    EXPECT_EQ(decodedPage(cut, true), QStringLiteral("<title>Été</title> "));
    // These bytes are not valid UTF-8, since 0xE9 would need continuation bytes after it. They are
    // read as Latin-1 instead.
    EXPECT_EQ(decodedPage("\xE9t\xE9", false), QStringLiteral("été"));

    const std::pair<const char*, bool> addresses[] = {
        {"93.184.216.34", true},
        {"2a00:1450:4007::200e", true},
        {"127.0.0.1", false},
        {"10.0.0.1", false},
        {"172.20.1.1", false},
        {"192.168.1.1", false},
        {"100.64.0.1", false},
        {"169.254.169.254", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"240.0.0.1", false},
        {"::1", false},
        {"::", false},
        {"fd00::1", false},
        {"fe80::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:93.184.216.34", true},
        {"64:ff9b::a00:1", false},
        {"2001:db8::1", false},
    };
    for (const auto& [text, expected] : addresses)
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(text))), expected) << text;
}

} // namespace

TEST(LinkSVGIconTest, AnIconStillDrawingAtTheTimeLimitIsGivenUpAndOneDrawnInTimeIsKept)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds waited;
        bool kept;
    };
    // The two cases lie one millisecond apart, so they pin the limit itself as already too late.
    const std::vector<Case> cases{
        {"drawn a moment before the limit", LinkSVGIcon::timeLimit - std::chrono::milliseconds(1), true},
        {"still drawing at the limit", LinkSVGIcon::timeLimit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parlume::ManualClock clock;
        // The drawing holds its worker until the test lets it go.
        QSemaphore release;
        // Set on the drawing's worker and read on the test's thread, hence atomic.
        std::atomic<bool> finished = false;
        const LinkSVGIcon::Draw slow = [&](const QByteArray&, int pixels) -> std::optional<QImage> {
            release.acquire();
            QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::blue);
            finished = true;
            return picture;
        };
        // The outer optional says whether the wait has ended, the inner one whether it brought a
        // picture. Giving up is thus a value holding an empty one.
        std::optional<std::optional<QImage>> result;
        // The coroutine reaches its captures through this lambda object, so the lambda needs a
        // name and must live until the coroutine is done.
        const auto awaiting = [&]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<QImage>> rendering =
                LinkSVGIcon::render(QByteArray("<svg/>"), 80, clock, {}, slow);
            result = co_await std::move(rendering);
        };
        // A QCoro task starts at once, so the rendering is already waiting when the clock moves.
        QCoro::Task<void> running = awaiting();
        clock.advance(c.waited);
        drainEvents();
        EXPECT_EQ(result.has_value(), !c.kept) << "the time limit ended the wait, or did not";
        release.release();
        // Waiting for the drawing too matters in the case that was given up: the worker still uses
        // the semaphore and the flag, which are locals of this iteration.
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value() && finished; }));
        EXPECT_EQ(result->has_value(), c.kept);
    }
}
