// Group calls on the call model: the rings the relay reports, their notifications and answers,
// starting or joining a group's call, and the camera preview shown before a call is joined.

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Calls/VideoCallError.h"

#include <QCoreApplication>

#include <algorithm>

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationToken;
using parlume::GroupRing;

namespace {

// Posting and removing a notification both build the identifier here, so the two always match. A
// ring {0a1b…} without braces and in capitals becomes 0A1B…; if one side formatted it differently,
// clearGroupRing would no longer find the notification it has to take down.
QString ringIdentifier(const QUuid& ring)
{
    return ring.toString(QUuid::WithoutBraces).toUpper();
}

// The result points into the vector passed in and holds only while that vector is left alone. That
// is why joinGroupRing looks the group up again after its waits and copies it before the call
// starts. An unknown id gives nullptr.
const VerifiedGroup* groupOf(const std::vector<VerifiedGroup>& groups, const QUuid& id)
{
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const VerifiedGroup& g) { return g.id() == id; });
    return found == groups.end() ? nullptr : &*found;
}

} // namespace

// ----- Rings ------------------------------------------------------------------------------------

void VideoCallModel::applyGroupRings(const std::vector<GroupRing>& rings, ConversationDirectory& directory)
{
    // Ids the relay has stopped reporting are forgotten, so the set never outgrows the last
    // report. An id that disappears and is reported again later counts as new and rings again.
    std::erase_if(seenGroupRings_, [&](const QUuid& id) {
        return std::none_of(rings.begin(), rings.end(), [&](const GroupRing& ring) { return ring.id == id; });
    });
    // A ring already showing keeps its place as long as the relay reports it. With A showing and a
    // report of A and B, only A is refreshed and B is not marked as seen; a later report of B
    // alone clears A and takes B in the same pass.
    if (groupRing_) {
        const auto same =
            std::find_if(rings.begin(), rings.end(), [&](const GroupRing& ring) { return ring.id == groupRing_->id; });
        if (same != rings.end()) {
            // Same id but different details: the ring is replaced and the ringtone brought up to
            // date, without a second notification.
            if (*same != *groupRing_) {
                groupRing_ = *same;
                updateRingtone();
            }
            publish();
            return;
        }
        clearGroupRing();
    }
    // While the model is busy with a call, rings are neither taken nor marked as seen.
    if (activeCallID()) return;
    const auto fresh = std::find_if(rings.begin(), rings.end(),
                                    [&](const GroupRing& ring) { return !seenGroupRings_.contains(ring.id); });
    if (fresh == rings.end()) return;
    // The id stays marked after the ring is cleared, so a ring already answered or dismissed does
    // not start again while the relay goes on reporting it.
    seenGroupRings_.insert(fresh->id);
    groupRing_ = *fresh;
    updateRingtone();

    NotificationRequest content;
    content.identifier = ringIdentifier(fresh->id);
    content.title = fresh->camera ? videoGroupRingTitle : audioGroupRingTitle;
    // The group's own title, never a private one.
    const VerifiedGroup* group = groupOf(directory.groups(), fresh->group);
    content.body = group ? group->details.group.title : unknownGroupRingBody;
    if (environment_.notifications.center) {
        // Delivery and content are captured by value because the posting can outlast this
        // function's locals.
        launch([delivery = environment_.notifications, content](CancellationToken) -> QCoro::Task<void> {
            auto posting = deliverNotification(delivery, content);
            co_await std::move(posting);
        });
    }
    publish();
}

void VideoCallModel::clearGroupRing()
{
    if (groupRing_) {
        // The preview and the notification are both found by the ring's id, so they go before
        // groupRing_ is reset.
        stopCameraPreview(groupRing_->id);
        if (environment_.notifications.center)
            environment_.notifications.center->removeDelivered({ringIdentifier(groupRing_->id)});
    }
    groupRing_.reset();
    updateRingtone();
    publish();
}

