#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The private mailbox of the relay ("v1/private-messages"), as an honest relay keeps it:
// a device may deposit only messages that name it as sender and the body's peer as recipient,
// receives everything waiting for it, and confirming removes messages by id. Malformed bodies get
// 400, a forged sender 403. A deposit is announced to its recipient with the topic "messages".
class MailboxRoutes : public StoredArea {
public:
    explicit MailboxRoutes(RelayCore& core);

    // StoredArea: "b/<device>" what waits for each device; the rows written are those of the
    // mailboxes changed since the last commit.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    RelayCore& core_;
    std::map<QUuid, std::vector<nlohmann::json>> mailboxes_;
    // The text size of each record of a mailbox, in its order, so that a confirmation need not
    // write its records out again under the lock; and the bytes of what waits in each mailbox.
    std::map<QUuid, std::vector<std::uint64_t>> recordBytes_;
    std::map<QUuid, std::uint64_t> boxBytes_;
    void countBytes(const QUuid& device);
    std::set<QUuid> changed_;
};

} // namespace parlume::relay
