// Sharing another application's window by dropping it onto the floating video, against a desktop
// of the test's own: which presses start a drag (the title band, the frontmost shareable window,
// never ours nor the video itself), which releases share (moved with the pointer, not resized,
// over the video), the release a poll catches once, the highlight as the window comes and goes,
// and putting the window back (in place, moved since, grabbed again, gone, or one of two twins).

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "support/DesktopWindowFakes.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace std::chrono_literals;
using parlume::testing::drainEvents;
using parlume::testing::processEventsUntil;
using Entry = DesktopWindowList::Entry;
using zelvo::testing::FakeDesktop;

namespace {

constexpr std::int64_t ownPid = 100;
constexpr std::int64_t otherPid = 200;
const QRectF panelFrame(1500, 700, 320, 180);

struct Fixture {
    Fixture()
    {
        // Front to back: a tooltip, our own window, a short window, a tall one.
        desktop->windows = {
            {1, otherPid, QRectF(400, 100, 70, 40), true},
            {2, ownPid, QRectF(1000, 100, 400, 300), true},
            {3, otherPid, QRectF(100, 500, 400, 120), true},
            {4, otherPid, QRectF(100, 100, 800, 600), true},
        };
        drop.attach([this] { return panelShown ? std::optional<QRectF>(panelFrame) : std::nullopt; });
        drop.setAccept([this](std::uint32_t id, std::int64_t owner, FloatingDesktopWindowDrop::Restore restore) {
            accepted.push_back({id, owner});
            restores.push_back(std::move(restore));
            return true;
        });
    }
    // The user drags window `id` by `by` with the pointer, the window following `follow` off it.
    void dragBy(std::uint32_t id, QPointF from, QPointF by, QPointF follow = {}, QSizeF grow = {})
    {
        drop.mouseDown(from);
        desktop->buttonDown = true;
        Entry& window = desktop->at(id);
        window.bounds.translate(by + follow);
        window.bounds.setSize(window.bounds.size() + grow);
        desktop->pointerAt = from + by;
    }

    parlume::ManualClock clock;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    FloatingDesktopWindowDrop drop{desktop, clock, ownPid};
    bool panelShown = true;
    std::vector<std::pair<std::uint32_t, std::int64_t>> accepted;
    std::vector<FloatingDesktopWindowDrop::Restore> restores;
};

// From the tall window's title band to the middle of the floating video.
const QPointF grip(300, 120);
const QPointF toPanel = panelFrame.center() - grip;

} // namespace

