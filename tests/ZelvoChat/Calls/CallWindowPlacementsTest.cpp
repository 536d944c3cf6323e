// The remembered places of the call's windows: their JSON as stored, what does not decode counting
// as nothing remembered, screens named apart when they report no serial, and a place read back
// on today's screens kept inside their visible frames.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Calls/CallWindowPlacements.h"
#include "support/RectExpectations.h"

using namespace zelvo;

namespace {

// Both frames are visible frames, and the second starts at (1440, 30), so a place computed without
// subtracting its screen's origin shows up as a wrong fraction. The cases below use the first as
// the current screen and the second as the remembered one.
const std::vector<CallScreenInfo> screens{{"Acme/W27/1234", {0, 0, 1440, 875}},
                                          {"Acme/W27/HDMI-2", {1440, 30, 1920, 1050}}};

// The tolerance absorbs the rounding of going from pixels to fractions and back.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    parlume::testing::expectRectNear(actual, expected, 1e-6, what);
}

} // namespace

TEST(CallWindowPlacementsTest, ScreensWithoutSerialAreToldApartByTheirConnector)
{
    // With a serial, the connector stays out of the identifier, so a screen plugged into another
    // port keeps its remembered places.
    EXPECT_EQ(callScreenIdentifier("Acme", "W27", "1234", "DP-1"), QStringLiteral("Acme/W27/1234"));
    EXPECT_NE(callScreenIdentifier("Acme", "W27", "", "DP-1"), callScreenIdentifier("Acme", "W27", "", "HDMI-2"));
    // The address is compared, not the content: the result points into the vector passed in and
    // lives no longer than it.
    EXPECT_EQ(findCallScreen(screens, "Acme/W27/HDMI-2"), &screens[1]);
    EXPECT_EQ(findCallScreen(screens, "Acme/W27/gone"), nullptr);
}

TEST(CallWindowPlacementsTest, RecordsRoundTripThroughTheirStoredJson)
{
    const CallWindowPlacement wall{"Acme/W27/HDMI-2", {0.1, 0.25, 0.5, 0.5}, false};
    const RememberedCallWindows onlyWall{wall, std::nullopt};
    // Comparing bytes pins the stored layout: compact, keys in alphabetical order, the frame as
    // [[x, y], [width, height]].
    EXPECT_EQ(
        onlyWall.toJson(),
        QByteArray(R"({"cameras":{"display":"Acme/W27/HDMI-2","frame":[[0.1,0.25],[0.5,0.5]],"fullscreen":false}})"))
        << "an absent placement is left out";
    EXPECT_EQ(RememberedCallWindows::fromJson(onlyWall.toJson()), onlyWall);
    const RememberedCallWindows both{wall, CallWindowPlacement{"x", {0, 0, 1, 1}, true}};
    EXPECT_EQ(RememberedCallWindows::fromJson(both.toJson()), both);

    const FloatingVideoArrangement floating{{"Acme/W27/1234", {0.6, 0.7, 0.3, 0.27}}, true};
    EXPECT_EQ(floating.toJson(),
              QByteArray(R"({"expanded":true,"video":{"display":"Acme/W27/1234","frame":[[0.6,0.7],[0.3,0.27]]}})"));
    EXPECT_EQ(FloatingVideoArrangement::fromJson(floating.toJson()), floating);
    // A missing flag has to come back missing and not as false, or the two arrangements would
    // differ.
    const FloatingVideoArrangement noFlag{floating.video, std::nullopt};
    EXPECT_EQ(FloatingVideoArrangement::fromJson(noFlag.toJson()), noFlag);
}

