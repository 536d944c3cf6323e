// The release notes record: its two shapes and the history shown to the user.

#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Reports/SoftwareRelease.h"

#include <limits>

using namespace parlume;

// When the groups are present they are the source: the flat list is rebuilt from them in the order
// features, fixes, visuals.
TEST(SoftwareRelease, GroupedNotesFillTheFlatList)
{
    const SoftwareRelease grouped = decodeJson<SoftwareRelease>(
        R"({"version":"1.2","build":7,"changes":["a"],"sections":{"features":["f"],"fixes":[],"visuals":["v"]}})");
    EXPECT_EQ(grouped.changes, (QList<QString>{QStringLiteral("f"), QStringLiteral("v")}))
        << "the given list is dropped";
    // Encoding writes the rebuilt list beside the groups, so decoding the result again gives an
    // equal record.
    const nlohmann::json back = parseJson(encodeJson(grouped));
    EXPECT_EQ(back.at("changes"), nlohmann::json::parse(R"(["f","v"])"));
    EXPECT_EQ(back.at("sections").at("visuals"), nlohmann::json::parse(R"(["v"])"));
    EXPECT_EQ(decodeJson<SoftwareRelease>(encodeJson(grouped)), grouped);

    struct Case {
        const char* json;
        bool decodes;
    };
    // Either shape is enough alone, but groups that are given must hold all three lists, even
    // beside a valid flat list. A build written as text is refused, not converted.
    const Case cases[] = {
        {R"({"version":"1.2","build":7,"sections":{"features":[],"fixes":["x"],"visuals":[]}})", true},
        {R"({"version":"1.2","build":7,"changes":["x"]})", true},
        {R"({"version":"1.2","build":7,"changes":"x"})", false},
        {R"({"version":"1.2","build":7})", false},
        {R"({"version":"1.2","build":7,"changes":[],"sections":{"features":[],"fixes":[]}})", false},
        {R"({"version":"1.2","build":"7","changes":[]})", false},
        {R"({"build":7,"changes":[]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.decodes)
            EXPECT_NO_THROW(decodeJson<SoftwareRelease>(QByteArrayView(c.json)));
        else
            EXPECT_THROW(decodeJson<SoftwareRelease>(QByteArrayView(c.json)), DecodingError);
    }
}

// The order comes from the build number, never from the version text or the position in the input.
TEST(SoftwareRelease, TheHistoryIsNewestFirstOncePerBuild)
{
    const auto release = [](std::int64_t build, const char* version) {
        return SoftwareRelease{QString::fromLatin1(version), build, {QStringLiteral("x")}};
    };
    // Build 12 appears twice and the first entry wins. With 0 as the excluded lower bound, builds
    // 0 and -4 fall out, which leaves 12, 9, 5 and 3.
    const std::vector<SoftwareRelease> shipped{release(3, "1.3"),  release(12, "first"),  release(9, "1.9"),
                                               release(0, "zero"), release(12, "second"), release(-4, "minus"),
                                               release(5, "1.5")};
    const auto all = SoftwareRelease::history(shipped, 0, std::numeric_limits<std::int64_t>::max());
    std::vector<QString> versions;
    for (const SoftwareRelease& r : all)
        versions.push_back(r.version);
    EXPECT_EQ(versions, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("1.9"), QStringLiteral("1.5"),
                                              QStringLiteral("1.3")}));
    // The bounds: above the first, up to the second.
    const auto some = SoftwareRelease::history(shipped, 3, 9);
    // Build 3 equals the lower bound and is left out, 9 equals the upper one and stays, and 12 is
    // above it.
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some.front().build, 9);
    EXPECT_EQ(some.back().build, 5);
}
