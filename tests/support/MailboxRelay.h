#pragma once

#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LoopbackRelay.h"

namespace parlume::testing {

// The private mailbox of a relay ("v1/private-messages"), kept in memory on a LoopbackRelay. It
// behaves as an honest relay: a device is known by its token, may deposit only messages that name
// it as sender and the body's peer as recipient, receives everything waiting for it, and confirming
// removes messages by id. Unknown tokens get 401, malformed bodies 400, a forged sender 403.
class MailboxRelay {
public:
    explicit MailboxRelay(LoopbackRelay& relay);

    void addDevice(const QString& token, QUuid device);

    // What waits for a device, in deposit order, as the relay would send it.
    std::vector<nlohmann::json> waiting(QUuid device) const;
    // Puts a record in a device's mailbox without any check: what a faulty or hostile relay, or a
    // device it failed to check, could hand over.
    void inject(QUuid recipient, nlohmann::json message);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
