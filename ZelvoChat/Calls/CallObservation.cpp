/*
 * Reads a media room, or one participant of it, into plain values that can be compared and hashed,
 * and signals a change only when a new reading differs from the last. The room's signals do not
 * read directly: the first opens a window on the clock, and its end takes the reading. Members and
 * publications are sorted on the way, so a different order in the room alone is not a change. The
 * room is held weakly, and one that is gone reads as an empty snapshot.
 */
#include "ZelvoChat/Calls/CallObservation.h"

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

namespace {

// Hashing the presence first keeps a missing text apart from an empty one.
size_t hashSnapshotText(const std::optional<QString>& text, size_t seed)
{
    seed = qHashMulti(seed, text.has_value());
    return text ? qHash(*text, seed) : seed;
}

// Whatever is not audio counts as camera.
CallParticipantSnapshot::Source snapshotSourceOf(const MediaTrackPublication& publication)
{
    return publication.kind == MediaTrackPublication::Kind::audio ? CallParticipantSnapshot::Source::microphone
                                                                  : CallParticipantSnapshot::Source::camera;
}

} // namespace

CallMemberSnapshot CallMemberSnapshot::of(const MediaParticipant& participant)
{
    return {participant.serial, participant.identity, participant.metadata};
}

// A participant without an identity sorts as an empty text, so ahead of the named ones. The stable
// sort leaves equals in the room's order.
void sortRemoteParticipantsByIdentity(std::vector<MediaParticipant>& participants)
{
    // Plain text order, not the user's language's: the same on every machine.
    std::stable_sort(participants.begin(), participants.end(), [](const auto& a, const auto& b) {
        return a.identity.value_or(QString()) < b.identity.value_or(QString());
    });
}

void sortPublications(std::vector<CallParticipantSnapshot::Publication>& publications)
{
    std::stable_sort(publications.begin(), publications.end(), [](const auto& a, const auto& b) {
        if (a.source != b.source) return a.source < b.source;
        return a.track.value_or(QString()) < b.track.value_or(QString());
    });
}

// The local participant comes first whatever its identity; only the others are sorted.
CallRoomSnapshot CallRoomSnapshot::of(const MediaRoom* room)
{
    CallRoomSnapshot out;
    if (!room) return out;
    out.connection = room->connected() ? Connection::connected : Connection::disconnected;
    out.members.push_back(CallMemberSnapshot::of(room->localParticipant()));
    std::vector<MediaParticipant> others = room->remoteParticipants();
    sortRemoteParticipantsByIdentity(others);
    for (const MediaParticipant& other : others)
        out.members.push_back(CallMemberSnapshot::of(other));
    return out;
}

// True for a remote participant whose link is lost while a camera publication is still unmuted.
// With the camera muted or absent, a lost link alone is not enough, and the local participant is
// excluded.
bool showsCallIntermission(const MediaRoom& room, const MediaParticipant& participant)
{
    if (participant.serial == room.localParticipant().serial || !participant.identity) return false;
    if (room.linkQuality(*participant.identity) != MediaLinkQuality::lost) return false;
    return std::any_of(participant.publications.begin(), participant.publications.end(), [](const auto& publication) {
        return snapshotSourceOf(publication) == CallParticipantSnapshot::Source::camera && !publication.muted;
    });
}

CallParticipantSnapshot CallParticipantSnapshot::of(const MediaRoom* room, std::uint64_t serial)
{
    CallParticipantSnapshot out;
    // Set before the search, so a participant that is not found still yields a snapshot with its
    // serial, and `present` keeps its default.
    out.member.object = serial;
    if (!room) return out;
    std::optional<MediaParticipant> found;
    if (room->localParticipant().serial == serial) {
        found = room->localParticipant();
    } else {
        for (MediaParticipant& other : room->remoteParticipants()) {
            if (other.serial == serial) found = std::move(other);
        }
    }
    if (!found) return out;
    out.member = CallMemberSnapshot::of(*found);
    out.present = true;
    out.speaking = found->identity && room->speaking(*found->identity);
    out.showsIntermission = showsCallIntermission(*room, *found);
    for (const MediaTrackPublication& publication : found->publications)
        out.publications.push_back({snapshotSourceOf(publication), publication.muted, publication.track});
    sortPublications(out.publications);
    return out;
}

