#include "ParlumeCore/Codec/Json.h"

#include "ParlumeCore/Codec/JsonEventReader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace parlume {

// ----- DecodingError --------------------------------------------------------------------------

DecodingError::DecodingError(Kind kind, std::string keyPath, std::string problem)
    : std::runtime_error(compose(kind, keyPath, problem)), kind_(kind), key_(std::move(keyPath)),
      problem_(std::move(problem))
{}

DecodingError DecodingError::missingKey(std::string_view key)
{
    return DecodingError(Kind::missingKey, std::string(key), "missing key");
}

DecodingError DecodingError::invalid(std::string problem)
{
    return DecodingError(Kind::invalidValue, {}, std::move(problem));
}

std::string DecodingError::compose(Kind kind, const std::string& keyPath, const std::string& problem)
{
    if (kind == Kind::missingKey) return "missing key \"" + keyPath + "\"";
    if (keyPath.empty()) return problem;
    return "key \"" + keyPath + "\": " + problem;
}

DecodingError DecodingError::under(std::string segment) const
{
    if (!key_.empty()) {
        if (key_.front() != '[') segment += '.';
        segment += key_;
    }
    return DecodingError(kind_, std::move(segment), problem_);
}

DecodingError DecodingError::underKey(std::string_view key) const
{
    return under(std::string(key));
}

DecodingError DecodingError::underIndex(std::size_t index) const
{
    return under("[" + std::to_string(index) + "]");
}

// ----- Base64 ---------------------------------------------------------------------------------

namespace {

// 0-63 for the alphabet, -1 otherwise.
constexpr std::array<int, 256> base64Values()
{
    std::array<int, 256> t{};
    for (auto& v : t)
        v = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}

constexpr auto kBase64Values = base64Values();

} // namespace

std::optional<QByteArray> decodeBase64Strict(std::string_view text)
{
    const std::size_t n = text.size();
    if (n % 4 != 0) return std::nullopt;
    if (n == 0) return QByteArray();
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;

    // Written in place: a sealed packet of a megabyte is decoded on the window's thread.
    QByteArray out(static_cast<qsizetype>(n / 4 * 3 - padding), Qt::Uninitialized);
    char* write = out.data();
    const std::size_t dataChars = n - padding;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataChars; ++i) {
        const int v = kBase64Values[static_cast<unsigned char>(text[i])];
        if (v < 0) return std::nullopt; // includes '=' anywhere but the end
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *write++ = static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Padding leaves 2 or 4 bits over; a canonical encoder writes them as zero.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::optional<QByteArray> decodeBase64Strict(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F) return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    return decodeBase64Strict(std::string_view(ascii.constData(), static_cast<std::size_t>(ascii.size())));
}

QString encodeBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// ----- UUID text ------------------------------------------------------------------------------

