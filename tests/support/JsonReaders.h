#pragma once

// The two ways the project reads JSON text into a document: the fast event reader and the JSON
// library's own parser, each none where it refuses the text. The tests and the fuzzer hold them
// against each other.

#include <QByteArrayView>

#include <optional>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Codec/JsonEventReader.h"

namespace parlume::testing {

inline std::optional<Json> viaEvents(QByteArrayView text)
{
    Json document;
    nlohmann::detail::json_sax_dom_parser<Json> builder(document, false);
    if (!JsonEventReader(text, builder).read()) return std::nullopt;
    return document;
}

inline std::optional<Json> viaLibrary(QByteArrayView text)
{
    try {
        return parseJsonWithLibrary(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace parlume::testing
