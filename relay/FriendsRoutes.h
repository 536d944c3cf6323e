#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The friends, profile and account-entry paths of the relay: invitations and requests,
// stopped relationships, pseudonyms, profiles with revisions, focus sharing, and each account's
// sealed contact-book and sound-settings entries. Accounts are known by device id; several tokens
// (the devices of one account) may name the same id. A change is announced with the topic
// "directory" (invitations, relationships, the contact book), "profiles" (to the account and its
// friends) or "sounds".
class FriendsRoutes : public StoredArea {
public:
    explicit FriendsRoutes(RelayCore& core);
    ~FriendsRoutes();

    // The friends' running calls a status answer lists ("calls"), from the call routes: called
    // under the relay's lock with the reader and whether an account is its friend.
    using ActiveCalls = std::function<nlohmann::json(const QUuid& reader, const std::function<bool(QUuid)>& isFriend)>;
    void setActiveCalls(ActiveCalls calls);
    // Under the relay's lock: the friends of an account, who hear of its calls.
    std::vector<QUuid> friendsOfUnderLock(const QUuid& account) const;
    // Under the relay's lock: the account's presence says it is on the telephone until after `now`.
    bool busyUnderLock(const QUuid& account, std::int64_t now) const;

    struct State;

    // StoredArea: "a/<account>" each account (without its presence, which lives in memory), "invitations", "stopped", "sounds".
    // Only a route of this area or a call above changes its records.
    // Gives the rows of the accounts and records that changed; no account is ever removed.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    RelayCore& core_;
    std::unique_ptr<State> state_;
};

} // namespace parlume::relay
