#pragma once

// What the user decided about the keys of the people they talk to, as the send paths read it:
// per own key and per contact device, the key fingerprint the user verified or marked
// compromised. Every send asks it first and refuses towards a participant whose key changed
// since it was verified, or was marked compromised.
//
// The reviews are one JSON object in the user's settings ("conversation.identity-review.v1", a
// data value): "<own key fingerprint>/<DEVICE UUID>" to {"fingerprint", "compromised"}. Every
// query reads them afresh. A damaged review is skipped on its own, and kept as it is when a review
// is written: one bad entry never hides the others, least of all a key marked compromised. GUI
// thread only.

#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"
#include "ParlumeCore/Security/ConversationSecurity.h"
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

    // The active members of a group in their stored order, without `excluding` (this account):
    // the name from the member's contact profile, else its group profile, else the group's
    // record, else "Participant"; the key from the group's record only.
    static std::vector<ConversationSecurityMember>
    members(const parlume::GroupDirectoryEntry::Details& details, const std::optional<QUuid>& excluding,
            const std::map<QUuid, parlume::DeviceProfile>& contactProfiles,
            const std::map<QUuid, parlume::DeviceProfile>& groupProfiles);
};

// SHA-256 of the 32 key bytes as 64 upper-case hexadecimal digits; none for a text that is not
// standard base64 of exactly 32 bytes.
std::optional<QString> keyFingerprint(const QString& keyText);

namespace ConversationIdentityReview {

inline const QString storageKey = QStringLiteral("conversation.identity-review.v1");
// A store that is not JSON is moved under this prefix and the date, never overwritten.
inline const QString setAsidePrefix = QStringLiteral("conversation.identity-review.v1.unreadable.");

using Identity = parlume::ConversationSecurity::Identity;

struct Review {
    QString fingerprint;
    bool compromised = false;

    bool operator==(const Review&) const = default;
};
using Reviews = std::map<QString, Review>;

// "<fingerprint of the own key>/<upper-case device UUID>"; none without a usable own key.
std::optional<QString> reviewKey(const ConversationSecurityMember& member, const std::optional<QString>& ownKey);

// The stored reviews; entries that are not a review are left out.
Reviews loadReviews(const parlume::SettingsStore& settings);

Identity identity(const ConversationSecurityMember& member, const std::optional<QString>& ownKey,
                  const std::optional<QString>& invitationKey, const parlume::SettingsStore& settings);
// The same from reviews already read: a caller that asks for many members reads the store once.
Identity identity(const ConversationSecurityMember& member, const std::optional<QString>& ownKey,
                  const std::optional<QString>& invitationKey, const Reviews& reviews);

// Whether any member's key changed since it was verified or is marked compromised; false for none.
// The store is read once for all members.
bool hasChangedOrCompromisedKey(const std::vector<ConversationSecurityMember>& members, const QString& ownKey,
                                const parlume::SettingsStore& settings);

// Writes or replaces the member's review of its current key. Nothing without a usable own key or
// member key. Every other entry stays as stored, a damaged one included; a store that is not a
// JSON object is set aside under a dated key (and logged) before the new store is written.
void record(const ConversationSecurityMember& member, const std::optional<QString>& ownKey, bool compromised,
            parlume::SettingsStore& settings);

} // namespace ConversationIdentityReview

} // namespace zelvo