namespace {

template <typename Char>
std::optional<QUuid> parseUuidChars(const Char* chars, qsizetype size)
{
    if (size != 36) return std::nullopt;
    char ascii[37];
    for (int i = 0; i < 36; ++i) {
        const auto c = static_cast<char32_t>(chars[i]);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace) {
            if (c != U'-') return std::nullopt;
        } else if (!((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'))) {
            return std::nullopt;
        }
        ascii[i] = static_cast<char>(c);
    }
    ascii[36] = '\0';
    return QUuid::fromString(QLatin1StringView(ascii, 36));
}

} // namespace

std::optional<QUuid> parseUuidStrict(QStringView text)
{
    return parseUuidChars(text.utf16(), text.size());
}

std::optional<QUuid> parseUuidStrict(std::string_view text)
{
    return parseUuidChars(reinterpret_cast<const unsigned char*>(text.data()), static_cast<qsizetype>(text.size()));
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<std::int64_t> parseDecimalStrict(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number: its range holds the magnitude of INT64_MIN.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

// ----- Dates ----------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kReferenceDateMSecs = referenceDateUnixSeconds * 1000;
// About 273,790 years either way: far beyond any real date, and small enough that the
// millisecond count stays exact in a double and in int64 arithmetic.
constexpr double kMaxReferenceSeconds = 8.64e12;

std::int64_t msecsOf(const QDateTime& date)
{
    if (!date.isValid()) throw std::invalid_argument("an invalid date has no wire form");
    return date.toMSecsSinceEpoch();
}

} // namespace

QDateTime dateFromUnixSeconds(std::int64_t seconds)
{
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (seconds > limit || seconds < -limit) return {};
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

std::int64_t unixSecondsFromDate(const QDateTime& date)
{
    const std::int64_t ms = msecsOf(date);
    // Towards the past, also before 1970 (plain division would round -1.5 s up to -1 s).
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxReferenceSeconds) return {};
    const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms + kReferenceDateMSecs, Qt::UTC);
}

double referenceSecondsFromDate(const QDateTime& date)
{
    return static_cast<double>(msecsOf(date) - kReferenceDateMSecs) / 1000.0;
}

// ----- Codecs ---------------------------------------------------------------------------------

namespace detail {

void throwIntegerRange(std::intmax_t min, std::uintmax_t max)
{
    if (min == std::numeric_limits<std::int64_t>::min() &&
        max == static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max()))
        throw DecodingError::invalid("expected a 64-bit integer");
    if (min == std::numeric_limits<std::int32_t>::min() &&
        max == static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max()))
        throw DecodingError::invalid("expected a 32-bit integer");
    throw DecodingError::invalid("expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
}

const Json* member(const Json& obj, std::string_view key)
{
    if (!obj.is_object()) throw DecodingError::invalid("expected an object");
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

void prepareObject(Json& obj)
{
    if (obj.is_null()) obj = Json::object();
}

} // namespace detail

bool Codec<bool>::decode(const Json& j)
{
    if (!j.is_boolean()) throw DecodingError::invalid("expected a Boolean");
    return j.get<bool>();
}

double Codec<double>::decode(const Json& j)
{
    if (!j.is_number()) throw DecodingError::invalid("expected a number");
    return j.get<double>();
}

QString Codec<QString>::decode(const Json& j)
{
    if (!j.is_string()) throw DecodingError::invalid("expected a string");
    const auto& s = j.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Json Codec<QString>::encode(const QString& value)
{
    // toUtf8 replaces unpaired surrogates, so the result is always valid UTF-8.
    const QByteArray utf8 = value.toUtf8();
    return Json(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string Codec<std::string>::decode(const Json& j)
{
    if (!j.is_string()) throw DecodingError::invalid("expected a string");
    return j.get<std::string>();
}

QUuid Codec<QUuid>::decode(const Json& j)
{
    if (j.is_string()) {
        if (auto uuid = parseUuidStrict(std::string_view(j.get_ref<const std::string&>()))) return *uuid;
    }
    throw DecodingError::invalid("expected UUID text");
}

Json Codec<QUuid>::encode(const QUuid& value)
{
    return Json(uuidText(value).toStdString());
}

QByteArray Codec<QByteArray>::decode(const Json& j)
{
    if (j.is_string()) {
        if (auto bytes = decodeBase64Strict(std::string_view(j.get_ref<const std::string&>()))) return *bytes;
    }
    throw DecodingError::invalid("expected base64 text");
}

Json Codec<QByteArray>::encode(const QByteArray& value)
{
    return Json(value.toBase64().toStdString());
}

UnixSeconds Codec<UnixSeconds>::decode(const Json& j)
{
    const std::int64_t seconds = Codec<std::int64_t>::decode(j);
    QDateTime date = dateFromUnixSeconds(seconds);
    if (!date.isValid()) throw DecodingError::invalid("date out of range");
    return {std::move(date)};
}

Json Codec<UnixSeconds>::encode(const UnixSeconds& value)
{
    return Json(unixSecondsFromDate(value.date));
}

ReferenceDate Codec<ReferenceDate>::decode(const Json& j)
{
    if (!j.is_number()) throw DecodingError::invalid("expected a number of seconds");
    QDateTime date = dateFromReferenceSeconds(j.get<double>());
    if (!date.isValid()) throw DecodingError::invalid("date out of range");
    return {std::move(date)};
}

Json Codec<ReferenceDate>::encode(const ReferenceDate& value)
{
    return Json(referenceSecondsFromDate(value.date));
}

// ----- Date keys ------------------------------------------------------------------------------

QDateTime readUnixSeconds(const Json& obj, std::string_view key)
{
    return required<UnixSeconds>(obj, key).date;
}

std::optional<QDateTime> readOptionalUnixSeconds(const Json& obj, std::string_view key)
{
    if (auto v = optional<UnixSeconds>(obj, key)) return v->date;
    return std::nullopt;
}

void writeUnixSeconds(Json& obj, std::string_view key, const QDateTime& date)
{
    put(obj, key, UnixSeconds{date});
}

void writeOptionalUnixSeconds(Json& obj, std::string_view key, const std::optional<QDateTime>& date)
{
    detail::prepareObject(obj);
    if (date) writeUnixSeconds(obj, key, *date);
}

QDateTime readReferenceDate(const Json& obj, std::string_view key)
{
    return required<ReferenceDate>(obj, key).date;
}

std::optional<QDateTime> readOptionalReferenceDate(const Json& obj, std::string_view key)
{
    if (auto v = optional<ReferenceDate>(obj, key)) return v->date;
    return std::nullopt;
}

void writeReferenceDate(Json& obj, std::string_view key, const QDateTime& date)
{
    put(obj, key, ReferenceDate{date});
}

void writeOptionalReferenceDate(Json& obj, std::string_view key, const std::optional<QDateTime>& date)
{
    detail::prepareObject(obj);
    if (date) writeReferenceDate(obj, key, *date);
}

// ----- Documents ------------------------------------------------------------------------------

// A linear scan before the parser, so that a hostile body is refused before any tree is built (and
// later destroyed recursively); the parser then needs no callback, whose bookkeeping at the end of
// each object walks the whole enclosing container and makes a long array of objects quadratic.
bool jsonNestsDeeperThan(QByteArrayView text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

namespace {

// The escape the library writes for a character below 0x20, a quote or a backslash.
std::string_view escapeOf(unsigned char c, std::array<char, 7>& buffer)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    static constexpr char digits[] = "0123456789abcdef";
    buffer = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xf], '\0'};
    return {buffer.data(), 6};
}

// Whether any of the eight characters in `word` is below 0x20, a quote, a backslash or not ASCII.
bool needsLook(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // Not zero exactly when a byte of `x` is zero (given no byte of `x` has its high bit set).
    const auto zeroIn = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t low = word & ~highs; // the high bits are tested on their own
    return (word & highs) || ((low - ones * 0x20) & ~low & highs) || zeroIn(low ^ (ones * '"')) ||
           zeroIn(low ^ (ones * '\\'));
}

// Gives `out` a string's characters as the library writes them, between their quotes: each
// stretch written as it is, then each escape. Throws the library's own error on text that is not
// UTF-8.
template <typename Out>
void writeString(const std::string& text, Out& out)
{
    std::array<char, 7> buffer{};
    std::size_t from = 0, at = 0;
    while (at < text.size()) {
        // Eight characters at a time while none of them needs a look of its own.
        for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
            std::memcpy(&word, text.data() + at, 8);
            if (needsLook(word)) break;
        }
        if (at >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++at;
            continue;
        }
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(text.data() + at, text.data() + text.size());
            if (length == 0) {
                // Throws, naming the byte as dump() does; were the library to take it, it would
                // write it as it is.
                (void)Json(text).dump();
                length = 1;
            }
            at += length;
            continue;
        }
        out.put(std::string_view(text).substr(from, at - from));
        out.put(escapeOf(c, buffer));
        from = ++at;
    }
    out.put(std::string_view(text).substr(from));
}

template <typename Out>
void writeValue(const Json& value, Out& out)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out.put("{");
        bool first = true;
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (!first) out.put(",");
            first = false;
            out.put("\"");
            writeString(item.key(), out);
            out.put("\"");
            out.put(":");
            writeValue(item.value(), out);
        }
        out.put("}");
        return;
    }
    case Json::value_t::array: {
        out.put("[");
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.put(",");
            first = false;
            writeValue(element, out);
        }
        out.put("]");
        return;
    }
    case Json::value_t::string:
        out.put("\"");
        writeString(value.get_ref<const std::string&>(), out);
        out.put("\"");
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        // Plain decimal, as the library writes integers.
        std::array<char, 24> digits{};
        const auto end = value.is_number_unsigned()
                             ? std::to_chars(digits.begin(), digits.end(), value.get<std::uint64_t>()).ptr
                             : std::to_chars(digits.begin(), digits.end(), value.get<std::int64_t>()).ptr;
        out.put(std::string_view(digits.data(), std::size_t(end - digits.data())));
        return;
    }
    case Json::value_t::boolean:
        out.put(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::null:
        out.put("null");
        return;
    default:
        // Floating-point numbers and the rest, as the library writes them.
        out.put(value.dump());
        return;
    }
}

