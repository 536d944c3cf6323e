// A call between two profiles of the application, as processes, through the relay program and a
// real media server (started around this program: ZELVO_MEDIA_SERVER), each application in the
// test source mode of its calls (a tone and a test pattern). Alice calls Bob from their
// conversation and he answers with his camera; both are in the call's room on the server, and
// Alice's call view shows Bob's video; Alice hangs up and the relay program has destroyed the room.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/MediaServerProbe.h"
#include "support/ScopedEnvironment.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using MediaCallTest = TwoProfiles;

TEST_F(MediaCallTest, AliceCallsBobThroughTheMediaServerWhichKeepsNoRoomOnceSheHangsUp)
{
    const auto server = configuredMediaServer();
    ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("tone:440"));
    Application alice(QStringLiteral("alicemedia"), address(), folder.path());
    media.set(QByteArray("tone:660"));
    Application bob(QStringLiteral("bobmedia"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_media"), bob, QStringLiteral("bob_media"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_media"));
    if (HasFatalFailure()) return;
    const QString call = QStringLiteral("workspace.layout.call");

    alice.click({.name = QStringLiteral("conversationRow"), .showing = QStringLiteral("bob_media")});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane", "open").toBool(); }));
    ring(alice, bob);
    if (HasFatalFailure()) return;
    bob.click({.name = {}, .showing = QStringLiteral("Répondre avec caméra")});
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsRoom").toBool(); }))
        << bob.get(call, "errorText").toString().toStdString();

    EXPECT_TRUE(alice.until([&] { return mediaServerRoomParticipants(server) == std::vector<int>{2}; }))
        << "both are in the call's one room on the server";
    EXPECT_TRUE(alice.until([&] { return alice.list(call, "remoteVideos").size() == 1; })) << "Alice sees Bob";
    EXPECT_TRUE(bob.list(call, "remoteVideos").isEmpty()) << "Alice's camera is off";

    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); })) << "Bob is still in the call";
    EXPECT_TRUE(alice.until([&] { return mediaServerRoomParticipants(server).empty(); }))
        << "the relay program destroyed the call's room";
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
