// The screen-share controller over a capture and a room of the test's own: our chooser's lists,
// a share from choice to published picture and back, a stop at each wait of the start, the
// failures and their texts, the capture stopping by itself, the outlines following a moved window
// and the tab's click.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "support/ScreenShareFakes.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace std::chrono_literals;
using parlume::testing::drainEvents;
using parlume::testing::processEventsUntil;
using State = ScreenShareController::State;
using namespace zelvo::testing;

namespace {

// A controller over a fake capture and room, idle and with three windows to offer. Their titles
// mix letter case and numbers, so the chooser's order differs from the capture's: window 13,
// "Budget", is last in this list and first in the chooser.
struct Fixture : SharingRig {
    Fixture() : SharingRig(1040)
    {
        capture.list = {window(11, QStringLiteral("Fenêtre 10")), window(12, QStringLiteral("fenêtre 9")),
                        window(13, QStringLiteral("Budget"))};
    }
    // This body runs before the members of SharingRig are destroyed, so a start or stop still in
    // progress ends while the capture and room it uses exist. A test may therefore finish in the
    // middle of a share.
    ~Fixture()
    {
        controller.stop();
        processEventsUntil([&] { return controller.state() == State::idle; });
    }
    bool reaches(State state)
    {
        return processEventsUntil([&] { return controller.state() == state; });
    }
    // Keeps the chooser's order, so comparing the result with an expected vector checks the
    // sorting as well as the filtering.
    std::vector<QString> titles() const
    {
        std::vector<QString> titles;
        for (const auto& choice : controller.sourceChoices())
            titles.push_back(choice.title);
        return titles;
    }
    // The choices arrive after choose has returned, hence the wait before front() is read. A
    // failed ASSERT_TRUE leaves only this helper, not the test that called it, so callers check
    // the state they expect next.
    void shareFirstWindow(bool audio = false)
    {
        controller.choose(ScreenShareSource::window, room, audio);
        ASSERT_TRUE(processEventsUntil([&] { return !controller.sourceChoices().empty(); }));
        controller.pick(controller.sourceChoices().front().id);
    }
};

} // namespace

TEST(ScreenShareChooser, ListsOtherApplicationsWindowsByTitleAsPeopleReadThem)
{
    Fixture f;
    const qint64 own = QCoreApplication::applicationPid();
    // The title is only spaces, so the window is listed under its application's name, "Agenda".
    // Process 77 sets it apart from the other windows, which matters when windows are grouped by
    // application.
    f.capture.list.push_back(
        window(20, QStringLiteral("   "), QRectF(0, 0, 300, 200), 77, 0, QStringLiteral("Agenda")));
    // One window is too narrow and the next too low, each ample in its other dimension, so width
    // and height are each tested alone.
    f.capture.list.push_back(window(21, QStringLiteral("Étroite"), QRectF(0, 0, 79, 400)));
    f.capture.list.push_back(window(22, QStringLiteral("Basse"), QRectF(0, 0, 400, 59)));
    f.capture.list.push_back(window(23, QStringLiteral("Panneau"), QRectF(0, 0, 400, 400), 4242, 2));
    // Large enough to be listed; what excludes it is the process id, that of the running test.
    f.capture.list.push_back(window(24, QStringLiteral("La nôtre"), QRectF(0, 0, 400, 400), own));
    f.controller.choose(ScreenShareSource::window, f.room, false);
    EXPECT_EQ(f.controller.state(), State::choosing);
    ASSERT_TRUE(processEventsUntil([&] { return !f.controller.sourceChoices().empty(); }));
    // Letter case is ignored and digits compare as numbers, so 9 comes before 10. A plain
    // character comparison would put "Fenêtre 10" before "fenêtre 9", both for its capital and
    // because '1' sorts before '9'.
    EXPECT_EQ(f.titles(), (std::vector<QString>{QStringLiteral("Agenda"), QStringLiteral("Budget"),
                                                QStringLiteral("fenêtre 9"), QStringLiteral("Fenêtre 10")}));
    // The same rules for the windows offered to drag onto the call.
    f.controller.stop();
    // The next round has to start from idle: during a share, choose changes nothing and
    // windowChoices returns an empty list.
    ASSERT_TRUE(f.reaches(State::idle));
    const auto choices = parlume::testing::runTask(f.controller.windowChoices());
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].title, QStringLiteral("Agenda"));
    EXPECT_EQ(choices[3].title, QStringLiteral("Fenêtre 10"));

    // An application is its windows together; the screens are listed by number.
    f.controller.choose(ScreenShareSource::application, f.room, false);
    ASSERT_TRUE(processEventsUntil([&] { return !f.controller.sourceChoices().empty(); }));
    EXPECT_EQ(f.titles(), (std::vector<QString>{QStringLiteral("Agenda"), QStringLiteral("Tableur")}));
    // The count covers only windows that pass the filters, here 11, 12 and 13; the panel, the
    // undersized windows and our own window add nothing to it.
    EXPECT_EQ(f.controller.sourceChoices()[1].detail, QStringLiteral("3 fenêtres"));
    f.controller.stop();
    ASSERT_TRUE(f.reaches(State::idle));
    f.controller.choose(ScreenShareSource::display, f.room, false);
    ASSERT_TRUE(processEventsUntil([&] { return !f.controller.sourceChoices().empty(); }));
    EXPECT_EQ(f.titles(), (std::vector<QString>{QStringLiteral("Écran 1")}));
}

