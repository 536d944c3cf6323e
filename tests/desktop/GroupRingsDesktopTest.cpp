// A group call between three devices on the loopback relay, with the desktop's notification
// service (the recording server on a private session bus): Alice starts it, Bob and Carol ring and
// are notified with the group's title; Bob joins, Carol ignores it and her notification goes; a
// video ring on a machine without a camera says why no picture shows.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/GroupCallInvitationModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/FakeCamera.h"
#include "support/RecordingCallSounds.h"
#include "support/RecordingNotificationServer.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::VideoCallModel;

namespace {

// One participant with an installation, sounds, camera, notification centre and call model of its
// own. Members are built in the order of declaration, and the model takes the addresses of those
// above it, so it must stay below them; the client likewise needs the configuration first.
struct Member {
    TestDevice device;
    TestInstallation installation;
    RecordingCallSounds sounds;
    FakeCamera camera;
    // Reports the application as behind at all times, so a ring is notified by the ordinary rules
    // and not by those for an application in front.
    zelvo::FreedesktopNotificationCenter center{{.applicationActive = [] { return false; }}};
    VideoCallModel model;
    RelayConfiguration configuration;
    VideoCallClient client;

    Member(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts, TestRelay& relay)
        : device(device), installation(device.identity, accountOf(device, relay.address(), std::move(contacts))),
          model(VideoCallModel::Environment{.clock = &installation.clock,
                                            .media = &InProcessMediaRoomClient::shared(),
                                            .sounds = &sounds,
                                            .notifications = {.center = &center, .settings = &installation.store},
                                            .camera = &camera}),
          configuration(device.configuration(relay.address())), client(configuration)
    {
        // Makes the device known to the relay, which the three members share; it has to happen
        // before calls and polls go through it.
        relay.addDevice(configuration);
    }

    // Does one round of the status check by hand. A member learns of a ring or of its end through
    // this, so nothing changes for someone who is not polled.
    void poll()
    {
        runTask(model.watch().pollDirectCallStatus(client, configuration, *installation.directory, false, false, {}));
    }
    zelvo::ConversationDirectory& directory() { return *installation.directory; }
    // Finds the group among those the directory already holds. It throws when the id is absent, so
    // a member other than the creator needs a refresh of the groups first.
    const zelvo::VerifiedGroup& group(const QUuid& id)
    {
        for (const auto& group : directory().context().groups()) {
            if (group.id() == id) return group;
        }
        throw std::runtime_error("no such group");
    }
    void start(const QUuid& group, bool camera)
    {
        // The parameter hides the method of the same name, hence the explicit this.
        runTask(model.groups().startGroupCall(this->group(group), GroupClient(configuration, installation.clock), 0, 0,
                                              device.identity, camera, std::nullopt));
        // The end of the task is not taken as proof of being in the call: the room must be there
        // too. If it does not come, the model's error is printed.
        ASSERT_TRUE(processEventsUntil([&] { return model.context().room != nullptr; }))
            << model.context().error.value_or(QString()).toStdString();
    }
};

} // namespace

