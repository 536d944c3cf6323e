#pragma once

// The JSON wire form of every record of the protocol layer, and its strict readers.
//
// Peers and the relay write compact JSON: keys are the field names, UUIDs are upper-case text
// (read in either case), byte strings are standard base64 with padding, optional fields are left
// out when absent (and read as absent when missing or null), unknown keys are ignored. Reading is
// strict about types: a value that could be read two ways (1.0 as an integer, "true" as a
// Boolean) is an error, because two devices must never disagree on what a record says.
//
// A record gets its JSON form from a to_json / from_json pair beside it, written with these
// helpers:
//
//     void to_json(Json& j, const Contact& c)
//     {
//         put(j, "id", c.id);
//         putOptional(j, "addedAt", c.addedAt);
//     }
//     void from_json(const Json& j, Contact& c)
//     {
//         c.id = required<QUuid>(j, "id");
//         c.addedAt = optional<std::int64_t>(j, "addedAt");
//     }
//
// Records then nest: required<std::vector<Contact>>(j, "contacts") works, and an error deep inside
// names its whole path ("contacts[2].id").
//
// Every failure to read is a DecodingError; no other exception escapes for bad input.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace parlume {

using Json = nlohmann::json;

// A JSON value that does not have the form a record expects. The message names the key path
// from the value being decoded: `missing key "sender"`, `key "contacts[2].id": expected UUID
// text`; a problem of the value itself (the top level) has an empty path.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        missingKey,   // a required key is missing or null
        invalidValue, // a value of the wrong type or form
        malformed,    // the text is not JSON at all (or nests too deep)
    };

    DecodingError(Kind kind, std::string keyPath, std::string problem);

    static DecodingError missingKey(std::string_view key);
    // A value of the wrong form, at the value being decoded (no key yet).
    static DecodingError invalid(std::string problem);

    Kind kind() const noexcept { return kind_; }
    // The key path, "" for the top-level value. Array positions are written "[n]".
    const std::string& key() const noexcept { return key_; }
    // What was wrong, without the path ("expected a 64-bit integer").
    const std::string& problem() const noexcept { return problem_; }

    // The same error seen from the enclosing object or array.
    DecodingError underKey(std::string_view key) const;
    DecodingError underIndex(std::size_t index) const;

private:
    static std::string compose(Kind kind, const std::string& keyPath, const std::string& problem);
    DecodingError under(std::string segment) const;

    Kind kind_;
    std::string key_;
    std::string problem_;
};

// ----- Standalone text forms ------------------------------------------------------------------

// Standard base64 (RFC 4648 section 4) with padding, read strictly: the length is a multiple of
// 4, only A-Z a-z 0-9 + / appear, '=' only as the final one or two characters, and the bits
// that padding leaves over are zero, so every byte string has exactly one accepted text.
std::optional<QByteArray> decodeBase64Strict(std::string_view text);
std::optional<QByteArray> decodeBase64Strict(QStringView text);
QString encodeBase64(const QByteArray& bytes);

// UUID text: exactly 36 characters, 8-4-4-4-12 hexadecimal digits of either case joined by
// hyphens; braces, URNs and other lengths are refused.
std::optional<QUuid> parseUuidStrict(QStringView text);
std::optional<QUuid> parseUuidStrict(std::string_view text);
// The canonical text: 36 characters, upper case, no braces.
QString uuidText(const QUuid& uuid);

// A decimal integer in text: an optional "+" or "-", then at least one ASCII digit and nothing
// else, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalStrict(QStringView text);

// ----- Dates ----------------------------------------------------------------------------------
//
// Two date forms travel, and a record must never read one as the other, so each has its own
// wrapper type and its own read/write functions; QDateTime itself has no Codec.
//
// - Unix seconds: a JSON integer (signed 64-bit) of whole seconds since 1970-01-01T00:00:00Z.
//   Relay times use it. Writing drops the fraction of a second (rounds towards the past).
// - Reference date: a JSON number of seconds, with fraction, since 2001-01-01T00:00:00Z (the
//   default date form of the peers' JSON coder). Reading keeps millisecond precision, rounding
//   to the nearest millisecond (halves away from zero); writing is exact to the millisecond.
//
// Both read into a QDateTime in UTC. Writing an invalid QDateTime is a programming error
// (std::invalid_argument).

inline constexpr std::int64_t referenceDateUnixSeconds = 978307200; // 2001-01-01T00:00:00Z

QDateTime dateFromUnixSeconds(std::int64_t seconds); // invalid QDateTime when out of range
std::int64_t unixSecondsFromDate(const QDateTime& date);
// Invalid QDateTime when the number is not finite or beyond about 270,000 years.
QDateTime dateFromReferenceSeconds(double seconds);
double referenceSecondsFromDate(const QDateTime& date);

