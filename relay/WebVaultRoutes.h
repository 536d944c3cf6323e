#pragma once

#include <QUuid>

#include <map>
#include <string>

namespace parlume::relay {

class AccountRoutes;
class RelayCore;

// The web vault: a browser of the account receives the vault key that a desktop device of the
// account sealed for it alone.
//
// - "v1/features" (open): GET {"webVault": true}.
// - "v1/web-vault-unlock": POST (a device of the account) the approval {"action": "approve", "id",
//   "request", "packet"}: the request must be the caller's account's, the packet from the account
//   to the request's installation, which must be a browser enrolled in the account (404 otherwise);
//   the packet waits for that browser under the request id. GET with the item "id" (the browser
//   itself) answers {"packet"} once it came, 404 before.
// - "v1/web-vault-browsers": POST {"installation", "name", "credential"} by a device of the
//   account, from this machine only (403 from anywhere else): the credential becomes a token of
//   the account standing for that browser, listed as a "web" device. It is how a browser stand-in
//   joins the account on a development relay.
class WebVaultRoutes {
public:
    WebVaultRoutes(RelayCore& core, AccountRoutes& accounts);

private:
    struct Approval {
        QUuid account;
        QUuid installation;
        std::string packet;
    };

    RelayCore& core_;
    AccountRoutes& accounts_;
    std::map<QUuid, Approval> approvals_;
};

} // namespace parlume::relay
