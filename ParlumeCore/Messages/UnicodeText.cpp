/*
 * Cuts UTF-16 text into grapheme clusters with ICU, and builds trimming, word splitting and
 * counting on that cut. trimmed() and words() walk the list that characters() returns, judging
 * each cluster by its first scalar, while utf8Length() and scalars() step through the text with
 * nextScalar(). The returned views borrow the caller's text, so it must outlive them. The state
 * kept between calls is one break iterator per thread, created on first use.
 */
#include "ParlumeCore/Messages/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace parlume::unicode {

namespace {

// Creating a character break iterator loads its rules; each thread keeps one and reuses it.
// An iterator is never shared between threads, and characters() never nests.
icu::BreakIterator* characterIterator()
{
    // A failed creation is kept as null for the rest of the thread's life, so characters() then
    // takes its scalar fallback on every call.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// The scalar that starts at `i`, moving `i` past it; an unpaired surrogate reads as U+FFFD.
char32_t nextScalar(QStringView text, qsizetype& i)
{
    const char16_t unit = text[i++].unicode();
    // The size test comes before the second read, so a high surrogate at the very end falls
    // through to U+FFFD. The pair D83D DE00 gives U+1F600 and moves `i` by two.
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
        return QChar::surrogateToUcs4(unit, text[i++].unicode());
    if (QChar::isSurrogate(unit)) return 0xFFFD;
    return unit;
}

} // namespace

bool isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isWhiteSpaceCharacter(QStringView character)
{
    if (character.isEmpty()) return false;
    qsizetype i = 0;
    return isWhiteSpace(nextScalar(character, i));
}

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> out;
    if (text.isEmpty()) return out;
    icu::BreakIterator* it = characterIterator();
    if (!it) {
        // ICU without its break rules: fall back to whole scalars rather than fail.
        for (qsizetype start = 0, end = 0; end < text.size(); start = end) {
            nextScalar(text, end);
            out.append(text.sliced(start, end - start));
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's buffer in place and counts in UTF-16 units, which is why break
    // positions serve directly as offsets into `text`.
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (U_FAILURE(status)) return {text};
    it->setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        return {text};
    }
    qsizetype start = it->first();
    for (qsizetype end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        out.append(text.sliced(start, end - start));
        start = end;
    }
    utext_close(ut);
    return out;
}

QStringView trimmed(QStringView text)
{
    const QList<QStringView> chars = characters(text);
    qsizetype first = 0;
    qsizetype last = chars.size();
    while (first < last && isWhiteSpaceCharacter(chars[first]))
        ++first;
    while (last > first && isWhiteSpaceCharacter(chars[last - 1]))
        --last;
    // Covers both empty and all-blank text, and must come before chars[first] is read.
    if (first == last) return text.first(0);
    const qsizetype begin = chars[first].data() - text.data();
    const qsizetype end = chars[last - 1].data() + chars[last - 1].size() - text.data();
    return text.sliced(begin, end - begin);
}

QList<QStringView> words(QStringView text)
{
    QList<QStringView> out;
    qsizetype wordStart = -1;
    qsizetype position = 0;
    for (QStringView character : characters(text)) {
        if (isWhiteSpaceCharacter(character)) {
            // `position` is the offset of the current blank, so it ends the open word. In " a bc",
            // "a" is cut at 1 with length 1, and "bc" is added after the loop.
            if (wordStart >= 0) out.append(text.sliced(wordStart, position - wordStart));
            wordStart = -1;
        } else if (wordStart < 0) {
            wordStart = position;
        }
        position += character.size();
    }
    if (wordStart >= 0) out.append(text.sliced(wordStart, position - wordStart));
    return out;
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = nextScalar(text, i);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return bytes;
}

std::u32string scalars(QStringView text)
{
    std::u32string out;
    // A scalar takes one or two UTF-16 units, so the text's size is an upper bound and the loop
    // never reallocates.
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();)
        out.push_back(nextScalar(text, i));
    return out;
}

} // namespace parlume::unicode
