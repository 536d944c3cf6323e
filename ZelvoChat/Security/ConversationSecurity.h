#pragma once

// The assessed security of a conversation, as its header shows it: a level in five steps and its
// word. A direct conversation's level follows what the user decided about the peer's key; the two
// top steps need the published releases, which this build does not read yet, so a verified key
// gives "good".

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

#include "ZelvoChat/Security/ConversationIdentityReview.h"

namespace zelvo::ConversationSecurity {

enum class Level {
    critical,
    low,
    review,
    good,
    optimal
};

// The level of one member's identity: compromised is critical, a changed key low, an unverified
// one to review, a verified one good.
Level level(ConversationIdentityReview::Identity identity);

// The lowest level of the members; review for none.
Level assess(const std::vector<ConversationSecurityMember>& members, const std::optional<QString>& ownKey,
             const std::optional<QString>& invitationKey, const parlume::SettingsStore& settings);

// "Très faible", "Faible", "À vérifier", "Bonne", "Optimale".
QString word(Level level);

// The colour of a header's band at that level: red below review, orange to review, green above.
QColor tint(Level level);

// The header's tooltip and accessible value: « Sécurité de la conversation · <word> ».
inline const QString tipPrefix = QStringLiteral("Sécurité de la conversation · ");
inline QString tip(Level level)
{
    return tipPrefix + word(level);
}

} // namespace zelvo::ConversationSecurity
