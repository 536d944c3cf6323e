/*
 * Supplies the interface's colours from two fixed palettes and holds the one appearance state
 * shared by the QML engines. A palette is chosen by a flag, so callers can ask for either one
 * whatever the current appearance. Changes to the state go through setAppearance, which signals
 * them.
 */
#include "ZelvoChat/Theme/Theme.h"

#include <QJSEngine>

#include <algorithm>

namespace zelvo {

namespace {

// Reads value as 0xRRGGBB and ignores the top byte, so the result is opaque: 0x005B6B gives red 0,
// green 91, blue 107.
QColor rgb(int value)
{
    return QColor::fromRgb(QRgb(value));
}

} // namespace

const Theme::Palette& Theme::palette(bool dark)
{
    static const Palette light{
        .window = rgb(0xFFFFFF),
        .windowText = rgb(0x202124),
        .base = rgb(0xFFFFFF),
        .text = rgb(0x202124),
        .button = rgb(0xE0E0E0),
        .buttonText = rgb(0x202124),
        .highlight = rgb(0x005B6B),
        .accent = rgb(0x005B6B),
        .error = rgb(0xC5221F),
        .danger = rgb(0xC5221F),
        .alert = rgb(0xFF3B30),
        .warning = rgb(0xFFCC00),
        .unread = rgb(0x30B0C7),
        .requests = rgb(0x0A84FF),
        .receiptRead = rgb(0x066E69),
        .away = rgb(0xE8871A),
        .unavailable = rgb(0xFF9500),
        .online = rgb(0x2F9E55),
        .callBar = rgb(0x1E6F3F),
        .avatarFill = rgb(0xB07D3A),
        .onFill = rgb(0xFFFFFF),
        .shade = rgb(0x000000),
        .neutral = QColor::fromRgbF(0.5, 0.5, 0.5),
        .send = QColor::fromRgbF(0.04, 0.46, 0.47),
        .selection = QColor::fromRgbF(0.2, 0.45, 0.95, 0.45),
        .callSurface = QColor::fromRgbF(0.12, 0.12, 0.13),
        .success = QColor::fromRgbF(0, 0.6, 0.2),
        .posterBands = {rgb(0x244038), rgb(0x27634B), rgb(0xBE8B35), rgb(0xB75936), rgb(0x8A3237), rgb(0x422B32)},
    };
    // The dark palette changes the surfaces, the texts, the accent and the error red; the other
    // signal colours read on both.
    static const Palette darkPalette = [] {
        // Starts from a copy, so a colour not assigned below keeps its light value.
        Palette palette = light;
        palette.window = rgb(0x202124);
        palette.windowText = rgb(0xE8EAED);
        palette.base = rgb(0x2B2C2F);
        palette.text = rgb(0xE8EAED);
        palette.button = rgb(0x3C4043);
        palette.buttonText = rgb(0xE8EAED);
        palette.highlight = rgb(0x30B0C7);
        palette.accent = rgb(0x40C8E0);
        palette.error = rgb(0xF28B82);
        palette.posterBands = {rgb(0x1E372F), rgb(0x265745), rgb(0xA67730),
                               rgb(0xA64B35), rgb(0x7B2E36), rgb(0x38242A)};
        return palette;
    }();
    return dark ? darkPalette : light;
}

Theme& Theme::shared()
{
    static Theme theme;
    return theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    // Every engine shares the one theme, which outlives them.
    Theme* theme = &shared();
    // The theme is a static object, so an engine must not delete it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void Theme::setAppearance(bool dark, int bubbleFill, int bubbleInk)
{
    const QColor outgoing = rgb(bubbleFill);
    const QColor ink = rgb(bubbleInk);
    // An unchanged appearance emits nothing; otherwise all three fields are set before the signal,
    // so its receivers see a consistent state.
    if (dark == dark_ && outgoing == outgoingBubble_ && ink == bubbleInk_) return;
    dark_ = dark;
    outgoingBubble_ = outgoing;
    bubbleInk_ = ink;
    Q_EMIT changed();
}

QColor Theme::accentOn(const QColor& background)
{
    // Goes by the background, not the current appearance: 0x202124 has lightness of about 0.13 and
    // gets the dark accent, while an invalid colour or exactly 0.5 gets the light one.
    return palette(background.isValid() && background.lightnessF() < 0.5).accent;
}

QColor Theme::alpha(const QColor& colour, qreal opacity)
{
    QColor tinted = colour;
    // Replaces the colour's own alpha instead of multiplying it; an opacity of 1.5 becomes 1.
    tinted.setAlphaF(float(std::clamp(opacity, qreal(0), qreal(1))));
    return tinted;
}

} // namespace zelvo

#include "moc_Theme.cpp"
