/*
 * Checks byte counts written as French text against a table of exact strings.
 */
#include "ZelvoChat/Attachments/ByteCountText.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteCountTextTest, DecimalUnitsInFrench)
{
    // A no-break space; an ordinary one would fail the comparison.
    const QString nb(QChar(0x00A0));
    // Rounding picks the unit: 999 499 stays 999 ko, 999 500 becomes 1 Mo. Zero takes the
    // singular.
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {0, "0" + nb + "octet"},          {1, "1" + nb + "octet"},          {999, "999" + nb + "octets"},
        {1'000, "1" + nb + "ko"},         {12'400, "12" + nb + "ko"},       {999'499, "999" + nb + "ko"},
        {999'500, "1" + nb + "Mo"},       {1'500'000, "1,5" + nb + "Mo"},   {25'165'824, "25,2" + nb + "Mo"},
        {200'000'000, "200" + nb + "Mo"}, {1'000'000'000, "1" + nb + "Go"}, {1'024'000'000, "1,02" + nb + "Go"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(zelvo::byteCountText(bytes), text) << bytes;
}

} // namespace
