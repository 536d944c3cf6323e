// The theme: both palettes keep every text readable on its surface, the dark one changes every
// surface, and the views' `Theme` is the application's one theme, so what the application object
// tells it reaches the views' bindings with one change signal.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Theme/Theme.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

using namespace zelvo;

namespace {

double contrast(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first.rgb() & 0xFFFFFF);
    const double b = relativeLuminance(second.rgb() & 0xFFFFFF);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Leaves the shared theme light with the default bubble colours, as every other test expects it.
struct ThemeReset {
    ~ThemeReset()
    {
        Theme::shared().setAppearance(false, ChatPalettePreferences::defaultFill, ChatPalettePreferences::defaultInk);
    }
};

} // namespace

TEST(ThemeTest, EveryTextReadsOnItsSurfaceInBothPalettes)
{
    using Role = QColor Theme::Palette::*;
    struct Case {
        const char* what;
        Role ink;
        Role surface;
    };
    const Case cases[] = {
        {"text on the window", &Theme::Palette::windowText, &Theme::Palette::window},
        {"text on a field", &Theme::Palette::text, &Theme::Palette::base},
        {"a button's text", &Theme::Palette::buttonText, &Theme::Palette::button},
        {"an error on the window", &Theme::Palette::error, &Theme::Palette::window},
        {"an error on a field", &Theme::Palette::error, &Theme::Palette::base},
        {"the accent on the window", &Theme::Palette::accent, &Theme::Palette::window},
    };
    for (const bool dark : {false, true}) {
        const Theme::Palette& palette = Theme::palette(dark);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (dark ? " (dark)" : " (light)"));
            EXPECT_GE(contrast(palette.*c.ink, palette.*c.surface), 4.5);
        }
        // The ink over a fill goes on the destructive fills, on the call banner and over a photo.
        EXPECT_GE(contrast(palette.onFill, palette.danger), 4.5);
        EXPECT_GE(contrast(palette.onFill, palette.callBar), 4.5);
        EXPECT_GE(contrast(palette.onFill, palette.shade), 4.5);
    }
}

TEST(ThemeTest, TheDarkPaletteChangesEverySurfaceAndText)
{
    const Theme::Palette& light = Theme::palette(false);
    const Theme::Palette& dark = Theme::palette(true);
    for (const auto role :
         {&Theme::Palette::window, &Theme::Palette::windowText, &Theme::Palette::base, &Theme::Palette::text,
          &Theme::Palette::button, &Theme::Palette::buttonText, &Theme::Palette::highlight, &Theme::Palette::accent}) {
        EXPECT_NE(light.*role, dark.*role);
        EXPECT_EQ((light.*role).alpha(), 255);
    }
    EXPECT_LT(dark.window.lightnessF(), 0.5);
    EXPECT_GT(light.window.lightnessF(), 0.5);
    ASSERT_EQ(light.posterBands.size(), dark.posterBands.size());
    EXPECT_NE(light.posterBands, dark.posterBands);
    // A view on a surface of its own takes the accent that reads there.
    EXPECT_EQ(Theme::accentOn(dark.window), dark.accent);
    EXPECT_EQ(Theme::accentOn(light.window), light.accent);
    EXPECT_EQ(Theme::accentOn(QColor()), light.accent);
}

TEST(ThemeTest, TheViewsThemeIsTheApplicationsAndFollowsIt)
{
    ThemeReset reset;
    Theme& theme = Theme::shared();
    theme.setAppearance(false, ChatPalettePreferences::defaultFill, ChatPalettePreferences::defaultInk);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZelvoChat\nQtObject {\n"
                      "  property color window: Theme.window\n"
                      "  property color error: Theme.error\n"
                      "  property color bubble: Theme.outgoingBubble\n"
                      "  property int spacing: Theme.spacing\n"
                      "  property color veil: Theme.alpha(Theme.text, 0.25)\n"
                      "}",
                      QUrl());
    const std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("window").value<QColor>(), Theme::palette(false).window);
    EXPECT_EQ(view->property("bubble").value<QColor>(), QColor::fromRgb(QRgb(ChatPalettePreferences::defaultFill)));
    EXPECT_EQ(view->property("spacing").toInt(), theme.spacing);
    // A tint is the role's colour at the opacity asked, and follows the role.
    const auto veil = [&] { return view->property("veil").value<QColor>(); };
    EXPECT_EQ(veil().rgb() & 0xFFFFFF, Theme::palette(false).text.rgb() & 0xFFFFFF);
    EXPECT_NEAR(veil().alphaF(), 0.25, 0.01);

    // The appearance and the bubble palette change together: one signal, every binding follows.
    QSignalSpy changes(&theme, &Theme::changed);
    theme.setAppearance(true, 0x2E7D32, 0xFFFFFF);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(view->property("window").value<QColor>(), Theme::palette(true).window);
    EXPECT_EQ(view->property("error").value<QColor>(), Theme::palette(true).error);
    EXPECT_EQ(view->property("bubble").value<QColor>(), QColor(0x2E, 0x7D, 0x32));
    EXPECT_EQ(veil().rgb() & 0xFFFFFF, Theme::palette(true).text.rgb() & 0xFFFFFF);
    EXPECT_NEAR(veil().alphaF(), 0.25, 0.01);
    theme.setAppearance(true, 0x2E7D32, 0xFFFFFF);
    EXPECT_EQ(changes.count(), 1) << "telling the theme what it already shows changes nothing";

    // A second engine gets the same theme, and deleting an engine leaves it in place.
    {
        QQmlEngine other;
        QQmlComponent again(&other);
        again.setData("import QtQuick\nimport ZelvoChat\nQtObject { property bool dark: Theme.dark }", QUrl());
        const std::unique_ptr<QObject> second(again.create());
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->property("dark").toBool());
    }
    EXPECT_TRUE(Theme::shared().dark());
    EXPECT_EQ(view->property("window").value<QColor>(), Theme::palette(true).window);
}
