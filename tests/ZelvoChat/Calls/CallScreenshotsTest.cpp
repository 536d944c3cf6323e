// In-call screenshots between three devices on the loopback relay: one capture at a time, where
// the picture goes (the conversation on screen when all its members are in the call, else the
// call's own conversation, else a place the user chooses), its sound, and a call that changes
// while the picture is taken.

#include <gtest/gtest.h>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/ScreenCaptureStorage.h"
#include "ZelvoChat/Calls/CallMeeting.h"
#include "ZelvoChat/Calls/CallScreenshots.h"

#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <array>

using namespace parlume;
using namespace parlume::testing;
using namespace parlume::testing::calls;
using zelvo::CallScreenshots;
using zelvo::DraftAttachment;
using zelvo::ScreenCaptureSaveMode;
using zelvo::ScreenCaptureStorage;

namespace {

// Takes screenshots in a real call between devices on the loopback relay and follows each picture
// to the place it ends in: a direct message, a group or a save dialog. `Shots` replaces the grab,
// the dialog and the sound with counters, and `duringGrab` lets a test act at the moment the
// picture is being taken. Where a picture went is read from the requests the relay received, which
// pile up, so the tests compare counts from before and after. The last test leaves the call aside
// and runs the real capture on frames with known pixels.
DraftAttachment picture()
{
    DraftAttachment draft;
    draft.kind = MessageFile::Kind::image;
    draft.name = zelvo::ScreenShareSnapshot::fileName;
    draft.data = AttachmentBytes(QByteArray("\x89PNG fake", 9));
    return draft;
}

// Alice's screenshots in her call with Bob, the grab and the sound counted, the dialog answering
// `chosen` (none: cancelled).
struct Shots {
    // The order of these members matters: the storage uses `settings`, and `shots` uses both the
    // meeting's model and the storage, so each is declared before its user and destroyed after it.
    Meeting m;
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    int dialogs = 0;
    std::optional<QString> chosen;
    ScreenCaptureStorage storage{settings, [this](QString) -> QCoro::Task<std::optional<QString>> {
                                     ++dialogs;
                                     co_return chosen;
                                 }};
    int grabs = 0;
    int sounds = 0;
    // The number of posts at the moment of the sound; −1 as long as no sound has played, a value
    // no count can take.
    int sentAtSound = -1;
    // Runs during the grab, before the picture is handed back.
    std::function<void()> duringGrab;
    // Makes the grab fail after `duringGrab` has run, with the error that says there is no
    // picture.
    bool grabFails = false;
    CallScreenshots shots{m.a.model,
                          [this](QString) -> QCoro::Task<DraftAttachment> {
                              ++grabs;
                              if (duringGrab) duringGrab();
                              if (grabFails)
                                  throw zelvo::MediaRoomError(zelvo::ScreenShareSnapshot::noPictureText, false);
                              co_return picture();
                          },
                          &storage,
                          [this] {
                              ++sounds;
                              sentAtSound = posts();
                          }};

    // Attachment messages Alice posted to Bob's conversation.
    int posts() const
    {
        int count = 0;
        for (const auto& request : m.relay.requests())
            count += request.method == "POST" && request.path == "/v1/messages";
        return count;
    }
    // The video to capture, named by the first remote participant. It needs a room with somebody
    // else in it, so it is asked for while the call is still up.
    QString bobsVideo() const
    {
        return m.a.model.context().room->remoteParticipants().at(0).identity.value_or(QString());
    }
};

} // namespace

