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

// Call-back requests on the relay ("v1/callbacks"): "send" files a request from the
// caller to a peer (a day to stand), "escalate" and "set-urgency" raise it (its caller only),
// "reply" answers it (its callee only), "complete" closes it (either side) and "cancel" withdraws
// it (its caller, listed to the callee as a cancellation for a day). Every command and GET answers
// the caller's snapshot; each change is announced as "callbacks" to both sides. Unknown request:
// 404; someone else's: 403; a bad body: 400.
//
// Call probe reports ("v1/call-probe") are taken as they come and answered 204 without a body.
//
// The references of call-back notifications are made here with the key both sides derive from the
// device's token (never its digest, which the state file keeps), and the label and kind words of
// the core.
class CallbackRoutes {
public:
    struct Request {
        QUuid id;
        QUuid caller;
        QUuid callee;
        std::string urgency;
        std::int64_t generation = 1;
        std::int64_t sentAt = 0;
        std::int64_t expiresAt = 0;
        std::optional<std::string> estimate;
        std::optional<std::int64_t> replyAt;
        std::optional<std::int64_t> eta;
    };
    struct Cancellation {
        std::int64_t id = 0;
        QUuid caller;
        QUuid callee;
        QUuid request;
        std::int64_t cancelledAt = 0;
    };
    // How long a request stands.
    static constexpr std::int64_t lifetime = 86400;

    explicit CallbackRoutes(RelayCore& core);

    // Whether an account says it is busy (its presence), asked under the relay's lock for the callee
    // of every request a snapshot lists ("recipientBusy"); nobody is busy without one.
    void setRecipientBusy(std::function<bool(const QUuid&)> busy) { recipientBusy_ = std::move(busy); }

private:
    friend class RelaySeeding; // what tests read without a request (tests/support)
    nlohmann::json snapshotFor(const QUuid& device) const;

    RelayCore& core_;
    std::map<QUuid, Request> requests_; // under the relay's lock
    std::vector<Cancellation> cancellations_;
    std::int64_t nextCancellation_ = 1;
    std::vector<nlohmann::json> probes_;
    std::function<bool(const QUuid&)> recipientBusy_;
};

} // namespace parlume::relay
