#pragma once

// The colour rules of a message bubble, as pure functions on 0xRRGGBB integers: the fill of each
// direction, the ink, the blue test and its contrast-adjusted blue, the fill's opacity for a
// lifetime, the colour the eye sees over the assumed wallpaper surface, and the black or white
// text that stays readable on it. Colours become opaque sRGB colours only when drawn.

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Account/ChatPresentation.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// The user's own bubble palette: the outgoing fill and the ink, with an override per colour
// scheme for each.
struct ChatPalettePreferences {
    static inline const QString fillKey = QStringLiteral("chat.outgoingBubbleColor");
    static inline const QString inkKey = QStringLiteral("chat.bubbleTextColor");
    static constexpr int defaultFill = 0x007CE8;
    static constexpr int defaultInk = 0xFFFFFF;

    int fill = defaultFill;
    int ink = defaultInk;
    std::optional<int> lightFill;
    std::optional<int> darkFill;
    std::optional<int> lightInk;
    std::optional<int> darkInk;

    bool operator==(const ChatPalettePreferences&) const = default;

    int fillFor(bool dark) const { return (dark ? darkFill : lightFill).value_or(fill); }
    int inkFor(bool dark) const { return (dark ? darkInk : lightInk).value_or(ink); }

    // The stored palette: each key holds a 24-bit integer; a missing or unreadable one keeps its
    // default (the overrides are the base keys with ".light" and ".dark" appended).
    static ChatPalettePreferences read(const parlume::SettingsStore& store);
    // Whether a settings key is one of the palette's.
    static bool isPaletteKey(const QString& key);
    // Write the override of one colour scheme only; the base colours, which older versions wrote,
    // are left as they are.
    static void setFill(parlume::SettingsStore& store, int rgb, bool dark);
    static void setInk(parlume::SettingsStore& store, int rgb, bool dark);
};

// A colour as 0xRRGGBB: each channel clamped to 0...1, times 255, rounded half away from zero;
// opacity is dropped.
int packedRGB(double red, double green, double blue);

// Whether a colour reads as blue: its blue channel leads by a chroma of at least 12 and its hue
// lies between 185° and 250°.
bool isBlueBubbleColor(std::int64_t rgb);
// A blue darkened (and, at low strength, lightened a little) until white text on it reaches a
// contrast of 4.5 + 0.9 × strength; strength is the opacity the caller would have used.
int readableBubbleBlue(std::int64_t rgb, double strength);
// The WCAG 2 relative luminance of an opaque colour.
double relativeLuminance(std::int64_t rgb);
// first × fraction + second × (1 − fraction), element by element, as long as the shorter list.
std::vector<double> blend(const std::vector<double>& first, const std::vector<double>& second, double fraction);
// The fill's opacity for a lifetime: 1 for a permanent message.
double fillOpacity(parlume::MessageLifetime lifetime);

// The lifetime a bubble shows: from the exact span between its send time and its expiry, else the
// lifetime the conversation gives it, else permanent.
parlume::MessageLifetime bubbleLifetime(std::optional<std::int64_t> sentAt, const std::optional<QDateTime>& expiresAt,
                                        std::optional<parlume::MessageLifetime> duration);

// What a bubble's colours are decided from.
struct BubbleColorInputs {
    bool outgoing = false;
    // The conversation's colours, resolved for its wallpaper.
    std::optional<ChatBubbleColors> colors;
    ChatPalettePreferences palette;
    std::optional<QString> wallpaper;
    bool dark = false;
    bool reduceTransparency = false;
    parlume::MessageLifetime lifetime = parlume::MessageLifetime::permanent;
};

struct BubbleColors {
    static constexpr int defaultIncomingFill = 0x302638;
    static constexpr int darkBackground = 0x18202D;
    static constexpr int lightBackground = 0xE7EDF5;
    static constexpr double contrastThreshold = 4.5;

    static int fillRGB(const BubbleColorInputs& inputs);
    static int inkRGB(const BubbleColorInputs& inputs);
    // White ink on the default fill of the message's direction.
    static bool usesDefaultLook(const BubbleColorInputs& inputs);
    // The surface the translucent fill is assumed to lie on: the second surface colour of the
    // wallpaper preset's pattern, else the scheme's background.
    static int backgroundRGB(const BubbleColorInputs& inputs);
    // The fill as seen over that surface at the lifetime's opacity (opaque with reduce
    // transparency).
    static int seenRGB(const BubbleColorInputs& inputs);
    // The ink when it keeps a contrast of 4.5 on the seen colour, else black or white.
    static int contrastingTextRGB(const BubbleColorInputs& inputs);
    // The colour of text inside the fill.
    static int textRGB(const BubbleColorInputs& inputs);

private:
    static std::array<double, 3> seenChannels(const BubbleColorInputs& inputs);
};

} // namespace zelvo
