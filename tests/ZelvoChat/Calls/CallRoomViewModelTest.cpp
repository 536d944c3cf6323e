// The call room's model over a call between two devices on the loopback relay, their rooms in the
// in-process media room: what the stage, the strip and the mosaic hold as cameras come and go,
// the user's choices of a source, of the focus and of the layout, the older layout settings
// carried over when a room appears, and a new room starting its view state afresh.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallCameraPreviewModel.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "support/CallPeople.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallRoomScene;
using zelvo::CallRoomViewModel;

namespace {

// A call of Alice's with her camera, Bob answering with his; Alice's room as her view draws it.
struct RoomOfAlice {
    explicit RoomOfAlice(std::function<void(SettingsStore&)> before = {})
    {
        if (before) before(c.a.installation.store);
        c.place(true);
        c.b.poll();
        runTask(c.b.model.answerCall(true));
        c.a.poll();
        EXPECT_TRUE(processEventsUntil([&] { return c.a.model.mediaRoom() && !c.a.model.connecting(); }));
        EXPECT_TRUE(processEventsUntil([&] { return room.scene().stage.showsVideo; })) << "Bob on the stage";
    }
    const CallRoomScene& scene() const { return room.scene(); }
    QStringList strip() const
    {
        QStringList labels;
        for (const zelvo::CallRoomTile& tile : scene().stripTiles)
            labels << tile.label;
        return labels;
    }
    QString keyOf(const QString& label) const
    {
        for (const zelvo::CallRoomTile& tile : scene().stripTiles) {
            if (tile.label == label) return tile.key;
        }
        return {};
    }

    CallPeople c;
    zelvo::VideoCallViewModel shell{c.a.model, &c.a.installation.store};
    CallRoomViewModel& room = *shell.room();
    zelvo::VideoCallViewModel bobsShell{c.b.model, &c.b.installation.store};
};

} // namespace

TEST(CallRoomViewModel, TheStripPicksTheStageTheFocusFillsItAndTheMosaicShowsEveryCamera)
{
    RoomOfAlice alice;
    EXPECT_TRUE(alice.scene().hasStage);
    EXPECT_FALSE(alice.scene().stage.isLocal) << "the other's camera before the own";
    EXPECT_EQ(alice.strip(), (QStringList{QStringLiteral("Caméra de Bob"), QStringLiteral("Ta caméra")}));
    EXPECT_TRUE(alice.scene().showsAutomaticChoice);
    EXPECT_TRUE(alice.scene().automaticChosen);
    EXPECT_FALSE(alice.scene().stageFillsBox) << "a lone picture keeps 16:9";
    EXPECT_NEAR(alice.room.stageBoxSize(1000, 400).width(), 711.1, 0.05);

    alice.room.choose(alice.keyOf(QStringLiteral("Ta caméra")));
    EXPECT_TRUE(alice.scene().stage.isLocal);
    EXPECT_FALSE(alice.scene().automaticChosen);
    EXPECT_TRUE(alice.scene().stripTiles[1].highlighted);
    alice.room.choose(QStringLiteral("camera:nobody"));
    EXPECT_TRUE(alice.scene().stage.isLocal) << "a source not in the room is not chosen";
    alice.room.chooseAutomatically();
    EXPECT_FALSE(alice.scene().stage.isLocal);

    ASSERT_TRUE(alice.scene().showsFullScreenToggle);
    EXPECT_EQ(alice.scene().fullScreenTitle, QStringLiteral("Plein écran"));
    alice.room.toggleFocus();
    EXPECT_TRUE(alice.scene().focused);
    EXPECT_EQ(alice.scene().fullScreenTitle, QStringLiteral("Quitter le plein écran"));
    EXPECT_FALSE(alice.scene().showsStrip);
    alice.room.toggleFocus();
    EXPECT_FALSE(alice.scene().focused);
    EXPECT_TRUE(alice.scene().showsStrip);

    // A layout chosen while focused leaves the focus and the selection first.
    alice.room.choose(alice.keyOf(QStringLiteral("Ta caméra")));
    alice.room.toggleFocus();
    alice.room.setLayout(static_cast<int>(zelvo::CallVideoLayout::mosaic));
    EXPECT_FALSE(alice.scene().focused);
    EXPECT_TRUE(alice.scene().automaticChosen);
    EXPECT_EQ(alice.c.a.installation.store.value(CallRoomViewModel::layoutKey, QString()), QStringLiteral("mosaic"));
    EXPECT_TRUE(alice.scene().showsMosaic);
    EXPECT_EQ(alice.scene().mosaicTiles.size(), 2);
    EXPECT_EQ(alice.scene().mosaicColumns, 2);
    EXPECT_TRUE(alice.scene().stageFillsBox);
    EXPECT_FALSE(alice.scene().showsAutomaticChoice);
    for (const zelvo::CallRoomTile& tile : alice.scene().stripTiles)
        EXPECT_FALSE(tile.highlighted);
    const auto chosen = std::find_if(alice.scene().layoutChoices.begin(), alice.scene().layoutChoices.end(),
                                     [](const zelvo::CallLayoutChoice& choice) { return choice.chosen; });
    ASSERT_NE(chosen, alice.scene().layoutChoices.end());
    EXPECT_EQ(chosen->title, QStringLiteral("Spliff screen"));

    // A thumbnail chosen in the mosaic goes back to the automatic layout, on that source.
    alice.room.choose(alice.keyOf(QStringLiteral("Ta caméra")));
    EXPECT_EQ(alice.c.a.installation.store.value(CallRoomViewModel::layoutKey, QString()), QStringLiteral("automatic"));
    EXPECT_FALSE(alice.scene().showsMosaic);
    EXPECT_TRUE(alice.scene().stage.isLocal);

    alice.room.setIncludesOwnCamera(false);
    EXPECT_EQ(alice.strip(), (QStringList{QStringLiteral("Caméra de Bob")}));
    EXPECT_FALSE(alice.scene().stage.isLocal) << "the selection left with the own camera";
    EXPECT_TRUE(alice.scene().automaticChosen);
}

