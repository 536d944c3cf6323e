// The bubble's colour rules on 0xRRGGBB integers: the blue test, the readable blue, the fill and
// ink of each direction, the lifetime and its opacity, the surface a translucent fill is assumed
// to lie on, the text colour, the fill's looks, the conversation's resolved colours, and the fade
// before expiry.

#include <gtest/gtest.h>

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Bubble/MessageExpirationEffect.h"

using namespace zelvo;
using parlume::MessageLifetime;

namespace {

// White has a luminance of 1, so the contrast ratio (1 + 0.05) / (L + 0.05) has 1.05 on top. A
// darker colour gives a higher result, up to 21 for black.
double contrastWithWhite(int rgb)
{
    return 1.05 / (relativeLuminance(rgb) + 0.05);
}

QColor opaque(int rgb)
{
    // Each mask keeps one byte, so bits above the low 24 are ignored and the colour gets full
    // alpha.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

TEST(BubbleColorsTest, blueTestTable)
{
    // The cases sit on both sides of each limit: blue must be the largest channel, lead the
    // smallest by at least 12, and have a hue from 185 to 250, both included. For 0x0A003C the hue
    // is 240 + 60 × 10 / 60 = 250; one more step of red gives 251 and fails. For 0x00373C it is
    // 240 − 60 × 55 / 60 = 185. The default incoming fill has enough chroma, 18, but a hue of
    // about 273.
    const std::vector<std::pair<int, bool>> cases = {
        {0x007CE8, true},  // the default outgoing fill, hue about 208°
        {0x40404B, false}, // B leads max(R, G) by a chroma of 11
        {0x40404C, true},  // chroma 12, hue 240
        {0x0A003C, true},  // hue exactly 250
        {0x0B003C, false}, // hue 251
        {0x00373C, true},  // hue exactly 185
        {0x00383C, false}, // hue 184
        {0x00FF80, false}, // B below max(R, G)
        {0x302638, false}, // the default incoming fill
        {0x1007CE8, true}, // only the low 24 bits count
    };
    for (const auto& [rgb, blue] : cases) {
        SCOPED_TRACE(rgb);
        EXPECT_EQ(isBlueBubbleColor(rgb), blue);
    }
}

TEST(BubbleColorsTest, readableBlueKeepsWhiteTextReadableAtEveryStrength)
{
    // These pin the exact results for the default blue. At strength 1.0 the aim is a contrast of
    // 4.5 + 0.9 = 5.4 with white, and 0x006AC8 reaches about 5.39. At lower strengths the red
    // channel rises from 00 to 22, so the result is not just the fill made darker.
    const std::vector<std::tuple<double, int>> defaults = {
        {1.0, 0x006AC8},
        {0.85, 0x076DC5},
        {0.54, 0x1972C0},
        {0.36, 0x2275BD},
    };
    for (const auto& [strength, expected] : defaults) {
        SCOPED_TRACE(strength);
        EXPECT_EQ(readableBubbleBlue(0x007CE8, strength), expected);
    }
    // The other blues are checked by the rule alone: the required contrast rises with the
    // strength, from 4.5 at 0 to 5.4 at 1, less 0.05 for rounding. 0x5AC8FA is far too light to
    // start with, and 0x40404C only just counts as blue.
    for (int blue : {0x007CE8, 0x5AC8FA, 0x0A84FF, 0x40404C}) {
        for (double strength : {0.0, 0.36, 0.72, 1.0}) {
            SCOPED_TRACE(testing::Message() << blue << " at " << strength);
            // Rounding to whole channels may cost a hair of the target.
            EXPECT_GE(contrastWithWhite(readableBubbleBlue(blue, strength)), 4.5 + 0.9 * strength - 0.05);
        }
    }
}

TEST(BubbleColorsTest, blendIsAsLongAsTheShorterList)
{
    // The amount is the weight of the first list, not of the second: 1 × 0.25 + 0 × 0.75 = 0.25,
    // then 0 × 0.25 + 1 × 0.75 = 0.75. The third value of the longer list has no partner and is
    // dropped.
    EXPECT_EQ(blend({1, 0, 0.5}, {0, 1}, 0.25), (std::vector<double>{0.25, 0.75}));
    EXPECT_TRUE(blend({}, {1}, 0.5).empty());
}

TEST(BubbleColorsTest, lifetimeAndOpacityTable)
{
    // Only the distance between sending and expiry matters to the table, so any fixed instant
    // would do.
    const QDateTime sent = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        const char* what;
        std::optional<std::int64_t> span; // expiry minus send time; none: no expiry
        bool hasSendTime;
        // The message's stated duration, used only when the span cannot settle the lifetime.
        std::optional<MessageLifetime> duration;
        MessageLifetime lifetime;
        double opacity;
    };
    // A missing expiry means permanent, even with a duration of one hour beside it. Otherwise the
    // span must equal a known lifetime exactly: 60 seconds is one minute, but 61 is not rounded
    // and falls back to the duration, then to permanent. The opacity grows with the lifetime, and
    // one day and thirty hours share 0.72.
    const std::vector<Case> cases = {
        {"no expiry", {}, true, MessageLifetime::oneHour, MessageLifetime::permanent, 1.0},
        {"one minute", 60, true, {}, MessageLifetime::oneMinute, 0.36},
        {"five minutes", 300, true, {}, MessageLifetime::fiveMinutes, 0.45},
        {"one hour", 3600, true, {}, MessageLifetime::oneHour, 0.54},
        {"one day", 86400, true, {}, MessageLifetime::oneDay, 0.72},
        {"thirty hours", 108000, true, {}, MessageLifetime::thirtyHours, 0.72},
        {"one week", 604800, true, {}, MessageLifetime::oneWeek, 0.88},
        {"a span of no lifetime takes the duration", 61, true, MessageLifetime::oneDay, MessageLifetime::oneDay, 0.72},
        {"without a duration, permanent", 61, true, {}, MessageLifetime::permanent, 1.0},
        {"no send time takes the duration", 60, false, MessageLifetime::oneWeek, MessageLifetime::oneWeek, 0.88},
        {"a skewed clock's negative span takes the duration", -60, true, {}, MessageLifetime::permanent, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QDateTime> expires = c.span ? std::optional(sent.addSecs(*c.span)) : std::nullopt;
        // Without a send time there is no span to measure, so the row with 60 seconds still has to
        // take its duration of one week.
        const auto sentAt = c.hasSendTime ? std::optional(sent.toSecsSinceEpoch()) : std::nullopt;
        const MessageLifetime lifetime = bubbleLifetime(sentAt, expires, c.duration);
        EXPECT_EQ(lifetime, c.lifetime);
        EXPECT_DOUBLE_EQ(fillOpacity(lifetime), c.opacity);
    }
}

TEST(BubbleColorsTest, fillInkAndTextTable)
{
    // The two inks differ by a few units of blue, so a result shows which one was taken: ink
    // belongs to the dark scheme and lightInk to the light one. The fills differ in the same way.
    const ChatPalettePreferences palette{.fill = 0x007CE8, .ink = 0xFFFFFF, .darkFill = 0x3A3AFF, .lightInk = 0xFFFFF0};
    // The ink is the colour asked for by the overrides, the palette or the default; the text is
    // what is finally written on the bubble. They are listed apart because the text may turn away
    // from the ink when it would be hard to read.
    struct Case {
        const char* what;
        BubbleColorInputs inputs;
        int fill;
        int ink;
        bool defaultLook;
        int text;
    };
    // A conversation's own colour wins over the palette, and the palette over the default. Take
    // 0x202020 for one minute in the light scheme: at opacity 0.36 over 0xEFE7D6 its red is seen
    // as 32 × 0.36 + 239 × 0.64, about 164, so the fill looks pale and white ink gives way to
    // black. Opaque, the same fill stays dark and keeps white.
    const std::vector<Case> cases = {
        {"incoming without overrides keeps its white ink even when it expires",
         BubbleColorInputs({.outgoing = false, .lifetime = MessageLifetime::oneMinute}), 0x302638, 0xFFFFFF, true,
         0xFFFFFF},
        {"incoming override", BubbleColorInputs({.outgoing = false, .colors = ChatBubbleColors{.incoming = 0x112233}}),
         0x112233, 0xFFFFFF, false, 0xFFFFFF},
        {"the default outgoing blue always writes white",
         BubbleColorInputs(
             {.outgoing = true, .colors = ChatBubbleColors{.text = 0x000000}, .lifetime = MessageLifetime::oneHour}),
         0x007CE8, 0x000000, false, 0xFFFFFF},
        {"outgoing override wins over the palette",
         {.outgoing = true, .colors = ChatBubbleColors{.outgoing = 0x20C060}, .palette = palette},
         0x20C060,
         0xFFFFF0,
         false,
         0xFFFFF0},
        {"the palette's dark fill in the dark scheme",
         {.outgoing = true, .palette = palette, .dark = true},
         0x3A3AFF,
         0xFFFFFF,
         false,
         0xFFFFFF},
        {"the palette's light ink in the light scheme",
         {.outgoing = false, .palette = palette},
         0x302638,
         0xFFFFF0,
         false,
         0xFFFFF0},
        {"a pale yellow one-minute fill turns white ink black",
         BubbleColorInputs({.outgoing = true,
                            .colors = ChatBubbleColors{.outgoing = 0xFFF4B0},
                            .lifetime = MessageLifetime::oneMinute}),
         0xFFF4B0, 0xFFFFFF, false, 0x000000},
        {"the same fill when permanent keeps its ink",
         BubbleColorInputs({.outgoing = true, .colors = ChatBubbleColors{.outgoing = 0xFFF4B0}}), 0xFFF4B0, 0xFFFFFF,
         false, 0xFFFFFF},
        {"a dark translucent fill over the light surface turns white ink black",
         BubbleColorInputs({.outgoing = true,
                            .colors = ChatBubbleColors{.outgoing = 0x202020},
                            .lifetime = MessageLifetime::oneMinute}),
         0x202020, 0xFFFFFF, false, 0x000000},
        {"with reduce transparency it is seen opaque and keeps white",
         BubbleColorInputs({.outgoing = true,
                            .colors = ChatBubbleColors{.outgoing = 0x202020},
                            .reduceTransparency = true,
                            .lifetime = MessageLifetime::oneMinute}),
         0x202020, 0xFFFFFF, false, 0xFFFFFF},
        {"a readable custom ink is kept",
         BubbleColorInputs({.outgoing = true,
                            .colors = ChatBubbleColors{.outgoing = 0xFFF4B0, .text = 0x101010},
                            .lifetime = MessageLifetime::oneWeek}),
         0xFFF4B0, 0x101010, false, 0x101010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BubbleColors::fillRGB(c.inputs), c.fill);
        EXPECT_EQ(BubbleColors::inkRGB(c.inputs), c.ink);
        // An expiry alone does not end the default look, as the first row shows; a colour of the
        // conversation's own or a palette does, even when the fill stays the default one.
        EXPECT_EQ(BubbleColors::usesDefaultLook(c.inputs), c.defaultLook);
        // Text and ink part in three rows: the default blue, which overrides even a black ink, and
        // the two translucent one-minute fills, where white would not be readable.
        EXPECT_EQ(BubbleColors::textRGB(c.inputs), c.text);
    }
}

TEST(BubbleColorsTest, assumedSurfaceTable)
{
    struct Case {
        const char* what;
        std::optional<QString> wallpaper;
        bool dark;
        int background;
    };
    // A preset with surfaces gives its own colour whatever the scheme, so the sandy 0xE2C99F is
    // expected in the dark as well. Tiles, photos and unknown ids share one fallback for each
    // scheme, 0x18202D or 0xE7EDF5.
    const std::vector<Case> cases = {
        {"no wallpaper in the dark: the default dark preset's second surface", {}, true, 0x161D2A},
        {"no wallpaper in the light: the default light preset's second surface", {}, false, 0xEFE7D6},
        {"a preset with three surfaces", QStringLiteral("nuit"), false, 0x1E2138},
        {"a preset with two surfaces, in either scheme", QStringLiteral("sable"), true, 0xE2C99F},
        {"a tile has no surface, dark", QStringLiteral("terrazzo"), true, 0x18202D},
        {"a tile has no surface, light", QStringLiteral("terrazzo"), false, 0xE7EDF5},
        {"a photo has no surface", QStringLiteral("mountains"), false, 0xE7EDF5},
        {"an id no preset has", QStringLiteral("photo-1"), true, 0x18202D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BubbleColors::backgroundRGB({.wallpaper = c.wallpaper, .dark = c.dark}), c.background);
    }
    // The seen colour is the fill at its opacity over that surface.
    EXPECT_EQ(BubbleColors::seenRGB({.outgoing = true,
                                     .colors = ChatBubbleColors{.outgoing = 0xFFFFFF},
                                     .wallpaper = QStringLiteral("terrazzo"),
                                     .dark = true,
                                     .lifetime = MessageLifetime::oneHour}),
              0x95989E);
}

TEST(BubbleColorsTest, presetLookupAndResolvedColours)
{
    // The checks below read through this pointer, so a missing default has to end the test here.
    ASSERT_NE(ChatWallpaper::preset(std::nullopt, false), nullptr);
    EXPECT_EQ(ChatWallpaper::preset(std::nullopt, false)->id, QStringLiteral("papier-creme"));
    EXPECT_EQ(ChatWallpaper::preset(std::nullopt, true)->id, QStringLiteral("dub-nocturne"));
    EXPECT_EQ(ChatWallpaper::preset(QStringLiteral("nuit"), true)->id, QStringLiteral("nuit"));
    // A null QString is still an id that was given, unlike std::nullopt, so it finds no preset.
    // Ids are compared with their case, which is why the capital in the second one matters.
    for (const QString& none : {QString(), QStringLiteral("Nuit"), QStringLiteral("inconnu")}) {
        SCOPED_TRACE(none.toStdString());
        EXPECT_EQ(ChatWallpaper::preset(none, false), nullptr); // never the scheme's default
    }

    // Both the pointer and the optional are read unchecked: the test relies on this preset
    // existing and having bubble colours.
    const ChatBubbleColors nuit = *ChatWallpaper::preset(QStringLiteral("nuit"), false)->colors;
    struct Case {
        const char* what;
        std::optional<QString> wallpaper;
        std::optional<ChatBubbleColors> own;
        std::optional<ChatBubbleColors> resolved;
    };
    // Colours are merged one by one: an own outgoing colour replaces only the preset's outgoing
    // and leaves its incoming and text in place. Without a wallpaper the result is just the own
    // colours, although preset() does return a default for that case; the default preset's colours
    // must not slip in.
    const std::vector<Case> cases = {
        {"no wallpaper, no own colours", {}, {}, {}},
        {"no wallpaper: the own colours", {}, ChatBubbleColors{.text = 1}, ChatBubbleColors{.text = 1}},
        {"a preset with colours", QStringLiteral("nuit"), {}, nuit},
        {"own outgoing over the preset", QStringLiteral("nuit"), ChatBubbleColors{.outgoing = 0x123456},
         ChatBubbleColors{.outgoing = 0x123456, .incoming = nuit.incoming, .text = nuit.text}},
        {"a downloaded wallpaper: exactly the own colours", QStringLiteral("photo-1"), ChatBubbleColors{.incoming = 2},
         ChatBubbleColors{.incoming = 2}},
        {"a preset without colours: exactly the own colours", QStringLiteral("sable"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatPresentation presentation;
        presentation.wallpaper = c.wallpaper;
        presentation.bubbleColors = c.own;
        EXPECT_EQ(presentation.resolvedBubbleColors(), c.resolved);
    }
    EXPECT_EQ((ChatBubbleColors{.outgoing = 0x007CE8}), (ChatBubbleColors{.outgoing = 0x007CE8}));
    // An incoming colour of 0 is black, a real choice, and must not compare equal to one that was
    // never set.
    EXPECT_NE((ChatBubbleColors{.outgoing = 0x007CE8}), (ChatBubbleColors{.outgoing = 0x007CE8, .incoming = 0}));
}

TEST(BubbleColorsTest, fillLookTable)
{
    // The table above fixes this value as 0x2275BD; calling the function keeps the two tests in
    // step if its rule changes.
    const QColor readable36 = opaque(readableBubbleBlue(0x007CE8, 0.36));
    struct Case {
        const char* what;
        int rgb;
        bool outgoing;
        // Empty means that there is no message behind the bubble, which is not the same as a
        // permanent message: only the latter gets the sheen.
        std::optional<MessageLifetime> lifetime;
        bool reduceTransparency;
        QColor fill;
        bool backing, sheen, stroke;
    };
    const auto alpha = [](int rgb, float a) {
        QColor c = opaque(rgb);
        c.setAlphaF(a);
        return c;
    };
    // Blue and other fills take different ways. A blue below full strength is made readable,
    // painted opaque and backed with white, while another colour really becomes translucent unless
    // transparency is reduced. The stroke marks messages that expire and stays under reduced
    // transparency. Without a message the strength is 0.85 for incoming and full for outgoing.
    const std::vector<Case> cases = {
        {"no message, outgoing: plain and opaque", 0x302638, true, {}, false, opaque(0x302638), false, false, false},
        {"no message, incoming: over the material",
         0x302638,
         false,
         {},
         false,
         alpha(0x302638, 0.85f),
         false,
         false,
         false},
        {"no message, incoming, reduce transparency", 0x302638, false, {}, true, opaque(0x302638), false, false, false},
        {"no message, incoming blue over white",
         0x007CE8,
         false,
         {},
         false,
         opaque(readableBubbleBlue(0x007CE8, 0.85)),
         true,
         false,
         false},
        {"permanent: opaque with the sheen", 0x302638, false, MessageLifetime::permanent, false, opaque(0x302638),
         false, true, false},
        {"a one-minute blue stays opaque, readable, over white", 0x007CE8, true, MessageLifetime::oneMinute, false,
         readable36, true, false, true},
        {"a one-week non-blue at 0.88 with nothing behind", 0x302638, false, MessageLifetime::oneWeek, false,
         alpha(0x302638, 0.88f), false, false, true},
        {"the same with reduce transparency", 0x302638, false, MessageLifetime::oneWeek, true, opaque(0x302638), false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BubbleLook look = BubbleLook::of(c.rgb, c.outgoing, c.lifetime, c.reduceTransparency, false);
        // rgba() packs each channel into eight bits, so two alphas that differ only by float
        // rounding still compare equal.
        EXPECT_EQ(look.fill.rgba(), c.fill.rgba());
        EXPECT_EQ(look.whiteBacking, c.backing);
        EXPECT_EQ(look.sheen, c.sheen);
        EXPECT_EQ(look.stroke, c.stroke);
    }
    // The stroke's colour is the plain fill pulled towards white in the dark, darkened in the light;
    // only a one-minute stroke may march, and its dots are counted in line widths.
    EXPECT_EQ(BubbleLook::retentionColor(0xFF0000, true), QColor::fromRgbF(1, 0.32f, 0.32f));
    // Both schemes shift the colour by 0.32. In the dark, green and blue go from 0 towards 1 and
    // reach 0.32 while red is already at its top; in the light, red is scaled to 1 − 0.32 = 0.68.
    EXPECT_EQ(BubbleLook::retentionColor(0xFF0000, false), QColor::fromRgbF(0.68f, 0, 0));
    const BubbleLook minute = BubbleLook::of(0x302638, false, MessageLifetime::oneMinute, false, true);
    EXPECT_TRUE(minute.marches);
    // At a line width of 1.15 this draws dashes 0.1 long with gaps of 4. Qt multiplies dash
    // lengths by the pen width, hence the division.
    EXPECT_EQ(minute.dashPattern, (QList<qreal>{0.1 / 1.15, 4 / 1.15}));
    // The last argument is true here too, so it is the lifetime that keeps this stroke still.
    EXPECT_FALSE(BubbleLook::of(0x302638, false, MessageLifetime::fiveMinutes, false, true).marches);
}

TEST(MessageExpirationEffectTest, theFadeTakesTheLastTenthAndASkewedClockSkipsIt)
{
    const std::int64_t sent = 1'800'000'000;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(sent, Qt::UTC);
    struct Case {
        const char* what;
        std::optional<std::int64_t> sentAt;
        std::optional<QDateTime> expiresAt;
        bool album;
        std::optional<QDateTime> fadeStart;
    };
    // The fade lasts a tenth of the time between sending and expiry: 3600 / 10 = 360 seconds, so
    // it starts at 3240, and for one minute at 60 − 6 = 54. A span of zero or less gives no effect
    // at all, as do an album, a missing send time and a missing expiry.
    const std::vector<Case> cases = {
        {"one hour starts fading six minutes before it expires", sent, at.addSecs(3600), false, at.addSecs(3240)},
        {"one minute, six seconds before", sent, at.addSecs(60), false, at.addSecs(54)},
        {"an album never fades", sent, at.addSecs(3600), true, {}},
        {"no send time", {}, at.addSecs(3600), false, {}},
        {"no expiry", sent, {}, false, {}},
        {"a send time after the expiry: no fade that would start after it ends", sent + 60, at, false, {}},
        {"a send time at the expiry", sent, at, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fade = MessageExpirationEffect::of(c.sentAt, c.expiresAt, c.album);
        // Past this check both sides are set or both are empty, so once the empty case is skipped
        // below, both may be read.
        ASSERT_EQ(fade.has_value(), c.fadeStart.has_value());
        if (!fade) continue;
        EXPECT_EQ(fade->fadeStart, *c.fadeStart);
        // A start after the expiry would turn the progress backwards, so this must hold for every
        // effect that is returned.
        EXPECT_LE(fade->fadeStart, fade->expires);
    }

    const MessageExpirationEffect hour = *MessageExpirationEffect::of(sent, at.addSecs(3600), false);
    // At the send time the fade is still 3240 seconds away, and the progress is held at 0 instead
    // of going negative.
    EXPECT_DOUBLE_EQ(hour.expiryProgress(at), 0);
    // Halfway through the fade: (3420 − 3240) / 360 = 0.5.
    EXPECT_DOUBLE_EQ(hour.expiryProgress(at.addSecs(3420)), 0.5);
    EXPECT_DOUBLE_EQ(hour.expiryProgress(at.addSecs(3600)), 1);
}
