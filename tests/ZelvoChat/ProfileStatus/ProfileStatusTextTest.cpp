// A status's runs as character formats: which runs count (a run that does not fit is dropped,
// never clipped), the fonts of the typeface rows and families, overlaps, and the inks in both
// appearances.

#include "ZelvoChat/ProfileStatus/ProfileStatusText.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "support/QtPrinters.h"
#include "support/StatusRuns.h"

using zelvo::ProfileStatusStyle;
using zelvo::StatusLook;
using Ink = ProfileStatusStyle::Ink;
using Typeface = ProfileStatusStyle::Typeface;
using Family = ProfileStatusStyle::Family;

using parlume::testing::statusRun;

namespace {

// Every family is installed but those named.
zelvo::FontInstalled allBut(QStringList missing)
{
    return [missing](const QString& family) { return !missing.contains(family); };
}

StatusLook look(zelvo::FontInstalled installed = allBut({}))
{
    return {.pixelSize = 13, .ink = QColor(Qt::black), .installed = std::move(installed)};
}

// "start+length" of each run's range, the whole text's first.
QStringList spans(const zelvo::AttributedStatus& status)
{
    QStringList spans;
    for (const auto& range : status.formats)
        spans.append(QStringLiteral("%1+%2").arg(range.start).arg(range.length));
    return spans;
}

} // namespace

TEST(ProfileStatusText, OnlyRunsWhollyInsideTheTextCount)
{
    const QString text = QStringLiteral("Au soleil !"); // 11 units
    const QString thumbs = QStringLiteral("👍🏿");  // one character, 4 units
    ASSERT_EQ(thumbs.size(), 4);
    struct Case {
        const char* name;
        QString text;
        std::vector<ProfileStatusStyle> styles;
        QStringList spans;
    };
    const std::vector<Case> cases{
        {"no runs", text, {}, {"0+11"}},
        {"a run over the whole text", text, {statusRun(0, 11)}, {"0+11", "0+11"}},
        {"one unit too long: dropped, not clipped", text, {statusRun(0, 12)}, {"0+11"}},
        {"a run that starts past the end", text, {statusRun(12, 1)}, {"0+11"}},
        {"length 0 and a negative start, then a valid run",
         text,
         {statusRun(4, 0), statusRun(-1, 3), statusRun(3, 2)},
         {"0+11", "3+2"}},
        {"a negative length", text, {statusRun(8, -3)}, {"0+11"}},
        {"a skin-toned emoji needs length 4", thumbs, {statusRun(0, 2), statusRun(0, 4)}, {"0+4", "0+4"}},
        {"empty text", QString(), {statusRun(0, 1)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(zelvo::attributedStatus(c.text, c.styles, look())), c.spans);
    }
}

TEST(ProfileStatusText, TypefaceRowsAndFamilies)
{
    const QString text = QStringLiteral("Coucou");
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // The font the run's range gets.
    const auto fontOf = [&](ProfileStatusStyle style, zelvo::FontInstalled installed) {
        const auto status = zelvo::attributedStatus(text, {style}, look(std::move(installed)));
        return status.formats.back().format.font();
    };

    auto plain = statusRun(0, 6);
    // Plain text is drawn in the default row: its name, the free font, then the system font.
    EXPECT_EQ(zelvo::attributedStatus(text, {}, look()).font.family(), QStringLiteral("Comic Sans MS"));
    EXPECT_EQ(zelvo::attributedStatus(text, {}, look(allBut({"Comic Sans MS"}))).font.family(),
              QStringLiteral("Comic Neue"));
    EXPECT_EQ(zelvo::attributedStatus(text, {}, look(allBut({"Comic Sans MS", "Comic Neue"}))).font.family(), system);
    // The callout style is a size smaller.
    StatusLook callout = look();
    callout.textStyle = zelvo::StatusTextStyle::callout;
    EXPECT_EQ(zelvo::attributedStatus(text, {}, callout).font.pixelSize(), 12);
    EXPECT_EQ(zelvo::attributedStatus(text, {}, look()).font.pixelSize(), 13);

    // `bold` false is no bold at all.
    auto notBold = plain;
    notBold.bold = false;
    EXPECT_EQ(fontOf(notBold, allBut({})), fontOf(plain, allBut({})));
    EXPECT_EQ(fontOf(notBold, allBut({})).weight(), QFont::Normal);

    // Serif without a typeface: the serif design at medium weight; a typeface over a family wins.
    auto serif = plain;
    serif.family = Family::serif;
    EXPECT_EQ(fontOf(serif, allBut({})).families(), QStringList{"serif"});
    EXPECT_EQ(fontOf(serif, allBut({})).weight(), QFont::Medium);
    auto hobo = serif;
    hobo.typeface = Typeface::hobo;
    EXPECT_EQ(fontOf(hobo, allBut({})).families(), QStringList{"Hobo Std"});
    EXPECT_EQ(fontOf(hobo, allBut({"Hobo Std", "Hobo"})).families(), QStringList{"Femkeklaver"});
    EXPECT_EQ(fontOf(hobo, allBut({})).weight(), QFont::Normal);

    // The bold cut of a row is tried only for bold text.
    auto felt = plain;
    felt.typeface = Typeface::markerFelt;
    EXPECT_FALSE(zelvo::profileStatusTypefaceFamilies(Typeface::markerFelt, false).contains("Marker Felt Wide"));
    felt.bold = true;
    EXPECT_EQ(fontOf(felt, allBut({})).families(), QStringList{"Marker Felt Wide"});
    EXPECT_EQ(fontOf(felt, allBut({})).weight(), QFont::Bold);
}

TEST(ProfileStatusText, LaterRunsWinFontAndColourWhileLinesAddUp)
{
    const QString text = QStringLiteral("rouge bleu");
    auto red = statusRun(0, 10);
    red.color = Ink::red;
    red.underline = true;
    red.bold = true;
    auto blue = statusRun(6, 4);
    blue.color = Ink::blue;
    const auto status = zelvo::attributedStatus(text, {red, blue}, look());
    ASSERT_EQ(status.formats.size(), 3);
    // The layout merges the ranges in order, as it draws them.
    QTextCharFormat overlap = status.formats[0].format;
    overlap.merge(status.formats[1].format);
    overlap.merge(status.formats[2].format);
    EXPECT_EQ(overlap.foreground().color(), zelvo::profileStatusInkColor(Ink::blue, false));
    EXPECT_TRUE(overlap.fontUnderline());
    EXPECT_EQ(overlap.fontWeight(), QFont::Normal) << "the later run's font replaces the bold one";

    // The inks: the fixed shades in light for orange to teal, the system shades in dark, and the
    // reverse for red, blue, purple and pink; never the same colour in both.
    for (const Ink ink : parlume::allProfileMessageInks) {
        SCOPED_TRACE(zelvo::profileStatusInkTitle(ink).toStdString());
        EXPECT_NE(zelvo::profileStatusInkColor(ink, false), zelvo::profileStatusInkColor(ink, true));
    }
    EXPECT_EQ(zelvo::profileStatusInkColor(Ink::red, true), QColor::fromRgbF(1.00f, 0.43f, 0.43f));
    EXPECT_EQ(zelvo::profileStatusInkColor(Ink::orange, false), QColor::fromRgbF(0.66f, 0.30f, 0.00f));
    StatusLook dark = look();
    dark.dark = true;
    EXPECT_EQ(zelvo::attributedStatus(text, {red}, dark).formats.back().format.foreground().color(),
              zelvo::profileStatusInkColor(Ink::red, true));
}