TEST(FloatingDesktopWindowDropPress, OnlyATitleBandPressOnAForeignShareableWindowStartsADrag)
{
    struct Case {
        const char* name;
        QPointF press;
        bool drags;
    };
    const Case cases[] = {
        {"the tall window's band, 52 points down", {300, 152}, true},
        {"below its 52 points", {300, 153}, false},
        {"the short window's top third (40 points)", {300, 540}, true},
        {"below its top third", {300, 541}, false},
        {"a tooltip is passed over for the window behind", {420, 110}, true},
        {"our own window", {1100, 110}, false},
        {"the floating video itself", panelFrame.center(), false},
        {"the desktop", {1900, 1000}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.drop.mouseDown(k.press);
        EXPECT_EQ(f.drop.dragging(), k.drags);
    }

    Fixture f;
    f.desktop->at(4).normal = false;
    f.drop.mouseDown(grip);
    EXPECT_FALSE(f.drop.dragging()) << "a panel's window is no window to share";
    f.panelShown = false;
    f.desktop->at(4).normal = true;
    f.drop.mouseDown(grip);
    EXPECT_FALSE(f.drop.dragging()) << "nor is anything dropped on a hidden video";
    f.panelShown = true;
    f.drop.setAccept({});
    f.drop.mouseDown(grip);
    EXPECT_FALSE(f.drop.dragging()) << "without an action (a share runs), presses are ignored";
    EXPECT_FALSE(f.drop.watches());
}

// The presses of every application are watched only while a window can be dropped: attached to
// the shown panel and with an action to take.
TEST(FloatingDesktopWindowDropPress, PressesAreWatchedOnlyWhileADropCanBeTaken)
{
    Fixture f;
    EXPECT_EQ(f.desktop->watches, 1);
    f.desktop->press(true, grip);
    EXPECT_TRUE(f.drop.dragging()) << "the watch's presses reach the drop";
    f.desktop->press(false, grip);
    EXPECT_FALSE(f.drop.dragging());

    QSignalSpy watching(&f.drop, &FloatingDesktopWindowDrop::watchingChanged);
    f.drop.setAccept({});
    EXPECT_EQ(f.desktop->watches, 0) << "a share runs: no press is watched";
    f.drop.setAccept([](std::uint32_t, std::int64_t, FloatingDesktopWindowDrop::Restore) { return false; });
    EXPECT_EQ(f.desktop->watches, 1);
    f.drop.detach();
    EXPECT_EQ(f.desktop->watches, 0) << "the video closed";
    f.drop.attach([] { return std::optional<QRectF>(panelFrame); });
    EXPECT_EQ(f.desktop->watches, 0) << "open again, but not armed yet";
    EXPECT_EQ(watching.size(), 3);

    parlume::ManualClock clock;
    FloatingDesktopWindowDrop nowhere(nullptr, clock, ownPid);
    nowhere.attach([] { return std::optional<QRectF>(panelFrame); });
    nowhere.setAccept([](std::uint32_t, std::int64_t, FloatingDesktopWindowDrop::Restore) { return true; });
    EXPECT_FALSE(nowhere.watches()) << "a desktop that shows no other windows (Wayland) takes none";
    nowhere.mouseDown(grip);
    EXPECT_FALSE(nowhere.dragging());
}

TEST(FloatingDesktopWindowDropRelease, ShareOnlyAWindowMovedWithThePointerOntoTheVideo)
{
    struct Case {
        const char* name;
        QPointF by;
        QPointF follow;
        QSizeF grow;
        bool shared;
    };
    const Case cases[] = {
        {"moved onto the video", toPanel, {}, {}, true},
        {"lagging 40 points behind the pointer", toPanel, {-40, 0}, {}, true},
        {"more than 40 points off the pointer's path", toPanel, {-41, 0}, {}, false},
        {"resized by its top edge", toPanel, {}, {0, 3}, false},
        {"grown by 2 points", toPanel, {}, {2, 2}, true},
        {"released beside the video", toPanel + QPointF(-400, 0), {}, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.dragBy(4, grip, k.by, k.follow, k.grow);
        f.drop.mouseUp(grip + k.by);
        EXPECT_EQ(f.accepted.size(), k.shared ? 1u : 0u);
        if (k.shared) EXPECT_EQ(f.accepted.front(), std::make_pair(std::uint32_t(4), otherPid));
        EXPECT_FALSE(f.drop.dragging());
    }

    // Under 12 points of movement is no drag, even released over the video: the window's title
    // band stands just under the video here.
    Fixture f;
    const QPointF underPanel(1700, 890);
    for (const double step : {11.0, 12.0}) {
        SCOPED_TRACE(step);
        f.accepted.clear();
        f.desktop->at(4).bounds.moveTopLeft(QPointF(1600, 880));
        f.dragBy(4, underPanel, {0, -step});
        f.drop.mouseUp(underPanel + QPointF(0, -step));
        EXPECT_EQ(f.accepted.size(), step >= 12 ? 1u : 0u);
    }
}

TEST(FloatingDesktopWindowDropRelease, APollShowsTheHighlightAndDeliversAMissedReleaseOnce)
{
    Fixture f;
    QSignalSpy targetedChanges(&f.drop, &FloatingDesktopWindowDrop::targetedChanged);
    f.dragBy(4, grip, toPanel / 2);
    f.clock.advance(80ms);
    drainEvents();
    EXPECT_FALSE(f.drop.targeted()) << "halfway, not over the video";
    f.desktop->at(4).bounds.translate(toPanel / 2);
    f.desktop->pointerAt = grip + toPanel;
    f.clock.advance(80ms);
    drainEvents();
    EXPECT_TRUE(f.drop.targeted()) << "within one poll of the window reaching the video";
    f.clock.advance(80ms);
    drainEvents();
    EXPECT_EQ(targetedChanges.size(), 1) << "told only on change";

    // The release nobody reported: the next poll delivers it, and a late report finds nothing.
    f.desktop->buttonDown = false;
    f.clock.advance(80ms);
    drainEvents();
    EXPECT_EQ(f.accepted.size(), 1u);
    EXPECT_FALSE(f.drop.targeted());
    f.drop.mouseUp(grip + toPanel);
    f.clock.advance(80ms);
    drainEvents();
    EXPECT_EQ(f.accepted.size(), 1u) << "a drop is never delivered twice";
    EXPECT_EQ(f.clock.pendingSleepers(), 0u) << "no poll once the drag is over";
}

TEST(FloatingDesktopWindowDropRestore, TheWindowGoesBackUnlessTheUserTookItOrItCannotBeTold)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> afterDrop;
        std::optional<QString> notice;
        std::size_t moves;
        bool backInPlace;
    };
    const QString failed = FloatingDesktopWindowDrop::restoreFailedText;
    const Case cases[] = {
        {"put back", [](Fixture&) {}, std::nullopt, 1, true},
        {"already in place", [](Fixture& f) { f.desktop->at(4).bounds.moveTopLeft(QPointF(100, 100)); }, std::nullopt,
         0, true},
        {"moved since by the user", [](Fixture& f) { f.desktop->at(4).bounds.translate(60, 0); }, std::nullopt, 0,
         false},
        {"grabbed again", [](Fixture& f) { f.desktop->buttonDown = true; }, std::nullopt, 0, false},
        {"closed", [](Fixture& f) { f.desktop->windows.pop_back(); }, failed, 0, false},
        {"a twin of the same frame",
         [](Fixture& f) {
             Entry twin = f.desktop->at(4);
             twin.id = 5;
             f.desktop->windows.push_back(twin);
         },
         failed, 0, false},
        {"the window manager refuses", [](Fixture& f) { f.desktop->refusesMoves = true; }, failed, 4, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.dragBy(4, grip, toPanel);
        f.desktop->buttonDown = false;
        f.drop.mouseUp(grip + toPanel);
        ASSERT_EQ(f.restores.size(), 1u);
        k.afterDrop(f);
        bool done = false;
        std::optional<QString> notice;
        auto run = [&]() -> QCoro::Task<void> {
            notice = co_await f.restores.front()();
            done = true;
        };
        parlume::detach(run());
        // The four attempts stand 45 ms apart on the clock; each runs off the main thread.
        for (int step = 0; step < 4 && !done; ++step) {
            ASSERT_TRUE(processEventsUntil([&] { return done || f.clock.pendingSleepers() > 0; }));
            if (!done) f.clock.advance(45ms);
        }
        ASSERT_TRUE(processEventsUntil([&] { return done; }));
        EXPECT_EQ(notice, k.notice);
        EXPECT_EQ(f.desktop->moves.size(), k.moves);
        if (!f.desktop->windows.empty() && f.desktop->windows.back().id == 4)
            EXPECT_EQ(f.desktop->at(4).bounds.topLeft() == QPointF(100, 100), k.backInPlace);
    }
}
