#pragma once

// What the user decided about the keys of the people they talk to, as the send paths read it:
// per own key and per contact device, the key fingerprint the user verified or marked
// compromised. Every send asks it first and refuses towards a participant whose key changed
// since it was verified, or was marked compromised.
//
// The reviews are one JSON object in the user's settings ("conversation.identity-review.v1", a
// data value): "<own key fingerprint>/<DEVICE UUID>" to {"fingerprint", "compromised"}. Every
// query reads them afresh. A damaged review is skipped on its own: one bad entry never hides the
// others, least of all a key marked compromised. GUI thread only.

#include "ParlumeCore/Settings/SettingsStore.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace zelvo {

// One participant as the security checks see it.
struct ConversationSecurityMember {
    QUuid id;
    QString name;
    // Standard base64 of the 32 raw key bytes; none when unknown.
    std::optional<QString> key;
};

// SHA-256 of the 32 key bytes as 64 upper-case hexadecimal digits; none for a text that is not
// standard base64 of exactly 32 bytes.
std::optional<QString> keyFingerprint(const QString& keyText);

namespace ConversationIdentityReview {

inline const QString storageKey = QStringLiteral("conversation.identity-review.v1");

enum class Identity {
    verified,
    unverified,
    changed,
    compromised
};

struct Review {
    QString fingerprint;
    bool compromised = false;

    bool operator==(const Review&) const = default;
};

// "<fingerprint of the own key>/<upper-case device UUID>"; none without a usable own key.
std::optional<QString> reviewKey(const ConversationSecurityMember& member, const std::optional<QString>& ownKey);

// The stored reviews; entries that are not a review are left out.
std::map<QString, Review> loadReviews(const parlume::SettingsStore& settings);

Identity identity(const ConversationSecurityMember& member, const std::optional<QString>& ownKey,
                  const std::optional<QString>& invitationKey, const parlume::SettingsStore& settings);

// Whether any member's key changed since it was verified or is marked compromised; false for none.
bool hasChangedOrCompromisedKey(const std::vector<ConversationSecurityMember>& members, const QString& ownKey,
                                const parlume::SettingsStore& settings);

} // namespace ConversationIdentityReview

} // namespace zelvo
