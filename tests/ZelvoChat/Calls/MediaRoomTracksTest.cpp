// The tracks the remote participants of a media room publish, as the voice meters list them, and
// the one set of options every room of a run is connected with.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

using zelvo::MediaParticipant;
using zelvo::MediaTrackPublication;
using Kind = zelvo::MediaTrackPublication::Kind;

// Two things are fixed here: a published track counts once it has an id, and the order follows the
// room, first by participant and then by publication within each one.
TEST(MediaRoomTracks, OnlySubscribedTracksInTheRoomsOrder)
{
    const MediaTrackPublication voice{Kind::audio, QStringLiteral("voix-1")};
    const MediaTrackPublication camera{Kind::video, QStringLiteral("camera-1")};
    // Published but without a track id, which is how a track not subscribed yet looks to
    // remoteTracks().
    const MediaTrackPublication notYet{Kind::audio, std::nullopt};
    const MediaTrackPublication voice2{Kind::audio, QStringLiteral("voix-2")};
    struct Case {
        const char* name;
        std::vector<MediaParticipant> participants;
        std::vector<MediaTrackPublication> tracks;
    };
    // In the last case participant a publishes voice, notYet and camera, and b publishes voice2.
    // The one without an id drops out and the rest keep their places: voice, camera, voice2.
    const Case cases[] = {
        {"no one in the room", {}, {}},
        {"participants that publish nothing", {{QStringLiteral("a"), {}, {}}, {QStringLiteral("b"), {}, {}}}, {}},
        {"a microphone not subscribed yet", {{QStringLiteral("a"), {}, {notYet}}}, {}},
        {"audio and video, participant by participant",
         {{QStringLiteral("a"), {}, {voice, notYet, camera}}, {QStringLiteral("b"), {}, {voice2}}},
         {voice, camera, voice2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a wrong order fails as well as a missing track.
        EXPECT_EQ(zelvo::remoteTracks(c.participants), c.tracks);
    }
}

TEST(MediaRoomTracks, EveryRoomIsConnectedWithTheSameOptions)
{
    const auto& options = zelvo::VideoCallModel::roomConnectOptions();
    // This compares addresses, not values: a function that built equal options anew for each call
    // would fail here although the checks below would pass.
    EXPECT_EQ(&options, &zelvo::VideoCallModel::roomConnectOptions()) << "made once for the whole run";
    EXPECT_TRUE(options.autoSubscribe);
    EXPECT_EQ(options.reconnectAttempts, 4);
    EXPECT_EQ(options.reconnectDelay, std::chrono::milliseconds(500));
    EXPECT_EQ(options.longestReconnectDelay, std::chrono::seconds(4));
    EXPECT_EQ(options.signallingTimeout, std::chrono::seconds(6));
    EXPECT_EQ(options.primaryTransportTimeout, std::chrono::seconds(8));
    EXPECT_EQ(options.publishingTransportTimeout, std::chrono::seconds(10));
    EXPECT_TRUE(options.iceServers.empty());
    EXPECT_EQ(options.iceTransportPolicy, 3);
    EXPECT_FALSE(options.dscpMarking);
    EXPECT_FALSE(options.microphoneWhileConnecting);
    EXPECT_EQ(options.signallingVersion, 16);
    EXPECT_EQ(options.clientVersion, 1);
}
