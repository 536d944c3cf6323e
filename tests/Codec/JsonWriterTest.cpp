// The fast JSON writer against the JSON library's own: the same text byte for byte, the same
// length counted without writing, and the same error on text that is not UTF-8.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ParlumeCore/Codec/Json.h"

using namespace parlume;

namespace {

std::string thrownBy(const std::function<void()>& write)
{
    try {
        write();
    } catch (const Json::exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

} // namespace

TEST(JsonWriterTest, WritesWhatTheLibraryWrites)
{
    std::string everyByteBelowDelete;
    for (int c = 0; c < 0x80; ++c)
        everyByteBelowDelete += char(c);
    const std::vector<Json> values{
        nullptr,
        true,
        Json::object(),
        Json::array(),
        "",
        everyByteBelowDelete,
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf",
        std::string(100'000, 'v') + "\"\n" + std::string(3, '\x1f'),
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        0.1,
        -2.5e300,
        Json::binary({1, 2, 3}),
        {{"z", 1}, {"a", {{"\t", Json::array({1, "x", nullptr, Json::object()})}}}, {"\xc3\xa9", "\\"}},
        Json::array({Json::array({Json::array()}), "/", 7}),
    };
    // Each character with a look of its own, at every place of the eight read at once.
    auto all = values;
    for (int at = 0; at < 16; ++at) {
        for (const char* special : {"\"", "\\", "\x01", "\x1f", "\xc3\xa9"})
            all.emplace_back(std::string(at, 'a') + special + std::string(at, 'b'));
    }
    for (const auto& value : all) {
        const std::string expected = value.dump();
        SCOPED_TRACE(expected.substr(0, 80));
        EXPECT_EQ(writeJson(value), expected);
        EXPECT_EQ(writtenJsonSize(value), expected.size());
    }
}

TEST(JsonWriterTest, RefusesTextThatIsNotUtf8AsTheLibraryDoes)
{
    const std::vector<std::string> texts{
        "a\xff",
        "\xc0\x80",         // overlong
        "\xe0\x9f\xbf",     // overlong
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "\xf5\x80\x80\x80",
        "\x80",                       // a lone continuation byte
        "ok \xe2\x82",                // cut at the end
        "\xf0\x9f\x98 and more text", // cut inside
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const Json value = {{"list", Json::array({1, text})}};
        const std::string expected = thrownBy([&] { (void)value.dump(); });
        ASSERT_NE(expected, "nothing thrown");
        EXPECT_EQ(thrownBy([&] { (void)writeJson(value); }), expected);
        EXPECT_EQ(thrownBy([&] { (void)writtenJsonSize(value); }), expected);
    }
}
