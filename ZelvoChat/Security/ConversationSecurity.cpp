#include "ZelvoChat/Security/ConversationSecurity.h"

#include <algorithm>

namespace zelvo::ConversationSecurity {

Level level(ConversationIdentityReview::Identity identity)
{
    using Identity = ConversationIdentityReview::Identity;
    switch (identity) {
    case Identity::compromised:
        return Level::critical;
    case Identity::changed:
        return Level::low;
    case Identity::unverified:
        return Level::review;
    case Identity::verified:
        return Level::good;
    }
    return Level::review;
}

Level assess(const std::vector<ConversationSecurityMember>& members, const std::optional<QString>& ownKey,
             const std::optional<QString>& invitationKey, const parlume::SettingsStore& settings)
{
    if (members.empty()) return Level::review;
    Level lowest = Level::optimal;
    for (const auto& member : members)
        lowest = std::min(lowest, level(ConversationIdentityReview::identity(member, ownKey, invitationKey, settings)));
    return lowest;
}

QString word(Level level)
{
    switch (level) {
    case Level::critical:
        return QStringLiteral("Très faible");
    case Level::low:
        return QStringLiteral("Faible");
    case Level::review:
        return QStringLiteral("À vérifier");
    case Level::good:
        return QStringLiteral("Bonne");
    case Level::optimal:
        return QStringLiteral("Optimale");
    }
    return {};
}

QColor tint(Level level)
{
    switch (level) {
    case Level::critical:
    case Level::low:
        return QColor(0xd7, 0x3a, 0x31);
    case Level::review:
        return QColor(0xe8, 0x8a, 0x1a);
    case Level::good:
    case Level::optimal:
        return QColor(0x2f, 0x9e, 0x55);
    }
    return {};
}

} // namespace zelvo::ConversationSecurity
