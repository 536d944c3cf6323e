// A call between two profiles of the application, as processes, through the relay program and a
// real media server (started around this program: ZELVO_MEDIA_SERVER), each application in the
// test source mode of its calls (a tone and a test pattern). Alice calls Bob from their
// conversation and he answers with his camera; both are in the call's room on the server, and
// Alice's call room shows Bob's video on its stage and in its strip with the call's running time,
// focuses him and comes back; the test on his tile reads the sound's and the picture's round trips;
// her room shows both cameras in its mosaic once hers is on; her
// preferences copy a diagnostic of the call; Alice hangs up and the relay program has destroyed
// the room.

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
    // The call rings in Bob's « Appel » window, apart from his workspace and above the others;
    // Alice's own call is placed in hers, an ordinary window.
    const QString callWindow = QStringLiteral("workspace.layout.callWindow");
    EXPECT_TRUE(bob.until([&] { return bob.get(callWindow, "showsCall").toBool(); }));
    EXPECT_TRUE(bob.get(callWindow, "aboveOthers").toBool());
    EXPECT_TRUE(bob.get(callWindow + QStringLiteral(".window"), "visible").toBool());
    EXPECT_EQ(bob.get(callWindow + QStringLiteral(".window"), "title").toString(), QStringLiteral("Appel"));
    EXPECT_EQ(bob.count({.name = QStringLiteral("videoCallView")}), 0) << "nothing of the call over his workspace";
    // Bob's ringing says nothing of when Alice's own side has placed her call: on a loaded machine
    // it came later.
    EXPECT_TRUE(alice.until([&] { return alice.get(callWindow, "showsCall").toBool(); }));
    EXPECT_FALSE(alice.get(callWindow, "aboveOthers").toBool());
    bob.click({.name = {}, .showing = QStringLiteral("Répondre avec caméra"), .window = QStringLiteral("call")});
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(alice.showRoom());
    ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsRoom").toBool(); }))
        << bob.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(bob.showRoom());
    // Outside the classic mode the room goes on in the workspace: the « Appel » windows close.
    EXPECT_TRUE(bob.until([&] { return !bob.get(callWindow + QStringLiteral(".window"), "visible").toBool(); }));
    EXPECT_TRUE(alice.until([&] { return !alice.get(callWindow, "showsCall").toBool(); }));

    EXPECT_TRUE(alice.until([&] { return mediaServerRoomParticipants(server) == std::vector<int>{2}; }))
        << "both are in the call's one room on the server";
    EXPECT_TRUE(alice.until([&] { return alice.list(call, "remoteVideos").size() == 1; })) << "Alice sees Bob";
    EXPECT_TRUE(bob.list(call, "remoteVideos").isEmpty()) << "Alice's camera is off";

    // Alice's room: Bob on the stage and in the strip, the call's running time in the header;
    // « Plein écran » focuses him and gives the way back; with her camera on, the mosaic shows both.
    EXPECT_TRUE(alice.until([&] { return alice.count({.name = QStringLiteral("remoteVideo")}) == 1; }));
    EXPECT_EQ(alice.count({.name = QStringLiteral("sourceThumbnail")}), 1);
    EXPECT_TRUE(alice.until(
        [&] { return alice.read({.name = QStringLiteral("callDuration")}, "text").toString().contains(u':'); }));
    alice.click({.name = {}, .showing = QStringLiteral("Plein écran")});
    EXPECT_TRUE(alice.until([&] { return alice.count({.name = QStringLiteral("callSourceStrip")}) == 0; }));
    alice.click({.name = {}, .showing = QStringLiteral("Quitter le plein écran")});
    EXPECT_TRUE(alice.until([&] { return alice.count({.name = QStringLiteral("callSourceStrip")}) == 1; }));
    // « Test audio et vidéo » on Bob's tile: his card and beep come back to Alice, and the popover
    // reads both times. Measured from her departure beep when Bob heard it, else (his end of her
    // data channel not open yet, or the beep lost on a loaded machine) from the command that
    // follows, which reads « Retour du bip · ».
    const QString probe = call + QStringLiteral(".probe");
    const Application::Item probeButton{QStringLiteral("callProbeButton")};
    ASSERT_TRUE(alice.until([&] { return alice.count(probeButton) > 0; })) << "the test button on Bob's tile";
    alice.click(probeButton);
    EXPECT_TRUE(alice.until([&] { return alice.get(probe, "waiting").toBool(); }));
    ASSERT_TRUE(alice.until([&] { return !alice.get(probe, "waiting").toBool(); }));
    const QString audio = alice.get(probe, "audioLine").toString();
    const QString image = alice.get(probe, "imageLine").toString();
    EXPECT_TRUE((audio.startsWith(QStringLiteral("Aller-retour audio · ")) ||
                 audio.startsWith(QStringLiteral("Retour du bip · "))) &&
                audio.endsWith(QStringLiteral(" ms")))
        << audio.toStdString() << alice.get(probe, "message").toString().toStdString();
    EXPECT_TRUE(image.startsWith(QStringLiteral("Retour de l’image · ")) && image.endsWith(QStringLiteral(" ms")))
        << image.toStdString();
    alice.click({.name = {}, .showing = QStringLiteral("Activer la caméra")});
    EXPECT_TRUE(alice.until([&] { return alice.count({.name = QStringLiteral("sourceThumbnail")}) == 2; }));
    alice.click({.name = {}, .showing = QStringLiteral("Disposition des vidéos")});
    alice.click({.name = {}, .showing = QStringLiteral("Spliff screen")});
    EXPECT_TRUE(alice.until([&] { return alice.count({.name = QStringLiteral("callMosaicTile")}) == 2; }));
    EXPECT_TRUE(bob.until([&] { return bob.list(call, "remoteVideos").size() == 1; })) << "Bob sees Alice";

    // « À propos », « Copier un diagnostic de l’appel (10 s) »: ten seconds of the call, then
    // « Diagnostic copié ». The call's room stands over the preferences: the pane is chosen and the
    // button pressed through their models, the alert over both answered as the user does.
    alice.call("workspaceRoot.content", "openPreferences");
    alice.call("workspace.layout.preferences.categories", "select", {11});
    const QString diagnostic = QStringLiteral("workspace.layout.preferences.about.callDiagnostic");
    ASSERT_TRUE(alice.until([&] { return alice.get(diagnostic, "enabled").toBool(); }));
    alice.call(diagnostic, "press");
    EXPECT_EQ(alice.get(diagnostic, "text").toString(), QStringLiteral("Mesure en cours…"));
    EXPECT_TRUE(alice.until([&] { return alice.count({QStringLiteral("callDiagnosticCopiedMessage")}) == 1; }))
        << "the measurement ends and says so";
    EXPECT_TRUE(alice.get(diagnostic, "copied").toBool());
    alice.click({QStringLiteral("callDiagnosticOk")});
    EXPECT_TRUE(alice.until([&] { return alice.count({QStringLiteral("callDiagnosticCopiedMessage")}) == 0; }));
    EXPECT_FALSE(alice.get(diagnostic, "copied").toBool());
    alice.click({QStringLiteral("preferencesBack")});

    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); })) << "Bob is still in the call";
    EXPECT_TRUE(alice.until([&] { return mediaServerRoomParticipants(server).empty(); }))
        << "the relay program destroyed the call's room";
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
