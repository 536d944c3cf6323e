/*
 * Decides the colours of a bubble, from stored settings to the final text colour. The fill and ink
 * come from the conversation's own colours first, then from the user's palette or a fixed default.
 * For a translucent bubble the fill is blended over an assumed background, and the ink is kept or
 * replaced according to its contrast with that result. Blue fills take a separate path: they are
 * darkened until white text reads well on them, and their text is white whatever the ink.
 */
#include "ZelvoChat/Bubble/BubbleColors.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/ChatWallpaper.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvo {

using parlume::MessageLifetime;

namespace {

using Channels = std::array<double, 3>;

// Bits above the low 24 are ignored, so each channel lies in 0...1.
Channels channels(std::int64_t rgb)
{
    return {double((rgb >> 16) & 0xFF) / 255, double((rgb >> 8) & 0xFF) / 255, double(rgb & 0xFF) / 255};
}

int packed(const Channels& c)
{
    // Clamping keeps a channel that rounding pushed past 1 from spilling into its neighbour's
    // bits.
    const auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
}

// Undoes the sRGB curve, because luminance weights and contrast scaling hold only for linear
// light; encoded() is the way back.
double linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encoded(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

double luminance(const Channels& c)
{
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

std::optional<int> storedColor(const parlume::SettingsStore& store, const QString& key)
{
    const auto raw = store.rawValue(key);
    if (!raw || !raw->is_number_integer()) return std::nullopt;
    const auto value = raw->get<std::int64_t>();
    // A value out of range is refused, not masked, so the caller falls back to its default or to
    // no override.
    if (value < 0 || value > 0xFFFFFF) return std::nullopt;
    return int(value);
}

} // namespace

// The fill at the lifetime's opacity over the assumed surface, channels in 0...1.
Channels BubbleColors::seenChannels(const BubbleColorInputs& inputs)
{
    const double opacity = inputs.reduceTransparency ? 1.0 : fillOpacity(inputs.lifetime);
    const Channels fill = channels(fillRGB(inputs));
    const Channels background = channels(backgroundRGB(inputs));
    const auto seen = blend({fill.begin(), fill.end()}, {background.begin(), background.end()}, opacity);
    return {seen[0], seen[1], seen[2]};
}

ChatPalettePreferences ChatPalettePreferences::read(const parlume::SettingsStore& store)
{
    ChatPalettePreferences palette;
    palette.fill = storedColor(store, fillKey).value_or(defaultFill);
    palette.ink = storedColor(store, inkKey).value_or(defaultInk);
    palette.lightFill = storedColor(store, fillKey + QStringLiteral(".light"));
    palette.darkFill = storedColor(store, fillKey + QStringLiteral(".dark"));
    palette.lightInk = storedColor(store, inkKey + QStringLiteral(".light"));
    palette.darkInk = storedColor(store, inkKey + QStringLiteral(".dark"));
    return palette;
}

bool ChatPalettePreferences::isPaletteKey(const QString& key)
{
    // The prefix test also catches the ".light" and ".dark" overrides.
    return key.startsWith(fillKey) || key.startsWith(inkKey);
}

void ChatPalettePreferences::setFill(parlume::SettingsStore& store, int rgb, bool dark)
{
    // The mask keeps the stored number within the range that storedColor accepts on reading.
    store.setValue(fillKey + (dark ? QStringLiteral(".dark") : QStringLiteral(".light")), rgb & 0xFFFFFF);
}

void ChatPalettePreferences::setInk(parlume::SettingsStore& store, int rgb, bool dark)
{
    store.setValue(inkKey + (dark ? QStringLiteral(".dark") : QStringLiteral(".light")), rgb & 0xFFFFFF);
}

int packedRGB(double red, double green, double blue)
{
    const auto channel = [](double component) {
        // NaN reads as 0, like any other component below the range.
        const double clamped = component > 0 ? std::min(component, 1.0) : 0.0;
        return int(std::round(clamped * 255));
    };
    return channel(red) * 65536 + channel(green) * 256 + channel(blue);
}

bool isBlueBubbleColor(std::int64_t rgb)
{
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    const int lo = std::min(r, g), hi = std::max(r, g);
    const int chroma = b - lo;
    // Past this test blue is the largest channel, so the chroma is the full spread between
    // channels, and the division below can't be by zero.
    if (b < hi || chroma < 12) return false;
    // The usual hue formula for a colour led by blue. For 0x007CE8 the channels are 0, 124 and
    // 232, so the hue is 240 - 60 × 124 / 232, about 208, which counts as blue.
    const double hue = 240 + 60.0 * double(r - g) / double(chroma);
    return hue >= 185 && hue <= 250;
}

int readableBubbleBlue(std::int64_t rgb, double strength)
{
    // The share of the colour kept before mixing with white: strength 1 leaves it unchanged, 0.45
    // gives 0.846 and so about 15% white.
    const double k = 0.28 * strength + 0.72;
    Channels c = channels(rgb);
    for (double& v : c)
        v = linear(v * k + (1 - k));
    const double l = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    // White on luminance L has a contrast of 1.05 / (L + 0.05); solving for L gives the highest
    // luminance allowed. At strength 1 that is 1.05 / 5.4 - 0.05, about 0.144. The default fill
    // 0x007CE8 has about 0.202, so its linear channels are scaled by about 0.71. The cap at 1
    // means this step never lightens.
    const double s = l > 0 ? std::min((1.05 / (4.5 + 0.9 * strength) - 0.05) / l, 1.0) : 1.0;
    for (double& v : c)
        v = encoded(v * s);
    return packed(c);
}

double relativeLuminance(std::int64_t rgb)
{
    return luminance(channels(rgb));
}

std::vector<double> blend(const std::vector<double>& first, const std::vector<double>& second, double fraction)
{
    std::vector<double> result(std::min(first.size(), second.size()));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = first[i] * fraction + second[i] * (1 - fraction);
    return result;
}

double fillOpacity(MessageLifetime lifetime)
{
    switch (lifetime) {
    case MessageLifetime::permanent:
        return 1.0;
    case MessageLifetime::oneMinute:
        return 0.36;
    case MessageLifetime::fiveMinutes:
        return 0.45;
    case MessageLifetime::oneHour:
        return 0.54;
    case MessageLifetime::oneDay:
    case MessageLifetime::thirtyHours:
        return 0.72;
    case MessageLifetime::oneWeek:
        return 0.88;
    }
    return 1.0;
}

MessageLifetime bubbleLifetime(std::optional<std::int64_t> sentAt, const std::optional<QDateTime>& expiresAt,
                               std::optional<MessageLifetime> duration)
{
    // Without an expiry the message is permanent, even if the conversation has a lifetime set.
    if (!expiresAt) return MessageLifetime::permanent;
    if (sentAt && expiresAt->isValid()) {
        // Both times are in seconds since the epoch. An invalid expiry, or a span that matches no
        // lifetime, falls through to the conversation's duration.
        if (const auto exact = parlume::messageLifetimeFromRawValue(expiresAt->toSecsSinceEpoch() - *sentAt))
            return *exact;
    }
    return duration.value_or(MessageLifetime::permanent);
}

int BubbleColors::fillRGB(const BubbleColorInputs& inputs)
{
    // The user's palette colours outgoing fills only, though its ink serves both directions.
    if (!inputs.outgoing)
        return inputs.colors && inputs.colors->incoming ? *inputs.colors->incoming : defaultIncomingFill;
    if (inputs.colors && inputs.colors->outgoing) return *inputs.colors->outgoing;
    return inputs.palette.fillFor(inputs.dark);
}

int BubbleColors::inkRGB(const BubbleColorInputs& inputs)
{
    if (inputs.colors && inputs.colors->text) return *inputs.colors->text;
    return inputs.palette.inkFor(inputs.dark);
}

bool BubbleColors::usesDefaultLook(const BubbleColorInputs& inputs)
{
    const int fill = fillRGB(inputs);
    // Compared by value: a colour chosen by hand that equals the default still counts as the
    // default look.
    return inkRGB(inputs) == 0xFFFFFF &&
           fill == (inputs.outgoing ? ChatPalettePreferences::defaultFill : defaultIncomingFill);
}

int BubbleColors::backgroundRGB(const BubbleColorInputs& inputs)
{
    if (const ChatWallpaper* preset = ChatWallpaper::preset(inputs.wallpaper, inputs.dark); preset && preset->pattern) {
        // The colour the surface gradient passes through after its first.
        if (const QList<int> surface = ChatWallpaper::coloursOf(preset->pattern->surface); surface.size() > 1)
            return surface[1];
    }
    return inputs.dark ? darkBackground : lightBackground;
}

int BubbleColors::seenRGB(const BubbleColorInputs& inputs)
{
    return packed(seenChannels(inputs));
}

int BubbleColors::contrastingTextRGB(const BubbleColorInputs& inputs)
{
    // Uses the blended channels before they are rounded to bytes, so the contrast is slightly
    // finer than one taken from seenRGB.
    const double ls = luminance(seenChannels(inputs));
    const int ink = inkRGB(inputs);
    const double li = relativeLuminance(ink);
    const double contrast = (std::max(ls, li) + 0.05) / (std::min(ls, li) + 0.05);
    if (contrast >= contrastThreshold) return ink;
    // Compares the contrast of black with that of white and takes the better, black on a tie. They
    // meet at a luminance of about 0.179.
    return (ls + 0.05) / 0.05 >= 1.05 / (ls + 0.05) ? 0x000000 : 0xFFFFFF;
}

int BubbleColors::textRGB(const BubbleColorInputs& inputs)
{
    // This must come first: a blue is drawn in a shade adjusted for white text, so neither a
    // custom ink nor the contrast with the unadjusted fill applies.
    if (isBlueBubbleColor(fillRGB(inputs))) return 0xFFFFFF;
    // The default look keeps its white ink at any lifetime. This matters for incoming bubbles:
    // 0x302638 has a hue of about 273, so the blue test above doesn't catch it.
    if (inputs.lifetime != MessageLifetime::permanent && !usesDefaultLook(inputs)) return contrastingTextRGB(inputs);
    return inkRGB(inputs);
}

} // namespace zelvo
