// The sticker picture of a conversation row: which source it comes from (catalogue, preview cache,
// a download), when nothing is fetched, and that a result never shows on a row that was given
// another message meanwhile. The downloads are held open by the test so every order of events is
// played deterministically.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThreadPool>

#include <deque>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Inbox/InboxStickerThumbnail.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

namespace parlume::testing {
namespace {

using zelvo::InboxSticker;
using zelvo::InboxStickerLoader;
using zelvo::InboxStickerThumbnail;

class Catalogue : public zelvo::OptionalArtwork {
public:
    QCoro::Task<QByteArray> stickerData(QString) override { co_return QByteArray(); }
    // Knows one id and returns nothing for others, which gives the tests both a hit and a miss.
    std::optional<QImage> stickerPreviewImage(const QString& id) const override
    {
        if (id != QStringLiteral("Sticker-Photo-36")) return std::nullopt;
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
};

// The order of the members matters. The loader keeps pointers to the clock, the settings, the
// catalogue and the cache, and the item uses the loader, so each is declared after what it needs
// and destroyed before it. The lambdas capture this, so the fixture must not be moved.
struct Fixture {
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    // Read by both the cache and the loader. It is moved by hand and independently of the clock.
    QDateTime date{QDate(2026, 3, 14), QTime(12, 0), Qt::UTC};
    Catalogue catalogue;
    zelvo::AttachmentPreviewCache cache{{.clock = &clock, .currentDate = [this] { return date; }}};
    // Each download waits here until the test answers it.
    struct Pending {
        InboxStickerLoader::Request request;
        // The coroutine waits on one copy while the queue holds another; resolving the queued copy
        // is what wakes it.
        Completion<QByteArray> answer;
    };
    // Oldest request first, which is the order answer() serves them in.
    std::deque<Pending> downloads;
    InboxStickerLoader loader{
        {.clock = &clock,
         .now = [this] { return date; },
         .settings = &settings,
         .artwork = &catalogue,
         .cache = &cache,
         .download = [this](InboxStickerLoader::Request request, CancellationToken) -> QCoro::Task<AttachmentBytes> {
             Completion<QByteArray> answer;
             // Queued before the wait starts, so a test can recognise a started download by the
             // size of the queue.
             downloads.push_back({request, answer});
             co_return AttachmentBytes(co_await answer);
         }}};
    InboxStickerThumbnail item;

    Fixture() { item.setLoader(&loader); }

    // The defaults pass every download rule: a small, unchunked sticker image with a key of the
    // required length. Each test then changes only what it is about.
    static parlume::MessageFile file(std::int64_t size = 2000, bool chunked = false)
    {
        parlume::MessageFile f;
        f.name = QStringLiteral("sticker.png");
        f.kind = parlume::MessageFile::Kind::image;
        f.sticker = true;
        f.size = size;
        f.key = QByteArray(parlume::MessageFile::keySize, 'k');
        if (chunked) f.chunked = true;
        return f;
    }
    // The expiry is given relative to the fixture's date: -1 is a second ago, 0 is this very
    // second. Each call makes a new message id, so two stickers with the same file still belong to
    // different messages.
    InboxSticker sticker(std::optional<std::int64_t> expiresIn = std::nullopt, parlume::MessageFile f = file()) const
    {
        InboxSticker s;
        s.file = f;
        s.message = QUuid::createUuid();
        if (expiresIn) s.expires = date.toSecsSinceEpoch() + *expiresIn;
        s.configuration = parlume::RelayConfiguration{};
        s.placeholder = QStringLiteral("🖼️");
        return s;
    }
    void answer(const QByteArray& bytes)
    {
        // A failed ASSERT leaves only this helper, but it does prevent reading the front of an
        // empty queue.
        ASSERT_FALSE(downloads.empty());
        Pending pending = downloads.front();
        // Removed before it is resolved, so that whatever the answer sets off finds the queue
        // already up to date.
        downloads.pop_front();
        pending.answer.resolve(bytes);
    }
    // Lets the decoding worker and the continuation run.
    bool settles(bool image)
    {
        // Waiting for false succeeds at once when no picture has arrived yet. To show that none
        // will arrive, call settle() first and then check.
        return processEventsUntil([&] { return item.hasImage() == image; });
    }
    // Everything an answered download leads to has run: the decode started, ended and was taken in.
    static void settle()
    {
        // The first round lets the answered coroutine go on and start decoding, the wait lets the
        // worker finish, and the last round delivers its result to the item. Leaving one out could
        // make a check for no picture pass too early.
        drainEvents();
        QThreadPool::globalInstance()->waitForDone();
        drainEvents(20);
    }
};

// Twice as wide as high, so the scaled size also shows whether the proportions were kept.
const QByteArray png = encodedImage(300, 150, "png", Qt::darkGreen);

TEST(InboxStickerThumbnailTest, ACatalogueStickerIsDrawnAtOnceAndNeverFetched)
{
    Fixture f;
    // The second id is unknown to the catalogue. Its sticker has a file as well, yet it must stay
    // without a picture instead of falling back to a download.
    for (const auto& [id, drawn] :
         {std::pair{QStringLiteral("Sticker-Photo-36"), true}, std::pair{QStringLiteral("Sticker-Photo-01"), false}}) {
        InboxSticker s = f.sticker();
        s.bundled = id;
        f.item.setSticker(s);
        // Checked before any event is processed, so the picture has to be there when setSticker()
        // returns.
        EXPECT_EQ(f.item.hasImage(), drawn) << id.toStdString();
        EXPECT_FALSE(f.item.request()) << "the id takes precedence over the file";
        drainEvents();
        EXPECT_TRUE(f.downloads.empty());
    }
}

TEST(InboxStickerThumbnailTest, AFileStickerComesFromTheCacheElseADownloadDecodedSmall)
{
    Fixture f;
    // In the cache for this very file and expiry: shown at once, nothing fetched.
    InboxSticker cached = f.sticker(3600);
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // Built from the sticker's own seconds, because the cache entry is only used if its expiry
    // matches.
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(*cached.expires, Qt::UTC);
    f.cache.insert(picture, cached.message, *cached.file, expiry, f.cache.session());
    f.item.setSticker(cached);
    ASSERT_TRUE(f.settles(true));
    EXPECT_TRUE(f.downloads.empty());

    // The cache's entry for another expiry is stale: the sticker is fetched and decoded at 104
    // pixels at most.
    f.cache.insert(picture, cached.message, *cached.file, expiry.addSecs(60), f.cache.session());
    // The row is emptied in between, so the same sticker is set afresh.
    f.item.setSticker({});
    f.item.setSticker(cached);
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 1; }));
    EXPECT_EQ(f.downloads.front().request.id, cached.message);
    f.answer(png);
    ASSERT_TRUE(f.settles(true));
    // The longer side is reduced from 300 to 104 and the other follows: 150 * 104 / 300 = 52.
    EXPECT_EQ(f.item.image()->size(), QSize(104, 52));
    EXPECT_EQ(f.cache.entryCount(), 0u) << "the stale entry is forgotten, the download not cached";

