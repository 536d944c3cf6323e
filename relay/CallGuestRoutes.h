#pragma once

#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlume::relay {

class MediaRooms;

class RelayCore;
class VideoRoutes;

// The guests of calls on the relay ("v1/call-guests"). A participant of an accepted
// direct call invites a contact's device with a sealed key packet ("invite"; the invitation's id
// is the packet's); the invited device finds it in GET and in its call status, joins ("join",
// which hands out the call's media room with a token that names it a guest) and keeps its place
// with "keep": a joined guest not heard of for `guestLifetime` seconds of the relay's clock is
// dropped, and its next "keep" gets 410. "leave" ends the place; a participant withdraws an entry
// with "remove" or a joined guest with "exclude". GET with "call" answers the roster to its
// participants and guests (403 for anyone else).
//
// A device asks to be let into a contact's call with "request-join"; the request reaches the
// status answers of that contact's call for `joinRequestLifetime` seconds, until an invitation
// answers it or a participant declines it ("decline-join-request"). A call that is gone is 410;
// a body that is not a command 400. Nothing of it is stored across runs.
class CallGuestRoutes {
public:
    static constexpr std::int64_t guestLifetime = 20;
    static constexpr std::int64_t joinRequestLifetime = 60;

    struct JoinRequest {
        QUuid id;
        QUuid requester;
        QUuid participant;
        std::int64_t expires = 0;

        bool operator==(const JoinRequest&) const = default;
    };
    struct Guest {
        QUuid id; // the invitation's, the packet's and the roster entry's
        QUuid call;
        QUuid inviter;
        QUuid guest;
        bool camera = false;
        bool joined = false;
        std::int64_t keptAt = 0;
        std::string packet; // as JSON text
        std::optional<QUuid> joinRequest;
        std::optional<QUuid> waiting;
    };

    CallGuestRoutes(RelayCore& core, VideoRoutes& video);
    // The calls' rooms on the media server, when the relay has one: a guest is admitted to the
    // room of the call it joins, as a guest.
    void setMediaRooms(MediaRooms* rooms) { mediaRooms_ = rooms; }
    // Under the relay's lock: moves the group call named to the device of token digest `seat`,
    // for the account `device`; false when the account is in no such group call. "takeover" asks
    // it before the direct calls.
    void setGroupTakeOver(std::function<bool(const QUuid& call, const QUuid& device, const std::string& seat)> take)
    {
        groupTakeOver_ = std::move(take);
    }
    // Under the relay's lock: the member who started the group call named, its administrator;
    // none when no group runs such a call. "allow-notes-export" asks it before the direct calls.
    void setGroupAdministrator(std::function<std::optional<QUuid>(const QUuid& call)> administrator)
    {
        groupAdministrator_ = std::move(administrator);
    }

    // Under the relay's lock, for the other call routes: whether `device` takes part in `call`
    // (a side of the accepted direct call, or a joined guest), and the part of the call status
    // that is this area's: the join requests of the device's call, the invitations that ring for
    // it and, when `guests` is asked, the invitations waiting for it.
    bool takesPartUnderLock(const QUuid& call, const QUuid& device) const;
    void addToStatus(const QUuid& device, std::optional<QUuid> call, bool guests, nlohmann::json& answer) const;
    // Under the relay's lock, for the long poll of a ring: how the invitation `id` stands, "ringing"
    // while it is offered in a running call, "answered" once joined (on any device of the guest's
    // account), "ended" when its call is over; none when no invitation has that id.
    std::optional<std::string> invitationPhaseUnderLock(const QUuid& id) const;
    // The running calls of the reader's friends it is not in, as its friends' status lists them:
    // each friend in one with the camera flag, who else is in it, that the reader may ask to join
    // and whether it has asked.
    nlohmann::json friendsCallsUnderLock(const QUuid& reader, const std::function<bool(QUuid)>& isFriend) const;

private:
    friend class RelayCallSeeding; // what tests read without a request (tests/support)
    // The parties of the direct call `call` (410 when it is gone or still rings).
    std::vector<QUuid> partiesOf(const QUuid& call) const;
    std::vector<QUuid> everyoneIn(const QUuid& call) const;
    void prune(std::int64_t now);
    std::vector<Guest>::iterator guestOf(const QUuid& id);

    RelayCore& core_;
    VideoRoutes& video_;
    std::vector<JoinRequest> joinRequests_; // under the relay's lock
    std::vector<Guest> guests_;
    MediaRooms* mediaRooms_ = nullptr;
    std::function<bool(const QUuid&, const QUuid&, const std::string&)> groupTakeOver_;
    std::function<std::optional<QUuid>(const QUuid&)> groupAdministrator_;
};

} // namespace parlume::relay