struct UnixSeconds {
    QDateTime date;
    bool operator==(const UnixSeconds&) const = default;
};

struct ReferenceDate {
    QDateTime date;
    bool operator==(const ReferenceDate&) const = default;
};

// ----- The codec traits -----------------------------------------------------------------------

// Codec<T>::decode(const Json&) -> T throws DecodingError; Codec<T>::encode(const T&) -> Json.
// Specialise it for a type whose JSON form is not an object with to_json / from_json (an
// enumeration carried as raw text, for instance).
template <typename T, typename Enable = void>
struct Codec {
    static_assert(!std::is_arithmetic_v<T>, "no strict JSON form for this number type");
    static_assert(!std::is_enum_v<T>, "an enumeration travels as its raw text: specialise parlume::Codec for it");

    // Records: their own from_json / to_json, found by argument-dependent lookup.
    static T decode(const Json& j)
    {
        try {
            return j.template get<T>();
        } catch (const DecodingError&) {
            throw;
        } catch (const Json::exception& e) {
            // Named by the library's error number: its messages may quote the value.
            throw DecodingError::invalid("unexpected JSON value (error " + std::to_string(e.id) + ")");
        }
    }
    static Json encode(const T& value) { return Json(value); }
};

// Dates need a choice of form: use UnixSeconds / ReferenceDate or the read/write functions below.
template <>
struct Codec<QDateTime>;

template <>
struct Codec<Json> {
    static Json decode(const Json& j) { return j; }
    static Json encode(const Json& j) { return j; }
};

// Only true and false: no numbers, no strings.
template <>
struct Codec<bool> {
    static bool decode(const Json& j);
    static Json encode(bool value) { return Json(value); }
};

namespace detail {
[[noreturn]] void throwIntegerRange(std::intmax_t min, std::uintmax_t max);
}

// Integers: only JSON integers that fit the type. 1.0, true, "1" and 2^63 (for a signed 64-bit
// field) are refused. Covers std::int64_t, qint64 (a distinct type on this platform) and int.
template <typename T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T decode(const Json& j)
    {
        // nlohmann reads every non-negative literal as unsigned and keeps signed values written
        // from int64, so both kinds are integers here; floats and Booleans never are.
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
        } else if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            const bool fits = std::is_signed_v<T>
                                  ? v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                                        v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())
                                  : v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
            if (fits) return static_cast<T>(v);
        }
        detail::throwIntegerRange(static_cast<std::intmax_t>(std::numeric_limits<T>::min()),
                                  static_cast<std::uintmax_t>(std::numeric_limits<T>::max()));
    }
    static Json encode(T value) { return Json(value); }
};

// Any JSON number.
template <>
struct Codec<double> {
    static double decode(const Json& j);
    static Json encode(double value) { return Json(value); }
};

template <>
struct Codec<QString> {
    static QString decode(const Json& j);
    static Json encode(const QString& value);
};

template <>
struct Codec<std::string> {
    static std::string decode(const Json& j);
    static Json encode(const std::string& value) { return Json(value); }
};

template <>
struct Codec<QUuid> {
    static QUuid decode(const Json& j);
    static Json encode(const QUuid& value);
};

template <>
struct Codec<QByteArray> {
    static QByteArray decode(const Json& j);
    static Json encode(const QByteArray& value);
};

template <>
struct Codec<UnixSeconds> {
    static UnixSeconds decode(const Json& j);
    static Json encode(const UnixSeconds& value);
};

template <>
struct Codec<ReferenceDate> {
    static ReferenceDate decode(const Json& j);
    static Json encode(const ReferenceDate& value);
};

// Inside a container an absent value is null.
template <typename T>
struct Codec<std::optional<T>> {
    static std::optional<T> decode(const Json& j)
    {
        if (j.is_null()) return std::nullopt;
        return Codec<T>::decode(j);
    }
    static Json encode(const std::optional<T>& value) { return value ? Codec<T>::encode(*value) : Json(nullptr); }
};

template <typename T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& j)
    {
        if (!j.is_array()) throw DecodingError::invalid("expected an array");
        std::vector<T> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                out.push_back(Codec<T>::decode(j[i]));
            } catch (const DecodingError& e) {
                throw e.underIndex(i);
            }
        }
        return out;
    }
    static Json encode(const std::vector<T>& values)
    {
        Json out = Json::array();
        for (const auto& v : values)
            out.push_back(Codec<T>::encode(v));
        return out;
    }
};