// Follows one share through the fakes: what was opened, what was published, what the sink delivers
// to the tracks, then the withdrawal of both tracks.
TEST(ScreenShareFlow, PublishesTheChosenWindowAndTakesEverythingDownWhenStopped)
{
    Fixture f;
    f.shareFirstWindow(true);
    ASSERT_TRUE(f.reaches(State::sharing));
    EXPECT_TRUE(f.controller.includesAudio());
    ASSERT_TRUE(f.capture.opened);
    // Window 13 because "Budget" sorts first among the choices; the capture is then opened at that
    // window's own size, 640×480.
    EXPECT_EQ(f.capture.opened->window, 13u);
    EXPECT_EQ(f.capture.openedWith.size, QSize(640, 480));
    EXPECT_TRUE(f.capture.openedWith.audio);
    EXPECT_EQ(f.room->publishedOptions->name, QStringLiteral("screen_share"));
    EXPECT_EQ(f.room->publishedOptions->maximumBitrate, 6'000'000);
    EXPECT_EQ(f.room->publishedOptions->maximumFramesPerSecond, 15);

    // Frames reach the track; the sound reaches its sealed data track.
    auto picture = std::make_shared<MemoryPixelBuffer>(QSize(640, 480));
    CapturedFrameInfo info;
    info.screen = QRectF(100, 100, 640, 480);
    f.capture.stream->sink->frame(picture, info);
    // A tick carries no picture, yet the track receives a frame for it: one from frame() and one
    // from tick() make the two expected below.
    f.capture.stream->sink->tick();
    EXPECT_EQ(f.room->video->frames, 2);
    // Samples of both channels in one buffer: 960 per channel times 2 is 1,920 floats, or 20 ms at
    // 48,000 Hz. The fake track counts one frame for the whole call.
    const std::vector<float> sound(960 * 2, 0.25f);
    f.capture.stream->sink->audio(sound.data(), 960, 2, 48000);
    EXPECT_EQ(f.room->audio->frames, 1);

    // The outline and the tab stand by the window, and the tab's click stops the share.
    EXPECT_EQ(f.controller.outlines().frames(), (QList<QRectF>{QRectF(100, 100, 640, 480)}));
    EXPECT_TRUE(f.controller.outlines().tabShown());
    // The tab is 44 wide and stands against the window's left edge: 100 − 44 = 56.
    EXPECT_EQ(f.controller.outlines().tabFrame().left(), 56);
    f.controller.outlines().requestStop();
    // Sound and tab are gone as soon as the stop is requested, before any event is processed.
    // Unpublishing takes longer, so the track counts are read only after idle.
    EXPECT_FALSE(f.controller.includesAudio());
    EXPECT_FALSE(f.controller.outlines().tabShown());
    ASSERT_TRUE(f.reaches(State::idle));
    EXPECT_EQ(f.room->video->unpublished, 1);
    EXPECT_EQ(f.room->audio->unpublished, 1);
    EXPECT_EQ(liveStreams, 0);
    EXPECT_EQ(f.controller.error(), std::nullopt);
}

