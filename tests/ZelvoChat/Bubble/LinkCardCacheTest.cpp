/*
 * Exercises the cache that link cards share, then the cards' labels and their video player. A card
 * asks the cache for a link's data, and the cache starts a fetch, joins a running one or answers
 * from a stored entry. `Fetches` stands in for the network: a fetch waits until the test resolves
 * it or the cache cancels it. Time comes from a manual clock, so expiry happens when a test
 * advances it and drains the events. Work resumes through the event loop, which is why
 * `drainEvents` follows most steps.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "ZelvoChat/Bubble/MessageLinkCard.h"
#include "support/TaskRunner.h"

#include <QThread>

#include <memory>
#include <vector>

#ifdef ZELVO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

using namespace parlume::testing;
using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// Fetches that the test ends by hand, counted per URL.
struct Fetches {
    std::map<QUrl, int> count;
    // Resolved completions stay in the list, so the last one is the newest fetch of the URL but
    // not necessarily a running one.
    std::map<QUrl, std::vector<parlume::Completion<std::optional<LinkCardData>>>> waiting;
    int cancelled = 0;

    // The returned function keeps a pointer to this object, which therefore has to outlive the
    // cache using it.
    LinkCardCache::Fetch fetch()
    {
        return [this](QUrl url, parlume::CancellationToken token) -> QCoro::Task<std::optional<LinkCardData>> {
            ++count[url];
            parlume::Completion<std::optional<LinkCardData>> done;
            waiting[url].push_back(done);
            // Cancelling resolves the completion with no data, so the fetch ends instead of
            // waiting forever. `stop` is held across the wait below so that the registration lasts
            // as long as the fetch.
            auto stop = token.onCancel([this, done]() mutable {
                ++cancelled;
                done.resolve(std::nullopt);
            });
            std::optional<LinkCardData> result = co_await done;
            co_return result;
        };
    }
    // Ends the newest fetch of `url`, which has to have been started, then lets the waiting cards
    // resume. Older fetches of the same URL are left alone.
    void finish(const QUrl& url, std::optional<LinkCardData> data)
    {
        waiting[url].back().resolve(std::move(data));
        drainEvents();
    }
};

// The cards of the tests below never reach the network: their cache answers nothing at once.
LinkCardCache& offlineCards()
{
    // Static because the cards are given a pointer to it, which has to stay valid after this
    // function returns.
    static LinkCardCache cache(
        [](QUrl, parlume::CancellationToken) -> QCoro::Task<std::optional<LinkCardData>> { co_return std::nullopt; },
        {});
    MessageLinkCard::setCache(&cache);
    return cache;
}

LinkCardData cardData(const QString& title)
{
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    return {title, icon};
}

// The order of the members matters: `cache` uses the clock, the origin and the fetches, so it is
// declared last and destroyed first.
struct CacheFixture : ::testing::Test {
    parlume::ManualClock clock;
    const QDateTime origin = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    Fetches fetches;
    LinkCardCache cache{fetches.fetch(), {&clock, [this] { return now(); }}};
    const QUrl page = QUrl(QStringLiteral("https://exemple.fr/a"));

    QDateTime now() const
    {
        // Wall time is derived from the manual clock, so one `advance` moves entry lifetimes and
        // message expiry dates together.
        return origin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
    }
    // Asks once and answers the fetch itself if one is waiting, with the URL's path as title. A
    // link already stored finishes without a fetch, so `count` tells the two apart.
    std::optional<LinkCardData> ask(const QUrl& url, std::optional<QDateTime> expires = std::nullopt)
    {
        Started<std::optional<LinkCardData>> asking(cache.data(url, expires));
        drainEvents();
        if (!asking.done() && !fetches.waiting[url].empty() && !fetches.waiting[url].back().isDone())
            fetches.finish(url, cardData(url.path()));
        return asking.finish();
    }
};

TEST_F(CacheFixture, CardsOfOneLinkShareOneFetchAndItsResultLivesFiveMinutes)
{
    // Both cards ask before the fetch is answered, so the second has to join the first one's
    // fetch.
    Started<std::optional<LinkCardData>> first(cache.data(page, std::nullopt));
    Started<std::optional<LinkCardData>> second(cache.data(page, std::nullopt));
    drainEvents();
    fetches.finish(page, cardData(QStringLiteral("Titre")));
    EXPECT_EQ(first.finish()->title, QStringLiteral("Titre"));
    EXPECT_EQ(second.finish()->title, QStringLiteral("Titre"));
    EXPECT_EQ(fetches.count[page], 1);
    EXPECT_EQ(cache.entryCount(), 1u);

    clock.advance(299s);
    drainEvents();
    // Being served at 299 s does not renew the entry: one second later it is gone, 300 s after it
    // was stored.
    EXPECT_EQ(ask(page)->title, QStringLiteral("Titre"));
    EXPECT_EQ(fetches.count[page], 1);
    clock.advance(1s);
    drainEvents();
    // Counted before anyone asks again, so the entry was removed by its timer and not by a later
    // lookup.
    EXPECT_EQ(cache.entryCount(), 0u);
    ask(page);
    EXPECT_EQ(fetches.count[page], 2);
}

TEST_F(CacheFixture, AFailureIsRememberedThirtySecondsAndNothingOutlivesItsMessage)
{
    Started<std::optional<LinkCardData>> failing(cache.data(page, std::nullopt));
    drainEvents();
    fetches.finish(page, std::nullopt);
    EXPECT_FALSE(failing.finish());
    // Answered from the remembered failure. A second fetch would have nobody to end it here.
    EXPECT_FALSE(runTask(cache.data(page, std::nullopt)));
    EXPECT_EQ(fetches.count[page], 1);
    clock.advance(30s);
    drainEvents();
    ask(page);
    EXPECT_EQ(fetches.count[page], 2);

    // A message expiring in 10 s: its entry goes then, not after 300 s.
    const QUrl other(QStringLiteral("https://exemple.fr/b"));
    // Stored at 30 s with a message that expires at 40 s. The entry for `page`, stored at the same
    // moment, would last until 330 s, so only one of the two goes below.
    ask(other, now().addSecs(10));
    EXPECT_EQ(cache.entryCount(), 2u);
    clock.advance(10s);
    drainEvents();
    EXPECT_EQ(cache.entryCount(), 1u);
    // A message already expired: the card is returned, nothing is kept.
    const QUrl gone(QStringLiteral("https://exemple.fr/c"));
    EXPECT_TRUE(ask(gone, now().addSecs(-1)));
    EXPECT_EQ(cache.entryCount(), 1u);
}

TEST_F(CacheFixture, AFetchNoCardWaitsForStopsAndTheSixtyFifthResultEmptiesTheTable)
{
    parlume::CancellationSource one, two;
    Started<std::optional<LinkCardData>> first(cache.data(page, std::nullopt, one.token()));
    Started<std::optional<LinkCardData>> second(cache.data(page, std::nullopt, two.token()));
    drainEvents();
    // The first card stops waiting, but the second still needs the fetch, so nothing is cancelled.
    one.cancel();
    EXPECT_FALSE(first.finish());
    EXPECT_EQ(fetches.cancelled, 0);
    fetches.finish(page, cardData(QStringLiteral("Reste")));
    EXPECT_EQ(second.finish()->title, QStringLiteral("Reste"));
    EXPECT_EQ(cache.entryCount(), 1u);

    const QUrl lonely(QStringLiteral("https://exemple.fr/seul"));
    parlume::CancellationSource only;
    Started<std::optional<LinkCardData>> alone(cache.data(lonely, std::nullopt, only.token()));
    drainEvents();
    // No events are drained before the next card asks, so the stopped fetch has not yet been
    // cleared away.
    only.cancel();
    // A card that comes at once (a row rebuilt in the transcript) starts anew rather than joining
    // the fetch being stopped.
    Started<std::optional<LinkCardData>> rebuilt(cache.data(lonely, std::nullopt));
    drainEvents();
    EXPECT_EQ(fetches.count[lonely], 2);
    fetches.finish(lonely, cardData(QStringLiteral("Nouveau")));
    EXPECT_EQ(rebuilt.finish()->title, QStringLiteral("Nouveau"));
    EXPECT_FALSE(alone.finish());
    drainEvents();
    // Only the abandoned fetch was cancelled. Its late end neither removed the new fetch nor
    // replaced the result that one stored.
    EXPECT_EQ(fetches.cancelled, 1);
    EXPECT_FALSE(cache.isFetching(lonely));
    EXPECT_EQ(cache.entryCount(), 2u);
    cache.data(lonely, std::nullopt); // served from the entry the rebuilt card stored
    // An already cancelled caller touches nothing.
    EXPECT_FALSE(runTask(cache.data(QUrl(QStringLiteral("https://exemple.fr/x")), std::nullopt, only.token())));
    EXPECT_FALSE(cache.isFetching(QUrl(QStringLiteral("https://exemple.fr/x"))));

    // The values 2 to 63 give 62 links, which with `page` and `lonely` make 64.
    for (int i = 2; i < 64; ++i) // with the two above, 64 entries
        ask(QUrl(QStringLiteral("https://exemple.fr/%1").arg(i)));
    EXPECT_EQ(cache.entryCount(), 64u);
    ask(QUrl(QStringLiteral("https://exemple.fr/65")));
    // The full table is emptied before the new result is stored, so that result alone remains. A
    // timer count of 1 shows that the dropped entries took their timers along.
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_EQ(cache.timerCount(), 1u);
}

// At quit the application's event loop ends before the process-wide cache goes, and its destructor
// cancels the fetches still running with no loop left to resume their cards from. Resumed there and
// then, each card would take its fetch out of the table the destructor is going through; they stay
// suspended instead, as everything else waiting does when a process ends.
TEST(LinkCardCacheAtQuit, ACacheGoingAfterItsEventLoopEndedLeavesItsCardsSuspended)
{
    Fetches fetches;
    std::unique_ptr<LinkCardCache> cache;
    std::vector<std::unique_ptr<Started<std::optional<LinkCardData>>>> cards;
    // The cache and its cards are made on a thread of their own, whose event loop is gone once the
    // thread ends. The variables live outside it so that the cache can be destroyed afterwards.
    std::unique_ptr<QThread> looping(QThread::create([&] {
#ifdef ZELVO_ADDRESS_SANITIZER
        // The cards' frames stay suspended for good.
        __lsan_disable();
#endif
        cache = std::make_unique<LinkCardCache>(fetches.fetch(), LinkCardCache::Environment{});
        for (int i = 0; i < 3; ++i)
            cards.push_back(std::make_unique<Started<std::optional<LinkCardData>>>(
                cache->data(QUrl(QStringLiteral("https://exemple.fr/%1").arg(i)), std::nullopt)));
        // Lets the cards reach their wait before the thread ends.
        drainEvents();
#ifdef ZELVO_ADDRESS_SANITIZER
        __lsan_enable();
#endif
    }));
    looping->start();
    ASSERT_TRUE(looping->wait(std::chrono::seconds(30)));
    cache.reset();
    // Destroying the cache reached all three fetches, yet no card finished, since resuming one
    // takes an event loop.
    EXPECT_EQ(fetches.cancelled, 3);
    for (const auto& card : cards)
        EXPECT_FALSE(card->done());
}

TEST(MessageLinkCardLabels, HostAndPathAsTheCardShowsThem)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://WWW.Exemple.FR/a", "exemple.fr", "/a"},
        {"https://www2.exemple.fr", "www2.exemple.fr", "/"},
        {"https://exemple.fr/r%C3%A9sum%C3%A9?q=a%20b#partie%202", "exemple.fr",
         "/r%C3%A9sum%C3%A9?q=a%20b#partie%202"},
        {"https://exemple.fr/?", "exemple.fr", "/?"},
    };
    for (const auto& [url, host, path] : cases) {
        const QUrl link(QString::fromUtf8(url));
        EXPECT_EQ(MessageLinkCard::hostLabel(link), QString::fromUtf8(host)) << url;
        EXPECT_EQ(MessageLinkCard::pathLabel(link), QString::fromUtf8(path)) << url;
    }
    MessageLinkPreviews previews;
    previews.setText(QStringLiteral("https://a.fr https://a.fr http://b.fr https://c.fr"));
    // The repeated link counts once and the list stops at two, so the third distinct link is left
    // out.
    EXPECT_EQ(previews.links(), (QStringList{QStringLiteral("https://a.fr"), QStringLiteral("http://b.fr")}));
}

TEST(MessageLinkCardPlayer, AVideoCardPlaysInPlaceAndThePlayerNeverLeavesItsPage)
{
    // Sets the shared cache before a card gets a URL, so that no card asks the network.
    offlineCards();
    MessageLinkCard card;
    QStringList opened;
    QObject::connect(&card, &MessageLinkCard::openRequested, [&](const QString& url) { opened << url; });
    card.setUrl(QUrl(QStringLiteral("https://youtu.be/dQw4w9WgXcQ")));
    card.activate();
    EXPECT_TRUE(card.playing());
    EXPECT_TRUE(opened.isEmpty());
    // The address sits in an HTML attribute of the page, so its ampersands appear escaped.
    EXPECT_TRUE(card.playerPage().contains(
        QStringLiteral("https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&amp;playsinline=1&amp;rel=0")));
    EXPECT_TRUE(card.playerPage().contains(QStringLiteral("title=\"Vidéo YouTube\"")));
    EXPECT_TRUE(card.playerMayLoad(card.playerBase(), true));
    EXPECT_TRUE(card.playerMayLoad(QUrl(QStringLiteral("https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ")), false));
    // Even the same video's ordinary page is refused, and so are an embed path on another host and
    // a local file.
    EXPECT_FALSE(card.playerMayLoad(QUrl(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ")), true));
    EXPECT_FALSE(card.playerMayLoad(QUrl(QStringLiteral("https://evil.example/embed/x")), false));
    EXPECT_FALSE(card.playerMayLoad(QUrl(QStringLiteral("file:///etc/passwd")), false));
    card.closePlayer();
    EXPECT_FALSE(card.playing());

    MessageLinkCard page;
    QObject::connect(&page, &MessageLinkCard::openRequested, [&](const QString& url) { opened << url; });
    page.setUrl(QUrl(QStringLiteral("https://exemple.fr/a")));
    page.activate();
    EXPECT_FALSE(page.playing());
    // A link that is not a video asks to be opened instead of playing. The list is shared with the
    // first card, so it also shows that playing and closing the video opened nothing.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://exemple.fr/a")});
}

} // namespace
