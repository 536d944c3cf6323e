/*
 * Builds a lookup from tone-free emoji to their dark form, and applies it to text one
 * user-perceived character at a time. buildDarkForms lists the dark sequences, and buildTable
 * files each under its skinToneKey and adds hand-written keys for some two-person sequences.
 * withDarkSkinTone reduces each character by that same skinToneKey before looking it up, so a
 * change to the key rule affects both sides at once. The one-emoji test uses no table: it relies
 * on ICU properties and the shape of the cluster.
 */
#include "ParlumeCore/Messages/SingleEmoji.h"

#include "ParlumeCore/Messages/UnicodeText.h"

#include <unicode/uchar.h>

#include <initializer_list>
#include <utility>

namespace parlume {

namespace {

// Added by buildDarkForms and removed again by skinToneKey, so it must stay inside the range that
// isSkinToneModifier accepts.
constexpr char32_t darkTone = 0x1F3FF;
constexpr char32_t zwj = 0x200D;
constexpr char32_t variationSelector16 = 0xFE0F;
constexpr char32_t keycap = 0x20E3;

bool isSkinToneModifier(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

// Code points above U+FFFF become surrogate pairs, so the result can have more UTF-16 units than
// the list has entries: darkTone alone takes two.
QString text(std::initializer_list<char32_t> scalars)
{
    return QString::fromUcs4(std::data(scalars), static_cast<qsizetype>(scalars.size()));
}

// The code points that take a skin tone on their own (Emoji_Modifier_Base of Unicode 15.0,
// without the family U+1F46A, whose tone goes on each member instead).
constexpr std::pair<char32_t, char32_t> modifierBases[] = {
    {0x261D, 0x261D},   {0x26F9, 0x26F9},   {0x270A, 0x270D},   {0x1F385, 0x1F385}, {0x1F3C2, 0x1F3C4},
    {0x1F3C7, 0x1F3C7}, {0x1F3CA, 0x1F3CC}, {0x1F442, 0x1F443}, {0x1F446, 0x1F450}, {0x1F466, 0x1F469},
    {0x1F46B, 0x1F478}, {0x1F47C, 0x1F47C}, {0x1F481, 0x1F483}, {0x1F485, 0x1F487}, {0x1F48F, 0x1F48F},
    {0x1F491, 0x1F491}, {0x1F4AA, 0x1F4AA}, {0x1F574, 0x1F575}, {0x1F57A, 0x1F57A}, {0x1F590, 0x1F590},
    {0x1F595, 0x1F596}, {0x1F645, 0x1F647}, {0x1F64B, 0x1F64F}, {0x1F6A3, 0x1F6A3}, {0x1F6B4, 0x1F6B6},
    {0x1F6C0, 0x1F6C0}, {0x1F6CC, 0x1F6CC}, {0x1F90C, 0x1F90C}, {0x1F90F, 0x1F90F}, {0x1F918, 0x1F91F},
    {0x1F926, 0x1F926}, {0x1F930, 0x1F939}, {0x1F93C, 0x1F93E}, {0x1F977, 0x1F977}, {0x1F9B5, 0x1F9B6},
    {0x1F9B8, 0x1F9B9}, {0x1F9BB, 0x1F9BB}, {0x1F9CD, 0x1F9CF}, {0x1F9D1, 0x1F9DD}, {0x1FAC3, 0x1FAC5},
    {0x1FAF0, 0x1FAF8},
};

// The persons of the gendered sequences (person, tone, ZWJ, male or female sign).
constexpr char32_t genderedPersons[] = {
    0x1F9D4, 0x1F471, 0x1F64D, 0x1F64E, 0x1F645, 0x1F646, 0x1F481, 0x1F64B, 0x1F9CF, 0x1F647, 0x1F926, 0x1F937, 0x1F46E,
    0x1F575, 0x1F482, 0x1F477, 0x1F473, 0x1F935, 0x1F470, 0x1F9B8, 0x1F9B9, 0x1F9D9, 0x1F9DA, 0x1F9DB, 0x1F9DC, 0x1F9DD,
    0x1F486, 0x1F487, 0x1F6B6, 0x1F9CD, 0x1F9CE, 0x1F3C3, 0x1F46F, 0x1F9D6, 0x1F9D7, 0x1F3CC, 0x1F3C4, 0x1F6A3, 0x1F3CA,
    0x26F9,  0x1F3CB, 0x1F6B4, 0x1F6B5, 0x1F938, 0x1F93C, 0x1F93D, 0x1F93E, 0x1F939, 0x1F9D8,
};

constexpr char32_t man = 0x1F468;
constexpr char32_t woman = 0x1F469;
constexpr char32_t person = 0x1F9D1;
constexpr char32_t maleSign = 0x2642;
constexpr char32_t femaleSign = 0x2640;
constexpr char32_t rightArrow = 0x27A1;
constexpr char32_t heart = 0x2764;
constexpr char32_t kissMark = 0x1F48B;

// The order of the steps is the order of the returned list, which darkSkinToneForms hands out as
// is. Forms are written with their U+FE0F, since they become the replacement text; only their keys
// lose it.
QStringList buildDarkForms()
{
    QStringList forms;

    for (const auto& [first, last] : modifierBases) {
        // Both ends of a range are included: 0x270A to 0x270D gives four forms.
        for (char32_t c = first; c <= last; ++c)
            forms << text({c, darkTone});
    }

    // Person, dark tone, ZWJ and a tail.
    const auto addPersonsWithTails = [&forms](std::initializer_list<char32_t> persons,
                                              std::initializer_list<QString> tails) {
        // The joiner before a tail is added here, so a tail must not start with one. Two persons
        // with three tails give six forms, all tails of the first person before those of the
        // second.
        for (char32_t p : persons) {
            for (const QString& tail : tails)
                forms << text({p, darkTone, zwj}) + tail;
        }
    };
    const QString male = text({maleSign, variationSelector16});
    const QString female = text({femaleSign, variationSelector16});
    const QString facingRight = text({rightArrow, variationSelector16});
    // This goes behind another tail, not directly behind the person, so it brings its own joiner.
    const QString thenRight = text({zwj}) + facingRight;

    for (char32_t p : genderedPersons)
        addPersonsWithTails({p}, {male, female});
    addPersonsWithTails({man, woman, person}, {text({0x1F9B0}), text({0x1F9B1}), text({0x1F9B3}), text({0x1F9B2})});
    addPersonsWithTails({person, man, woman},
                        {text({0x2695, variationSelector16}), text({0x1F393}), text({0x1F3EB}),
                         text({0x2696, variationSelector16}), text({0x1F33E}), text({0x1F373}), text({0x1F527}),
                         text({0x1F3ED}), text({0x1F4BC}), text({0x1F52C}), text({0x1F4BB}), text({0x1F3A4}),
                         text({0x1F3A8}), text({0x2708, variationSelector16}), text({0x1F680}), text({0x1F692}),
                         text({0x1F37C})});
    addPersonsWithTails({person, man, woman},
                        {text({0x1F9AF}), text({0x1F9BC}), text({0x1F9BD}), text({0x1F9AF}) + thenRight,
                         text({0x1F9BC}) + thenRight, text({0x1F9BD}) + thenRight});
    addPersonsWithTails({0x1F6B6, 0x1F9CE, 0x1F3C3}, {facingRight, female + thenRight, male + thenRight});
    addPersonsWithTails({person}, {text({0x1F384}), text({0x1FA70})});

    // Two persons, each with the dark tone.
    forms << text({person, darkTone, zwj, 0x1F91D, zwj, person, darkTone});
    const std::pair<char32_t, char32_t> couples[] = {{woman, man}, {man, man}, {woman, woman}};
    // The tone follows each of the two persons, never the heart or the kiss mark. The loop after
    // this one repeats the couples without the kiss mark.
    for (const auto& [a, b] : couples)
        forms << text({a, darkTone, zwj, heart, variationSelector16, zwj, kissMark, zwj, b, darkTone});
    for (const auto& [a, b] : couples)
        forms << text({a, darkTone, zwj, heart, variationSelector16, zwj, b, darkTone});

    return forms;
}

// Each form is stored under what remains once its tone and U+FE0F are gone: U+1F44D U+1F3FF is
// filed under U+1F44D alone. Any tone, or none, then leads to the same entry.
QHash<QString, QString> buildTable()
{
    QHash<QString, QString> table;
    for (const QString& form : buildDarkForms())
        table.insert(SingleEmoji::skinToneKey(form), form);

    // Tone-free multi-person sequences whose dark form is their single-emoji equivalent.
    const QString maleTail = text({zwj, maleSign, variationSelector16});
    const QString femaleTail = text({zwj, femaleSign, variationSelector16});
    // The keys must be spelled as skinToneKey would return them, so the heart stands here without
    // U+FE0F; with it, no lookup could match. The values keep the selector, as in maleTail and
    // femaleTail.
    const std::pair<QString, QString> extras[] = {
        {text({0x1FAF1, zwj, 0x1FAF2}), text({0x1F91D, darkTone})},
        {text({woman, zwj, 0x1F91D, zwj, woman}), text({0x1F46D, darkTone})},
        {text({woman, zwj, 0x1F91D, zwj, man}), text({0x1F46B, darkTone})},
        {text({man, zwj, 0x1F91D, zwj, man}), text({0x1F46C, darkTone})},
        {text({person, zwj, heart, zwj, kissMark, zwj, person}), text({0x1F48F, darkTone})},
        {text({person, zwj, heart, zwj, person}), text({0x1F491, darkTone})},
        {text({person, zwj, 0x1F430, zwj, person}), text({0x1F46F, darkTone})},
        {text({man, zwj, 0x1F430, zwj, man}), text({0x1F46F, darkTone}) + maleTail},
        {text({woman, zwj, 0x1F430, zwj, woman}), text({0x1F46F, darkTone}) + femaleTail},
        {text({person, zwj, 0x1FAEF, zwj, person}), text({0x1F93C, darkTone})},
        {text({man, zwj, 0x1FAEF, zwj, man}), text({0x1F93C, darkTone}) + maleTail},
        {text({woman, zwj, 0x1FAEF, zwj, woman}), text({0x1F93C, darkTone}) + femaleTail},
    };
    for (const auto& [key, value] : extras)
        table.insert(key, value);
    return table;
}

} // namespace

QStringList SingleEmoji::darkSkinToneForms()
{
    // Makes a new list on each call, unlike the table, which is kept.
    return buildDarkForms();
}

const QHash<QString, QString>& SingleEmoji::darkSkinToneTable()
{
    // Function-local static: built once, safely when first calls race, then only read.
    static const QHash<QString, QString> table = buildTable();
    return table;
}

QString SingleEmoji::skinToneKey(QStringView input)
{
    QString key;
    key.reserve(input.size());
    for (char32_t c : unicode::scalars(input)) {
        // U+FE0F goes too, so that an emoji typed with or without it gets one key: U+261D U+FE0F
        // and U+261D U+1F3FB both give U+261D. Joiners stay, because they tell a sequence from its
        // parts.
        if (isSkinToneModifier(c) || c == variationSelector16) continue;
        key += QString::fromUcs4(&c, 1);
    }
    return key;
}

// U+1F44D U+1F3FB has the key U+1F44D and comes out as U+1F44D U+1F3FF. Running the result through
// again changes nothing, since a dark form found in the table has a key that leads back to itself.
QString SingleEmoji::withDarkSkinTone(QStringView input)
{
    const QHash<QString, QString>& table = darkSkinToneTable();
    QString out;
    out.reserve(input.size() + 8);
    for (QStringView character : unicode::characters(input)) {
        // No character of one ASCII unit has a skin tone.
        if (character.size() == 1 && character[0].unicode() < 0x80) {
            out += character;
            continue;
        }
        const auto found = table.constFind(skinToneKey(character));
        if (found != table.constEnd())
            out += *found;
        else
            out += character;
    }
    return out;
}

std::optional<QString> SingleEmoji::emoji(QStringView input)
{
    const QStringView candidate = unicode::trimmed(input);
    // Refuses empty text as well, so the scalars below have a first element.
    if (unicode::characters(candidate).size() != 1) return std::nullopt;
    const std::u32string scalars = unicode::scalars(candidate);
    const char32_t first = scalars.front();
    // A lone tone modifier has Emoji_Presentation itself and would pass the next loop.
    if (isSkinToneModifier(first)) return std::nullopt;
    for (char32_t c : scalars) {
        // One such scalar anywhere is enough: U+261D lacks the property, but U+261D U+1F3FF passes
        // through its modifier.
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) return candidate.toString();
    }
    for (char32_t c : scalars) {
        // Emoji that default to text style need a keycap or U+FE0F behind them. U+2764 alone is
        // refused and U+2764 U+FE0F accepted; the digit 1 has the Emoji property, yet counts only
        // in a form such as 1 U+FE0F U+20E3.
        if (c == keycap || c == variationSelector16) {
            if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI)) return candidate.toString();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace parlume