// The ring comes by value: clearGroupRing empties groupRing_ before the call starts, and its id is
// still needed after that. Each early return leaves without setting an error.
QCoro::Task<void> VideoCallModel::joinGroupRing(GroupRing ring, bool camera, ConversationDirectory& directory)
{
    if (groupRing_ != ring || activeCallID()) co_return;
    const auto settings = directory.settings();
    const auto identity = directory.identity();
    if (!settings || !identity) co_return;
    std::optional<parlume::GroupClient> client;
    try {
        client.emplace(settings->relayConfiguration(), *clock_);
    } catch (...) {
        co_return;
    }
    const CancellationToken lifetime = lifetime_.token();
    // The directory is passed by reference but can be destroyed during a wait, so after each wait
    // it is reached only through this pointer, once that is found not null.
    const QPointer<ConversationDirectory> held(&directory);
    if (!groupOf(directory.groups(), ring.group)) {
        try {
            auto refreshing = directory.refreshGroups(lifetime);
            co_await std::move(refreshing);
        } catch (...) {
            // The groups are read again below either way.
        }
        if (lifetime.isCancelled() || !held) co_return;
    }
    // The wait may have let the ring be cleared, replaced or altered, or another call begin, so
    // the conditions from the top are tested again, along with working_.
    if (groupRing_ != ring || activeCallID() || working_) co_return;
    const VerifiedGroup* group = groupOf(held->groups(), ring.group);
    if (!group) co_return;
    if (!group->accepted) {
        // Joining the call of a group still waiting for the user's answer is the user's yes to
        // the group, told to the relay before the join.
        try {
            auto accepting = held->respondToGroupInvitation(ring.group, true);
            co_await std::move(accepting);
        } catch (...) {
            co_return;
        }
        if (lifetime.isCancelled() || !held) co_return;
        if (groupRing_ != ring || activeCallID() || working_) co_return;
        // The pointer found earlier may be stale after the wait, so the group is looked up afresh,
        // and the join goes on only if the directory now shows it as accepted.
        group = groupOf(held->groups(), ring.group);
        if (!group || !group->accepted) co_return;
    }
    // A copy, because startGroupCall suspends and the directory's list can change meanwhile.
    const VerifiedGroup chosen = *group;
    clearGroupRing();
    auto starting = startGroupCall(chosen, *client, 0, 0, *identity, camera, ring.id);
    co_await std::move(starting);
}

// ----- Group calls ------------------------------------------------------------------------------

