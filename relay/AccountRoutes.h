#pragma once

#include <QUuid>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relay/StoredArea.h"

namespace parlume::relay {

class RelayCore;

// The account paths of the relay that stand in for a device's token:
//
// - "v1/account-recovery": PUT stores an account's backup with the account's own token (the owner
//   must be the caller; 409 when one exists and "replacing" is false); GET answers the backup
//   whose verifier is the bearer, POST registers {"owner", "credential"} as a new token of that
//   owner when the bearer is the owner's verifier. A bearer that is no stored verifier gets 401.
// - "v1/account-devices": each token of the caller's account is one device, with an id drawn from
//   the token's digest. GET lists them as {"id", "current", "original"}; DELETE with the item
//   "id" takes that device's token back (404 for a device of no token of the account, 409 for its
//   last one). PUT {"platform", "name"} records what the caller's device reports; PUT with the item
//   "id" gives that device {"customName"} or {"suspended"}; both answer the list.
// - "v1/account-networks": GET the account's network restriction {"addresses", "currentIP"}; PUT
//   {"addresses"} sets it (an empty list lifts it; 400 for a text that is no IP address or more
//   than 32). A list that leaves out the caller's own address is refused (409): it would lock the
//   account out from where it is set. While a list is set, every request of the account from
//   another address gets 403 {"error": "account IP not allowed"}.
// - A device suspended by another of its account gets 403 {"error": "device suspended"} for every
//   request until it is restored.
class AccountRoutes : public StoredArea {
public:
    explicit AccountRoutes(RelayCore& core);

    // A backup keeps a digest of its verifier, never the verifier: what the relay stores cannot be
    // replayed to it as a bearer.
    struct Backup {
        QUuid owner;
        std::string verifierDigest;
        std::string packet;
    };

    // StoredArea: "b/<owner>" each backup, its verifier as a digest; "d/<token digest>" what a device
    // reported or was given (its suspension among it); "n/<account>" the addresses an account allows.
    void rows(RowSink& sink) override;
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;

    // A browser enrolled under the token of this digest: a device of platform "web", listed under
    // the installation's 32 lower-case hexadecimal digits.
    void enrolBrowser(const std::string& digest, const QUuid& installation, const std::optional<std::string>& name);
    // The installation of the browser enrolled under the token of this digest, if it is one.
    std::optional<QUuid> browserInstallationOf(const std::string& digest) const;

private:
    friend class RelayAccountSeeding; // what tests seed without a request (tests/support)
    // What a device reported or was given, by the digest of its token.
    struct DeviceDetails {
        std::optional<std::string> platform;
        std::optional<std::string> name;
        std::optional<std::string> customName;
        std::optional<bool> suspended;
        std::optional<std::string> browserInstallation;
    };

    std::string listedId(const std::string& digest) const;

    RelayCore& core_;
    std::map<std::string, DeviceDetails> details_;
    std::map<QUuid, std::vector<std::string>> networks_;
    std::map<QUuid, Backup> backups_;
};

} // namespace parlume::relay
