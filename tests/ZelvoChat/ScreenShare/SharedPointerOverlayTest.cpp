// The others' red pointers over the sharer's real screen, as panels of a model the overlay's
// windows follow: where each panel stands so that its dot falls on the pointed spot, which
// panels are made, kept, moved or dropped as the pointers change, and over which shares they
// show at all. Then a window share on the controller: the panels follow the shared window and go
// with the share.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>

#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "ZelvoChat/ScreenShare/SharedPointerOverlay.h"
#include "support/ScreenShareFakes.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace zelvo::testing;
using namespace std::chrono_literals;
using parlume::testing::processEventsUntil;
using Pointer = SharedPointerOverlay::Pointer;

namespace {

const QRectF shared(100, 200, 800, 600);

// Where each panel's dot stands on the desktop.
std::map<QString, QPointF> dots(const SharedPointerOverlay& overlay)
{
    std::map<QString, QPointF> out;
    for (const SharedPointerOverlay::Panel& panel : overlay.panels())
        out[panel.id] = panel.frame.topLeft() + SharedPointerOverlay::dotCentre;
    return out;
}

} // namespace

TEST(SharedPointerOverlay, EachDotStandsOnItsSpotOfTheSharedFrame)
{
    struct Case {
        const char* what;
        QPointF at;
        QPointF dot;
    };
    const Case cases[] = {
        {"top left corner", {0, 0}, {100, 200}},
        {"bottom right corner", {1, 1}, {900, 800}},
        {"a quarter across, three quarters down", {0.25, 0.75}, {300, 650}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SharedPointerOverlay overlay;
        overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), k.at}}, shared);
        ASSERT_EQ(overlay.panels().size(), 1u);
        EXPECT_EQ(overlay.panels().front().frame.size(), QSizeF(184, 44));
        EXPECT_EQ(dots(overlay).at(QStringLiteral("bob")), k.dot);
        // The dot near the panel's top right, the name hanging to its left.
        EXPECT_EQ(overlay.panels().front().frame.topLeft(), k.dot - QPointF(174, 12));
    }
}

TEST(SharedPointerOverlay, PanelsAreMadeKeptAndDroppedByParticipant)
{
    SharedPointerOverlay overlay;
    QSignalSpy inserted(&overlay, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&overlay, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&overlay, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&overlay, &QAbstractItemModel::dataChanged);

    // Two at the same spot: two panels.
    overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), {0.5, 0.5}},
                  {QStringLiteral("carol"), QStringLiteral("Carol"), {0.5, 0.5}}},
                 shared);
    EXPECT_EQ(overlay.rowCount(), 2);
    EXPECT_EQ(dots(overlay),
              (std::map<QString, QPointF>{{QStringLiteral("bob"), {500, 500}}, {QStringLiteral("carol"), {500, 500}}}));
    // Carol stops; Bob moves and renamed himself: his panel stays, moved, with the name it was made with.
    inserted.clear();
    overlay.show({{QStringLiteral("bob"), QStringLiteral("Robert"), {0.25, 0.5}}}, shared);
    EXPECT_EQ(dots(overlay), (std::map<QString, QPointF>{{QStringLiteral("bob"), {300, 500}}}));
    EXPECT_EQ(overlay.panels().front().name, QStringLiteral("Bob"));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(inserted.isEmpty()) << "Bob's window is not made again";
    EXPECT_EQ(moved.size(), 1);
    EXPECT_TRUE(reset.isEmpty());
    // Gone and back: made afresh, under the new name.
    overlay.show({}, shared);
    overlay.show({{QStringLiteral("bob"), QStringLiteral("Robert"), {0.25, 0.5}}}, shared);
    EXPECT_EQ(overlay.panels().front().name, QStringLiteral("Robert"));

    // A frame of no width, or of no height, drops them all.
    for (const QRectF& flat : {QRectF(100, 200, 0, 600), QRectF(100, 200, 800, 0)}) {
        overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), {0.5, 0.5}}}, shared);
        overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), {0.5, 0.5}}}, flat);
        EXPECT_EQ(overlay.rowCount(), 0);
    }
}

TEST(SharedPointerOverlay, ShowsOnlyOverAWindowSharedAloneWhereWindowsArePlaced)
{
    struct Case {
        const char* what;
        bool sharing;
        std::optional<ScreenShareSource> source;
        std::optional<QRectF> frame;
        bool placesWindows;
        bool shows;
    };
    const Case cases[] = {
        {"a window shared", true, ScreenShareSource::window, shared, true, true},
        {"a screen: the panels would be in its picture", true, ScreenShareSource::display, shared, true, false},
        {"an application's area, captured with the panels", true, ScreenShareSource::application, shared, true, false},
        {"Wayland: no window can be placed", true, ScreenShareSource::window, shared, false, false},
        {"the window's place unknown", true, ScreenShareSource::window, std::nullopt, true, false},
        {"a window of no size", true, ScreenShareSource::window, QRectF(100, 200, 0, 0), true, false},
        {"not sharing", false, ScreenShareSource::window, shared, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::optional<QRectF> frame =
            SharedPointerOverlay::frameFor(k.sharing, k.source, k.frame, k.placesWindows);
        EXPECT_EQ(frame.has_value(), k.shows);
        if (k.shows) EXPECT_EQ(*frame, shared);
    }
}

TEST(SharedPointerOverlay, AWindowSharesPanelsFollowTheWindowAndGoWithTheShare)
{
    SharingRig rig;
    rig.capture.list = {window(13, QStringLiteral("Budget"), QRectF(100, 100, 640, 480))};
    rig.controller.choose(ScreenShareSource::window, rig.room, false);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.controller.sourceChoices().empty(); }));
    rig.controller.pick(rig.controller.sourceChoices().front().id);
    ASSERT_TRUE(processEventsUntil([&] { return rig.controller.state() == ScreenShareController::State::sharing; }));
    const auto frame = [&] {
        return SharedPointerOverlay::frameFor(true, rig.controller.source(), rig.controller.outlines().pointerFrame(),
                                              true);
    };
    EXPECT_EQ(frame(), QRectF(100, 100, 640, 480));
    rig.capture.list.back().frame = QRectF(400, 200, 640, 480);
    rig.clock.advance(180ms);
    ASSERT_TRUE(processEventsUntil([&] { return frame() == QRectF(400, 200, 640, 480); })) << "the window moved";

    SharedPointerOverlay& overlay = rig.controller.pointerOverlay();
    overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), {0.5, 0.5}}}, *frame());
    EXPECT_EQ(dots(overlay).at(QStringLiteral("bob")), QPointF(720, 440));
    rig.controller.stop();
    EXPECT_EQ(overlay.rowCount(), 0) << "the share's end takes the panels down";
    ASSERT_TRUE(processEventsUntil([&] { return rig.controller.state() == ScreenShareController::State::idle; }));
}