// A map keyed by text is a JSON object.
template <typename T>
struct Codec<std::map<QString, T>> {
    static std::map<QString, T> decode(const Json& j)
    {
        if (!j.is_object()) throw DecodingError::invalid("expected an object");
        std::map<QString, T> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            try {
                out.emplace(QString::fromStdString(it.key()), Codec<T>::decode(it.value()));
            } catch (const DecodingError& e) {
                throw e.underKey(it.key());
            }
        }
        return out;
    }
    static Json encode(const std::map<QString, T>& values)
    {
        Json out = Json::object();
        for (const auto& [k, v] : values)
            out[k.toStdString()] = Codec<T>::encode(v);
        return out;
    }
};

// ----- Maps keyed by UUID ---------------------------------------------------------------------
//
// JSON object keys are text, so a map keyed by UUIDs travels as one array alternating the key's
// UUID text and the value: [key, value, key, value, ...], in no defined order; {} is []. An odd
// length, a key that is not UUID text, or the same UUID twice (in any case) is a DecodingError.

template <typename Map>
Json encodeUuidMap(const Map& map)
{
    Json out = Json::array();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if constexpr (requires { it.key(); }) { // QHash
            out.push_back(Codec<QUuid>::encode(it.key()));
            out.push_back(Codec<typename Map::mapped_type>::encode(it.value()));
        } else {
            out.push_back(Codec<QUuid>::encode(it->first));
            out.push_back(Codec<typename Map::mapped_type>::encode(it->second));
        }
    }
    return out;
}

template <typename Map>
Map decodeUuidMap(const Json& j)
{
    using Value = typename Map::mapped_type;
    if (!j.is_array()) throw DecodingError::invalid("expected an array alternating UUID keys and values");
    if (j.size() % 2 != 0) throw DecodingError::invalid("a UUID-keyed map needs an even number of elements");
    Map out;
    for (std::size_t i = 0; i < j.size(); i += 2) {
        QUuid key;
        try {
            key = Codec<QUuid>::decode(j[i]);
        } catch (const DecodingError& e) {
            throw e.underIndex(i);
        }
        if (out.contains(key)) throw DecodingError::invalid("duplicate key").underIndex(i);
        try {
            out.emplace(key, Codec<Value>::decode(j[i + 1]));
        } catch (const DecodingError& e) {
            throw e.underIndex(i + 1);
        }
    }
    return out;
}

template <typename T>
struct Codec<std::map<QUuid, T>> {
    static std::map<QUuid, T> decode(const Json& j) { return decodeUuidMap<std::map<QUuid, T>>(j); }
    static Json encode(const std::map<QUuid, T>& m) { return encodeUuidMap(m); }
};

template <typename T>
struct Codec<QHash<QUuid, T>> {
    static QHash<QUuid, T> decode(const Json& j) { return decodeUuidMap<QHash<QUuid, T>>(j); }
    static Json encode(const QHash<QUuid, T>& m) { return encodeUuidMap(m); }
};

// ----- Keys of an object ----------------------------------------------------------------------

namespace detail {
// The member under `key`, or nullptr when it is missing or null. Throws when `obj` is not an
// object.
const Json* member(const Json& obj, std::string_view key);
void prepareObject(Json& obj);
} // namespace detail

// A key that must be present and not null.
template <typename T>
T required(const Json& obj, std::string_view key)
{
    static_assert(!std::is_same_v<T, QDateTime>, "use readUnixSeconds or readReferenceDate");
    const Json* value = detail::member(obj, key);
    if (!value) throw DecodingError::missingKey(key);
    try {
        return Codec<T>::decode(*value);
    } catch (const DecodingError& e) {
        throw e.underKey(key);
    }
}

// A key that may be missing; null reads as missing.
template <typename T>
std::optional<T> optional(const Json& obj, std::string_view key)
{
    static_assert(!std::is_same_v<T, QDateTime>, "use readOptionalUnixSeconds or readOptionalReferenceDate");
    const Json* value = detail::member(obj, key);
    if (!value) return std::nullopt;
    try {
        return Codec<T>::decode(*value);
    } catch (const DecodingError& e) {
        throw e.underKey(key);
    }
}

// Writes `key`; `obj` becomes an object if it was null (the state of a record's to_json target).
template <typename T>
void put(Json& obj, std::string_view key, const T& value)
{
    detail::prepareObject(obj);
    obj[std::string(key)] = Codec<T>::encode(value);
}

// Leaves the key out when absent. `obj` is made an object either way, so a record whose fields
// are all absent still writes {} and not null.
template <typename T>
void putOptional(Json& obj, std::string_view key, const std::optional<T>& value)
{
    detail::prepareObject(obj);
    if (value) obj[std::string(key)] = Codec<T>::encode(*value);
}

