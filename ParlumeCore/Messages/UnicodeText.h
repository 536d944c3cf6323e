#pragma once

// The few Unicode rules that message texts share: user-perceived characters (extended grapheme
// clusters), white space, and lengths in UTF-8 bytes. Every limit a peer checks is counted the
// same way on every device, so these come from ICU rather than from QChar's UTF-16 view.

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>

namespace parlume::unicode {

// The Unicode White_Space property (spaces, tabs, line and paragraph breaks, U+0085, U+00A0...).
bool isWhiteSpace(char32_t scalar);

// A character counts as white space when its first scalar does: "\r\n" is one character, and a
// space carrying a combining mark is still a separator.
bool isWhiteSpaceCharacter(QStringView character);

// The text cut into extended grapheme clusters; each view points into `text`.
QList<QStringView> characters(QStringView text);

// The text without its leading and trailing white-space characters.
QStringView trimmed(QStringView text);

// The words of a text: the runs of characters between white-space characters, none empty.
QList<QStringView> words(QStringView text);

// Bytes of the UTF-8 form, as QString::toUtf8() writes it (an unpaired surrogate becomes the
// 3 bytes of U+FFFD).
qsizetype utf8Length(QStringView text);

// The Unicode scalars of a text, in order; an unpaired surrogate reads as U+FFFD.
std::u32string scalars(QStringView text);

} // namespace parlume::unicode
