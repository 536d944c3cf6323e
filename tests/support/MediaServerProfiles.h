#pragma once

// Alice and Bob, each an application composed as the entry point does (DesktopServices, the
// application object, its QML window), friends on a loopback relay that issues rooms on the media
// server started around the program (ZELVO_MEDIA_SERVER). Each application's room client is the
// media server's in the test source mode, Alice's tone at 440 Hz and Bob's at 660 Hz; Alice's
// window shows their conversation. Bob on the machine's devices has a test-pattern camera as his
// machine's one, or on the test sources when the test asks. Shared by the tests and the benchmarks
// of calls through the windows.

#include <gtest/gtest.h>

#include <QUrl>

#include <functional>
#include <memory>

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/MediaServerProbe.h"
#include "support/QuickItems.h"
#include "support/RelayGate.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"
#include "support/ToneMeasure.h"

namespace parlume::testing {

struct MediaServerProfiles {
    // Bob's room client takes `bobSources`: the sound server's devices, say, in place of his tone.
    // `throughDoor`: the devices reach the server through a door a test shuts, as a server that
    // stopped; the relay keeps making the calls' rooms on it. `bobsPatternCamera`: Bob's camera is
    // the test pattern whatever his sources (his preview draws it). `bobCameras`: Bob's cameras on
    // the devices, the one test pattern when none; they outlive the profiles.
    explicit MediaServerProfiles(zelvo::CallMediaSources bobSources = testTone(660), bool throughDoor = false,
                                 bool bobsPatternCamera = false, zelvo::CameraSource* bobCameras = nullptr)
        : door(throughDoor ? std::make_unique<RelayGate>(QUrl(QString::fromStdString(configured.url)).port())
                           : nullptr),
          server(behind(configured, door.get())), bobMedia(bobSources)
    {
        enrolAsFriends(relay, relay.address(), a, b);
        alices = start(a, b, aliceMedia);
        const bool pattern = bobsPatternCamera || bobSources.mode == zelvo::CallMediaSources::Mode::devices;
        bobs = start(b, a, bobMedia, bobCameras ? bobCameras : pattern ? &patternCamera : nullptr);
        alices->root().setSelection(b.id);
    }
    ~MediaServerProfiles()
    {
        alices.reset();
        bobs.reset();
    }
    MediaServerProfiles(const MediaServerProfiles&) = delete;
    MediaServerProfiles& operator=(const MediaServerProfiles&) = delete;

    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact,
                                          zelvo::MediaRoomClient& media, zelvo::CameraSource* camera = nullptr)
    {
        return startShownProfile(device, accountOf(device, relay.address(), {contact.contact()}), clock, relay.now(),
                                 {980, 680}, &media, camera);
    }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().video(); }
    // Alice calls from her window without her camera, Bob answers with `answer` (« Répondre sans
    // caméra », say); true once both are in the room and Bob's join has ended.
    bool callAndAnswer(const QString& answer)
    {
        const bool rang = untilOnClock(clock,
                                       [&] {
                                           const QQuickItem* button =
                                               clickable(&alices->window(), QStringLiteral("Appel audio"));
                                           return button && button->isEnabled();
                                       }) &&
                          click(&alices->window(), QStringLiteral("Appel audio")) &&
                          untilOnClock(clock, [&] { return video(*bobs).ringing(); });
        return rang && click(&bobs->window(), answer) && untilOnClock(clock, [&] {
                   return video(*bobs).mediaRoom() && video(*alices).mediaRoom() && !video(*bobs).connecting();
               });
    }
    // What `listener` decodes of `speaker` in the call's room.
    std::shared_ptr<zelvo::ReceivedMedia> received(DesktopProfile& listener, const TestDevice& speaker)
    {
        const auto* room = dynamic_cast<const zelvo::JanusMediaRoom*>(video(listener).mediaRoom().get());
        const auto call = video(listener).activeCallID();
        if (!room || !call) return nullptr;
        return room->receivedFrom(zelvo::mediaParticipantIdentity(*call, speaker.id));
    }

    static relay::MediaServerAccess behind(relay::MediaServerAccess access, const RelayGate* door)
    {
        if (door) access.url = "ws://127.0.0.1:" + std::to_string(QUrl(door->address()).port());
        return access;
    }

    relay::MediaServerAccess configured = configuredMediaServer();
    std::unique_ptr<RelayGate> door;
    relay::MediaServerAccess server;
    // The server checks the tokens' expiry on the machine's clock.
    TestRelay relay{TestRelay::Options{.clock = wallClock, .mediaServer = server}};
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    zelvo::JanusMediaRoomClient aliceMedia{testTone(440)};
    zelvo::JanusMediaRoomClient bobMedia;
    zelvo::PatternCameraSource patternCamera;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace parlume::testing