// Date keys, one pair of functions per form so a record names the form it uses.
QDateTime readUnixSeconds(const Json& obj, std::string_view key);
std::optional<QDateTime> readOptionalUnixSeconds(const Json& obj, std::string_view key);
void writeUnixSeconds(Json& obj, std::string_view key, const QDateTime& date);
void writeOptionalUnixSeconds(Json& obj, std::string_view key, const std::optional<QDateTime>& date);

QDateTime readReferenceDate(const Json& obj, std::string_view key);
std::optional<QDateTime> readOptionalReferenceDate(const Json& obj, std::string_view key);
void writeReferenceDate(Json& obj, std::string_view key, const QDateTime& date);
void writeOptionalReferenceDate(Json& obj, std::string_view key, const std::optional<QDateTime>& date);

// ----- Whole documents ------------------------------------------------------------------------

// Bodies come from the network: nesting deeper than this is refused before it is built.
inline constexpr int maxJsonNestingDepth = 128;
// Whether arrays and objects nest deeper than `limit` anywhere in the text (brackets outside
// strings): a document placed inside another must still be read back under the limit.
bool jsonNestsDeeperThan(QByteArrayView text, int limit);

// The text Json::dump() writes (compact), byte for byte, and its length without writing it. The
// library writes strings one character at a time: a page of long sealed records took a tenth of a
// second to write, ten times that under the sanitizers. These copy each run of characters that
// needs no escape at once. Text that is not UTF-8 throws what dump() throws.
std::string writeJson(const Json& value);
std::size_t writtenJsonSize(const Json& value);

// Parses one JSON document (any top-level value, no comments, no trailing data). Malformed text,
// invalid UTF-8 or nesting deeper than maxJsonNestingDepth throw DecodingError (Kind::malformed).
Json parseJson(QByteArrayView text);
// The same through the JSON library's own parser alone: parseJson hands it what its faster reader
// refuses, and the tests hold the two against each other.
Json parseJsonWithLibrary(QByteArrayView text);

// Compact UTF-8 text. Invalid UTF-8 inside strings (only possible when a caller put raw bytes
// into a std::string) is replaced by U+FFFD rather than thrown.
QByteArray dumpJson(const Json& value);

// A record kept in bulk may read and write its whole documents straight from and to text, with
// the same grammar, the same rules and the same bytes as through the document tree, only without
// building the tree: specialise JsonText<T> with `static T decode(QByteArrayView)` and
// `static QByteArray encode(const T&)`. The specialisation must be declared beside T, so that
// every user of decodeJson<T> sees it.
template <typename T>
struct JsonText {};

// Decodes a whole document as T.
template <typename T>
T decodeJson(QByteArrayView text)
{
    if constexpr (requires { JsonText<T>::decode(text); })
        return JsonText<T>::decode(text);
    else
        return Codec<T>::decode(parseJson(text));
}

template <typename T>
QByteArray encodeJson(const T& value)
{
    if constexpr (requires { JsonText<T>::encode(value); })
        return JsonText<T>::encode(value);
    else
        return dumpJson(Codec<T>::encode(value));
}

// Pieces of compact JSON text written in place, byte for byte as dumpJson writes the same values.
// A string: quoted, with '"', '\\' and the control characters escaped and everything else as its
// UTF-8 (unpaired surrogates replaced, as Codec<QString> does).
void appendJsonString(QByteArray& out, const QString& text);
// The canonical UUID text, quoted.
void appendJsonUuid(QByteArray& out, const QUuid& id);
void appendJsonInteger(QByteArray& out, std::int64_t value);

} // namespace parlume

// So that Json(value) and j.get<T>() follow the same strict rules for the Qt value types (without
// these nlohmann would write a QByteArray as an array of numbers).
namespace nlohmann {
template <>
struct adl_serializer<QString> {
    static void to_json(json& j, const QString& v) { j = parlume::Codec<QString>::encode(v); }
    static void from_json(const json& j, QString& v) { v = parlume::Codec<QString>::decode(j); }
};
template <>
struct adl_serializer<QUuid> {
    static void to_json(json& j, const QUuid& v) { j = parlume::Codec<QUuid>::encode(v); }
    static void from_json(const json& j, QUuid& v) { v = parlume::Codec<QUuid>::decode(j); }
};
template <>
struct adl_serializer<QByteArray> {
    static void to_json(json& j, const QByteArray& v) { j = parlume::Codec<QByteArray>::encode(v); }
    static void from_json(const json& j, QByteArray& v) { v = parlume::Codec<QByteArray>::decode(j); }
};
} // namespace nlohmann
