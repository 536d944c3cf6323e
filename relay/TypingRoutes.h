#pragma once

#include <QUuid>

#include <cstdint>
#include <map>
#include <utility>

namespace parlume::relay {

class RelayCore;

// The typing reports of the relay ("v1/typing"): a POST of {"chat", "group", "active"}
// says the caller types, or has stopped, in a direct conversation (chat: the peer's device) or a
// group it belongs to (403 outside it, 404 for no such group). Each other participant's event
// stream then gets the whole list of who types where, as it names its conversations: a
// "typing-state" line of "7000:<chat>:<participant>" entries, the time in milliseconds after which
// the entry lapses unless reported again. The relay lets it lapse too: an entry not reported again
// within its time is no longer listed, so a participant who stopped without saying so (the client
// sends no stop once its last report has lapsed) does not come back in a later list. Nothing of it
// is stored.
class TypingRoutes {
public:
    explicit TypingRoutes(RelayCore& core);

    // How long an entry holds after its report, in seconds of the relay's clock.
    static constexpr std::int64_t entrySeconds = 7;

private:
    RelayCore& core_;
    // Per receiving device, the (conversation as it names it, participant) pairs that type, each
    // with the relay time it lapses at.
    std::map<QUuid, std::map<std::pair<QUuid, QUuid>, std::int64_t>> typing_;
};

} // namespace parlume::relay
