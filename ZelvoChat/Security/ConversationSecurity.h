#pragma once

// How a conversation's security level reaches the user outside the security sheet: its symbol,
// tint and word, the tooltip of a header, and the bar and glow the header draws along its bottom
// edge. The levels themselves are the protocol library's.

#include <QColor>
#include <QString>

#include "ParlumeCore/Security/ConversationSecurity.h"

namespace zelvo::ConversationSecurity {

using parlume::ConversationSecurity::Assessment;
using parlume::ConversationSecurity::Catalog;
using parlume::ConversationSecurity::Level;
using parlume::ConversationSecurity::SoftwareStatus;

// "xmark.shield" at critical, "checkmark.shield" at optimal, "shield" between.
QString symbolName(Level level);
// "Très faible", "Faible", "À vérifier", "Bonne", "Optimale".
QString label(Level level);
// Red below review, orange at review, green above, in the shade of the colour scheme.
QColor tint(Level level, bool dark);

// The header's tooltip and accessible value: « Sécurité de la conversation · <word> ».
inline const QString tipPrefix = QStringLiteral("Sécurité de la conversation · ");
inline QString tip(Level level)
{
    return tipPrefix + label(level);
}
// The header menu's entry: « Sécurité · <word> ».
inline QString menuEntry(Level level)
{
    return QStringLiteral("Sécurité · ") + label(level);
}

// The bar and glow along the bottom edge of a header at a level: the worse, the thicker and the
// higher the glow.
struct BevelMetrics {
    QColor colour;
    double thickness = 0;
    // The thickness plus half a point, rounded up.
    int barHeight = 0;
    // The part of the header's height the glow rises over from its bottom edge; 0 for none.
    double glowFraction = 0;
    double glowOpacity = 0;

    bool operator==(const BevelMetrics&) const = default;
};
BevelMetrics bevelMetrics(Level level, bool dark);

// Whether a palette's window colour is dark: Qt 6.4 gives no colour-scheme hint, so the lightness
// of what the window is painted with decides.
bool darkWindow(const QColor& window);

} // namespace zelvo::ConversationSecurity
