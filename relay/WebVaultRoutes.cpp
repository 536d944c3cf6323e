/*
 * Registers the web vault's handlers on the relay core and holds the approvals they exchange in
 * memory. A device's approval is checked field by field, then waits under its request id until the
 * browser it is addressed to fetches it. That browser is recognised by the digest of its token, so
 * enrolment has to come first: it adds the token to the account and ties it to an installation,
 * which both the approval and the fetch look up.
 */
#include "relay/WebVaultRoutes.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "relay/AccountRoutes.h"
#include "relay/RelayCore.h"

namespace parlume::relay {

namespace {

// The browser installation a token of the account stands for, if any.
std::optional<QUuid> browserOf(const AccountRoutes& accounts, const RelayCore& core, const QUuid& account,
                               const QUuid& installation)
{
    for (const std::string& digest : core.tokensOf(account)) {
        if (accounts.browserInstallationOf(digest) == installation) return installation;
    }
    return std::nullopt;
}

} // namespace

WebVaultRoutes::WebVaultRoutes(RelayCore& core, AccountRoutes& accounts) : core_(core), accounts_(accounts)
{
    core.route(
        "GET", "/v1/features",
        [](Call& call) {
            call.reply({{"webVault", true}});
        },
        {}, RelayCore::Access::open);

    const std::string unlock = "/v1/web-vault-unlock";
    core.route("POST", unlock, [this](Call& call) {
        const json& body = parsedBody(call.request);
        // The order matters: at("action") throws on a body without that member, so contains() has
        // to come first.
        if (!body.is_object() || !body.contains("action") || body.at("action") != "approve")
            refuse(400, "not an approval");
        const QUuid id = requiredUuid(body, "id");
        if (!body.contains("request") || !body.contains("packet")) refuse(400, "missing request or packet");
        const json& request = body.at("request");
        const json& packet = body.at("packet");
        if (!request.is_object() || !packet.is_object()) refuse(400, "not objects");
        // The id in the body, the one in the request and the one in the packet must agree, because
        // the outer one becomes the key under which the browser asks.
        if (requiredUuid(request, "id") != id || requiredUuid(packet, "id") != id) refuse(400, "ids differ");
        if (requiredUuid(request, "account") != call.device || requiredUuid(packet, "sender") != call.device)
            refuse(403, "another account");
        const QUuid installation = requiredUuid(request, "installation");
        if (requiredUuid(packet, "recipient") != installation) refuse(400, "recipient differs");
        if (!packet.contains("box") || !packet.at("box").is_object()) refuse(400, "missing box");
        if (!browserOf(accounts_, core_, call.device, installation)) refuse(404, "no such browser");
        // Reached once every check has passed. The packet is kept as text, and the GET below
        // leaves it in place, so a browser that asks again gets the same answer.
        approvals_[id] = {call.device, installation, packet.dump()};
        call.reply(json::object());
    });
    core.route("GET", unlock, [this](Call& call) {
        const QUuid id = uuidParam(call.request, "id");
        // The account's devices and browsers share call.device, so the token's digest is what
        // tells one browser from another.
        const std::optional<std::string> caller = RelayCore::digestOf(call.request);
        const auto found = approvals_.find(id);
        // Only the browser the packet is for learns that one exists.
        if (!caller || found == approvals_.end() || found->second.account != call.device ||
            accounts_.browserInstallationOf(*caller) != found->second.installation)
            refuse(404, "no approval");
        call.reply({{"packet", json::parse(found->second.packet)}});
    });

    core.route("POST", "/v1/web-vault-browsers", [this](Call& call) {
        const std::string& from = call.request.remoteAddress;
        // The loopback address as IPv4, as IPv6, and as IPv4 mapped into IPv6, which is how a
        // dual-stack socket reports it.
        if (from != "127.0.0.1" && from != "::1" && from != "::ffff:127.0.0.1") refuse(403, "not from this machine");
        const json& body = parsedBody(call.request);
        if (!body.is_object()) refuse(400, "not an object");
        const QUuid installation = requiredUuid(body, "installation");
        const std::optional<std::string> name =
            body.contains("name") ? std::optional(requiredText(body, "name")) : std::nullopt;
        const std::string credential = requiredText(body, "credential");
        if (!isValidRelayToken(QString::fromStdString(credential))) refuse(400, "bad credential");
        // Checked before addDevice(), so a credential that is already a token keeps its meaning;
        // enrolling the same one twice gets 409.
        if (core_.tokenDigests().contains(RelayCore::tokenDigest(credential))) refuse(409, "credential in use");
        core_.addDevice(credential, call.device);
        accounts_.enrolBrowser(RelayCore::tokenDigest(credential), installation, name);
        call.reply(json::object());
    });
}

} // namespace parlume::relay
