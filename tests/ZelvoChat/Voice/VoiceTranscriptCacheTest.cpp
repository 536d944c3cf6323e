// The transcript cache: sealed entries per message for one account, their expiry, the size bound
// and the user's corrections.

#include "ZelvoChat/Voice/VoiceTranscriptCache.h"

#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "support/EncodedVoice.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using parlume::MessageFile;
using parlume::VoiceTranscript;
using namespace std::chrono_literals;

parlume::RelayConfiguration account(const QString& peerName = QStringLiteral("Alice"))
{
    return {QStringLiteral("http://127.0.0.1:1"),
            QStringLiteral("device"),
            QStringLiteral("token"),
            QStringLiteral("peer"),
            QStringLiteral("key"),
            peerName};
}

struct Fixture {
    Fixture()
        : cache({.clock = &clock, .currentDate = [this] {
                     return start.addMSecs(
                         std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count());
                 }})
    {
        runTask(cache.setAccount(account()));
    }
    QDateTime now() const { return start.addMSecs((clock.now() - origin) / 1ms); }
    void store(const QUuid& id, const std::optional<QDateTime>& expiry, const QString& text = QStringLiteral("Salut"),
               std::optional<parlume::RelayConfiguration> as = account())
    {
        runTask(cache.store(VoiceTranscript::make(text, {{0, text.size(), 0}}), id, file, expiry, std::move(as)));
    }
    std::optional<QString> read(const QUuid& id, const std::optional<QDateTime>& expiry)
    {
        const auto found = runTask(cache.transcript(id, file, expiry));
        return found ? std::optional(found->text) : std::nullopt;
    }

    parlume::ManualClock clock;
    const parlume::ManualClock::Instant origin = clock.now();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    MessageFile file = voiceFileDescription();
    zelvo::VoiceTranscriptCache cache;
};

TEST(VoiceTranscriptCacheTest, EntriesBelongToOneAccount)
{
    Fixture f;
    const QUuid id = QUuid::createUuid();
    f.store(id, std::nullopt);
    // The same account handed again keeps them.
    runTask(f.cache.setAccount(account()));
    EXPECT_EQ(f.read(id, std::nullopt), QStringLiteral("Salut"));
    // Kept sealed: the plain text is nowhere in the entry.
    EXPECT_FALSE(f.cache.entries().value(id).sealed.contains("Salut"));
    // A store made for another account is dropped.
    const QUuid other = QUuid::createUuid();
    f.store(other, std::nullopt, QStringLiteral("Autre"), account(QStringLiteral("Bruno")));
    EXPECT_EQ(f.read(other, std::nullopt), std::nullopt);

    // Any field changed, or no account, empties the cache.
    for (const std::optional<parlume::RelayConfiguration>& next :
         {std::optional(account(QStringLiteral("Alice B."))), std::optional<parlume::RelayConfiguration>()}) {
        f.store(id, std::nullopt, QStringLiteral("Salut"), f.cache.account());
        EXPECT_EQ(f.cache.count(), 1u);
        runTask(f.cache.setAccount(next));
        EXPECT_EQ(f.cache.count(), 0u);
    }
}

TEST(VoiceTranscriptCacheTest, AnEntryLivesAsLongAsItsMessage)
{
    Fixture f;
    const QUuid permanent = QUuid::createUuid();
    const QUuid dated = QUuid::createUuid();
    const QDateTime expiry = f.now().addSecs(60);
    f.store(permanent, std::nullopt);
    f.store(dated, expiry);
    // Found only under the expiry it was stored with; asked with another, it goes.
    EXPECT_EQ(f.read(dated, expiry), QStringLiteral("Salut"));
    EXPECT_EQ(f.read(permanent, expiry), std::nullopt);
    EXPECT_EQ(f.read(permanent, std::nullopt), std::nullopt);
    // Another message's file opens nothing, and the entry stays.
    const MessageFile mine = f.file;
    f.file = voiceFileDescription();
    EXPECT_EQ(f.read(dated, expiry), std::nullopt);
    f.file = mine;
    EXPECT_EQ(f.read(dated, expiry), QStringLiteral("Salut"));
    // An expired message is not stored.
    const QUuid late = QUuid::createUuid();
    f.store(late, f.now().addSecs(-1));
    EXPECT_FALSE(f.cache.entries().contains(late));

    // Two expiries: the earlier goes at its time, the later at its own; an even earlier one
    // stored meanwhile is served first.
    const QUuid later = QUuid::createUuid();
    f.store(later, f.now().addSecs(120));
    f.clock.advance(30s);
    const QUuid earliest = QUuid::createUuid();
    f.store(earliest, f.now().addSecs(10));
    f.clock.advance(10s);
    EXPECT_TRUE(processEventsUntil([&] { return !f.cache.entries().contains(earliest); }));
    EXPECT_TRUE(f.cache.entries().contains(dated));
    f.clock.advance(20s);
    EXPECT_TRUE(processEventsUntil([&] { return !f.cache.entries().contains(dated); }));
    EXPECT_TRUE(f.cache.entries().contains(later));
    f.clock.advance(60s);
    EXPECT_TRUE(processEventsUntil([&] { return f.cache.count() == 0; }));
    EXPECT_EQ(f.clock.pendingSleepers(), 0u);
}

TEST(VoiceTranscriptCacheTest, TheBoundSparesCorrections)
{
    Fixture f;
    const QUuid corrected = QUuid::createUuid();
    f.store(corrected, std::nullopt, QStringLiteral("Salut tout le monde"));
    const VoiceTranscript fixed =
        runTask(f.cache.correct(QStringLiteral("  Salut à tous \n"), corrected, f.file, std::nullopt));
    EXPECT_EQ(fixed.text, QStringLiteral("Salut à tous"));
    // A fresh transcription never replaces a correction.
    f.store(corrected, std::nullopt, QStringLiteral("Salut tout le monde"));
    EXPECT_EQ(f.read(corrected, std::nullopt), QStringLiteral("Salut à tous"));

    for (int i = 1; i < zelvo::VoiceTranscriptCache::bound; ++i)
        f.store(QUuid::createUuid(), std::nullopt);
    EXPECT_EQ(f.cache.count(), 100u);
    // One more: everything but the correction goes first.
    const QUuid newest = QUuid::createUuid();
    f.store(newest, std::nullopt);
    EXPECT_EQ(f.cache.count(), 2u);
    EXPECT_EQ(f.read(corrected, std::nullopt), QStringLiteral("Salut à tous"));
    EXPECT_EQ(f.read(newest, std::nullopt), QStringLiteral("Salut"));

    // A correction of a message no longer cached fails as expired and stores nothing.
    const QUuid gone = QUuid::createUuid();
    EXPECT_THROW(runTask(f.cache.correct(QStringLiteral("x"), gone, f.file, std::nullopt)),
                 parlume::VoiceTranscriptionError);
    EXPECT_EQ(f.cache.count(), 2u);
}

} // namespace
