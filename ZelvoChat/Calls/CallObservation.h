#pragma once

// How the call views follow the media room and its participants without redrawing on each of
// their many announcements (speakers, link readings, tracks): an observation reads a value
// snapshot of exactly what the views show, at most once per 50 ms burst of announcements, and
// says it changed only when the snapshot differs. A participant is known by the serial number the
// media layer gave it, never by an address: a participant that went and one that came in its place
// are two, even under one identity. Everything here runs on the GUI thread.

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

// What the views show of a participant as a member of the room.
struct CallMemberSnapshot {
    // The media layer's serial of the participant.
    std::uint64_t object = 0;
    std::optional<QString> identity;
    std::optional<QString> metadata;

    bool operator==(const CallMemberSnapshot&) const = default;
    static CallMemberSnapshot of(const MediaParticipant& participant);
};

struct CallRoomSnapshot {
    enum class Connection {
        disconnected,
        connected,
    };
    Connection connection = Connection::disconnected;
    // The local participant first, then the others by identity (plain text order, stable).
    std::vector<CallMemberSnapshot> members;

    bool operator==(const CallRoomSnapshot&) const = default;
    // A room gone reads as disconnected, with no one.
    static CallRoomSnapshot of(const MediaRoom* room);
};

struct CallParticipantSnapshot {
    // The media-room client's numbering of a track's source.
    enum class Source {
        unspecified = 0,
        camera = 1,
        microphone = 2,
        screenShareVideo = 3,
        screenShareAudio = 4,
    };
    struct Publication {
        Source source = Source::unspecified;
        bool muted = false;
        // None while this device receives nothing of it.
        std::optional<QString> track;

        bool operator==(const Publication&) const = default;
    };
    CallMemberSnapshot member;
    bool present = false;
    bool speaking = false;
    bool showsIntermission = false;
    // By source, then track name: the layer's own order does not count.
    std::vector<Publication> publications;

    bool operator==(const CallParticipantSnapshot&) const = default;
    // The participant of `room` with `serial` (the local one among them); one that left reads as
    // absent, under the serial it had.
    static CallParticipantSnapshot of(const MediaRoom* room, std::uint64_t serial);
};

size_t qHash(const CallMemberSnapshot& member, size_t seed = 0);
size_t qHash(const CallRoomSnapshot& room, size_t seed = 0);
size_t qHash(const CallParticipantSnapshot::Publication& publication, size_t seed = 0);
size_t qHash(const CallParticipantSnapshot& participant, size_t seed = 0);

// A remote participant whose link is lost while it publishes a camera that is on: its tile shows
// the intermission picture over `callIntermissionBackdrop`. Never the local participant, nor one
// with only a camera switched off.
bool showsCallIntermission(const MediaRoom& room, const MediaParticipant& participant);
inline constexpr float callIntermissionBackdrop[4] = {0.0f, 0.0f, 2.0f / 3.0f, 1.0f};

// The ordering functions the snapshots use, stable, plain text order.
void sortRemoteParticipantsByIdentity(std::vector<MediaParticipant>& participants);
void sortPublications(std::vector<CallParticipantSnapshot::Publication>& publications);

// One observing view's follow-up of the room or of one of its participants.
class CallObjectObservation : public QObject {
    Q_OBJECT

public:
    using Snapshot = std::variant<CallRoomSnapshot, CallParticipantSnapshot>;
    // The room itself, or its participant of that serial.
    struct Target {
        std::weak_ptr<MediaRoom> room;
        std::optional<std::uint64_t> participant;

        bool operator==(const Target& other) const
        {
            return !room.owner_before(other.room) && !other.room.owner_before(room) && participant == other.participant;
        }
    };
    static constexpr std::chrono::milliseconds window{50};

    // Reads the target's snapshot now; announces nothing.
    CallObjectObservation(Target target, parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~CallObjectObservation() override;

    const Snapshot& snapshot() const { return snapshot_; }
    const Target& target() const { return target_; }
    // Another target: its snapshot is taken without announcing a change, and the old one is heard
    // no more. The same target changes nothing.
    void retarget(Target target);
    // Reads the snapshot again; `changed` when it differs.
    void refresh();
    // How many snapshots the announcements led to read, for the tests and the bench.
    int refreshes() const { return refreshes_; }

Q_SIGNALS:
    void changed();

private:
    void subscribe();
    // An announcement of the target: one read at the end of the window it opens.
    void announced();
    Snapshot read() const;

    Target target_;
    parlume::ContinuousClock& clock_;
    Snapshot snapshot_;
    std::vector<QMetaObject::Connection> subscription_;
    bool pending_ = false;
    int refreshes_ = 0;
    // A pending read belongs to the target it was opened for.
    std::unique_ptr<parlume::CancellationSource> windowSource_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