struct TextOut {
    std::string text;
    void put(std::string_view part) { text.append(part); }
};

struct SizeOut {
    std::size_t size = 0;
    void put(std::string_view part) { size += part.size(); }
};

} // namespace

std::string writeJson(const Json& value)
{
    TextOut out;
    // Counting first is cheaper than growing a long text as it is written.
    out.text.reserve(writtenJsonSize(value));
    writeValue(value, out);
    return std::move(out.text);
}

std::size_t writtenJsonSize(const Json& value)
{
    SizeOut out;
    writeValue(value, out);
    return out.size;
}

Json parseJson(QByteArrayView text)
{
    // The event reader takes the same texts as the library and makes the same documents from
    // them, several times faster on the long base64 strings of sealed records. What it refuses
    // (malformed text, and the rare forms it leaves to the library, such as a leading byte order
    // mark) goes to the library, which gives the error or the document.
    try {
        Json document;
        nlohmann::detail::json_sax_dom_parser<Json> builder(document, /*allow_exceptions=*/false);
        if (JsonEventReader(text, builder).read()) return document;
    } catch (const std::length_error&) {
        throw DecodingError(DecodingError::Kind::malformed, {}, "malformed JSON: too large");
    }
    return parseJsonWithLibrary(text);
}

Json parseJsonWithLibrary(QByteArrayView text)
{
    if (jsonNestsDeeperThan(text, maxJsonNestingDepth))
        throw DecodingError(DecodingError::Kind::malformed, {},
                            "JSON nests deeper than " + std::to_string(maxJsonNestingDepth) + " levels");
    // The parser takes a NUL byte for the end of the text: whatever follows would pass unread.
    // JSON has no place for one, in a string or outside.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        throw DecodingError(DecodingError::Kind::malformed, {},
                            "malformed JSON: syntax error at byte " + std::to_string(nul + 1));
    const char* begin = text.data();
    const char* end = begin + text.size();
    try {
        if (text.isEmpty()) begin = end = ""; // a null view has no data pointer
        return Json::parse(begin, end, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const Json::parse_error& e) {
        // The parser's own message quotes the text it last read, and decrypted records are parsed
        // here too: only the position goes into the error, which callers may log.
        throw DecodingError(DecodingError::Kind::malformed, {},
                            "malformed JSON: syntax error at byte " + std::to_string(e.byte));
    } catch (const Json::exception& e) {
        throw DecodingError(DecodingError::Kind::malformed, {}, "malformed JSON: error " + std::to_string(e.id));
    } catch (const std::length_error&) {
        throw DecodingError(DecodingError::Kind::malformed, {}, "malformed JSON: too large");
    }
}

void appendJsonString(QByteArray& out, const QString& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* at = run; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(run, at - run);
        run = at + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xf]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(run, end - run);
    out += '"';
}

void appendJsonUuid(QByteArray& out, const QUuid& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    char text[38];
    char* at = text;
    *at++ = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *at++ = digits[byte >> 4];
        *at++ = digits[byte & 0xf];
    }
    *at++ = '"';
    out.append(text, at - text);
}

void appendJsonInteger(QByteArray& out, std::int64_t value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

QByteArray dumpJson(const Json& value)
{
    const std::string text = value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace parlume