TEST(CallScreenshots, AScreenshotGoesToTheConversationOnScreenWhenAllItsMembersAreInTheCall)
{
    struct Case {
        const char* name;
        std::function<std::optional<QUuid>()> selected;
        bool storedDestination = true;
        bool blockBob = false;
        bool sent = false;
    };
    // "Bob, in the call" has no stored destination, which shows that the conversation on screen is
    // enough by itself. Carol and a blocked Bob may not receive the picture, and with nowhere
    // stored to fall back on, the dialog is what remains.
    const std::vector<Case> cases = {
        {"nothing selected: the call's own conversation", [] { return std::nullopt; }, true, false, true},
        {"Bob, in the call", [] { return bob().id; }, false, false, true},
        {"Carol, not in the call", [] { return carol().id; }, false, false, false},
        {"Bob, blocked since", [] { return bob().id; }, false, true, false},
        {"nothing selected, nowhere stored", [] { return std::nullopt; }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shots s;
        s.m.a.model.setSelectedScreenshotConversation(c.selected());
        if (!c.storedDestination) s.m.a.model.setCaptureDestination(nullptr);
        // Bob is blocked when he is already selected and in the call, so the permission must be
        // looked at when the picture is taken and not when he was selected.
        if (c.blockBob) s.m.a.block(bob().id);
        const int before = s.posts();
        runTask(s.shots.sendScreenshot(s.bobsVideo()));
        EXPECT_FALSE(s.shots.capturingScreen());
        // One sound in all the cases, also when the picture goes to no conversation: it tells that
        // a picture was taken, not that it was sent.
        EXPECT_EQ(s.sounds, 1);
        if (c.sent) {
            // The message may reach the relay after the task has ended, so the count is waited for
            // and not read at once.
            ASSERT_TRUE(processEventsUntil([&] { return s.posts() > before; }));
            EXPECT_EQ(s.sentAtSound, before) << "the sound plays before the picture leaves";
            EXPECT_EQ(s.dialogs, 0) << "the save mode none keeps no copy";
            EXPECT_FALSE(s.m.a.model.context().error) << s.m.a.model.context().error->toStdString();
        } else {
            EXPECT_EQ(s.posts(), before);
            EXPECT_EQ(s.dialogs, 1) << "asked where to save it";
        }
    }
}

TEST(CallScreenshots, OneCaptureAtATimeAndNoneOutlivesItsCall)
{
    {
        SCOPED_TRACE("two presses");
        Shots s;
        // Stops the hook from calling itself: if the second press did start a grab, that grab
        // would run the hook again, without end, instead of failing the counts below.
        bool inside = false;
        s.duringGrab = [&] {
            if (inside) return;
            inside = true;
            EXPECT_TRUE(s.shots.capturingScreen());
            // The second press comes in the middle of the first one's grab. It has to return
            // without a grab or a sound, which leaves one of each.
            runTask(s.shots.sendScreenshot(s.bobsVideo()));
        };
        runTask(s.shots.sendScreenshot(s.bobsVideo()));
        EXPECT_EQ(s.grabs, 1);
        EXPECT_EQ(s.sounds, 1);
    }
    {
        SCOPED_TRACE("the call ends while the picture is taken");
        Shots s;
        const int before = s.posts();
        // The grab still hands back its picture, but the call it was taken for is over: the
        // picture is dropped without sound, message, dialog or error.
        s.duringGrab = [&] { s.m.a.model.session().tearDownCall(); };
        runTask(s.shots.sendScreenshot(s.bobsVideo()));
        EXPECT_FALSE(s.shots.capturingScreen());
        EXPECT_EQ(s.sounds, 0);
        EXPECT_EQ(s.posts(), before);
        EXPECT_EQ(s.dialogs, 0);
        EXPECT_FALSE(s.m.a.model.context().error);
    }
    {
        SCOPED_TRACE("no picture");
        Shots s;
        s.grabFails = true;
        runTask(s.shots.sendScreenshot(s.bobsVideo()));
        // The text thrown by the grab is what the user reads. The capturing flag must come down on
        // this path too, or no later press would get through.
        EXPECT_EQ(s.m.a.model.context().error, zelvo::ScreenShareSnapshot::noPictureText);
        EXPECT_FALSE(s.shots.capturingScreen());
        EXPECT_EQ(s.sounds, 0);
    }
    {
        SCOPED_TRACE("the local copy fails after the send");
        Shots s;
        s.storage.setMode(ScreenCaptureSaveMode::ask);
        // The folder "missing" does not exist, so the path is accepted by the dialog and the
        // writing is what fails.
        s.chosen = s.folder.filePath(QStringLiteral("missing/Capture.png"));
        const int before = s.posts();
        runTask(s.shots.sendScreenshot(s.bobsVideo()));
        ASSERT_TRUE(processEventsUntil([&] { return s.posts() > before; }));
        // The picture has left by now, so the error is about the copy alone. Its beginning is
        // compared because more text may follow the fixed part.
        ASSERT_TRUE(s.m.a.model.context().error);
        EXPECT_TRUE(s.m.a.model.context().error->startsWith(CallScreenshots::localCopyFailedText));
    }
}

TEST(CallScreenshots, AGroupOnScreenGetsTheScreenshotOnlyWhenAllItsListedMembersAreInTheCall)
{
    struct Case {
        const char* name;
        std::vector<ConversationSettings::Contact> members;
        // Drops this account from the members the relay lists.
        bool listedWithoutAlice = false;
        bool intoGroup = false;
    };
    // Alice must be on the list as well: a list without her does not describe the group she is
    // looking at, so the picture falls back to the call's own conversation, although Bob, the one
    // member left, is in the call.
    const std::vector<Case> cases = {
        {"Bob and Alice, both in the call", {bob().contact()}, false, true},
        {"Carol too, not in the call: the call's own conversation", {bob().contact(), carol().contact()}, false, false},
        {"a page that does not list Alice: the call's own conversation", {bob().contact()}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shots s;
        const QUuid group = runTask(
            s.m.a.directory().groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("La Cordée"), c.members));
        s.m.a.model.setSelectedScreenshotConversation(group);
        if (c.listedWithoutAlice) {
            const QString own = alice().id.toString(QUuid::WithoutBraces);
            // Set after the group is created, so that it does not alter the answer to the
            // creation. `own` is copied into the function, which runs later, when this block is
            // over.
            s.m.relay.tamperNextAnswer("/v1/group-thread", [own](nlohmann::json& answer) {
                if (!answer.is_object() || !answer.contains("members")) return;
                nlohmann::json kept = nlohmann::json::array();
                for (const auto& member : answer["members"]) {
                    // Ids are compared without regard to case, since Qt writes them in lower case
                    // and the relay's spelling need not match.
                    if (QString::fromStdString(member.get<std::string>()).compare(own, Qt::CaseInsensitive) != 0)
                        kept.push_back(member);
                }
                answer["members"] = kept;
            });
        }
        const int direct = s.posts();
        const int inGroup = s.m.commands("/v1/group-thread", "send");
        runTask(s.shots.sendScreenshot(s.bobsVideo()));
        // Waits for either destination, so a picture gone to the wrong place ends the wait at once
        // and is then named by the two counts below.
        ASSERT_TRUE(processEventsUntil([&] {
            return s.posts() > direct || s.m.commands("/v1/group-thread", "send") > inGroup;
        })) << s.m.a.model.context().error.value_or(QString()).toStdString();
        EXPECT_FALSE(s.m.a.model.context().error) << s.m.a.model.context().error->toStdString();
        EXPECT_EQ(s.m.commands("/v1/group-thread", "send") - inGroup, c.intoGroup ? 1 : 0);
        EXPECT_EQ(s.posts() - direct, c.intoGroup ? 0 : 1);
        EXPECT_EQ(s.dialogs, 0);
    }
}

// A frame the media layer hands turned or mirrored is captured as the viewer sees it (the
// toolkit's conversion applies both): the left column red, the rest blue, in a 4 × 2 frame; in
// blue-first order as the toolkit's frames, and red-first with no alpha as this media layer's.
TEST(CallScreenshots, TheSnapshotIsTurnedUprightFromTheFramesRotation)
{
    using Format = QVideoFrameFormat::PixelFormat;
    // `size` and `red` describe the finished picture, not the frame: `red` is one point that must
    // be red once the frame is upright.
    struct Case {
        QVideoFrame::RotationAngle rotation;
        bool mirrored;
        QSize size;
        QPoint red;
        Format format = QVideoFrameFormat::Format_BGRA8888;
    };
    // A quarter turn clockwise brings the left column to the top row, so (1, 0) is red in a
    // picture 2 wide and 4 high. In the last case the mirroring comes first: red goes to the right
    // column, and the turn takes that to the bottom row, (1, 3). In the other order it would be on
    // the top row.
    for (const Case& c :
         std::vector<Case>{{QVideoFrame::Rotation0, false, {4, 2}, {0, 0}},
                           {QVideoFrame::Rotation90, false, {2, 4}, {1, 0}},
                           {QVideoFrame::Rotation180, false, {4, 2}, {3, 1}},
                           {QVideoFrame::Rotation270, false, {2, 4}, {0, 3}},
                           {QVideoFrame::Rotation0, true, {4, 2}, {3, 0}},
                           {QVideoFrame::Rotation0, false, {4, 2}, {0, 0}, QVideoFrameFormat::Format_RGBX8888},
                           {QVideoFrame::Rotation90, true, {2, 4}, {1, 3}, QVideoFrameFormat::Format_RGBX8888}}) {
        QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), c.format));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        const bool redFirst = c.format == QVideoFrameFormat::Format_RGBX8888;
        for (int y = 0; y < 2; ++y) {
            // A row may take more than its 4 × 4 = 16 bytes in memory, so the start of the second
            // row comes from the frame's own line length.
            uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x < 4; ++x) {
                // Blue, green, red, alpha; or red, green, blue, padding.
                const std::array<uchar, 4> red =
                    redFirst ? std::array<uchar, 4>{255, 0, 0, 255} : std::array<uchar, 4>{0, 0, 255, 255};
                const std::array<uchar, 4> blue =
                    redFirst ? std::array<uchar, 4>{0, 0, 255, 255} : std::array<uchar, 4>{255, 0, 0, 255};
                const std::array<uchar, 4>& pixel = x == 0 ? red : blue;
                std::copy(pixel.begin(), pixel.end(), row + 4 * x);
            }
        }
        // The pixels have to be released before the frame goes to the sink, which will read them.
        frame.unmap();
        frame.setRotationAngle(c.rotation);
        frame.setMirrored(c.mirrored);
        QVideoSink sink;
        // The frame is in the sink before the capture starts, and the clock never moves, so the
        // capture cannot count on time passing to get its picture.
        sink.setVideoFrame(frame);
        parlume::ManualClock clock;
        const zelvo::DraftAttachment draft = runTask(zelvo::ScreenShareSnapshot::capture(&sink, clock));
        // Decoded again from the draft's bytes, so the check covers the PNG that would be sent.
        // PNG loses nothing, which is why the colour can be compared exactly.
        const QImage png = QImage::fromData(draft.data.toByteArray(), "PNG");
        EXPECT_EQ(draft.name, zelvo::ScreenShareSnapshot::fileName);
        EXPECT_EQ(png.size(), c.size) << int(c.rotation);
        EXPECT_EQ(png.pixelColor(c.red), QColor(Qt::red)) << int(c.rotation) << " mirrored " << c.mirrored;
    }
}