TEST(CallWindowPlacementsTest, WhatDoesNotDecodeIsNothingRemembered)
{
    // `decodes` tells whether a value comes back at all, not whether it holds a placement: "{}"
    // decodes to one with neither window.
    struct Case {
        const char* what;
        QByteArray json;
        bool decodes;
    };
    // One bad placement discards the whole record, even beside a good one. Each number is checked
    // by itself: from 0 to 1 included, with sizes above 0. So the last case passes although its
    // origin and height add up to 1.001, past the bottom of the screen; reading it back on a
    // screen is what moves it inside.
    const Case walls[] = {
        {"empty data", "", false},
        {"not JSON", "{cameras", false},
        {"not an object", "[1,2]", false},
        {"nothing stored in it", "{}", true},
        {"a null placement", R"({"cameras":null})", true},
        {"unknown keys are ignored", R"({"other":1,"share":{"display":"a","frame":[[0,0],[1,1]],"fullscreen":true}})",
         true},
        {"no fullscreen key", R"({"cameras":{"display":"a","frame":[[0,0],[1,1]]}})", false},
        {"a frame of three numbers", R"({"cameras":{"display":"a","frame":[[0,0],[1]],"fullscreen":false}})", false},
        {"a frame of text", R"({"cameras":{"display":"a","frame":[["0",0],[1,1]],"fullscreen":false}})", false},
        {"a number too large to be finite",
         R"({"cameras":{"display":"a","frame":[[1e999,0],[1,1]],"fullscreen":false}})", false},
        {"a window of no size", R"({"cameras":{"display":"a","frame":[[0,0],[0,1]],"fullscreen":false}})", false},
        {"a display that is a number", R"({"cameras":{"display":3,"frame":[[0,0],[1,1]],"fullscreen":false}})", false},
        {"NaN is no number", R"({"cameras":{"display":"a","frame":[[NaN,0],[1,1]],"fullscreen":false}})", false},
        {"a fraction above 1", R"({"cameras":{"display":"a","frame":[[0,0],[1.5,1]],"fullscreen":false}})", false},
        {"a negative fraction", R"({"cameras":{"display":"a","frame":[[-0.1,0],[1,1]],"fullscreen":false}})", false},
        {"a good share spoilt by a wall below its screen",
         R"({"share":{"display":"a","frame":[[0,0],[1,1]],"fullscreen":true},)"
         R"("cameras":{"display":"a","frame":[[0,1.01],[1,1]],"fullscreen":false}})",
         false},
        {"fractions at 0 and at 1", R"({"cameras":{"display":"a","frame":[[0,1],[1,0.001]],"fullscreen":false}})",
         true},
    };
    for (const Case& c : walls)
        EXPECT_EQ(RememberedCallWindows::fromJson(c.json).has_value(), c.decodes) << c.what;

    // Unlike the two windows above, the video is required here. The flag may be absent, but when
    // present it has to be a boolean.
    const Case floating[] = {
        {"no video", R"({"expanded":true})", false},
        {"a video without display", R"({"video":{"frame":[[0,0],[1,1]]}})", false},
        {"expanded that is not a flag", R"({"video":{"display":"a","frame":[[0,0],[1,1]]},"expanded":"yes"})", false},
        {"a negative size", R"({"video":{"display":"a","frame":[[0,0],[-1,1]]}})", false},
        {"an origin above 1", R"({"video":{"display":"a","frame":[[1.5,0],[0.2,0.2]]}})", false},
        {"no expanded flag", R"({"video":{"display":"a","frame":[[0,0],[1,1]]}})", true},
    };
    for (const Case& c : floating)
        EXPECT_EQ(FloatingVideoArrangement::fromJson(c.json).has_value(), c.decodes) << c.what;
}

