#pragma once

// What a test puts in a relay's accounts and devices, or reads of them, without a request: a device
// let in by its token, a device link already made or ended, an account's backup and mutes, the
// connections open. The relay program has none of this: it reaches the routes' state from here (a
// friend of the relay and of those routes), under the relay's lock, as the routes' own changes do.

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "relay/AccountRoutes.h"
#include "relay/Relay.h"

namespace parlume::relay {

class RelayAccountSeeding {
public:
    explicit RelayAccountSeeding(Relay& relay) : relay_(relay) {}

    // Lets a device in: its bearer token names its device id. Several tokens (the devices of one
    // account) may name the same id.
    void addDevice(const RelayConfiguration& configuration);
    // Connections open right now.
    std::size_t openConnections() const;

    // An account's recovery backup as stored; none without one.
    std::optional<AccountRoutes::Backup> backup(const QUuid& owner) const;
    // An account's conversation mutes as stored: each conversation's end.
    std::map<std::string, std::int64_t> mutes(const QUuid& account) const;

    // A link the account `owner` has already approved, as after "approve", for tests of "finish".
    void openLink(const QUuid& id, const std::string& secret, const QUuid& owner);
    // A link made as a link text by a device of `owner` whose link key is `primaryKey`, which
    // the new device claims and then confirms with `sixDigits` (the test's stand-in for the device
    // that hands link texts out).
    void openTextLink(const QUuid& id, const std::string& secret, const QUuid& owner, const std::string& primaryKey,
                      const std::string& sixDigits);
    void expireLink(const QUuid& id);
    bool linkFinished(const QUuid& id) const;

private:
    struct TextLink {
        std::string primaryKey;
        std::string sixDigits;
    };
    // A link made by a link text when `text` is given, else one already approved.
    void putLink(const QUuid& id, const std::string& secret, const QUuid& owner, const std::optional<TextLink>& text);

    Relay& relay_;
};

} // namespace parlume::relay
