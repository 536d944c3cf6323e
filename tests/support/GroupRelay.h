#pragma once

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "support/AttachmentRelay.h"
#include "support/ExtrasRelay.h"
#include "support/LoopbackRelay.h"

namespace parlume::testing {

// A relay that stores and forwards groups, in memory on a LoopbackRelay: creation and invitations,
// the directory with its sealed details, membership changes, messages fanned out as one packet per
// member device, changes and the group timer, thread pages and snapshots, history staging for a new
// member, receipts, calls, scheduled sends, the validity query and the shared appearance. Message
// extras are kept by an ExtrasRelay and attachments by an AttachmentRelay on the same loopback
// relay; the thread page reads the extras from there.
//
// It is as strict as a real relay must be, so that a client bug cannot hide behind it: every path
// needs a known bearer token (401); a device reads only groups it is an active member of and only
// the packets addressed to it (403 otherwise); every packet it accepts carries the command's id,
// the poster as sender and an active member as recipient; only the administrator changes the
// membership. A request it cannot read gets 400. Handlers run on the server's threads; all state
// sits behind one lock, and the routes hold the state, so a late request after this object is gone
// is still answered safely.
class GroupRelay {
public:
    explicit GroupRelay(LoopbackRelay& relay);
    ~GroupRelay();
    GroupRelay(const GroupRelay&) = delete;
    GroupRelay& operator=(const GroupRelay&) = delete;

    // Lets a device in: its bearer token names its device id.
    void addDevice(const RelayConfiguration& configuration);

    // The relay's wall clock in Unix seconds: send times, expiries, temporary memberships and the
    // release of scheduled messages.
    void setNow(std::int64_t unixSeconds);
    void advanceNow(std::int64_t seconds);
    std::int64_t now() const;
    // Sends every scheduled message whose time has come; returns how many.
    std::size_t releaseDueScheduled();

    // At most this many messages per thread page (none: all), so callers' paging is exercised.
    void setPageLimit(std::optional<std::size_t> limit);
    // The room a "call-join" answers with; by default "ws://127.0.0.1:<port>/".
    void setCallRoom(nlohmann::json access);

    // The next `times` requests of this method and path are answered with `status` and an empty
    // JSON object, before anything is stored.
    void failNext(const std::string& method, const std::string& path, int status, int times = 1);
    // The next JSON answer on `path` goes through `edit` first (a relay that sends a damaged record).
    void tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit);

    // What the relay holds, for assertions.
    std::vector<QUuid> activeMembers(const QUuid& group) const;
    std::optional<QUuid> administrator(const QUuid& group) const;
    // The devices that hold a packet of a stored message.
    std::vector<QUuid> recipientsOf(const QUuid& group, const QUuid& message) const;
    // The staged history packets under a staging id, as they arrived.
    std::vector<nlohmann::json> stagedPackets(const QUuid& group, const QUuid& staging) const;
    std::size_t storedMessageCount(const QUuid& group) const;
    std::size_t scheduledCount() const;
    // The shared appearance: stores a revision as the PUT of "v1/chat-appearance" would.
    void setAppearance(const QUuid& group, const std::vector<nlohmann::json>& packets);

    ExtrasRelay& extras() { return extras_; }
    AttachmentRelay& attachments() { return attachments_; }

    struct State;

private:
    std::shared_ptr<State> state_;
    ExtrasRelay extras_;
    AttachmentRelay attachments_;
};

} // namespace parlume::testing