TEST(CallWindowPlacementsTest, PlacesAreTakenAsFractionsAndComeBackInsideTheScreen)
{
    // Worked on the second screen: (1632 - 1440) / 1920 = 0.1, (292.5 - 30) / 1050 = 0.25, 960 /
    // 1920 = 0.5 and 525 / 1050 = 0.5.
    const auto wall = CallWindowPlacement::of({1632, 292.5, 960, 525}, screens[1], false);
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->display, screens[1].identifier);
    expectRect(wall->frame, {0.1, 0.25, 0.5, 0.5}, "fractions from the visible frame's top left");
    EXPECT_EQ(CallWindowPlacement::of({0, 0, 10, 10}, screens[1], true)->frame, QRectF(0, 0, 1, 1))
        << "a window in full screen fills its screen";
    // A screen of zero width leaves nothing to divide by, so no placement is made.
    EXPECT_FALSE(CallWindowPlacement::of({0, 0, 10, 10}, {"empty", QRectF(0, 0, 0, 500)}, false));
    // A window partly off its screen or larger than it is taken as what comes back inside, so that
    // what is stored reads back.
    const auto beyond = CallWindowPlacement::of({1340, -30, 2400, 600}, screens[1], false);
    ASSERT_TRUE(beyond);
    // The width, 2400 of 1920, is capped at 1, and the origin, 100 left of the screen and 60 above
    // it, moves to 0. The height keeps its full 600: the window is shifted inside, not cut at the
    // edge, which would leave 540.
    expectRect(beyond->frame, {0, 0, 1, 600.0 / 1050}, "fractions kept within the visible frame");
    EXPECT_EQ(RememberedCallWindows::fromJson(RememberedCallWindows{beyond, std::nullopt}.toJson()),
              (RememberedCallWindows{beyond, std::nullopt}));

    struct Case {
        const char* what;
        CallWindowPlacement placement;
        QRectF expected;
        bool onRemembered;
    };
    const QSizeF minimum(330, 220);
    // The size is settled first, between the minimum and the screen, then the origin is moved so
    // that the window fits. Past the edge: 0.9 * 1440 = 1296 with a width of 720 moves back to
    // 1440 - 720 = 720, and likewise 875 - 437.5 = 437.5. Too small: 0.01 * 1440 = 14.4 becomes
    // 330. With its screen gone, the same fractions apply to the current one: 0.1 * 1440 = 144.
    const Case cases[] = {
        {"on its screen at its fractions", *wall, {1632, 292.5, 960, 525}, true},
        {"its screen gone: the current one", {"gone", {0.1, 0.25, 0.5, 0.5}, false}, {144, 218.75, 720, 437.5}, false},
        {"too small grows to the minimum",
         {screens[0].identifier, {0.5, 0.5, 0.01, 0.01}},
         {720, 437.5, 330, 220},
         true},
        {"past the edge comes back inside",
         {screens[0].identifier, {0.9, 0.9, 0.5, 0.5}},
         {720, 437.5, 720, 437.5},
         true},
        {"larger than the screen fills it", {screens[0].identifier, {-0.2, 0, 1.5, 2}}, {0, 0, 1440, 875}, true},
    };
    for (const Case& c : cases) {
        bool onRemembered = false;
        const std::optional<QRectF> frame = c.placement.frameAmong(screens, &screens[0], minimum, &onRemembered);
        // Stops here when there is no frame, since the next check dereferences it.
        ASSERT_TRUE(frame) << c.what;
        expectRect(*frame, c.expected, c.what);
        EXPECT_EQ(onRemembered, c.onRemembered) << c.what;
    }
    EXPECT_FALSE(wall->frameAmong({}, nullptr, minimum)) << "no screen at all";

    // No minimum is passed for the floating video: it brings its own, so 14.4 by 8.75 grows to 176
    // by 90. It has no current screen to fall back on either.
    const FloatingVideoPlacement panel{screens[0].identifier, {0.5, 0.5, 0.01, 0.01}};
    expectRect(*panel.frameOnScreen(screens), {720, 437.5, 176, 90}, "the floating video keeps its minimum size");
    EXPECT_FALSE((FloatingVideoPlacement{"gone", {0, 0, 0.3, 0.3}}.frameOnScreen(screens)))
        << "a disconnected screen gives no frame: the default one is used";
}

TEST(CallWindowPlacementsTest, ForgettingStoresEmptyData)
{
    // Declared before the settings so that it is destroyed after them: the directory has to
    // outlive the store whose file it holds.
    QTemporaryDir dir;
    parlume::SettingsStore settings(dir.filePath("settings.json"));
    EXPECT_FALSE(hasRememberedCallWindows(settings));
    EXPECT_FALSE(RememberedCallWindows::load(settings));
    // One of the two placements is enough for the windows to count as remembered.
    RememberedCallWindows{CallWindowPlacement{"a", {0, 0, 1, 1}, false}, std::nullopt}.save(settings);
    EXPECT_TRUE(hasRememberedCallWindows(settings));
    EXPECT_TRUE(RememberedCallWindows::load(settings));

    forgetRememberedCallWindows(settings);
    EXPECT_FALSE(hasRememberedCallWindows(settings));
    EXPECT_FALSE(RememberedCallWindows::load(settings));
    EXPECT_FALSE(FloatingVideoArrangement::load(settings));
    // No arrangement of the floating video was saved in this test, so its key can come only from
    // forgetting, which writes both records.
    EXPECT_TRUE(settings.contains(FloatingVideoArrangement::settingsKey)) << "empty data, not a removed key";

    // A string where data is expected, as a settings file changed by hand could hold, has to load
    // as nothing and not fail.
    settings.setValue(RememberedCallWindows::settingsKey, QStringLiteral("not base64 of JSON"));
    EXPECT_FALSE(RememberedCallWindows::load(settings)) << "a text in place of data is nothing remembered";
}