TEST(ScreenShareFlow, AStopAtEachWaitOfTheStartLeavesNothingRunning)
{
    enum class Wait {
        listing,
        opening,
        starting,
        publishing
    };
    // Each wait gets its own fixture, so no gate, track or error carries over from the previous
    // round.
    for (const Wait wait : {Wait::listing, Wait::opening, Wait::starting, Wait::publishing}) {
        SCOPED_TRACE(static_cast<int>(wait));
        Fixture f;
        Gate* gate = wait == Wait::listing    ? &f.capture.listGate
                     : wait == Wait::opening  ? &f.capture.openGate
                     : wait == Wait::starting ? &f.capture.startGate
                                              : &f.room->publishGate;
        // The gate must be held before share is called, or the start could pass it before the stop
        // arrives.
        gate->held = true;
        ASSERT_TRUE(f.controller.share(13, 4242, f.room, false));
        EXPECT_EQ(f.controller.state(), State::starting);
        // Lets the start advance until it blocks at the held gate. Without this, stop could come
        // before the wait under test was reached.
        drainEvents();
        f.controller.stop();
        EXPECT_EQ(f.controller.state(), State::stopping);
        // What the start still completes is withdrawn once it has ended.
        gate->open();
        ASSERT_TRUE(f.reaches(State::idle));
        EXPECT_EQ(liveStreams, 0);
        // The video track exists only if the start got as far as publishing. When it did, the
        // track that arrived after the stop must be withdrawn exactly once.
        if (f.room->video) EXPECT_EQ(f.room->video->unpublished, 1);
        EXPECT_EQ(f.controller.error(), std::nullopt);
        // A new share can begin at once.
        f.controller.choose(ScreenShareSource::window, f.room, false);
        // The round ends while still choosing; the fixture's destructor stops that choice.
        EXPECT_EQ(f.controller.state(), State::choosing);
    }
}

TEST(ScreenShareFlow, FailuresEndIdleWithTheirText)
{
    // One way for a start to fail: arrange changes the fakes before the controller is used,
    // byWindow skips the chooser and names window 13 directly, and an empty error means the share
    // ends without a text, as when the user cancels.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        bool audio;
        bool byWindow;
        std::optional<QString> error;
    };
    const QString failed = QStringLiteral("Impossible de démarrer le partage d’écran.");
    const QString failedWithSound = QStringLiteral("Impossible de démarrer le partage avec le son.");
    const Case cases[] = {
        {"the capture does not start", [](Fixture& f) { f.capture.startFails = true; }, false, false, failed},
        {"sound in a room that does not seal", [](Fixture& f) { f.room->seals = false; }, true, false, failedWithSound},
        {"sound without the right to send data", [](Fixture& f) { f.room->publishesData = false; }, true, false,
         failedWithSound},
        {"a sound track that is not sealed", [](Fixture& f) { f.room->audioSealed = false; }, true, false,
         failedWithSound},
        {"the window closed", [](Fixture& f) { f.capture.list.clear(); }, false, true,
         QStringLiteral("Cette fenêtre n’est plus disponible.")},
        {"the window list cannot be read", [](Fixture& f) { f.capture.listFails = true; }, false, true,
         QStringLiteral("Impossible de retrouver la fenêtre à partager.")},
        {"the portal refused",
         [](Fixture& f) {
             // pickFails alone gives the text of a picker that did not open; pickRefused beside it
             // selects the permission text instead.
             f.capture.systemPicker = true;
             f.capture.pickFails = true;
             f.capture.pickRefused = true;
         },
         false, false, ScreenShareController::permissionText()},
        {"the system's picker did not open",
         [](Fixture& f) {
             f.capture.systemPicker = true;
             f.capture.pickFails = true;
         },
         false, false, QStringLiteral("Le sélecteur de partage d’écran n’a pas pu s’ouvrir.")},
        {"the system's picker cancelled", [](Fixture& f) { f.capture.systemPicker = true; }, false, false,
         std::nullopt},
        {"nothing to choose from", [](Fixture& f) { f.capture.list.clear(); }, false, false,
         QStringLiteral("Le sélecteur de partage d’écran n’a pas pu s’ouvrir.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.arrange(f);
        // Tested first because the closed-window case also empties the list, and would otherwise
        // be taken for a chooser with nothing to offer.
        if (c.byWindow) {
            ASSERT_TRUE(f.controller.share(13, 4242, f.room, c.audio));
        } else if (f.capture.systemPicker || f.capture.list.empty()) {
            // These cases never fill the chooser's list, so shareFirstWindow would wait for
            // choices that do not come.
            f.controller.choose(f.capture.list.empty() ? ScreenShareSource::window : ScreenShareSource::display, f.room,
                                c.audio);
        } else {
            f.shareFirstWindow(c.audio);
        }
        // Idle is also the state before the share, but choose and share leave it before returning,
        // so this wait cannot succeed on the initial state.
        ASSERT_TRUE(processEventsUntil([&] { return f.controller.state() == State::idle; }));
        EXPECT_EQ(f.controller.error(), c.error);
        EXPECT_EQ(liveStreams, 0);
        // An unsealed sound track is discovered only after it was published, so it has to be
        // withdrawn. A room that does not seal is refused earlier, before any sound track exists.
        // In neither case is the picture published.
        if (f.room->audio && !f.room->audioSealed) EXPECT_EQ(f.room->audio->unpublished, 1);
        if (!f.room->seals) EXPECT_FALSE(f.room->audio);
        EXPECT_FALSE(f.room->video);
        // The text stays until the views clear it or a share begins.
        f.controller.stop();
        EXPECT_EQ(f.controller.error(), c.error);
    }
}

TEST(ScreenShareFlow, RefusesWhatCannotStartAndIgnoresLateAnswers)
{
    Fixture f;
    f.room->isConnected = false;
    f.controller.choose(ScreenShareSource::window, f.room, false);
    EXPECT_EQ(f.controller.state(), State::idle);
    EXPECT_FALSE(f.controller.share(13, 4242, f.room, false));
    // New rooms, so the disconnection set above plays no part in these refusals: the first call
    // names this process's own window, the second an identifier that no list gave out.
    EXPECT_FALSE(f.controller.share(13, QCoreApplication::applicationPid(), std::make_shared<FakeRoom>(), false));
    EXPECT_FALSE(f.controller.share(QUuid::createUuid(), std::make_shared<FakeRoom>(), false));
    f.room->isConnected = true;

    // A choice from an older list is no longer one.
    const auto older = parlume::testing::runTask(f.controller.windowChoices());
    ASSERT_FALSE(older.empty());
    // Called only for its effect: a new list replaces the identifiers of the previous one. The
    // same window is still there, yet its older identifier is refused.
    parlume::testing::runTask(f.controller.windowChoices());
    EXPECT_FALSE(f.controller.share(older.front().id, f.room, false));

    f.controller.setError(QStringLiteral("un avis"));
    f.shareFirstWindow();
    ASSERT_TRUE(f.reaches(State::sharing));
    // The notice set before the share is gone once it runs, so an old text is not mistaken for
    // this share's result.
    EXPECT_EQ(f.controller.error(), std::nullopt);
    f.controller.choose(ScreenShareSource::display, f.room, false);
    EXPECT_EQ(f.controller.state(), State::sharing);
    EXPECT_TRUE(parlume::testing::runTask(f.controller.windowChoices()).empty());

    // The capture stopping by itself ends the share without a text.
    f.capture.stream->sink->stopped();
    ASSERT_TRUE(f.reaches(State::idle));
    EXPECT_EQ(f.controller.error(), std::nullopt);
    EXPECT_EQ(liveStreams, 0);
}

TEST(ScreenShareFlow, ADroppedWindowsNoticeShowsOnceTheShareRuns)
{
    Fixture f;
    // The last argument is a task whose text appears through error() although the share succeeded,
    // so a text there does not by itself mean failure. The lambda captures nothing, so its
    // coroutine depends on no closure that might be gone when it resumes.
    ASSERT_TRUE(f.controller.share(13, 4242, f.room, false, []() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("La fenêtre est revenue à sa place.");
    }));
    ASSERT_TRUE(f.reaches(State::sharing));
    EXPECT_EQ(f.controller.error(), QStringLiteral("La fenêtre est revenue à sa place."));
}

