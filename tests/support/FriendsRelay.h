#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "support/LoopbackRelay.h"

namespace parlume::testing {

// The friends, profile and account-entry paths of a relay, kept in memory on a LoopbackRelay:
// invitations and requests, stopped relationships, pseudonyms, profiles with revisions, focus
// sharing, and each account's sealed contact-book and sound-settings entries. Accounts are known
// by device id; several tokens (the devices of one account) may name the same id. Requests with
// an unknown token are refused with 401.
class FriendsRelay {
public:
    explicit FriendsRelay(LoopbackRelay& relay);
    ~FriendsRelay();
    FriendsRelay(const FriendsRelay&) = delete;
    FriendsRelay& operator=(const FriendsRelay&) = delete;

    // Lets a device in: its token, its account's device id and the account's public key.
    void addDevice(const RelayConfiguration& configuration, const QString& publicKey);

    // The relay's clock for focus times, in Unix seconds.
    void setNow(std::int64_t unixSeconds);

    // Raw access for tests that tamper with what a relay stores.
    std::map<std::string, std::string> contactEntries(QUuid account) const;
    void putContactEntry(QUuid account, const std::string& key, const std::string& packetBase64);
    // Replaces what the relay sends as the profile of an account (to send one it cannot check).
    void overrideProfile(QUuid account, nlohmann::json profile);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