    // Bytes that are no picture, or a failed download, leave the placeholder without a word.
    f.item.setSticker(f.sticker());
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 1; }));
    // Starts like a GIF, so looking at the signature alone would accept it; it takes a decode to
    // find out that there is no picture.
    f.answer(QByteArray("GIF89a not a picture"));
    f.settle();
    EXPECT_FALSE(f.item.hasImage());
    f.item.setSticker(f.sticker());
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 1; }));
    f.downloads.front().answer.fail(std::make_exception_ptr(
        TransportError(TransportError::Kind::cannotConnectToHost, QStringLiteral("relay down"))));
    // Taken off by hand, since only answer() removes entries and it can't deliver an error.
    f.downloads.pop_front();
    f.settle();
    EXPECT_FALSE(f.item.hasImage());
}

TEST(InboxStickerThumbnailTest, NothingIsFetchedWhenTheRulesSayNo)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> expiresIn;
        parlume::MessageFile file;
        bool automatic;
        bool configured;
    };
    // Each case breaks a single rule and leaves the others satisfied. Two of them sit on a limit:
    // an expiry equal to the present already counts as expired, and a file of exactly
    // maximumWholeSize is already too large.
    const std::vector<Case> cases{
        {"expired a second ago", -1, Fixture::file(), true, true},
        {"expiring this very second", 0, Fixture::file(), true, true},
        {"automatic downloads off", std::nullopt, Fixture::file(), false, true},
        {"a chunked file", std::nullopt, Fixture::file(2000, true), true, true},
        {"at the single-request limit", std::nullopt, Fixture::file(parlume::MessageFile::maximumWholeSize), true,
         true},
        {"no relay to ask", std::nullopt, Fixture::file(), true, false},
    };
    for (const Case& c : cases) {
        // A new fixture per case, so no setting or queued download carries over to the next.
        Fixture f;
        f.settings.setValue(zelvo::automaticDownloadsKey, c.automatic);
        InboxSticker s = f.sticker(c.expiresIn, c.file);
        if (!c.configured) s.configuration.reset();
        f.item.setSticker(s);
        // Gives a download that was wrongly started the chance to reach the queue before it is
        // found empty.
        drainEvents();
        EXPECT_TRUE(f.downloads.empty()) << c.name;
        EXPECT_FALSE(f.item.hasImage()) << c.name;
    }
}

TEST(InboxStickerThumbnailTest, TurningAutomaticDownloadsOnFetchesTheSticker)
{
    Fixture f;
    f.settings.setValue(zelvo::automaticDownloadsKey, false);
    f.item.setSticker(f.sticker());
    drainEvents();
    ASSERT_TRUE(f.downloads.empty());
    f.settings.setValue(zelvo::automaticDownloadsKey, true);
    // The sticker is not set again: the change of the setting alone has to make the waiting row
    // ask for its file.
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 1; }));
    EXPECT_TRUE(f.downloads.front().request.automatic);
    f.answer(png);
    EXPECT_TRUE(f.settles(true));
}

TEST(InboxStickerThumbnailTest, AStaleResultNeverShowsOnARebuiltRow)
{
    Fixture f;
    const InboxSticker first = f.sticker();
    const InboxSticker second = f.sticker();
    f.item.setSticker(first);
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 1; }));
    // The row now shows another message before the first download comes back.
    f.item.setSticker(second);
    // Changing the row does not take the first request off the queue, so the next answer still
    // belongs to the first message.
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 2; }));
    f.answer(png);
    f.settle();
    EXPECT_FALSE(f.item.hasImage()) << "the first message's picture showed for the second";
    f.answer(encodedImage(50, 50, "png", Qt::yellow));
    ASSERT_TRUE(f.settles(true));
    // Yellow can only come from the second answer, as the first was dark green.
    EXPECT_EQ(f.item.image()->pixelColor(25, 25), QColor(Qt::yellow));

    // The message expires while its bytes travel: they are dropped.
    f.item.setSticker(f.sticker(30));
    ASSERT_TRUE(processEventsUntil([&] { return f.downloads.size() == 1; }));
    // Moves the date exactly onto the expiry. The clock stands still, so no timer can be what
    // removes the picture: the date has to be checked again once the bytes are there.
    f.date = f.date.addSecs(30);
    f.answer(png);
    f.settle();
    EXPECT_FALSE(f.item.hasImage());
}

} // namespace
} // namespace parlume::testing