QCoro::Task<void> VideoCallModel::startGroupCall(VerifiedGroup group, parlume::GroupClient client,
                                                 std::int64_t threadSequence, std::int64_t threadChange,
                                                 parlume::DeviceIdentity identity, bool camera,
                                                 std::optional<QUuid> ring)
{
    if (activeCallID() || working_) co_return;
    const CancellationToken lifetime = lifetime_.token();
    // Set before the first wait, so that a second start arriving while the thread is being read is
    // turned away by the check above.
    working_ = true;
    startingOutgoingVideo_ = !ring && camera;
    error_.reset();
    // Remembers which state this start belongs to. If revision_ goes from 4 to 5 here and stands
    // at 6 once the relay has answered, something else has moved the model on and the call found
    // is not joined.
    const std::int64_t revision = ++revision_;
    publish();
    std::optional<parlume::GroupCall> call;
    QByteArray key;
    try {
        auto reading = client.thread(group.id(), threadSequence, threadChange, {}, lifetime);
        const parlume::GroupThread thread = co_await std::move(reading);
        if (lifetime.isCancelled()) co_return;
        if (ring) {
            // Only the call that rang: another one started meanwhile is not what the user answered.
            if (!thread.call || thread.call->id != *ring)
                throw parlume::VideoCallError(parlume::VideoCallError::Case::ended);
            call = thread.call;
        } else if (thread.call) {
            // A call already running in the group is joined instead of starting a second one.
            call = thread.call;
        } else {
            // The key goes to the members active now, as a message does: the record also holds
            // those invited or gone, for whom the relay takes no packet.
            const std::vector<QUuid> members = group.details.active;
            auto starting = client.startCall(group.details.group, members, identity, camera, lifetime);
            call = co_await std::move(starting);
            if (lifetime.isCancelled()) co_return;
        }
        // Opened inside the try, so a key that cannot be opened ends the start with an error
        // before any call state is set.
        key = call->openKey(group.details.group, client.door.device(), identity);
    } catch (...) {
        if (lifetime.isCancelled()) co_return;
        working_ = false;
        startingOutgoingVideo_ = false;
        error_ = descriptionOf(std::current_exception());
        publish();
        co_return;
    }
    // Cleared ahead of the revision check, so a start that is dropped there does not block the
    // next one.
    working_ = false;
    startingOutgoingVideo_ = false;
    if (revision_ != revision || activeCallID()) {
        publish();
        co_return;
    }
    const QUuid id = call->id;
    const QUuid groupID = group.id();
    // Set before the join task is launched, because that task compares activeCallID() with this id
    // to learn whether the call is still wanted.
    groupCallID_ = id;
    groupCallStarter_ = call->starter;
    groupCallGroup_ = groupID;
    // The call is the group's: its cards carry the group's own title, not the last contact's name.
    contactName_ = group.details.group.title;
    groupClient_ = client;
    cameraChoice_ = camera;
    connecting_ = true;
    // The preview is told to give up the camera before the room is connected.
    updateCameraPreview(std::nullopt);
    updateRingtone();
    publish();
    joinTask_ = launch([this, client, groupID, id, key, camera](CancellationToken token) -> QCoro::Task<void> {
        std::shared_ptr<MediaRoom> room;
        try {
            auto joining = client.joinCall(groupID, id, token);
            const parlume::VideoRoomAccess access = co_await std::move(joining);
            if (token.isCancelled()) co_return;
            serverAdministrator_ = access.administrator;
            auto connecting = media_->connect({.url = access.url,
                                               .token = access.token,
                                               .key = key,
                                               .identity = mediaParticipantIdentity(id, client.door.device()),
                                               .camera = camera,
                                               .microphone = true,
                                               .options = roomConnectOptions()},
                                              token);
            room = co_await std::move(connecting);
        } catch (...) {
            // A cancelled join leaves the model's state alone: whoever cancelled it has moved on,
            // and an error would show up against the wrong call.
            if (token.isCancelled()) co_return;
            error_ = descriptionOf(std::current_exception());
            tearDownCall(false, true);
            co_return;
        }
        // The room was connected, but the call was ended or replaced meanwhile. It has to be left
        // here, since it was never adopted and nothing else in the model would leave it.
        if (token.isCancelled() || activeCallID() != id) {
            auto leaving = room->leave();
            co_await std::move(leaving);
            co_return;
        }
        startGroupHeartbeat(groupID, id, client);
        adoptRoom(room, camera);
    });
}

void VideoCallModel::startGroupHeartbeat(QUuid group, QUuid id, parlume::GroupClient client)
{
    // At most one heartbeat runs; a new call's heartbeat replaces the previous one.
    if (heartbeat_) heartbeat_->cancel();
    heartbeat_ = launch([this, group, id, client](CancellationToken token) -> QCoro::Task<void> {
        for (;;) {
            // The sleep comes first, so the first beat goes out about 8 seconds after the start,
            // the second about 8 seconds after the first has been answered. A sleep that reports
            // false ends the loop.
            const bool more = co_await clock_->trySleep(8s, token);
            if (!more) break;
            try {
                // cameraEnabled_ is read anew for each beat, so switching the camera reaches the
                // relay with the next one.
                auto beating = client.callHeartbeat(group, id, cameraEnabled_, token);
                co_await std::move(beating);
            } catch (...) {
                // The relay's answers to the status poll decide whether the call goes on.
            }
            if (token.isCancelled()) co_return;
        }
    });
}

