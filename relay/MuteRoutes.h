#pragma once

#include <QUuid>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The conversation mutes of the relay ("v1/conversation-mutes"): each account's map of
// conversation ids (upper-case UUID text, or "broadcast") to the end of the mute in Unix seconds,
// 0 for a mute without end. A PUT of {"chat"} lifts a mute, of {"chat", "seconds"} sets one for
// that long (0: without end); both answer the whole map, as the GET does. A change is announced to
// the account's devices with the topic "mutes". A mute leaves the map, and the store, once it ended.
class MuteRoutes : public StoredArea {
public:
    explicit MuteRoutes(RelayCore& core);

    // StoredArea: "m/<account>" each account's mutes.
    void rows(RowSink& sink) override;
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelayAccountSeeding; // what tests read without a request (tests/support)
    void willEnd(std::int64_t at);
    void removeEnded();

    RelayCore& core_;
    std::map<QUuid, std::map<std::string, std::int64_t>> mutes_;
    // The earliest end of a kept mute: until then no account needs a look.
    std::int64_t nextEnd_ = std::numeric_limits<std::int64_t>::max();
};

} // namespace parlume::relay
