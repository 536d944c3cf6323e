/*
 * Follows the shared look of a conversation, its wallpaper, transparency and bubble colours, in
 * both directions. The first two tests apply received values directly and check what is clamped,
 * dropped or refused and which picture file remains. The other two go through the test relay: a
 * local change starts a writer that pauses on the manual clock before it sends, and a watcher on
 * the other side reads again after a signal. The last test also blocks the shared thread pool, so
 * that a local change surely falls between the arrival of a picture and its check.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/RelayInstallations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QBuffer>
#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ChatBubbleColors;
using zelvo::ChatWallpaper;
using zelvo::ConversationDirectory;
using Topic = zelvo::RelayEvents::Topic;

namespace {

using Installation = TestInstallation;

// Despite its name it encodes in whatever format is given, which is how the PNG for the refusal
// test is made.
QByteArray jpeg(int width, int height, const char* format = "JPEG")
{
    return encodedImage(width, height, format, Qt::darkCyan);
}

// Holds the only thread of the shared pool with work of its own, so work sent there waits in its
// queue until the hold ends. (A reserved thread would not do: a pool with nothing running still
// runs what comes.) A picture is checked with a watcher of the answer: `checkWaiting()` says one
// was handed over.
class SharedPoolHold : public QObject {
public:
    SharedPoolHold() : pool_(*QThreadPool::globalInstance()), threads_(pool_.maxThreadCount())
    {
        // The steps depend on their order: older work must be finished before the pool shrinks to
        // one thread, or the hold could end up queued behind it. The previous thread count was
        // saved before this, for the destructor.
        pool_.waitForDone();
        pool_.setMaxThreadCount(1);
        pool_.start([this] {
            taken_.release();
            release_.acquire();
        });
        // Returns only once the job runs and so occupies the thread; from here on, new work can
        // only queue.
        taken_.acquire();
        // A filter on the application object sees the events of all objects in its thread, so the
        // watcher need not be known here.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~SharedPoolHold() override
    {
        // Releasing the job also lets the queued work run. The wait must come before the members
        // go, since the job still uses the semaphores, and before the old thread count is put
        // back.
        QCoreApplication::instance()->removeEventFilter(this);
        release_.release();
        pool_.waitForDone();
        pool_.setMaxThreadCount(threads_);
    }
    SharedPoolHold(const SharedPoolHold&) = delete;
    SharedPoolHold& operator=(const SharedPoolHold&) = delete;

    bool checkWaiting() const { return checkWaiting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The watcher hears of the check as soon as it is handed over, before it can run.
        if (event->type() == QEvent::FutureCallOut && dynamic_cast<QFutureWatcher<bool>*>(watched))
            checkWaiting_ = true;
        // False passes the event on to the watcher, so the check is observed but not held up.
        return false;
    }

private:
    // Must stay declared before threads_, whose initial value is read from it.
    QThreadPool& pool_;
    int threads_;
    QSemaphore taken_;
    QSemaphore release_;
    bool checkWaiting_ = false;
};

class SharedAppearanceTest : public RelayInstallationsTest {
public:
    std::unique_ptr<Installation> install(const TestDevice& device, const TestDevice& contact)
    {
        relay.addDevice(device.configuration(relay.address()));
        auto installation =
            std::make_unique<Installation>(device.identity, accountOf(device, relay.address(), {contact.contact()}));
        (*installation)->appearances().setWallpaperFolder(installation->folder.filePath(QStringLiteral("Wallpapers")));
        // The wallpaper folder lies inside the installation's own folder, so Alice and Bob do not
        // share picture files although both run in one process.
        return installation;
    }

    std::size_t sends() const { return relay.hits("PUT", "/v1/chat-appearance"); }
};

TEST_F(SharedAppearanceTest, ReceivedValuesAreClampedAndOnlyKnownWallpapersKept)
{
    auto alices = install(a, b);
    // front() on an empty list is undefined, so the test stops here if there are no presets.
    ASSERT_FALSE(ChatWallpaper::presets().empty());
    const QString preset = ChatWallpaper::presets().front().id;
    struct Row {
        const char* name;
        SharedAppearance received;
        std::optional<QString> wallpaper;
        std::optional<double> transparency;
        ChatBubbleColors colors;
    };
    // The transparency is clamped: 1.7 becomes 1.0 and -0.2 becomes 0.0. Colours are not:
    // 16,777,215 is 0xFFFFFF, the largest 24-bit value, and is kept, while 16,777,216 and -1 are
    // dropped, leaving that colour absent.
    const Row rows[] = {
        {"a preset and colours at the limits",
         {preset, {}, 1.7, 16'777'215, 0, 16'777'216},
         preset,
         1.0,
         {16'777'215, 0, std::nullopt}},
        {"an unknown wallpaper, below zero", {QStringLiteral("inconnu"), {}, -0.2, -1, {}, {}}, std::nullopt, 0.0, {}},
        {"nothing at all", {}, std::nullopt, std::nullopt, {}},
    };
    // The rows are applied to the same contact one after the other, so the empty last row also
    // shows that absent values clear what an earlier row had set.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (*alices)->appearances().applySharedAppearance(row.received, b.id, QUuid::createUuid(), QString());
        const auto record = (*alices)->presentations().presentation(b.id);
        EXPECT_EQ(record.wallpaper, row.wallpaper);
        EXPECT_EQ(record.wallpaperTransparency, row.transparency);
        EXPECT_EQ(record.bubbleColors, row.colors); // always present, even with three absent colours
    }
}

TEST_F(SharedAppearanceTest, AReceivedPictureMustBeASmallJpegAndReplacesTheOldFile)
{
    auto alices = install(a, b);
    const QString folder = (*alices)->appearances().wallpaperFolder();
    const QString oldName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    zelvo::storeCustomWallpaper(folder, jpeg(8, 8), oldName);
    (*alices)->presentations().setWallpaper(oldName, b.id);

    // Refused pictures change nothing, the old file included.
    const std::pair<const char*, QByteArray> refused[] = {
        {"a PNG", jpeg(8, 8, "PNG")},
        {"too wide", jpeg(1801, 1)},
        {"not a picture", QByteArray("\xFF\xD8\xFF garbage", 12)},
        {"too large", QByteArray(780'001, 'x')},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        SharedAppearance received;
        received.image = bytes;
        EXPECT_THROW((*alices)->appearances().applySharedAppearance(received, b.id, QUuid::createUuid(), QString()),
                     MessagingError);
        EXPECT_EQ((*alices)->presentations().presentation(b.id).wallpaper, oldName);
    }

    SharedAppearance received;
    // Exactly 1800 pixels wide, which is still accepted.
    received.image = jpeg(1800, 4);
    (*alices)->appearances().applySharedAppearance(received, b.id, QUuid::createUuid(), QString());
    // The received picture is filed under the contact's id, whatever name was in use before.
    const QString name = uuidText(b.id);
    EXPECT_EQ((*alices)->presentations().presentation(b.id).wallpaper, name);
    QFile stored(zelvo::customWallpaperPath(folder, name));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The bytes are stored as they came, without being encoded again.
    EXPECT_EQ(stored.readAll(), *received.image);
    EXPECT_FALSE(QFile::exists(zelvo::customWallpaperPath(folder, oldName)));
    // Only names of the expected form give a path, so a name can never lead out of the wallpaper
    // folder.
    EXPECT_THROW(zelvo::customWallpaperPath(folder, QStringLiteral("../settings")), MessagingError);
}

TEST_F(SharedAppearanceTest, ChangesAreSentOnceTheyPauseAndAChangeDuringASendIsSentAfterIt)
{
    auto alices = install(a, b);
    relay.addDevice(b.configuration(relay.address()));
    // Moves the clock through every deadline on the way, as time passes.
    const auto move = [&](ManualClock::Duration by) {
        const auto target = alices->clock.now() + by;
        // Draining the events at each stop lets a woken task set its next deadline from the
        // instant it was due. One jump to the target would make it count its next pause from too
        // late an instant.
        while (const auto next = alices->clock.nextDeadline()) {
            if (*next > target) break;
            alices->clock.advanceTo(*next);
            drainEvents();
        }
        alices->clock.advanceTo(target);
        drainEvents();
    };
    const QString preset = ChatWallpaper::presets().front().id;
    (*alices)->presentations().setWallpaper(preset, b.id);
    for (int i = 0; i < 5; ++i) {
        if (i > 0) move(100ms);
        (*alices)->appearances().syncAppearance(b.id);
        drainEvents();
    }
    // The pause is 280 ms and is repeated as long as a change fell into it. The changes at 0, 100
    // and 200 ms fall into the first, those at 300 and 400 ms into the second, and the third
    // passes quietly, so the send comes at 3 x 280 = 840 ms.
    move(439ms); // 839 ms after the first change
    EXPECT_EQ(sends(), 0u);
    move(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return sends() == 1; }));

    // A change while the next send is under way: sent again 280 ms after that send ended.
    const auto idle = [&] { return !(*alices)->appearances().syncingAppearance(b.id); };
    ASSERT_TRUE(processEventsUntil(idle));
    EXPECT_EQ(sends(), 1u);
    // The relay stores this send but keeps back its answer, so for the writer it is still under
    // way when the next change comes.
    relay.holdNext("PUT", "/v1/chat-appearance", TestRelay::HoldPoint::storedUnanswered);
    (*alices)->appearances().syncAppearance(b.id);
    alices->clock.advance(280ms);
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    (*alices)->appearances().syncAppearance(b.id);
    relay.release();
    // The writer has its answer and has begun the pause for the change made meanwhile. Only now
    // may the clock move, or the 280 ms would not count from the end of the send.
    ASSERT_TRUE(processEventsUntil([&] { return alices->clock.pendingSleepers() == 1; }));
    EXPECT_EQ(sends(), 2u);
    alices->clock.advance(279ms);
    drainEvents();
    EXPECT_EQ(sends(), 2u);
    alices->clock.advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return sends() == 3; }));
    ASSERT_TRUE(processEventsUntil(idle));
    EXPECT_TRUE((*alices)->appearances().appearanceErrors().empty());

    // A failed send leaves the French text; the next change clears it.
    relay.failNext("PUT", "/v1/chat-appearance", 500);
    (*alices)->appearances().syncAppearance(b.id);
    alices->clock.advance(280ms);
    ASSERT_TRUE(processEventsUntil([&] { return !(*alices)->appearances().appearanceErrors().empty(); }));
    EXPECT_EQ((*alices)->appearances().appearanceErrors().at(b.id), ConversationDirectory::appearanceErrorText);
    (*alices)->appearances().syncAppearance(b.id);
    // The error goes as soon as the change is announced, before anything is sent again.
    EXPECT_TRUE((*alices)->appearances().appearanceErrors().empty());
}

TEST_F(SharedAppearanceTest, AWallpaperAndColoursSetByOneMemberReachTheOther)
{
    auto alices = install(a, b);
    auto bobs = install(b, a);
    Started<void> watching((*bobs)->appearances().watchAppearances(a.id, newTask()));
    // Bob's watcher has finished its first read and sleeps, so what he receives below is owed to
    // the signals.
    ASSERT_TRUE(processEventsUntil([&] { return bobs->clock.pendingSleepers() == 1; }));

    const QString preset = ChatWallpaper::presets().back().id;
    (*alices)->presentations().setWallpaper(preset, b.id);
    (*alices)->presentations().setWallpaperTransparency(0.4, b.id);
    (*alices)->presentations().setBubbleColors(ChatBubbleColors{0x112233, 0x445566, 0xFFFFFF}, b.id);
    (*alices)->appearances().syncAppearance(b.id);
    alices->clock.advance(280ms);
    // Until Alice has the relay's answer her writer still runs, and a change made then is sent after
    // a pause of its own, which this test's clock would never reach.
    ASSERT_TRUE(processEventsUntil([&] { return sends() == 1 && !(*alices)->appearances().syncingAppearance(b.id); }));

    (*bobs)->context().relayEvents().signal({Topic::directory});
    ASSERT_TRUE(processEventsUntil([&] { return (*bobs)->presentations().presentation(a.id).wallpaper == preset; }));
    const auto record = (*bobs)->presentations().presentation(a.id);
    ASSERT_TRUE(record.wallpaperTransparency.has_value());
    EXPECT_NEAR(*record.wallpaperTransparency, 0.4, 1e-9);
    EXPECT_EQ(record.bubbleColors, (ChatBubbleColors{0x112233, 0x445566, 0xFFFFFF}));

    // While a change of Bob's waits to be sent, his watcher reads nothing.
    (*bobs)->appearances().syncAppearance(a.id);
    // Counted before the signal, which would normally make the watcher read. The number must not
    // change while Bob's own look is unsent, or the relay's older one could overwrite it.
    const auto reads = relay.hits("GET", "/v1/chat-appearance");
    (*bobs)->context().relayEvents().signal({Topic::directory});
    drainEvents();
    EXPECT_EQ(relay.hits("GET", "/v1/chat-appearance"), reads);
    // Bob's pending change has to go out first; until then his watcher would ignore the signals of
    // the next steps as well.
    bobs->clock.advance(280ms);
    ASSERT_TRUE(processEventsUntil([&] { return !(*bobs)->appearances().syncingAppearance(a.id); }));

    // A custom wallpaper travels as its picture and lands in Bob's own file.
    const QString custom = uuidText(QUuid::createUuid());
    const QByteArray picture = jpeg(40, 30);
    zelvo::storeCustomWallpaper((*alices)->appearances().wallpaperFolder(), picture, custom);
    (*alices)->presentations().setWallpaper(custom, b.id);
    (*alices)->appearances().syncAppearance(b.id);
    alices->clock.advance(280ms);
    ASSERT_TRUE(processEventsUntil([&] { return !(*alices)->appearances().syncingAppearance(b.id); }));
    (*bobs)->context().relayEvents().signal({Topic::directory});
    // The name Alice gave her file is not used on Bob's side: his copy is named after her id.
    // Later pictures of hers therefore go to the same file.
    ASSERT_TRUE(
        processEventsUntil([&] { return (*bobs)->presentations().presentation(a.id).wallpaper == uuidText(a.id); }));
    // A missing file gives empty bytes, so the comparison fails plainly instead of the test
    // breaking off.
    const auto bobsFile = [&] {
        QFile received(zelvo::customWallpaperPath((*bobs)->appearances().wallpaperFolder(), uuidText(a.id)));
        return received.open(QIODevice::ReadOnly) ? received.readAll() : QByteArray();
    };
    EXPECT_EQ(bobsFile(), picture);

    // Alice's next picture is checked while Bob changes the conversation's look: his change is the
    // newer one, and the file his wallpaper names keeps the picture he sees.
    zelvo::storeCustomWallpaper((*alices)->appearances().wallpaperFolder(), jpeg(50, 20), custom);
    (*alices)->appearances().syncAppearance(b.id);
    alices->clock.advance(280ms);
    ASSERT_TRUE(processEventsUntil([&] { return !(*alices)->appearances().syncingAppearance(b.id); }));
    {
        // While this block lasts, the check of the new picture waits in the pool's queue and Bob's
        // change is made before it can run. Leaving the block destroys the hold and lets the check
        // go ahead.
        SharedPoolHold hold;
        (*bobs)->context().relayEvents().signal({Topic::directory});
        ASSERT_TRUE(processEventsUntil([&] { return hold.checkWaiting(); })) << "the picture was not checked";
        (*bobs)->presentations().setWallpaperTransparency(0.7, a.id);
        (*bobs)->appearances().syncAppearance(a.id);
    }
    // A wait of 0 ms only asks whether the pool is idle, so the event loop keeps running between
    // the questions and nothing that needs it is blocked.
    ASSERT_TRUE(processEventsUntil([&] { return QThreadPool::globalInstance()->waitForDone(0); }));
    drainEvents();
    // Both pictures would have the same file name, so checking the wallpaper's name is not enough:
    // writing the late picture would change what Bob sees even with his settings untouched.
    EXPECT_EQ(bobsFile(), picture);
    EXPECT_EQ((*bobs)->presentations().presentation(a.id).wallpaper, uuidText(a.id));
    EXPECT_EQ((*bobs)->presentations().presentation(a.id).wallpaperTransparency, 0.7);
    // Bob's watcher is still running and uses his installation, a local of this test, so it must
    // end before that is destroyed.
    stopTasks();
}

} // namespace
