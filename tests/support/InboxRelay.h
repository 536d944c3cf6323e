#pragma once

#include <QUuid>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "support/LoopbackRelay.h"

namespace parlume::testing {

// The account inbox of a relay ("/v1/inbox"), installed on a LoopbackRelay beside a StoringRelay.
// It keeps no messages of its own: like a relay's inbox view, it reads each conversation of the
// asking device through the relay's own conversation paths (messages, changes, receipts, extras,
// missed calls) with the devices' tokens, and numbers what it finds across all conversations:
// messages by the message cursor, changes and edits by the change cursor, reactions by the extras'
// own sequence. So whatever one device sends through the direct client shows in the other's inbox.
//
// A page holds the messages past "after" (all without it), the changes and edits past "changed",
// the unread markers (the device's incoming messages without its read receipt) when the unread
// revision the device sent is not the current one, the missed calls, the delivery state of the
// device's latest message per conversation (keyed by the peer's id in lower case), the reactions
// past the reaction cursor ("start": all) and the group summary when the group revision differs.
// "wait" = "1" holds the answer until something new arrives (or the wait limit). The lookups:
// "message" (with "prefetch" = "1", the message too; 404 for a message the device has not) and
// "unread" = "1" (the bare list of markers).
//
// Every request needs a known bearer token (401); a query it cannot read gets 400. Handlers run on
// the server's threads; all state sits behind one lock, and the route holds the state.
class InboxRelay {
public:
    explicit InboxRelay(LoopbackRelay& relay);
    // Ends held requests at once, so the server can stop without waiting for them.
    ~InboxRelay();
    InboxRelay(const InboxRelay&) = delete;
    InboxRelay& operator=(const InboxRelay&) = delete;

    // Lets a device in (the StoringRelay must know it too).
    void addDevice(const RelayConfiguration& configuration);

    // The group summary and its revision: "g0" at first, a new one with each call.
    void setGroups(std::map<std::string, std::string> groups);
    std::string groupRevision() const;

    // How long a held request waits when nothing new comes.
    void setWaitLimit(std::chrono::milliseconds limit);
    // Held requests waiting right now.
    std::size_t waitingRequests() const;

    // The next `times` inbox requests whose query holds every item of `query` are answered with
    // `status` and an empty JSON object.
    void failNext(int status, int times = 1, std::multimap<std::string, std::string> query = {});

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
