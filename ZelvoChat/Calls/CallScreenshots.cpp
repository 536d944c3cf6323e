// In-call screenshots: one frame of a video, its sound, and where the picture goes.

#include "ZelvoChat/Calls/CallScreenshots.h"

#include "ZelvoChat/Attachments/ScreenCaptureStorage.h"
#include "ZelvoChat/Attachments/VideoFrameImage.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/GroupCalls.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/GroupImageDrafts.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/FileChooser.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/ScreenCaptureRouting.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QStandardPaths>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>

namespace zelvo {

using parlume::CancellationToken;

namespace {

// One look every 40 ms over four seconds comes to about a hundred looks at the sink before the
// capture gives up.
constexpr std::chrono::seconds frameWait{4};
constexpr std::chrono::milliseconds framePoll{40};

// An empty array means the encoding failed. Every picture is brought to RGBA8888 first, so the PNG
// writer meets one layout whatever the frame's own was.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGBA8888).save(&buffer, "PNG")) return {};
    return bytes;
}

} // namespace

QCoro::Task<DraftAttachment> ScreenShareSnapshot::capture(QPointer<QVideoSink> sink, parlume::ContinuousClock& clock)
{
    const auto deadline = clock.now() + frameWait;
    QVideoFrame frame;
    // The sink is checked anew each turn because it can be destroyed during the sleep. The frame
    // is read before the deadline is tested, so one that arrives during the last sleep is still
    // taken, and even a wait already expired gets one look.
    for (;;) {
        if (!sink) break;
        frame = sink->videoFrame();
        if (frame.isValid() || clock.now() >= deadline) break;
        co_await clock.trySleep(framePoll);
    }
    // Reached with an invalid frame when the sink is gone as well as when the time ran out; both
    // give the same failure.
    if (!frame.isValid()) throw MediaRoomError(noPictureText, false);
    // Reading a 2560 by 1440 picture and encoding it take hundreds of milliseconds: off the main
    // thread, which keeps drawing meanwhile.
    const QByteArray png = co_await QtConcurrent::run([frame] {
        // The toolkit's conversion only for a layout other than the room's own.
        QImage image = uprightImage(frame);
        if (image.isNull()) image = frame.toImage();
        // Failure leaves the worker thread as an empty array, and the check after the wait turns
        // it into the error.
        return image.isNull() ? QByteArray() : pngOf(image);
    });
    if (png.isEmpty()) throw MediaRoomError(noPictureText, false);
    DraftAttachment draft;
    draft.kind = parlume::MessageFile::Kind::image;
    draft.name = fileName;
    draft.data = parlume::AttachmentBytes(png);
    co_return draft;
}

CallScreenshots::CallScreenshots(VideoCallModel& video, Grab grab, ScreenCaptureStorage* storage, Sound sound,
                                 QObject* parent)
    : QObject(parent), video_(video), grab_(std::move(grab)), storage_(storage), sound_(std::move(sound))
{}

ScreenCaptureStorage& CallScreenshots::applicationStorage()
{
    // Built on the first call and kept until the program ends, so every caller shares one storage.
    // The function given to it answers with a path, or with none when the user cancels.
    static ScreenCaptureStorage storage(
        parlume::SettingsStore::standard(), [](QString proposed) -> QCoro::Task<std::optional<QString>> {
            const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            if (FileChooser* chooser = FileChooser::shared()) {
                auto choosing = chooser->chooseFiles({.title = QStringLiteral("Enregistrer la capture d’écran"),
                                                      .folder = QUrl::fromLocalFile(pictures),
                                                      .multiple = false,
                                                      .saveAs = proposed});
                const std::optional<QList<QUrl>> chosen = co_await std::move(choosing);
                // No value means the desktop's chooser gave no answer, and the toolkit's dialog
                // takes over. An empty list is the user's cancel: it ends here, or a second dialog
                // would open after the first was dismissed.
                if (chosen) {
                    if (chosen->isEmpty()) co_return std::nullopt;
                    co_return chosen->constFirst().toLocalFile();
                }
            }
            // No desktop chooser: the toolkit's own dialog.
            const QString path =
                QFileDialog::getSaveFileName(nullptr, QStringLiteral("Enregistrer la capture d’écran"),
                                             QDir(pictures).filePath(proposed), QStringLiteral("Image PNG (*.png)"));
            if (path.isEmpty()) co_return std::nullopt;
            co_return path;
        });
    return storage;
}

