#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Codec/Utf8.h"

namespace parlume {

// Reads JSON text into a handler of the JSON library's event interface, as the library's own
// parser does and with the same grammar (strict UTF-8, no NUL, nothing after the value), but
// without its per-character input layer: several times faster on long strings of plain ASCII
// (sealed records, base64), which is what parseJson reads with. Nesting is limited as everywhere
// JSON is read.
// `Events` has the member functions of nlohmann::json_sax (it need not derive from it).
template <typename Events>
class JsonEventReader {
public:
    JsonEventReader(QByteArrayView text, Events& events)
        : at_(text.data()), end_(text.data() + text.size()), events_(events)
    {}

    // The whole text is one value, with nothing after it but white space.
    bool read() { return value() && !space(); }

private:
    static constexpr int deepest = maxJsonNestingDepth;

    // Skips white space; false at the end of the text.
    bool space()
    {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
        return at_ < end_;
    }
    bool literal(std::string_view word)
    {
        if (std::size_t(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool value()
    {
        if (!space()) return false;
        switch (*at_) {
        case '{':
            return object();
        case '[':
            return array();
        case '"':
            return string(text_) && events_.string(text_);
        case 't':
            return literal("true") && events_.boolean(true);
        case 'f':
            return literal("false") && events_.boolean(false);
        case 'n':
            return literal("null") && events_.null();
        default:
            return number();
        }
    }
    bool object()
    {
        if (++depth_ > deepest) return false;
        ++at_;
        if (!events_.start_object(std::size_t(-1)) || !space()) return false;
        if (*at_ != '}') {
            for (;;) {
                if (!space() || *at_ != '"' || !string(key_) || !events_.key(key_)) return false;
                if (!space() || *at_ != ':') return false;
                ++at_;
                if (!value() || !space()) return false;
                if (*at_ == '}') break;
                if (*at_++ != ',') return false;
            }
        }
        ++at_;
        --depth_;
        return events_.end_object();
    }
    bool array()
    {
        if (++depth_ > deepest) return false;
        ++at_;
        if (!events_.start_array(std::size_t(-1)) || !space()) return false;
        if (*at_ != ']') {
            for (;;) {
                if (!value() || !space()) return false;
                if (*at_ == ']') break;
                if (*at_++ != ',') return false;
            }
        }
        ++at_;
        --depth_;
        return events_.end_array();
    }
    static int hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool unit(char32_t& out)
    {
        if (end_ - at_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex(*at_++);
            if (digit < 0) return false;
            out = out * 16 + char32_t(digit);
        }
        return true;
    }
    static void appendUtf8(std::string& out, char32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    // One well-formed UTF-8 sequence of two to four bytes at `at_`; false otherwise.
    bool multibyte()
    {
        const int length = utf8SequenceLength(at_, end_);
        at_ += length;
        return length > 0;
    }
    // A string at the opening quote, into `out` (its storage reused).
    bool string(std::string& out)
    {
        out.clear();
        ++at_;
        for (;;) {
            const char* run = at_;
            while (at_ < end_ && *at_ != '"' && *at_ != '\\') {
                const auto c = static_cast<unsigned char>(*at_);
                if (c < 0x20) return false;
                if (c < 0x80)
                    ++at_;
                else if (!multibyte())
                    return false;
            }
            out.append(run, at_ - run);
            if (at_ == end_) return false;
            if (*at_++ == '"') break;
            if (at_ == end_) return false;
            switch (const char escaped = *at_++) {
            case '"':
            case '\\':
            case '/':
                out += escaped;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t c = 0;
                if (!unit(c) || (c >= 0xdc00 && c <= 0xdfff)) return false;
                if (c >= 0xd800 && c <= 0xdbff) {
                    char32_t low = 0;
                    if (!literal("\\u") || !unit(low) || low < 0xdc00 || low > 0xdfff) return false;
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                }
                appendUtf8(out, c);
                break;
            }
            default:
                return false;
            }
        }
        return true;
    }
    bool number()
    {
        const char* start = at_;
        if (at_ < end_ && *at_ == '-') ++at_;
        if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
        if (*at_ == '0')
            ++at_;
        else
            while (at_ < end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
        bool whole = true;
        if (at_ < end_ && *at_ == '.') {
            whole = false;
            if (++at_ == end_ || *at_ < '0' || *at_ > '9') return false;
            while (at_ < end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
            whole = false;
            if (++at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
            while (at_ < end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
        }
        text_.assign(start, at_);
        if (whole) {
            // As the library reads them: signed when negative, unsigned otherwise, and a whole
            // number beyond 64 bits as a floating-point one.
            if (*start == '-') {
                std::int64_t signedValue = 0;
                if (std::from_chars(start, at_, signedValue).ec == std::errc())
                    return events_.number_integer(signedValue);
            } else {
                std::uint64_t unsignedValue = 0;
                if (std::from_chars(start, at_, unsignedValue).ec == std::errc())
                    return events_.number_unsigned(unsignedValue);
            }
        }
        // As the library does: the C reader with the locale's decimal separator (a comma in a
        // French locale) in place of the point; too large a number is refused, too small is 0.
        std::string local = text_;
        if (const char separator = *std::localeconv()->decimal_point; separator != '.')
            std::replace(local.begin(), local.end(), '.', separator);
        const double number = std::strtod(local.c_str(), nullptr);
        return std::isfinite(number) && events_.number_float(number, text_);
    }

    const char* at_;
    const char* end_;
    Events& events_;
    int depth_ = 0;
    std::string text_;
    std::string key_;
};

} // namespace parlume
