#pragma once

// The encoding of the areas' rows: compact JSON, read back with the protocol's strict readers.
// Anything they cannot read throws, and StoredState names the row.

#include "ParlumeCore/Codec/Json.h"
#include "relay/StoredArea.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace parlume::relay::stored {

using json = nlohmann::json;

// The library's text, written with the fast writer: rows of attachments and messages hold long
// strings, and most are written under the relay's lock.
inline std::string dump(const json& value)
{
    return writeJson(value);
}

inline json parse(const std::string& value)
{
    return parseJson(QByteArrayView(value.data(), qsizetype(value.size())));
}

template <typename T>
T get(const json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key)) throw DecodingError::invalid("a field is missing");
    return Codec<T>::decode(object.at(key));
}

inline json id(const QUuid& value)
{
    return Codec<QUuid>::encode(value);
}

inline QUuid idOf(const json& value)
{
    return Codec<QUuid>::decode(value);
}

inline QUuid idOf(const std::string& text)
{
    const auto id = parseUuidStrict(std::string_view(text));
    if (!id) throw DecodingError::invalid("a key is not a UUID");
    return *id;
}

inline json ids(const std::set<QUuid>& values)
{
    json out = json::array();
    for (const auto& v : values)
        out.push_back(id(v));
    return out;
}

inline std::set<QUuid> idSet(const json& values)
{
    std::set<QUuid> out;
    for (const auto& v : Codec<std::vector<QUuid>>::decode(values))
        out.insert(v);
    return out;
}

// A map keyed by UUID as [[id, value], ...].
template <typename T, typename Encode>
json byId(const std::map<QUuid, T>& map, Encode encode)
{
    json out = json::array();
    for (const auto& [key, value] : map)
        out.push_back(json::array({id(key), encode(value)}));
    return out;
}

template <typename T, typename Decode>
std::map<QUuid, T> byIdOf(const json& pairs, Decode decode)
{
    if (!pairs.is_array()) throw DecodingError::invalid("expected an array");
    std::map<QUuid, T> out;
    for (const auto& pair : pairs) {
        if (!pair.is_array() || pair.size() != 2) throw DecodingError::invalid("expected a pair");
        out.emplace(idOf(pair[0]), decode(pair[1]));
    }
    return out;
}

// Binary as base64, read back strictly.
inline json bytes(const std::string& value)
{
    return QByteArray::fromStdString(value).toBase64().toStdString();
}

inline std::string bytesOf(const json& value)
{
    const auto decoded = decodeBase64Strict(std::string_view(Codec<std::string>::decode(value)));
    if (!decoded) throw DecodingError::invalid("not base64");
    return decoded->toStdString();
}

// A sequence in a key, padded so that keys sort as the numbers do, after what `key` holds.
inline void appendSequenceKey(std::string& key, std::int64_t sequence)
{
    // Written with every post: digits straight into the padding, without a stream.
    if (sequence >= 0) {
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, sequence).ptr;
        key.append(std::size_t(20 - (end - digits)), '0');
        key.append(digits, end);
        return;
    }
    std::ostringstream out;
    out << std::setw(20) << std::setfill('0') << sequence;
    key += out.str();
}

inline std::string sequenceKey(std::int64_t sequence)
{
    std::string key;
    appendSequenceKey(key, sequence);
    return key;
}

inline std::int64_t sequenceOf(const std::string& text)
{
    const auto value = parseDecimalStrict(QString::fromStdString(text));
    if (!value || text.size() != 20 || text[0] == '+' || text[0] == '-')
        throw DecodingError::invalid("a key is not a sequence");
    return *value;
}

// Areas that hold one value per device or account: a row "<prefix><id>" each, none for an empty
// value.
template <typename T>
void putEach(RowSink& sink, const std::string& prefix, const std::map<QUuid, T>& values)
{
    for (const auto& [key, value] : values) {
        if (!value.empty()) sink.put(prefix + uuidText(key).toStdString(), dump(json(value)));
    }
}

template <typename T, typename Decode>
void restoreEach(const std::string& prefix, const std::string& key, const std::string& value,
                 std::map<QUuid, T>& values, Decode decode)
{
    if (key.rfind(prefix, 0) != 0) throw DecodingError::invalid("an unknown row");
    values[idOf(key.substr(prefix.size()))] = decode(parse(value));
}

} // namespace parlume::relay::stored
