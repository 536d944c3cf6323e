// The fast JSON reader against the JSON library's own parser: on every text, both accept or both
// refuse, and what both accept is the same document. parseJson, which reads with the first and
// falls back on the second, answers every text as the library does, errors included.

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "ParlumeCore/Codec/JsonEventReader.h"
#include "support/JsonReaders.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// The same document or the same error, word for word, as the library alone.
void expectParsedAsByTheLibrary(const QByteArray& text)
{
    std::string expectedError;
    std::optional<Json> expected;
    try {
        expected = parseJsonWithLibrary(text);
    } catch (const DecodingError& e) {
        expectedError = e.what();
    }
    try {
        const Json parsed = parseJson(text);
        ASSERT_TRUE(expected.has_value()) << "accepted what the library refuses";
        EXPECT_EQ(parsed, *expected);
        EXPECT_EQ(parsed.dump(), expected->dump());
    } catch (const DecodingError& e) {
        EXPECT_FALSE(expected.has_value()) << "refused what the library accepts";
        EXPECT_EQ(std::string(e.what()), expectedError);
    }
}

} // namespace

TEST(JsonEventReaderTest, ReadsWhatTheLibraryReadsAndNothingElse)
{
    // Numbers are read the same under a locale whose decimal separator is a comma (where the
    // machine has one).
    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const QByteArray deep = QByteArray(128, '[') + QByteArray(128, ']');
    const QByteArray tooDeep = QByteArray(129, '[') + QByteArray(129, ']');
    const std::vector<QByteArray> texts{
        R"({"a":[1,-2,3.5,1e3,-0,0.25E-2,true,false,null,"x"]})",
        " \t\r\n{ \"a\" : [ ] , \"b\" : { } } \n",
        R"("\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00")",
        "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e-400",
        "[0.1,2.5e+3,-7E-2]",
        deep,
        // Refused by both.
        "1e400",
        tooDeep,
        "",
        "   ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "01",
        "1.",
        ".5",
        "-",
        "1e",
        "+1",
        "tru",
        "nul",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"tab\there\"",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xff\"",
        "{} {}",
        "[1] x",
        QByteArray("[1]\0", 4),
        QByteArray("\"a\0b\"", 5),
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(60).toStdString());
        const auto expected = viaLibrary(text);
        const auto read = viaEvents(text);
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *expected);
        }
        expectParsedAsByTheLibrary(text);
    }
    // A leading byte order mark is left to the library, which skips it.
    expectParsedAsByTheLibrary("\xef\xbb\xbf{\"a\":1}");
    EXPECT_EQ(parseJson("\xef\xbb\xbf{\"a\":1}"), Json({{"a", 1}}));
}
