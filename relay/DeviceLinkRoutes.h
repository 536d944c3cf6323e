#pragma once

#include <QUuid>

#include <map>
#include <optional>
#include <string>

namespace parlume::relay {

class RelayCore;

// "v1/device-links": two devices of one account meet here while the account moves to the new one.
// One POST carries every command {"action", "id", "secret", ...}; the relay keeps the secret and a
// six-digit code only as digests, so what it holds lets no one claim a link.
//
// - "create-pair" (a device of the account): opens the link under its id and secret with the
//   existing device's link key and pairing proof; answers {"verified": true}.
// - "claim-pair" (the new device, any fresh token): records its key and proof, answers the
//   existing device's {"key", "proof"}. "claim" does the same for a link made as a link text, which
//   then waits for its six digits ({"requiresCode": true, "verified": false}).
// - "verify" (the claiming token): the six digits; 403 when wrong, and the fifth wrong code ends
//   the link.
// - "watch" (the account): {"key", "proof", "verified", "finished"} as they stand.
// - "approve" (the account): the sealed transfer for the claimed key; a link text's link only
//   once its code is verified.
// - "receive" (the claiming token): {"packet", "owner"} once approved.
// - "finish" (the claiming token): the bearer becomes a token of the account; the link ends.
// - "cancel" (the account): the link ends.
// A link unknown, ended, or older than ten minutes answers 410; a wrong secret 403; a token that
// is not the one the command needs 403.
class DeviceLinkRoutes {
public:
    explicit DeviceLinkRoutes(RelayCore& core);

    static constexpr std::int64_t lifetimeSeconds = 600;
    static constexpr int wrongCodeLimit = 5;

private:
    friend class RelayAccountSeeding; // what tests seed without a request (tests/support)
    struct Link {
        std::string secretDigest;
        QUuid owner;
        std::int64_t created = 0;
        std::string primaryKey;
        std::string primaryProof;
        // The new device: its link key and proof, and the digest of the token that claimed.
        std::string peerKey;
        std::string peerProof;
        std::string claimantDigest;
        // A link text's six digits, as a digest; empty for a pairing-code link.
        std::string codeDigest;
        int wrongCodes = 0;
        bool verified = false;
        std::string packet;
        bool approved = false;
        bool finished = false;
        bool ended = false;
    };

    RelayCore& core_;
    std::map<QUuid, Link> links_;
};

} // namespace parlume::relay