void CallScreenshots::setCapturing(bool capturing)
{
    if (capturing_ == capturing) return;
    capturing_ = capturing;
    Q_EMIT changed();
}

void CallScreenshots::fail(const QUuid& callID, const QString& text)
{
    // An error from a capture that outlasted its call must not appear on the next call's screen.
    if (video_.context().activeCallID() == callID) video_.setError(text);
}

void CallScreenshots::capture(const QString& identity)
{
    parlume::detach(sendScreenshot(identity));
}

// Works in stages: grab the frame, choose the destination, play the sound, deliver, then keep a
// local copy. This object may be destroyed during any wait, so `self` is tested after each one
// before a member is touched. Each way out with the object alive must clear the capturing flag, or
// every later capture would be refused.
QCoro::Task<void> CallScreenshots::sendScreenshot(QString identity)
{
    if (capturing_) co_return;
    const std::optional<QUuid> call = video_.context().activeCallID();
    if (!call) co_return;
    const QUuid callID = *call;
    // The conversation on screen and the call's own destination are read before the first wait, so
    // switching conversation while the frame is awaited does not redirect the picture.
    const std::optional<QUuid> selected = video_.selectedScreenshotConversation();
    const CaptureDestination stored = video_.context().captureDestination;
    const QPointer<CallScreenshots> self(this);
    // Set before the first wait, so a second press during the capture stops at the test above.
    setCapturing(true);
    video_.setError(std::nullopt);
    // Tests `self` first: the call may be asked for only while this object lives.
    const auto same = [&] { return self && video_.context().activeCallID() == callID; };
    DraftAttachment draft;
    try {
        auto grabbing = grab_(identity);
        draft = co_await std::move(grabbing);
    } catch (...) {
        if (!self) co_return;
        fail(callID, descriptionOf(std::current_exception()));
        co_return setCapturing(false);
    }
    if (!self) co_return;
    // The call ended or changed meanwhile: the picture goes nowhere.
    if (!same()) co_return setCapturing(false);
    std::optional<CaptureDestination> chosen;
    try {
        auto routing = screenshotSender(selected, callID);
        chosen = co_await std::move(routing);
    } catch (...) { // delivered as if the conversation on screen did not qualify
    }
    if (!self) co_return;
    if (!same()) co_return setCapturing(false);
    // Played once the frame is held and the call is still the same, but before delivery: it tells
    // of the picture taken, not of its sending.
    if (sound_) {
        sound_();
    } else if (AccountSoundSettings* sounds = AccountSoundSettings::shared()) {
        sounds->play(SoundSlot::screenshot);
    }
    // The conversation on screen wins, then the call's own. If a member of the selected one is
    // absent, `chosen` is empty and `stored` is used; if that is empty too, the picture is only
    // saved. This local also keeps the sender's captures alive until its task ends.
    const CaptureDestination sender = chosen ? *chosen : stored;
    ScreenCaptureStorage& storage = storage_ ? *storage_ : applicationStorage();
    if (!sender) {
        try {
            auto saving = storage.save(draft, true);
            co_await std::move(saving);
        } catch (...) {
            if (!self) co_return;
            fail(callID, descriptionOf(std::current_exception()));
        }
        if (self) setCapturing(false);
        co_return;
    }
    try {
        auto sending = sender(draft);
        co_await std::move(sending);
    } catch (...) {
        if (!self) co_return;
        fail(callID, descriptionOf(std::current_exception()));
        // A picture that could not be sent gets no local copy either.
        co_return setCapturing(false);
    }
    if (!self) co_return;
    try {
        auto saving = storage.save(draft, false);
        co_await std::move(saving);
    } catch (...) {
        if (!self) co_return;
        // The prefix tells the user that the sending itself succeeded, so the picture need not be
        // taken again.
        fail(callID, localCopyFailedText + descriptionOf(std::current_exception()));
    }
    if (self) setCapturing(false);
}

