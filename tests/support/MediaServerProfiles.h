#pragma once

// Alice and Bob, each an application composed as the entry point does (DesktopServices, the
// application object, its QML window), friends on a loopback relay that issues rooms on the media
// server started around the program (ZELVO_MEDIA_SERVER). Each application's room client is the
// media server's in the test source mode, Alice's tone at 440 Hz and Bob's at 660 Hz; Alice's
// window shows their conversation. Bob on the machine's devices has a test-pattern camera as his
// machine's one, or on the test sources when the test asks. Carol, at 880 Hz, starts when a test
// asks. Shared by the tests and the benchmarks of calls through the windows.

#include <gtest/gtest.h>

#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/MediaServerProbe.h"
#include "support/QuickItems.h"
#include "support/RelayAccountSeeding.h"
#include "support/RelayGate.h"
#include "support/RelaySeeding.h"
#include "support/TaskRunner.h"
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
        carols.reset();
        alices.reset();
        bobs.reset();
    }
    MediaServerProfiles(const MediaServerProfiles&) = delete;
    MediaServerProfiles& operator=(const MediaServerProfiles&) = delete;

    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact,
                                          zelvo::MediaRoomClient& media, zelvo::CameraSource* camera = nullptr)
    {
        return start(device, {contact.contact()}, media, camera);
    }
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts,
                                          zelvo::MediaRoomClient& media, zelvo::CameraSource* camera = nullptr)
    {
        return startShownProfile(device, accountOf(device, relay.address(), std::move(contacts)), clock, relay.now(),
                                 {980, 680}, &media, camera);
    }
    // Carol on the relay under "carol_c", a friend of `friendOf`'s.
    void enrolCarol(const TestDevice& friendOf)
    {
        relay.addDevice(c.configuration(relay.address()));
        runTask(FriendsClient(c.configuration(relay.address())).registerPseudo(QStringLiteral("carol_c"), c.key()));
        RelaySeeding(relay).befriend(friendOf.id, c.id);
    }
    // Carol, a friend of `friendOf`'s, who knows her from now on; her window shows their conversation.
    void startCarol(const TestDevice& friendOf, DesktopProfile& friends)
    {
        enrolCarol(friendOf);
        carols = start(c, friendOf, carolMedia);
        carols->root().setSelection(friendOf.id);
        ConversationSettings settings = *friends.directory().context().settings();
        settings.contacts.push_back(c.contact());
        friends.directory().context().setSettings(settings);
    }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    // Outside the classic mode the room of a call is held unseen by the workspace's banner, the
    // call floating: the user of `profile` takes it into the workspace (« Afficher l’appel »), for
    // the rest of the call. True once asked.
    bool showRoom(DesktopProfile& profile) { return showCallRoom(profile, clock); }
    // Alice calls from her window without her camera, Bob answers with `answer` (« Répondre sans
    // caméra », say); true once both are in the room and Bob's join has ended. Each then takes the
    // room into the workspace, but with `alicesFloats` Alice's call floats as it came.
    bool callAndAnswer(const QString& answer, bool alicesFloats = false)
    {
        const bool rang = untilOnClock(clock,
                                       [&] {
                                           const QQuickItem* button =
                                               clickable(&alices->window(), QStringLiteral("Appel audio"));
                                           return button && button->isEnabled();
                                       }) &&
                          click(&alices->window(), QStringLiteral("Appel audio")) &&
                          untilOnClock(clock, [&] { return video(*bobs).sounds().ringing(); });
        return rang && click(&bobs->window(), answer) &&
               untilOnClock(clock,
                            [&] {
                                return video(*bobs).context().room && video(*alices).context().room &&
                                       !video(*bobs).context().connecting;
                            }) &&
               showRoom(*bobs) && (alicesFloats || showRoom(*alices));
    }
    // Carol, her tone at 880 Hz, a friend of Alice's beside Bob: Alice's window is started again
    // knowing both, and her group « La Cordée » of the three is known to each. The group as Alice
    // holds it; none when it cannot be made.
    std::optional<zelvo::VerifiedGroup> startCarolsGroup()
    {
        enrolCarol(a);
        alices.reset();
        alices = start(a, {b.contact(), c.contact()}, aliceMedia);
        carols = start(c, {a.contact()}, carolMedia);
        const QUuid id = runTask(alices->directory().groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("La Cordée"), {b.contact(), c.contact()}));
        runTask(bobs->directory().groupSync().refreshGroups());
        runTask(carols->directory().groupSync().refreshGroups());
        for (const zelvo::VerifiedGroup& group : alices->directory().context().groups()) {
            if (group.id() == id) return group;
        }
        return std::nullopt;
    }
    // Alice starts a call of `group` without her camera; Bob and Carol join it from their windows.
    // True once the three are in its room, each shown in its workspace.
    bool callTheGroup(const zelvo::VerifiedGroup& group) { return startTheGroupsCall(group) && joinTheGroupsCall(); }
    // Alice starts a call of `group` without her camera; true once she is in its room.
    bool startTheGroupsCall(const zelvo::VerifiedGroup& group)
    {
        runTask(video(*alices).groups().startGroupCall(group, GroupClient(a.configuration(relay.address()), clock), 0,
                                                       0, a.identity, false, std::nullopt));
        if (!untilOnClock(clock, [&] { return video(*alices).context().room != nullptr; })) {
            ADD_FAILURE() << video(*alices).context().error.value_or(QString()).toStdString();
            return false;
        }
        return showRoom(*alices);
    }
    // Bob and Carol join the group's call from their windows; true once both are in its room.
    bool joinTheGroupsCall()
    {
        for (DesktopProfile* member : {bobs.get(), carols.get()}) {
            const bool joined =
                untilOnClock(clock,
                             [&] { return clickable(&member->window(), QStringLiteral("Rejoindre")) != nullptr; }) &&
                click(&member->window(), QStringLiteral("Rejoindre")) &&
                untilOnClock(clock, [&] { return video(*member).context().room != nullptr; }) && showRoom(*member);
            if (!joined) {
                ADD_FAILURE() << (member == bobs.get() ? "Bob: " : "Carol: ")
                              << video(*member).context().error.value_or(QString()).toStdString();
                return false;
            }
        }
        return true;
    }
    // What `listener` decodes of `speaker` in the call's room.
    std::shared_ptr<zelvo::ReceivedMedia> received(DesktopProfile& listener, const TestDevice& speaker)
    {
        const auto* room = dynamic_cast<const zelvo::JanusMediaRoom*>(video(listener).context().room.get());
        const auto call = video(listener).context().activeCallID();
        if (!room || !call) return nullptr;
        return room->receivedFrom(zelvo::mediaParticipantIdentity(*call, speaker.id));
    }

    // How many of `speaker`'s pictures `listener` decoded in the call's room.
    quint64 pictures(DesktopProfile& listener, const TestDevice& speaker)
    {
        const std::shared_ptr<zelvo::ReceivedMedia> media = received(listener, speaker);
        return media ? media->decodedVideoFrames.load() : 0;
    }
    // Ten more of `speaker`'s pictures decoded at `listener`'s, on the machine's time (the media's).
    bool picturesFlow(DesktopProfile& listener, const TestDevice& speaker)
    {
        const quint64 before = pictures(listener, speaker);
        return processEventsUntil([&] { return pictures(listener, speaker) > before + 10; }, std::chrono::seconds(30));
    }

    // In a call of theirs, Alice and Bob, both with their cameras on, hear each other's tones and
    // decode each other's pictures; each side that does not is a failure of the test.
    void expectAliceAndBobHearAndSeeEachOther()
    {
        EXPECT_TRUE(
            processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, std::chrono::seconds(15)))
            << "Bob hears Alice";
        EXPECT_TRUE(
            processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, std::chrono::seconds(15)))
            << "Alice hears Bob";
        EXPECT_TRUE(picturesFlow(*bobs, a)) << "Bob decodes Alice's pictures";
        EXPECT_TRUE(picturesFlow(*alices, b)) << "Alice decodes Bob's pictures";
    }

    static relay::MediaServerAccess behind(relay::MediaServerAccess access, const RelayGate* door)
    {
        if (door) access.url = "ws://127.0.0.1:" + std::to_string(QUrl(door->address()).port());
        return access;
    }

    relay::MediaServerAccess configured = configuredMediaServer();
    std::unique_ptr<RelayGate> door;
    relay::MediaServerAccess server;
    // The relay's clock runs this many seconds ahead of the machine's, for a benchmark whose
    // profiles' clock races ahead: the relay then agrees with them on dates and expiries.
    std::atomic<std::int64_t> relayAhead{0};
    // The server checks the tokens' expiry on the machine's clock: a relay ahead of it only gives
    // them longer.
    TestRelay relay{
        TestRelay::Options{.clock = [this] { return wallClock() + relayAhead.load(); }, .mediaServer = server}};
    TestDevice a = alice();
    TestDevice b = bob();
    TestDevice c = carol();
    ManualClock clock;
    zelvo::JanusMediaRoomClient aliceMedia{testTone(440)};
    zelvo::JanusMediaRoomClient bobMedia;
    zelvo::JanusMediaRoomClient carolMedia{testTone(880)};
    zelvo::PatternCameraSource patternCamera;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    // Only once a story asks for her (`startCarol`, `startCarolsGroup`).
    std::unique_ptr<DesktopProfile> carols;
};

} // namespace parlume::testing