const MediaRoomClient::Options& VideoCallModel::roomConnectOptions()
{
    // One default set shared by all connections; being static, it stays valid behind the returned
    // reference.
    static const MediaRoomClient::Options options;
    return options;
}

// ----- Camera preview ---------------------------------------------------------------------------

std::optional<QUuid> VideoCallModel::directPreviewCallID() const
{
    // A direct call has a preview only while it waits for an answer that would use the camera;
    // once it connects, recovers or has a room, there is none.
    if (room_ || offeredOnOtherDevice_ || connecting_ || recovering_ || !answersWithCamera()) return std::nullopt;
    return activeCallID();
}

std::optional<QUuid> VideoCallModel::groupRingPreviewID() const
{
    if (room_ || activeCallID() || working_ || !groupRing_ || !groupRing_->camera) return std::nullopt;
    return groupRing_->id;
}

bool VideoCallModel::wantsCameraPreview(const QUuid& id) const
{
    // An empty optional equals no id, so when neither kind of preview is possible this is false
    // for every id.
    return groupRingPreviewID() == id || directPreviewCallID() == id;
}

void VideoCallModel::updateCameraPreview(std::optional<QUuid> id)
{
    // Repeating the current request changes nothing, so an open camera is not restarted and a
    // refused one is not tried again until the request changes.
    if (id == previewRequest_) return;
    previewRequest_ = id;
    std::shared_ptr<CallTask> previous = std::exchange(previewTask_, nullptr);
    std::shared_ptr<CameraPreviewTrack> track = std::exchange(previewTrack_, nullptr);
    if (previous) previous->cancel();
    previewError_.reset();
    // A task is launched even for an empty request, because it is the one that stops the old
    // track. The old task and track are handed over to it, leaving the members free for the new
    // preview.
    previewTask_ = launch([this, previous, track, id](CancellationToken token) -> QCoro::Task<void> {
        auto running = runCameraPreview(previous, track, id, token);
        co_await std::move(running);
    });
    Q_EMIT changed();
}

void VideoCallModel::stopCameraPreview(const QUuid& id)
{
    // Only the owner of the current request can end it: clearing ring A leaves a preview requested
    // for B running.
    if (previewRequest_ == id) updateCameraPreview(std::nullopt);
}

QCoro::Task<void> VideoCallModel::runCameraPreview(std::shared_ptr<CallTask> previous,
                                                   std::shared_ptr<CameraPreviewTrack> track, std::optional<QUuid> id,
                                                   CancellationToken token)
{
    // The preview starts from the event loop, once the change that asked for it has settled: a
    // request the model no longer wants by then opens nothing.
    parlume::Completion<> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.resolve(); }, Qt::QueuedConnection);
    co_await turn;
    // One camera at a time: the next preview opens only once the previous one let go of it.
    if (previous) {
        auto waiting = previous->waitForEnd();
        co_await std::move(waiting);
    }
    // This comes before the cancellation check on purpose. If B takes over A's track and is
    // cancelled at once by an empty request, B's task still stops that track; returning earlier
    // would leave the camera on.
    if (track) track->stop();
    // Nothing suspends between this check and the opening, so the request cannot go stale in
    // between.
    if (!id || token.isCancelled() || !wantsCameraPreview(*id)) co_return;
    CameraSource& source = camera();
    switch (source.access()) {
    case CameraSource::Access::granted:
        previewTrack_ = source.open();
        if (!previewTrack_) previewError_ = previewRefusedText;
        break;
    case CameraSource::Access::refused:
        previewError_ = previewRefusedText;
        break;
    // The user is not prompted from here; the preview only shows a text and the camera stays
    // closed.
    case CameraSource::Access::notAsked:
        previewError_ = previewAskedLaterText;
        break;
    }
    Q_EMIT changed();
}

CameraSource& VideoCallModel::camera() const
{
    return environment_.camera ? *environment_.camera : DesktopCameraSource::shared();
}

} // namespace zelvo