// Tries the selected id as a contact first, which needs no request, then as an accepted group,
// whose members must be fetched.
QCoro::Task<std::optional<VideoCallModel::CaptureDestination>>
CallScreenshots::screenshotSender(std::optional<QUuid> selected, QUuid callID)
{
    if (!selected) co_return std::nullopt;
    const QPointer<ConversationDirectory> directory = video_.guestDirectory();
    if (!directory || !directory->context().settings()) co_return std::nullopt;
    const parlume::ConversationSettings settings = *directory->context().settings();
    const QUuid own(settings.relayConfiguration().deviceID);
    if (own.isNull()) co_return std::nullopt;
    const std::shared_ptr<MediaRoom> room = video_.context().room;
    if (!room || !room->connected()) co_return std::nullopt;

    const auto contact = std::find_if(settings.contacts.begin(), settings.contacts.end(),
                                      [&](const Contact& c) { return c.id == *selected; });
    if (contact != settings.contacts.end() && !directory->context().stoppedStatus(contact->id)) {
        // A conversation of two: with only this account present, the contact is missing and this
        // route gives no sender.
        const std::set<QUuid> members{own, contact->id};
        if (parlume::ScreenCaptureRouting::destination(selected, std::nullopt, members, accountsPresent(*room, own),
                                                       own))
            co_return VideoCallModel::captureInto(*directory, *contact);
    }

    const auto groups = directory->context().groups();
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const VerifiedGroup& g) { return g.id() == *selected && g.accepted; });
    if (group == groups.end()) co_return std::nullopt;
    const VerifiedGroup verified = *group;
    const auto identity = directory->context().identity();
    if (!identity) co_return std::nullopt;
    const parlume::DeviceIdentity device = *identity;
    const parlume::GroupClient client(settings.relayConfiguration());
    auto reading = client.thread(verified.id(), 0, 0, {});
    const parlume::GroupThread thread = co_await std::move(reading);
    // The call or its room may have changed during the fetch; presence in another room would say
    // nothing about this call. Who is present is read only after this, so it is current.
    if (video_.context().activeCallID() != callID || video_.context().room != room) co_return std::nullopt;
    const std::set<QUuid> members(thread.members.begin(), thread.members.end());
    if (!parlume::ScreenCaptureRouting::destination(selected, std::nullopt, members, accountsPresent(*room, own), own))
        co_return std::nullopt;
    const std::vector<QUuid> listed = thread.members;
    // Everything needed is captured by copy, since the sending runs after this function has
    // returned. The captures live in the closure, not in the coroutine, so the caller must hold
    // the closure until the task is done.
    co_return [verified, client, device, listed, own](DraftAttachment draft) -> QCoro::Task<void> {
        // The picture is sealed for the members the relay lists: each must be a member of the
        // verified group with a key nobody reported changed, as the group's composer asks.
        GroupCalls::verifyGroupCallMembers(listed, own, verified, device, parlume::SettingsStore::standard());
        auto sending = sendGroupAttachmentDrafts(std::move(draft), verified, client, device,
                                                 GroupImageDraftOptions{.members = listed});
        co_await std::move(sending);
    };
}

// Participants that match neither a member nor a guest are left out. An account seen through
// several participants counts once: this account plus two participants of one member gives two
// entries.
std::set<QUuid> CallScreenshots::accountsPresent(const MediaRoom& room, const QUuid& own) const
{
    std::set<QUuid> present{own};
    const std::optional<QUuid> call = video_.context().activeCallID();
    const std::vector<parlume::CallGuest> guests = video_.guests().orderedGuests();
    for (const MediaParticipant& participant : room.remoteParticipants()) {
        if (!participant.identity) continue;
        const auto& members = video_.context().nativeMemberIDs;
        if (const auto found = members.find(*participant.identity); found != members.end()) {
            present.insert(found->second);
            continue;
        }
        // A guest's room identity is derived from the call's id, so without a call no guest can be
        // matched.
        if (!call) continue;
        for (const parlume::CallGuest& guest : guests) {
            if (mediaParticipantIdentity(*call, guest.id) == *participant.identity) {
                // The match is made on the guest entry's `id`, but the account added is its
                // `guest`.
                present.insert(guest.guest);
                break;
            }
        }
    }
    return present;
}

} // namespace zelvo

#include "moc_CallScreenshots.cpp"
