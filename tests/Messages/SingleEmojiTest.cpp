#include "ParlumeCore/Messages/SingleEmoji.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace parlume;

namespace {

QString u32(const char32_t* scalars)
{
    return QString::fromUcs4(scalars);
}

std::string hex(const QString& text)
{
    std::string out;
    for (char32_t c : text.toUcs4()) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

} // namespace

TEST(SingleEmoji, DarkSkinToneOfEveryKindOfText)
{
    const std::pair<const char32_t*, const char32_t*> rows[] = {
        // Thumbs up, without tone and with each tone, ends dark; the dark one stays.
        {U"\U0001F44D", U"\U0001F44D\U0001F3FF"},
        {U"\U0001F44D\U0001F3FB", U"\U0001F44D\U0001F3FF"},
        {U"\U0001F44D\U0001F3FC", U"\U0001F44D\U0001F3FF"},
        {U"\U0001F44D\U0001F3FD", U"\U0001F44D\U0001F3FF"},
        {U"\U0001F44D\U0001F3FE", U"\U0001F44D\U0001F3FF"},
        {U"\U0001F44D\U0001F3FF", U"\U0001F44D\U0001F3FF"},
        // Victory hand loses its variation selector.
        {U"\u270C\uFE0F", U"\u270C\U0001F3FF"},
        // No skin tones: red heart, a family, a flag, a lone modifier.
        {U"\u2764\uFE0F", U"\u2764\uFE0F"},
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {U"\U0001F1EB\U0001F1F7", U"\U0001F1EB\U0001F1F7"},
        {U"\U0001F3FF", U"\U0001F3FF"},
        // Letters around an emoji stay.
        {U"a\U0001F44D\U0001F3FCb", U"a\U0001F44D\U0001F3FFb"},
        {U"Salut \U0001F44B\U0001F3FB !", U"Salut \U0001F44B\U0001F3FF !"},
        // Two persons with different tones become the single-emoji equivalent.
        {U"\U0001F469\U0001F3FB\u200D\U0001F91D\u200D\U0001F469\U0001F3FD", U"\U0001F46D\U0001F3FF"},
        {U"\U0001FAF1\U0001F3FC\u200D\U0001FAF2\U0001F3FE", U"\U0001F91D\U0001F3FF"},
        {U"\U0001F9D1\u200D\u2764\uFE0F\u200D\U0001F9D1", U"\U0001F491\U0001F3FF"},
        {U"\U0001F468\u200D\U0001F430\u200D\U0001F468", U"\U0001F46F\U0001F3FF\u200D\u2642\uFE0F"},
        // A kiss keeps its two persons, each made dark.
        {U"\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC",
         U"\U0001F469\U0001F3FF\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FF"},
        // A role sequence, with a light tone or with none.
        {U"\U0001F468\U0001F3FB\u200D\U0001F4BB", U"\U0001F468\U0001F3FF\u200D\U0001F4BB"},
        {U"\U0001F468\u200D\U0001F4BB", U"\U0001F468\U0001F3FF\u200D\U0001F4BB"},
        // Gendered and facing-right forms.
        {U"\U0001F937\u200D\u2640\uFE0F", U"\U0001F937\U0001F3FF\u200D\u2640\uFE0F"},
        {U"\U0001F6B6\U0001F3FD\u200D\u2642\uFE0F\u200D\u27A1\uFE0F",
         U"\U0001F6B6\U0001F3FF\u200D\u2642\uFE0F\u200D\u27A1\uFE0F"},
        {U"", U""},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(hex(SingleEmoji::withDarkSkinTone(u32(input))), hex(u32(expected))) << hex(u32(input));
}

TEST(SingleEmoji, TableHoldsEveryDarkFormUnderItsOwnKey)
{
    const QStringList forms = SingleEmoji::darkSkinToneForms();
    const auto& table = SingleEmoji::darkSkinToneTable();
    EXPECT_EQ(forms.size(), 330);
    EXPECT_EQ(table.size(), 342);
    EXPECT_EQ(QSet<QString>(forms.begin(), forms.end()).size(), forms.size());
    for (const QString& form : forms) {
        EXPECT_EQ(table.value(SingleEmoji::skinToneKey(form)), form) << hex(form);
        // Each form is one character to the segmentation in use, so it maps to itself whole.
        EXPECT_EQ(hex(SingleEmoji::withDarkSkinTone(form)), hex(form));
        EXPECT_EQ(SingleEmoji::emoji(form), form) << hex(form);
    }
    for (const QString& value : table)
        EXPECT_TRUE(forms.contains(value)) << hex(value);
}

TEST(SingleEmoji, SkinToneKeyDropsModifiersAndVariationSelectors)
{
    EXPECT_EQ(hex(SingleEmoji::skinToneKey(u32(U"\u270C\uFE0F\U0001F3FB a\U0001F3FF"))), hex(u32(U"\u270C a")));
}

TEST(SingleEmoji, OneEmojiTest)
{
    const std::pair<const char32_t*, const char32_t*> rows[] = {
        {U" \n\U0001F600  ", U"\U0001F600"},
        {U"\u3000\U0001F600\u2029", U"\U0001F600"},
        {U"\U0001F600\U0001F600", nullptr},
        {U"\U0001F3FF", nullptr},
        {U"1\uFE0F\u20E3", U"1\uFE0F\u20E3"},
        {U"\u00A9\uFE0F", U"\u00A9\uFE0F"},
        {U"\u00A9", nullptr},
        {U"a\uFE0F", nullptr},
        {U"a", nullptr},
        {U"\U0001F44D\U0001F3FD", U"\U0001F44D\U0001F3FD"},
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {U"\U0001F1EB\U0001F1F7", U"\U0001F1EB\U0001F1F7"},
        {U"\u2764", nullptr}, // text presentation without its selector
        {U"", nullptr},
        {U"  \n", nullptr},
    };
    for (const auto& [input, expected] : rows) {
        const auto found = SingleEmoji::emoji(u32(input));
        if (expected)
            EXPECT_EQ(found, u32(expected)) << hex(u32(input));
        else
            EXPECT_FALSE(found) << hex(u32(input));
    }
}