TEST(CallRoomViewModel, ACameraTurnedOffIsCountedAndTakesTheSelectionAndTheFocusWithIt)
{
    RoomOfAlice alice;
    alice.room.choose(alice.keyOf(QStringLiteral("Caméra de Bob")));
    alice.room.toggleFocus();
    ASSERT_TRUE(alice.scene().focused);

    // The in-process room tells no one of a camera switched: Alice's room reports it as the
    // media server's does.
    alice.bobsShell.toggleCamera();
    ASSERT_TRUE(processEventsUntil([&] { return !alice.c.b.model.capture().cameraEnabled(); }));
    Q_EMIT alice.c.a.model.mediaRoom()->participantsChanged();
    ASSERT_TRUE(processEventsUntil([&] { return alice.scene().hiddenCameraCount == 1; }));
    EXPECT_EQ(alice.scene().cameraOffText, QStringLiteral("+1"));
    EXPECT_FALSE(alice.scene().focused);
    EXPECT_TRUE(alice.scene().automaticChosen);
    EXPECT_TRUE(alice.scene().stage.isLocal);
    EXPECT_EQ(alice.strip(), (QStringList{QStringLiteral("Ta caméra")}));

    alice.shell.toggleCamera();
    ASSERT_TRUE(processEventsUntil([&] { return !alice.c.a.model.capture().cameraEnabled(); }));
    Q_EMIT alice.c.a.model.mediaRoom()->participantsChanged();
    ASSERT_TRUE(processEventsUntil([&] { return !alice.scene().hasStage; }));
    EXPECT_TRUE(alice.scene().showsFaces) << "with nothing on the stage, the header shows the faces";
    ASSERT_EQ(alice.scene().faces.size(), 2);
    EXPECT_EQ(alice.scene().faces[0].name, QStringLiteral("Toi"));
    EXPECT_EQ(alice.scene().faces[1].name, QStringLiteral("Bob"));
    EXPECT_TRUE(alice.scene().moreFaces.isEmpty());
    EXPECT_FALSE(alice.scene().showsLayoutButton);
    EXPECT_FALSE(alice.scene().showsFullScreenToggle);

    alice.room.setShowingGuests(true);
    EXPECT_TRUE(alice.scene().showingGuests);
    alice.room.setShowingGuests(false);
    EXPECT_FALSE(alice.scene().showingGuests);
}

TEST(CallRoomViewModel, OlderLayoutSettingsAreCarriedOverWhenTheRoomAppears)
{
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> stored;
        QString layout;
    };
    const std::vector<Case> cases = {
        {"the old top layout",
         [](SettingsStore& s) { s.setValue(CallRoomViewModel::layoutKey, QStringLiteral("top")); },
         QStringLiteral("automatic")},
        {"the old mosaic switch", [](SettingsStore& s) { s.setValue(CallRoomViewModel::legacyMosaicKey, true); },
         QStringLiteral("mosaic")},
        {"a layout beside the old switch",
         [](SettingsStore& s) {
             s.setValue(CallRoomViewModel::layoutKey, QStringLiteral("stacked"));
             s.setValue(CallRoomViewModel::legacyMosaicKey, true);
         },
         QStringLiteral("stacked")},
    };
    for (const Case& test : cases) {
        RoomOfAlice alice(test.stored);
        EXPECT_EQ(alice.c.a.installation.store.value(CallRoomViewModel::layoutKey, QString()), test.layout)
            << test.name;
    }
}

TEST(CallRoomViewModel, TheOwnCameraShowsWhatItSendsMirroredUnlessTheSettingSaysNot)
{
    RoomOfAlice alice;
    const auto tileOf = [&](bool local) {
        for (const zelvo::CallRoomTile& tile : alice.scene().stripTiles) {
            if (tile.isLocal == local) return tile;
        }
        ADD_FAILURE() << "no such tile";
        return zelvo::CallRoomTile{};
    };
    EXPECT_TRUE(tileOf(true).showsVideo);
    EXPECT_EQ(tileOf(true).identity, alice.c.a.model.mediaRoom()->localParticipant().identity.value_or(QString()));
    EXPECT_TRUE(tileOf(true).mirrored) << "as in a mirror by default";
    EXPECT_FALSE(tileOf(false).mirrored) << "the others as they are";
    alice.c.a.installation.store.setValue(zelvo::CallCameraPreviewModel::mirrorCameraKey, false);
    EXPECT_FALSE(tileOf(true).mirrored);
    EXPECT_TRUE(tileOf(true).showsVideo);
}
