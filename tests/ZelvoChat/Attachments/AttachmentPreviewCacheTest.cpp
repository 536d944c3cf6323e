// The preview cache: its byte budget, its discard times on the continuous clock (300 seconds after
// a store, or the message's expiry), stale entries, the session a reset replaces, and which entries
// make room.

#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"

#include <gtest/gtest.h>

#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using parlume::ManualClock;
using parlume::MessageFile;
using parlume::testing::drainEvents;
using zelvo::AttachmentPreviewCache;

namespace {

MessageFile photo(const QString& name = QStringLiteral("photo.jpg"))
{
    MessageFile file;
    file.name = name;
    file.size = 1000;
    file.kind = MessageFile::Kind::image;
    file.key = QByteArray(32, 'k');
    return file;
}

// 4 bytes a pixel: `rows` rows of 4096 pixels cost 16,384 bytes each.
QImage picture(int rows)
{
    return QImage(4096, rows, QImage::Format_ARGB32);
}

struct Fixture {
    ManualClock clock;
    const QDateTime start{QDate(2026, 5, 1), QTime(9, 0), Qt::UTC};
    const ManualClock::Instant origin = clock.now();
    AttachmentPreviewCache cache{
        {.clock = &clock, .currentDate = [this] {
             return start.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count());
         }}};
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();

    void store(const QUuid& id, int rows, std::optional<QDateTime> expiresAt = std::nullopt)
    {
        cache.insert(picture(rows), id, photo(), expiresAt, cache.session());
    }
    bool has(const QUuid& id, std::optional<QDateTime> expiresAt = std::nullopt)
    {
        return cache.image(id, photo(), expiresAt).has_value();
    }
    void advance(std::chrono::seconds by)
    {
        clock.advance(by);
        drainEvents();
    }
};

} // namespace

TEST(AttachmentPreviewCacheTest, TheBudgetTakesAPictureOfExactlyItsSizeAndNoneLarger)
{
    Fixture f;
    f.store(f.a, 10);
    // 3072 rows of 16,384 bytes: 50,331,648 bytes, the whole budget, after the other leaves.
    f.store(f.b, 3072);
    EXPECT_EQ(f.cache.cost(), AttachmentPreviewCache::limit);
    EXPECT_FALSE(f.has(f.a));
    EXPECT_TRUE(f.has(f.b));
    // One row more is refused and evicts nothing.
    f.store(f.c, 3073);
    EXPECT_FALSE(f.has(f.c));
    EXPECT_TRUE(f.has(f.b));
    EXPECT_EQ(f.cache.cost(), AttachmentPreviewCache::limit);
    // Storing again under an id replaces its entry: the cost counts the new picture only.
    f.store(f.b, 10);
    EXPECT_EQ(f.cache.cost(), AttachmentPreviewCache::costOf(picture(10)));
    EXPECT_EQ(f.cache.entryCount(), 1u);
}

TEST(AttachmentPreviewCacheTest, EntriesLeaveAtTheirDiscardTimeHoweverOftenRead)
{
    Fixture f;
    EXPECT_FALSE(f.cache.discardArmed());
    f.store(f.a, 1);
    const QDateTime soon = f.start.addSecs(100);
    f.store(f.b, 1, soon);
    // Stored for a message already expired: nothing.
    f.store(f.c, 1, f.start);
    EXPECT_EQ(f.cache.entryCount(), 2u);
    EXPECT_TRUE(f.cache.discardArmed());

    // The expiring message goes at its expiry; the permanent one lives on though read every second.
    for (int second = 1; second < 300; ++second) {
        f.advance(1s);
        EXPECT_TRUE(f.has(f.a)) << second;
        EXPECT_EQ(f.cache.image(f.b, photo(), soon).has_value(), second < 100) << second;
    }
    EXPECT_EQ(f.cache.entryCount(), 1u);
    f.advance(1s);
    EXPECT_EQ(f.cache.entryCount(), 0u) << "discarded 300 s after its store without a lookup";
    EXPECT_EQ(f.cache.cost(), 0);
    EXPECT_FALSE(f.cache.discardArmed());
}

TEST(AttachmentPreviewCacheTest, StaleLookupsAndChangesRemoveTheEntry)
{
    struct Case {
        const char* name;
        std::function<bool(Fixture&)> gone;
    };
    const QDateTime expiry(QDate(2026, 5, 2), QTime(9, 0), Qt::UTC);
    const std::vector<Case> cases{
        {"another expiry", [&](Fixture& f) { return !f.cache.image(f.a, photo(), expiry.addSecs(1)); }},
        {"no expiry any more", [&](Fixture& f) { return !f.cache.image(f.a, photo(), std::nullopt); }},
        {"another file name", [&](Fixture& f) { return !f.cache.image(f.a, photo(QStringLiteral("b.jpg")), expiry); }},
        {"a removed message",
         [&](Fixture& f) {
             f.cache.applyMessageChange(f.a, true, expiry);
             return true;
         }},
        {"a new lifetime",
         [&](Fixture& f) {
             f.cache.applyMessageChange(f.a, false, expiry.addSecs(60));
             return true;
         }},
        {"after its discard time, before the pass ran",
         [&](Fixture& f) {
             f.clock.advance(300s); // no events: the pass has not run
             return !f.cache.image(f.a, photo(), expiry);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.store(f.a, 1, expiry);
        ASSERT_TRUE(c.gone(f));
        EXPECT_EQ(f.cache.entryCount(), 0u);
        EXPECT_EQ(f.cache.cost(), 0);
    }
    // The same expiry changes nothing.
    Fixture f;
    f.store(f.a, 1, expiry);
    f.cache.applyMessageChange(f.a, false, expiry);
    EXPECT_TRUE(f.has(f.a, expiry));
}

TEST(AttachmentPreviewCacheTest, ALoadBegunBeforeAResetStoresNothing)
{
    Fixture f;
    f.store(f.a, 1);
    const QUuid before = f.cache.session();
    f.cache.reset();
    EXPECT_NE(f.cache.session(), before);
    EXPECT_EQ(f.cache.entryCount(), 0u);
    EXPECT_FALSE(f.cache.discardArmed());
    f.cache.insert(picture(1), f.b, photo(), std::nullopt, before);
    EXPECT_EQ(f.cache.entryCount(), 0u);
}

TEST(AttachmentPreviewCacheTest, TheLeastRecentlyUsedMakeRoomAndLapsedOnesBeforeThem)
{
    // A third of the budget each: three fit, a fourth evicts the least recently used.
    const int third = 1024;
    Fixture f;
    f.store(f.a, third);
    f.advance(1s);
    f.store(f.b, third);
    f.advance(1s);
    f.store(f.c, third);
    f.advance(1s);
    ASSERT_TRUE(f.has(f.a)) << "read: now the most recent";
    const QUuid d = QUuid::createUuid();
    f.store(d, third);
    EXPECT_TRUE(f.has(f.a));
    EXPECT_FALSE(f.has(f.b));
    EXPECT_TRUE(f.has(f.c));
    EXPECT_TRUE(f.has(d));

    // An entry whose discard time passed goes when the walk reaches it, even where the new one
    // would have fitted.
    Fixture g;
    g.store(g.a, 1, g.start.addSecs(10));
    g.store(g.b, 1);
    g.clock.advance(20s); // the pass has not run yet
    g.store(g.c, 1);
    EXPECT_EQ(g.cache.entryCount(), 2u);
    EXPECT_EQ(g.cache.cost(), 2 * AttachmentPreviewCache::costOf(picture(1)));
}