size_t qHash(const CallMemberSnapshot& member, size_t seed)
{
    seed = qHashMulti(seed, member.object);
    seed = hashSnapshotText(member.identity, seed);
    return hashSnapshotText(member.metadata, seed);
}

size_t qHash(const CallRoomSnapshot& room, size_t seed)
{
    // The member count goes in ahead of the members, which are then chained in order, each hash
    // seeding the next.
    seed = qHashMulti(seed, int(room.connection), room.members.size());
    for (const CallMemberSnapshot& member : room.members)
        seed = qHash(member, seed);
    return seed;
}

size_t qHash(const CallParticipantSnapshot::Publication& publication, size_t seed)
{
    seed = qHashMulti(seed, int(publication.source), publication.muted);
    return hashSnapshotText(publication.track, seed);
}

size_t qHash(const CallParticipantSnapshot& participant, size_t seed)
{
    seed = qHash(participant.member, seed);
    seed = qHashMulti(seed, participant.present, participant.speaking, participant.showsIntermission,
                      participant.publications.size());
    for (const auto& publication : participant.publications)
        seed = qHash(publication, seed);
    return seed;
}

CallObjectObservation::CallObjectObservation(Target target, parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), target_(std::move(target)), clock_(clock)
{
    // The first reading is taken without a signal; `changed` is for later differences.
    snapshot_ = read();
    subscribe();
}

CallObjectObservation::~CallObjectObservation()
{
    lifetime_.cancel();
}

CallObjectObservation::Snapshot CallObjectObservation::read() const
{
    const std::shared_ptr<MediaRoom> room = target_.room.lock();
    if (target_.participant) return CallParticipantSnapshot::of(room.get(), *target_.participant);
    return CallRoomSnapshot::of(room.get());
}

// The new target's snapshot replaces the old one without emitting `changed`, so the caller must
// read it after this call.
void CallObjectObservation::retarget(Target target)
{
    if (target == target_) return;
    for (const QMetaObject::Connection& connection : subscription_)
        disconnect(connection);
    subscription_.clear();
    // A window opened for the old target reads nothing of the new one.
    if (windowSource_) windowSource_->cancel();
    // Cleared by hand because the cancelled window will not do it; left set, it would make
    // `announced` ignore the new room's signals.
    pending_ = false;
    target_ = std::move(target);
    snapshot_ = read();
    subscribe();
}

void CallObjectObservation::subscribe()
{
    const std::shared_ptr<MediaRoom> room = target_.room.lock();
    // Without a room there is nothing to hear, and the snapshot stays as read until the next
    // `retarget`.
    if (!room) return;
    // Queued: a room that announces from another thread is heard on this one, and a burst is
    // one read at the end of its window whatever it announced.
    const auto heard = [this] { announced(); };
    subscription_.push_back(connect(room.get(), &MediaRoom::participantsChanged, this, heard, Qt::QueuedConnection));
    subscription_.push_back(connect(room.get(), &MediaRoom::speakersChanged, this, heard, Qt::QueuedConnection));
    subscription_.push_back(connect(room.get(), &MediaRoom::linkQualityChanged, this, heard, Qt::QueuedConnection));
    subscription_.push_back(
        connect(room.get(), &MediaRoom::participantLinksChanged, this, heard, Qt::QueuedConnection));
    subscription_.push_back(connect(room.get(), &MediaRoom::lost, this, heard, Qt::QueuedConnection));
}

// The window runs from the first announcement and later ones do not extend it: five signals within
// one window give one reading, and a steady stream still gives one per window.
void CallObjectObservation::announced()
{
    if (pending_) return;
    pending_ = true;
    windowSource_ = std::make_unique<parlume::CancellationSource>();
    // Either end stops the window: this object's destruction, or a `retarget` that cancels only
    // the window.
    const parlume::CancellationToken token =
        parlume::CancellationToken::combined(lifetime_.token(), windowSource_->token());
    parlume::detach(clock_.runAfter(window, token, [this] {
        // Cleared before the reading, so an announcement caused by `changed` can open a new
        // window.
        pending_ = false;
        refresh();
    }));
}

void CallObjectObservation::refresh()
{
    // Counts every reading made here, including those that find no difference.
    ++refreshes_;
    Snapshot next = read();
    if (next == snapshot_) return;
    snapshot_ = std::move(next);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallObservation.cpp"
