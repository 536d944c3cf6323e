// The one check of well-formed UTF-8 that text coming in goes through (the relay's request lines
// and headers, the JSON reader and writer): it takes exactly what the JSON library takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Codec/Utf8.h"

using namespace parlume;

TEST(Utf8Test, TakesWhatTheJsonLibraryTakes)
{
    struct Case {
        std::string text;
        bool wellFormed;
    };
    const std::vector<Case> cases{
        {"", true},
        {std::string("a\0b", 3), true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true}, // two, three and four bytes
        {"\xed\x9f\xbf \xee\x80\x80", true},                 // either side of the surrogates
        {"\xf4\x8f\xbf\xbf", true},                          // U+10FFFF
        {"a\xff", false},
        {"\xc0\x80", false},         // overlong
        {"\xc1\xbf", false},         // overlong
        {"\xe0\x9f\xbf", false},     // overlong
        {"\xf0\x8f\xbf\xbf", false}, // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\x80", false},                       // a lone continuation byte
        {"\xe2\x28\xa1", false},               // a continuation byte missing
        {"ok \xe2\x82", false},                // cut at the end
        {"\xf0\x9f\x98 and more text", false}, // cut inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(isWellFormedUtf8(c.text), c.wellFormed);
        bool libraryTakesIt = true;
        try {
            (void)Json(c.text).dump();
        } catch (const Json::exception&) {
            libraryTakesIt = false;
        }
        EXPECT_EQ(libraryTakesIt, c.wellFormed);
    }
}
