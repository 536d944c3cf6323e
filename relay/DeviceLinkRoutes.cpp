/*
 * Hands an account over to a new device through one POST route in which both devices act on a
 * shared link, found by id and unlocked by a secret. The existing device opens the link, the new
 * one claims it, the existing one approves with a sealed packet, and the new one receives that and
 * finishes, which registers its token for the account. Flags and digests in the link record how
 * far this has come, and each command checks those it depends on. The common checks run first, in
 * a fixed order: secret, then state and age, then the rules of the command.
 */
#include "relay/DeviceLinkRoutes.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "relay/RelayCore.h"

namespace parlume::relay {

namespace {

bool isSixDigits(const std::string& code)
{
    // Plain ASCII comparison, so digits of other scripts do not pass and the length in bytes is
    // the number of digits.
    if (code.size() != 6) return false;
    for (const char c : code) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

} // namespace

DeviceLinkRoutes::DeviceLinkRoutes(RelayCore& core) : core_(core)
{
    // Registered as open because the claiming device comes with a token that belongs to no account
    // yet. The handler therefore reads the bearer itself, and the commands decide whether they
    // need an account or the claiming token.
    core.route(
        "POST", "/v1/device-links",
        [this](Call& call) {
            const std::string token = bearerOf(call.request);
            const std::string digest = RelayCore::tokenDigest(token);
            const json& body = parsedBody(call.request);
            if (!body.is_object()) refuse(400, "not an object");
            const std::string action = requiredText(body, "action");
            const QUuid id = requiredUuid(body, "id");
            const std::string secret = requiredText(body, "secret");
            // The account a token belongs to, if any: the commands of the existing device need one.
            const auto known = core_.tokenDigests().find(digest);
            const std::optional<QUuid> account =
                known == core_.tokenDigests().end() ? std::nullopt : std::optional<QUuid>(known->second);

            if (action == "create-pair") {
                if (!account) refuse(401, "unknown token");
                const std::string key = requiredText(body, "key");
                const std::string proof = requiredText(body, "proof");
                // An id is taken while its link is under 600 seconds old and not ended; after that
                // a new link replaces the old one whole, including its claim and count of wrong
                // codes.
                const auto existing = links_.find(id);
                if (existing != links_.end() && !existing->second.ended &&
                    core_.now - existing->second.created < lifetimeSeconds)
                    refuse(409, "link exists");
                Link link;
                link.secretDigest = RelayCore::tokenDigest(secret);
                link.owner = *account;
                link.created = core_.now;
                link.primaryKey = key;
                link.primaryProof = proof;
                links_[id] = std::move(link);
                call.reply({{"verified", true}});
                return;
            }

            const auto found = links_.find(id);
            if (found == links_.end()) refuse(410, "link gone");
            Link& link = found->second;
            // Checked before the state of the link, so that a caller without the secret is not
            // told whether a known link is still open.
            if (!RelayCore::sameDigest(link.secretDigest, RelayCore::tokenDigest(secret))) refuse(403, "wrong secret");
            // The existing device learns that the new one finished; for anything else it is over.
            if (link.finished && action == "watch" && account && *account == link.owner) {
                call.reply({{"finished", true}});
                return;
            }
            // A link created at clock 1000 is refused from 1600 on. Setting ended makes the
            // refusal last and frees the id for a new "create-pair".
            if (link.ended || link.finished || core_.now - link.created >= lifetimeSeconds) {
                link.ended = true;
                refuse(410, "link gone");
            }
            const auto byAccount = [&] {
                if (!account || *account != link.owner) refuse(403, "not this link's account");
            };
            // Passes while no token has claimed the link, which is why "verify" and "receive"
            // refuse an empty claimantDigest with 409 before they call it.
            const auto byClaimant = [&] {
                if (!link.claimantDigest.empty() && !RelayCore::sameDigest(link.claimantDigest, digest))
                    refuse(403, "not the claiming device");
            };

            if (action == "claim-pair" || action == "claim") {
                // A stored code digest is what marks a link made as a link text. Such a link takes
                // no proof from the new device and answers none; its six digits are asked for
                // instead.
                const bool textLink = !link.codeDigest.empty();
                if ((action == "claim") != textLink) refuse(400, "wrong claim for this link");
                // The token is checked here already because "finish" makes this same token one of
                // the account's.
                if (!isValidRelayToken(QString::fromStdString(token))) refuse(400, "bad token");
                // A link is claimed once: a second device would be handed the same account.
                if (!link.claimantDigest.empty()) refuse(410, "link already claimed");
                link.peerKey = requiredText(body, "key");
                if (!textLink) link.peerProof = requiredText(body, "proof");
                link.claimantDigest = digest;
                if (textLink)
                    call.reply({{"requiresCode", true}, {"verified", link.verified}});
                else
                    call.reply({{"key", link.primaryKey}, {"proof", link.primaryProof}});
                return;
            }
            if (action == "verify") {
                if (link.claimantDigest.empty()) refuse(409, "not claimed");
                byClaimant();
                const std::string code = requiredText(body, "code");
                if (link.codeDigest.empty()) refuse(409, "no code for this link");
                // A malformed code such as "12345" counts as a wrong one too. With a limit of 5,
                // the first four wrong codes get 403 and the fifth ends the link with 410.
                if (!isSixDigits(code) || !RelayCore::sameDigest(link.codeDigest, RelayCore::tokenDigest(code))) {
                    // Six digits are a million guesses: a few wrong ones end the link.
                    if (++link.wrongCodes >= wrongCodeLimit) {
                        link.ended = true;
                        refuse(410, "too many wrong codes");
                    }
                    refuse(403, "wrong code");
                }
                link.verified = true;
                call.reply({{"verified", true}});
                return;
            }
            if (action == "watch") {
                byAccount();
                // finished is false whenever this point is reached, since a finished link was
                // answered further up. The key and proof appear once the new device has claimed,
                // and a link text's link shows no proof.
                json answer = {{"finished", link.finished}, {"verified", link.verified}};
                if (!link.peerKey.empty()) answer["key"] = link.peerKey;
                if (!link.peerProof.empty()) answer["proof"] = link.peerProof;
                call.reply(std::move(answer));
                return;
            }
            if (action == "approve") {
                byAccount();
                const std::string key = requiredText(body, "key");
                const std::string packet = requiredText(body, "packet");
                // The existing device repeats the key it sealed the packet for, which ties its
                // approval to the key that was claimed.
                if (link.peerKey.empty() || key != link.peerKey) refuse(409, "not the claimed key");
                if (!link.codeDigest.empty() && !link.verified) refuse(403, "code not verified");
                link.packet = packet;
                link.approved = true;
                call.reply(json::object());
                return;
            }
            if (action == "receive") {
                if (link.claimantDigest.empty()) refuse(409, "not claimed");
                byClaimant();
                json answer = json::object();
                // Until the approval the answer is an empty object, so the new device can ask
                // again. Reading does not use the packet up; it stays until "finish".
                if (link.approved && !link.packet.empty()) {
                    answer["packet"] = link.packet;
                    answer["owner"] = text(link.owner);
                }
                call.reply(std::move(answer));
                return;
            }
            if (action == "finish") {
                if (!link.approved) refuse(409, "not approved");
                byClaimant();
                if (!isValidRelayToken(QString::fromStdString(token))) refuse(400, "bad token");
                // The token is registered before the link is marked finished: if this throws, the
                // link is still open and "finish" can be sent again.
                core_.addDevice(token, link.owner);
                link.finished = true;
                link.packet.clear();
                call.reply({{"finished", true}});
                return;
            }
            if (action == "cancel") {
                byAccount();
                // The entry stays in the map, marked, so later commands with the right secret get
                // the same 410 as for an unknown link.
                link.ended = true;
                call.reply(json::object());
                return;
            }
            refuse(400, "unknown action");
        },
        {}, RelayCore::Access::open);
}

} // namespace parlume::relay
