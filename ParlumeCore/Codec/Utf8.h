#pragma once

#include <cstddef>
#include <string_view>

namespace parlume {

// The length of the well-formed UTF-8 sequence of two to four bytes at `at` (no overlong form, no
// surrogate, nothing beyond U+10FFFF), or 0: the sequences the JSON library takes in a string.
inline int utf8SequenceLength(const char* at, const char* end)
{
    const auto byte = [at](std::ptrdiff_t i) { return static_cast<unsigned char>(at[i]); };
    const unsigned char lead = byte(0);
    const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || end - at < length) return 0;
    for (int i = 1; i < length; ++i)
        if ((byte(i) & 0xc0) != 0x80) return 0;
    if ((lead == 0xe0 && byte(1) < 0xa0) || (lead == 0xed && byte(1) > 0x9f) || (lead == 0xf0 && byte(1) < 0x90) ||
        (lead == 0xf4 && byte(1) > 0x8f))
        return 0;
    return length;
}

// Whether the whole of `text` is well-formed UTF-8 (ASCII, NUL included, and the sequences above).
inline bool isWellFormedUtf8(std::string_view text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        const int length = utf8SequenceLength(at, end);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

} // namespace parlume