TEST(ScreenShareOutlinesFlow, TheOutlineFollowsAMovedWindowAndTheTabSlidesAlongItsEdge)
{
    Fixture f;
    f.shareFirstWindow();
    ASSERT_TRUE(f.reaches(State::sharing));
    SharedSourceOutlines& outlines = f.controller.outlines();
    // The last entry is window 13, the one being shared. Only the fake's list changes here; the
    // outline learns of the move when the list is read again, after the clock advances.
    f.capture.list.back().frame = QRectF(400, 200, 640, 480);
    f.clock.advance(180ms);
    ASSERT_TRUE(processEventsUntil([&] { return outlines.frames() == QList<QRectF>{QRectF(400, 200, 640, 480)}; }));
    // Again left of the window and level with its top: 400 − 44 = 356, and 356 + 44 meets the
    // window's edge at 400.
    EXPECT_EQ(outlines.tabFrame(), QRectF(356, 200, 44, 164));
    EXPECT_TRUE(outlines.tabRoundsLeft());
    outlines.moveTab(10'000);
    // A move far past the end is limited to the window's lower edge: 200 + 480 = 680, which puts
    // the top of the 164-high tab at 516.
    EXPECT_EQ(outlines.tabFrame().bottom(), 680);
    // A window gone from the list loses its outline; the tab keeps its source.
    f.capture.list.clear();
    f.clock.advance(180ms);
    ASSERT_TRUE(processEventsUntil([&] { return outlines.frames().isEmpty(); }));
    EXPECT_TRUE(outlines.tabShown());
}
