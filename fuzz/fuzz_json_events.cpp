// The fast JSON reader the stored inbox state is read with, held against the JSON library's own
// parser: on every text both accept or both refuse, and what both accept is the same document; a
// handler that stops the reading at any event ends it at once, with a refusal.

#include "FuzzSupport.h"

#include "support/JsonReaders.h"

#include <clocale>
#include <cstdint>
#include <string>

namespace parlume::fuzzing {

namespace {

using testing::viaEvents;
using testing::viaLibrary;

void compareWithTheLibrary(QByteArrayView input)
{
    const auto expected = viaLibrary(input);
    const auto read = viaEvents(input);
    if (read.has_value() != expected.has_value())
        fail("Document", read ? "the event reader accepts what the library refuses"
                              : "the event reader refuses what the library accepts");
    if (read && *read != *expected) fail("Document", "the two readers make different documents: " + read->dump());
}

// Builds the document as the library does, until the handler refuses the event `stopAt`.
class StoppingBuilder {
public:
    StoppingBuilder(Json& document, std::uint32_t stopAt) : builder_(document, false), stopAt_(stopAt) {}

    bool null() { return next() && builder_.null(); }
    bool boolean(bool value) { return next() && builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return next() && builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return next() && builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text)
    {
        return next() && builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return next() && builder_.string(value); }
    bool binary(Json::binary_t& value) { return next() && builder_.binary(value); }
    bool start_object(std::size_t size) { return next() && builder_.start_object(size); }
    bool key(Json::string_t& value) { return next() && builder_.key(value); }
    bool end_object() { return next() && builder_.end_object(); }
    bool start_array(std::size_t size) { return next() && builder_.start_array(size); }
    bool end_array() { return next() && builder_.end_array(); }

    bool stopped() const { return seen_ > stopAt_; }

private:
    bool next() { return ++seen_ <= stopAt_; }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::uint32_t stopAt_;
    std::uint32_t seen_ = 0;
};

void stopEarly(QByteArrayView input)
{
    if (input.size() < 2) return;
    // The first two bytes say at which event the handler refuses; the rest is the text.
    const std::uint32_t stopAt = static_cast<unsigned char>(input[0]) | static_cast<unsigned char>(input[1]) << 8;
    const QByteArrayView text = input.sliced(2);
    Json document;
    StoppingBuilder builder(document, stopAt);
    const bool read = JsonEventReader(text, builder).read();
    if (read && builder.stopped()) fail("StopsEarly", "the reading went on after the handler refused an event");
    if (!builder.stopped() && read != viaLibrary(text).has_value())
        fail("StopsEarly", "without a refusal the reader decides otherwise than the library");
}

std::vector<QByteArray> withStop(std::uint16_t stopAt, std::initializer_list<const char*> texts)
{
    std::vector<QByteArray> out;
    for (const char* text : texts)
        out.push_back(QByteArray(1, char(stopAt & 0xff)) + char(stopAt >> 8) + QByteArray(text));
    return out;
}

} // namespace

const std::vector<Decoder>& decoders()
{
    // Numbers are read the same under a locale whose decimal separator is a comma, where the
    // machine has one.
    static const bool french = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    (void)french;
    static const std::vector<Decoder> all{
        Decoder{
            "Document",
            compareWithTheLibrary,
            [] {
                return textSeeds({
                    R"({"cursor":12,"changeCursor":3,"unread":["6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161",)"
                    R"([{"id":"0B0B0B0B-3C1D-4B8A-A6F2-1D2E3F405161","sequence":7,"expires":1750000000}]],)"
                    R"("groups":[]})",
                    R"([1,-2,3.5,1e3,-0,0.25E-2,true,false,null,"x"])",
                    R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")",
                    "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
                    "18446744073709551616",
                    " {\"a\" : { } } ",
                });
            },
        },
        Decoder{
            "StopsEarly",
            stopEarly,
            [] {
                return withStop(3, {R"({"cursor":1,"changeCursor":2,"unread":[]})", R"([[1,2],{"a":null}])"});
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
