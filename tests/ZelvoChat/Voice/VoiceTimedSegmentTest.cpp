// The second a transcript word's link carries: only the form the text line writes plays; any
// other text behind the scheme (a sign, white space, "inf", a path) plays nothing.

#include "ZelvoChat/Voice/VoiceTimedSegment.h"

#include <gtest/gtest.h>

#include <limits>

using zelvo::VoiceTimedSegment;

TEST(VoiceTimedSegmentTest, OnlyAWrittenSecondPlays)
{
    for (const double time : {0.0, 0.4, 12.5, 3599.25, 1e21})
        EXPECT_EQ(VoiceTimedSegment::position(VoiceTimedSegment::link(time)), time) << time;

    struct Row {
        const char* link;
        std::optional<double> played;
    };
    const Row rows[] = {
        {"zelvochat-voice-position:7", 7.0},
        {"zelvochat-voice-position:1e-3", 0.001},
        {"zelvochat-voice-position:-1", std::nullopt},
        {"zelvochat-voice-position:+1", std::nullopt},
        {"zelvochat-voice-position: 1", std::nullopt},
        {"zelvochat-voice-position:1 ", std::nullopt},
        {"zelvochat-voice-position:inf", std::nullopt},
        {"zelvochat-voice-position:nan", std::nullopt},
        {"zelvochat-voice-position:1e999", std::nullopt},
        {"zelvochat-voice-position:0x10", std::nullopt},
        {"zelvochat-voice-position:1,5", std::nullopt},
        {"zelvochat-voice-position:.5", std::nullopt},
        {"zelvochat-voice-position:", std::nullopt},
        {"zelvochat-voice-position://play/3", std::nullopt},
        {"zelvochat-voice-position:3\n", std::nullopt},
        {"https://example.com/#3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VoiceTimedSegment::position(QString::fromUtf8(row.link)), row.played) << row.link;
}
