#pragma once

#include <QUuid>

#include <map>
#include <set>
#include <utility>

namespace parlume::testing {

class RelayCore;

// The typing reports of the loopback relay ("v1/typing"): a POST of {"chat", "group", "active"}
// says the caller types, or has stopped, in a direct conversation (chat: the peer's device) or a
// group it belongs to (403 outside it, 404 for no such group). Each other participant's event
// stream then gets the whole list of who types where, as it names its conversations: a
// "typing-state" line of "7000:<chat>:<participant>" entries, the time in milliseconds after which
// the entry lapses unless reported again. Nothing of it is stored.
class TypingRoutes {
public:
    explicit TypingRoutes(RelayCore& core);

private:
    RelayCore& core_;
    // Per receiving device, the (conversation as it names it, participant) pairs that type.
    std::map<QUuid, std::set<std::pair<QUuid, QUuid>>> typing_;
};

} // namespace parlume::testing
