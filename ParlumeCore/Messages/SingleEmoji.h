#pragma once

// Two text rules on emoji that every device applies alike.
//
// - The one-emoji test: a message whose text is exactly one emoji is drawn apart.
// - The dark skin tone: every emoji that comes in skin-tone variants travels, and is compared,
//   in its dark form (U+1F3FF), whatever tone it was typed with or none. Two people reacting
//   with the same gesture then always count as the same reaction.
//
// Both work on user-perceived characters (extended grapheme clusters) and on the Emoji and
// Emoji_Presentation properties of the ICU in use.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace parlume {

class SingleEmoji {
public:
    // The text without surrounding white space when that is exactly one emoji, else none.
    static std::optional<QString> emoji(QStringView text);

    // The text with each character that has a dark form replaced by it; everything else (letters,
    // emoji without skin tones, families, flags) is left as it is.
    static QString withDarkSkinTone(QStringView text);

    // The text without skin-tone modifiers (U+1F3FB to U+1F3FF) and without U+FE0F: what the
    // variants of one emoji have in common.
    static QString skinToneKey(QStringView text);

    // Skin-tone key -> dark form: the 330 dark forms under their own keys, plus the tone-free
    // two-person sequences that stand for a single-emoji equivalent. Built once per process.
    static const QHash<QString, QString>& darkSkinToneTable();

    // The 330 dark forms of the table, in their listed order.
    static QStringList darkSkinToneForms();
};

} // namespace parlume
