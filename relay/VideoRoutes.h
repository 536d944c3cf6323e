#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parlume::relay {

class RelayCore;
class CallGuestRoutes;
class MediaRooms;

// The direct calls of the relay ("v1/video"). A call is placed with "start" and the caller's key
// envelope (whose id becomes the call's), rings until the callee accepts or either side declines
// or ends it, and is gone after that. Each change is announced as "calls" to both sides. GET
// answers the status of the caller's calls (held while nothing is current and "hold" is given),
// the phase of a ringing call ("watch", held until it changes) or whether the other side is
// active ("peerActivity", from the other side's heartbeats; unknown while the call rings). A device in a call gets 409 for another one; a call that is gone,
// 410; a device that is not one of its two sides, 403. With a media server, a call's room is
// created there when the call is placed and destroyed when it ends, and a joined call hands out
// the access to it; without one, a stand-in address on the relay's own host
// ("ws://127.0.0.1:<port>"), whose token names the call and the device.
// A call placed to a device already in an accepted call rings there as the waiting call
// ("incoming" beside "call"), and so does one placed to a guest naming the call it joined; the
// guests of calls add their part of the status answer. An account's call held by one of its
// devices is "ongoing" for its others, which may join it as extras or take it over; so is its
// group call, as "ongoingGroup".
// Nothing of it is stored across runs.
class VideoRoutes {
public:
    struct DirectCall {
        QUuid id;
        QUuid caller;
        QUuid callee;
        bool accepted = false;
        bool camera = false;
        std::int64_t startedAt = 0;
        std::string envelope; // the caller's envelope as JSON text
        // Each side's device in the call, by its token's digest: the caller's that placed it, the
        // callee's that accepted it (none while it rings), or the one that took it over since.
        // Another device of the account sees the call as "ongoing" and joins it as an extra.
        std::string callerSeat;
        std::string calleeSeat;
        // When each side last told the relay it is in the call (its start, its answer, its
        // heartbeats), in the relay's seconds; 0 never.
        std::int64_t callerSeenAt = 0;
        std::int64_t calleeSeenAt = 0;

        std::string& seatOf(const QUuid& side) { return side == caller ? callerSeat : calleeSeat; }
        const std::string& seatOf(const QUuid& side) const { return side == caller ? callerSeat : calleeSeat; }
        std::int64_t& seenAtOf(const QUuid& side) { return side == caller ? callerSeenAt : calleeSeenAt; }
    };
    // How long a side counts as active after its last word: three of its heartbeats.
    static constexpr std::int64_t activeSeconds = 15;

    explicit VideoRoutes(RelayCore& core);

    // The group calls that ring on a device, listed in its status answers ("groupRings").
    void setGroupRings(std::function<nlohmann::json(const QUuid& device)> rings) { groupRings_ = std::move(rings); }
    // The group call the account runs on another of its devices than the one of token digest
    // `seat`, listed in its status answers ("ongoingGroup").
    void
    setOngoingGroup(std::function<std::optional<nlohmann::json>(const QUuid& device, const std::string& seat)> find)
    {
        ongoingGroup_ = std::move(find);
    }
    // The routes of the guests, which read the calls and add to the status answer.
    void setGuests(CallGuestRoutes* guests) { guests_ = guests; }
    // The calls' rooms on the media server, when the relay has one.
    void setMediaRooms(MediaRooms* rooms) { mediaRooms_ = rooms; }
    // Under the relay's lock: the call `id`, and the accepted call `device` is a side of.
    const DirectCall* callUnderLock(const QUuid& id) const;
    const std::map<QUuid, DirectCall>& callsUnderLock() const { return calls_; }
    // Told under the relay's lock when a call starts running or ends, for the friends' status.
    void setOnRunningCallChanged(std::function<void(const DirectCall&)> changed)
    {
        runningCallChanged_ = std::move(changed);
    }
    const DirectCall* acceptedCallUnderLock(const QUuid& device) const;
    // Under the relay's lock: the accepted call `id` moves, on `device`'s side, to its device of
    // token digest `seat`; the account's devices are told. False when there is no such call.
    bool takeSeatUnderLock(const QUuid& id, const QUuid& device, const std::string& seat);
    // Under the relay's lock: ends the call `id` for everyone, as its caller `device` asks; its
    // room closes and both sides are told. False when `device` is not its caller.
    bool endCallUnderLock(const QUuid& id, const QUuid& device);

private:
    RelayCore& core_;
    std::map<QUuid, DirectCall> calls_; // under the relay's lock
    // The merges participants proposed to the host of their call, under the relay's lock.
    struct MergeProposal {
        QUuid waiting;
        QUuid ongoing;
        QUuid caller;
        QUuid askedBy;
    };
    std::vector<MergeProposal> proposals_;
    std::function<nlohmann::json(const QUuid&)> groupRings_;
    std::function<std::optional<nlohmann::json>(const QUuid&, const std::string&)> ongoingGroup_;
    CallGuestRoutes* guests_ = nullptr;
    MediaRooms* mediaRooms_ = nullptr;
    std::function<void(const DirectCall&)> runningCallChanged_;
};

} // namespace parlume::relay