TEST(GroupRingsOnTheDesktop, ARingJoinedByOneAndIgnoredByTheOther)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    TestRelay relay;
    // Alice knows both others, while Bob and Carol each know Alice alone. From here on the local
    // names hide the functions that make the devices, so those are called with their namespace.
    Member alice(parlume::testing::alice(), {bob().contact(), carol().contact()}, relay);
    Member bob(parlume::testing::bob(), {parlume::testing::alice().contact()}, relay);
    Member carol(parlume::testing::carol(), {parlume::testing::alice().contact()}, relay);
    const QUuid group = runTask(alice.directory().groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("Les Trois"),
        {parlume::testing::bob().contact(), parlume::testing::carol().contact()}));
    // Brings the new group into Bob's and Carol's directories, which gives their rings a title and
    // lets Bob start a call in it later.
    runTask(bob.directory().groupSync().refreshGroups());
    runTask(carol.directory().groupSync().refreshGroups());

    alice.start(group, false);
    EXPECT_FALSE(alice.model.context().groupRing) << "the starter's own call does not ring for her";
    bob.poll();
    carol.poll();
    ASSERT_TRUE(bob.model.context().groupRing);
    ASSERT_TRUE(carol.model.context().groupRing);
    // The three centres share one server, so two posts are Bob's and Carol's; one for Alice would
    // make a third.
    ASSERT_TRUE(processEventsUntil([&] { return server.notifies.size() == 2; }));
    for (const auto& notify : server.notifies) {
        EXPECT_EQ(notify.summary, QStringLiteral("Appel audio de groupe"));
        EXPECT_EQ(notify.body, QStringLiteral("Les Trois"));
    }
    EXPECT_TRUE(bob.sounds.playing("call")) << "a group ring rings";

    // Bob answers from the invitation; the relay stops ringing him.
    zelvo::GroupCallInvitationModel invitation(bob.model, bob.directory());
    EXPECT_EQ(invitation.heading(), QStringLiteral("Les Trois"));
    invitation.join(false);
    ASSERT_TRUE(processEventsUntil([&] { return bob.model.context().room != nullptr; }))
        << bob.model.context().error.value_or(QString()).toStdString();
    // The room Bob entered belongs to the call that still rings for Carol, not to a second one.
    EXPECT_EQ(bob.model.context().activeCallID(), carol.model.context().groupRing->id);
    EXPECT_FALSE(bob.sounds.playing("call"));
    EXPECT_FALSE(invitation.shown());
    // In the room, no preview is asked for, whatever the camera choice.
    bob.model.setCameraChoice(true);
    EXPECT_FALSE(bob.model.preview().directPreviewCallID());
    EXPECT_FALSE(bob.model.preview().groupRingPreviewID());

    // Carol ignores it: her notification is withdrawn, and the relay reporting it again does not
    // announce it again.
    const uint carols = server.notifies.back().id;
    // Bob's answer may already have closed a notification, so the wait looks for one more close
    // call than now, not for the first.
    const std::size_t closedBefore = server.closeCalls.size();
    carol.model.groups().clearGroupRing();
    ASSERT_TRUE(processEventsUntil([&] { return std::size_t(server.closeCalls.size()) > closedBefore; }));
    EXPECT_TRUE(server.closeCalls.contains(carols) || server.closeCalls.contains(server.notifies.front().id));
    carol.poll();
    EXPECT_FALSE(carol.model.context().groupRing);
    EXPECT_EQ(server.notifies.size(), 2);

    // Both leave: the call ends with its last participant, and a video call of Bob's rings Carol
    // on a machine without a camera.
    runTask(alice.model.session().endCall());
    runTask(bob.model.session().endCall());
    // The condition polls by itself, because Carol's record of rings she has seen empties through
    // polling. The next call must not start while the old one is still in it.
    ASSERT_TRUE(processEventsUntil([&] {
        carol.poll();
        return carol.model.context().seenGroupRings.empty();
    })) << "the relay still reports the ended call";
    // Set before the call rings, so the first attempt at a preview already meets the refusal.
    carol.camera.reported = zelvo::CameraSource::Access::refused;
    bob.start(group, true);
    carol.poll();
    ASSERT_TRUE(carol.model.context().groupRing);
    // The ring carries the starter's camera choice, and the wording follows it: "vidéo" here,
    // "audio" for the first call.
    EXPECT_TRUE(carol.model.context().groupRing->camera);
    zelvo::GroupCallInvitationModel video(carol.model, carol.directory());
    EXPECT_EQ(video.kindText(), QStringLiteral("Appel vidéo de groupe"));
    // The preview is asked for in the background, so its error appears some time after the
    // invitation is built.
    ASSERT_TRUE(processEventsUntil([&] { return video.showsPreviewError(); }));
    EXPECT_EQ(video.previewError(),
              QStringLiteral("Autorise la caméra dans les réglages système pour afficher l’aperçu."));
    // Two posts from the first call and one for Carol now: Bob started this call himself, and
    // Alice is not polled.
    ASSERT_TRUE(processEventsUntil([&] { return server.notifies.size() == 3; }));
    EXPECT_EQ(server.notifies.back().summary, QStringLiteral("Appel vidéo de groupe"));
}
