// The group rings of the call model as status answers bring them, with the notifications they
// post and withdraw, and the camera preview that a video ring or call asks for, on one device
// without a relay.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/DirectoryStart.h"
#include "support/FakeCamera.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/MemoryNotificationCenter.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::VideoCallModel;

namespace {

const QUuid first = QUuid::fromString(QStringLiteral("11111111-0000-4000-8000-000000000001"));
const QUuid second = QUuid::fromString(QStringLiteral("22222222-0000-4000-8000-000000000002"));
const QUuid unknownGroup = QUuid::fromString(QStringLiteral("99999999-0000-4000-8000-000000000009"));

GroupRing ringOf(const QUuid& id, bool camera = false, std::int64_t startedAt = 100)
{
    return GroupRing{startedAt, id, unknownGroup, camera};
}

QString textOf(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

struct Device {
    TestInstallation installation{alice().identity, accountOf(alice(), QStringLiteral("http://127.0.0.1:9"), {})};
    MemoryNotificationCenter center;
    FakeCamera camera;
    VideoCallModel model{VideoCallModel::Environment{
        .clock = &installation.clock,
        .media = &InProcessMediaRoomClient::shared(),
        .notifications = {.center = &center, .settings = &installation.store},
        .camera = &camera,
    }};

    void answer(std::vector<GroupRing> rings) { model.groups().applyGroupRings(rings, *installation.directory); }
    // The notifications posted, once their tasks ran.
    QStringList posted()
    {
        processEventsUntil([] { return false; }, std::chrono::milliseconds(0));
        QStringList ids;
        for (const auto& request : center.posted)
            ids.append(request.identifier);
        return ids;
    }
};

} // namespace

TEST(GroupRings, StatusAnswersAnnounceOneRingAtATime)
{
    using Rings = std::vector<GroupRing>;
    struct Step {
        Rings answer;
        // Dismissed by the user after the answer.
        bool dismiss = false;
        std::optional<QUuid> pending;
        QStringList posted;
        QStringList withdrawn;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a ring no longer reported is withdrawn",
         {{{ringOf(first)}, false, first, {textOf(first)}, {}},
          {{}, false, std::nullopt, {textOf(first)}, {textOf(first)}}}},
        {"the pending ring reported anew is replaced in place without a second notification",
         {{{ringOf(first)}, false, first, {textOf(first)}, {}},
          {{ringOf(first, true, 120)}, false, first, {textOf(first)}, {}}}},
        {"of two new rings only the first is announced, the second once the first is gone",
         {{{ringOf(first), ringOf(second)}, false, first, {textOf(first)}, {}},
          {{ringOf(second)}, false, second, {textOf(first), textOf(second)}, {textOf(first)}}}},
        {"a dismissed ring still reported is not announced again",
         {{{ringOf(first)}, true, std::nullopt, {textOf(first)}, {textOf(first)}},
          {{ringOf(first)}, false, std::nullopt, {textOf(first)}, {textOf(first)}}}},
        {"a ring missing from one answer and back is announced again",
         {{{ringOf(first)}, true, std::nullopt, {textOf(first)}, {textOf(first)}},
          {{}, false, std::nullopt, {textOf(first)}, {textOf(first)}},
          {{ringOf(first)}, false, first, {textOf(first), textOf(first)}, {textOf(first)}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device device;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            device.answer(step.answer);
            if (step.dismiss) device.model.groups().clearGroupRing();
            EXPECT_EQ(device.model.context().groupRing ? std::optional(device.model.context().groupRing->id)
                                                       : std::nullopt,
                      step.pending);
            EXPECT_EQ(device.model.state().groupRing, step.pending);
            EXPECT_EQ(device.posted(), step.posted);
            EXPECT_EQ(device.center.removedDelivered, step.withdrawn);
        }
    }
}

TEST(GroupRings, WhatTheNotificationSaysAndWhenRingsWait)
{
    Device device;
    device.answer({ringOf(first, true, 100)});
    device.posted();
    ASSERT_EQ(device.center.posted.size(), 1);
    EXPECT_EQ(device.center.posted[0].title, QStringLiteral("Appel vidéo de groupe"));
    EXPECT_EQ(device.center.posted[0].body, QStringLiteral("Une conversation de groupe t’appelle."))
        << "a group the directory does not know";
    // Replaced in place: the ring now holds the relay's newer copy.
    device.answer({ringOf(first, false, 140)});
    EXPECT_EQ(device.model.context().groupRing, ringOf(first, false, 140));

    // While a call is active, rings are neither taken nor marked as seen.
    Device busy;
    busy.model.setGroupCall(QUuid::createUuid(), alice().id);
    busy.answer({ringOf(first)});
    EXPECT_FALSE(busy.model.context().groupRing);
    EXPECT_TRUE(busy.model.context().seenGroupRings.empty());
    busy.model.session().tearDownCall(false, true);
    busy.answer({ringOf(first)});
    EXPECT_EQ(busy.model.context().groupRing, ringOf(first)) << "announced once the model is free";
    EXPECT_EQ(busy.posted(), QStringList{textOf(first)});
}

TEST(GroupRings, AnsweringDoesNothingUnlessTheRingIsPendingAndNothingElseRuns)
{
    Device device;
    device.answer({ringOf(first)});
    // Another ring than the pending one, then the pending one while a call operation is under way,
    // then one of a group the directory does not list even after a refresh.
    runTask(device.model.groups().joinGroupRing(ringOf(second), false, *device.installation.directory));
    device.model.setWorking(true);
    runTask(device.model.groups().joinGroupRing(ringOf(first), true, *device.installation.directory));
    EXPECT_EQ(device.model.context().groupRing, ringOf(first)) << "the ring stays pending while work is under way";
    device.model.setWorking(false);
    runTask(device.model.groups().joinGroupRing(ringOf(first), false, *device.installation.directory));
    EXPECT_EQ(device.model.context().groupRing, ringOf(first)) << "an unknown group cannot be joined; the ring stays";
    EXPECT_FALSE(device.model.context().activeCallID());
}

TEST(CameraPreview, OneRequestAtATimeForTheRightCall)
{
    // The same id twice starts one preview; a late stop for another id leaves it.
    Device device;
    device.answer({ringOf(first, true)});
    ASSERT_EQ(device.model.preview().groupRingPreviewID(), first);
    device.model.preview().updateCameraPreview(first);
    device.model.preview().updateCameraPreview(first);
    ASSERT_TRUE(processEventsUntil([&] { return device.model.context().previewTrack != nullptr; }));
    device.model.preview().stopCameraPreview(second);
    EXPECT_EQ(device.camera.opened.size(), 1u);
    EXPECT_EQ(device.camera.holding(), 1);
    // Dismissing the ring lets go of the camera.
    device.model.groups().clearGroupRing();
    ASSERT_TRUE(processEventsUntil([&] { return device.model.context().previewTask->finished(); }));
    EXPECT_EQ(device.camera.holding(), 0);
    EXPECT_FALSE(device.model.context().previewRequest);

    // An audio ring asks for none; a working model neither.
    Device audio;
    audio.answer({ringOf(first, false)});
    EXPECT_FALSE(audio.model.preview().groupRingPreviewID());
    Device working;
    working.answer({ringOf(first, true)});
    working.model.setWorking(true);
    EXPECT_FALSE(working.model.preview().groupRingPreviewID());

    // A call of this device: the user's choice decides; connecting shows none.
    Device calling;
    const QUuid call = QUuid::createUuid();
    calling.model.setGroupCall(call, alice().id);
    EXPECT_FALSE(calling.model.preview().directPreviewCallID()) << "no choice on an outgoing call: no camera";
    calling.model.setCameraChoice(true);
    EXPECT_EQ(calling.model.preview().directPreviewCallID(), call);
    calling.model.setCameraChoice(false);
    EXPECT_FALSE(calling.model.preview().directPreviewCallID());

    // Refused access, and access never asked, say why no picture shows.
    for (const auto& [access, text] :
         {std::pair{zelvo::CameraSource::Access::refused, VideoCallModel::previewRefusedText},
          std::pair{zelvo::CameraSource::Access::notAsked, VideoCallModel::previewAskedLaterText}}) {
        Device refused;
        refused.camera.reported = access;
        refused.answer({ringOf(first, true)});
        refused.model.preview().updateCameraPreview(first);
        ASSERT_TRUE(processEventsUntil([&] { return refused.model.context().previewError.has_value(); }));
        EXPECT_EQ(refused.model.context().previewError, text);
        EXPECT_TRUE(refused.camera.opened.empty());
    }
    // Granted, the camera does not start: it is said to be unavailable.
    Device broken;
    broken.camera.failsToOpen = true;
    broken.answer({ringOf(first, true)});
    broken.model.preview().updateCameraPreview(first);
    ASSERT_TRUE(processEventsUntil([&] { return broken.model.context().previewError.has_value(); }));
    EXPECT_EQ(broken.model.context().previewError, QStringLiteral("La caméra est indisponible."));
    EXPECT_FALSE(broken.model.context().previewTrack);
}

TEST(CameraPreview, APreviewAskedForACallThatNoLongerWantsOneOpensNothing)
{
    Device device;
    device.answer({ringOf(first, true)});
    device.model.preview().updateCameraPreview(first);
    // Before the task runs on: the ring goes (the model is busy with an operation).
    device.model.setWorking(true);
    ASSERT_TRUE(processEventsUntil([&] { return device.model.context().previewTask->finished(); }));
    EXPECT_TRUE(device.camera.opened.empty());
}
