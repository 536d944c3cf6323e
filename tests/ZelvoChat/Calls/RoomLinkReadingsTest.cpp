// What a media room reads off its media: this device's link from the server's loss reports, who
// of the others is heard from their decoded sound, and whether another's camera is on or its link
// lost from what this device receives of it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZelvoChat/Calls/RoomLinkReadings.h"

using zelvo::LinkQualityMeter;
using zelvo::MediaLinkQuality;
using zelvo::SpeakerMeter;

namespace {

// `seconds` of a 440 Hz tone of `amplitude`, at 48 kHz.
std::vector<float> tone(double amplitude, double seconds = 1.0)
{
    // The length is cut to whole samples: 0.01 s gives 480.
    std::vector<float> samples(std::size_t(48000 * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 48000));
    return samples;
}

} // namespace

// Two windows are at work. A report makes the link poor for 3000 ms, that age included. The
// packets reported over the last 2000 ms are added up: 80 + 80 = 160 makes the link lost, while at
// 12'001 the first report is 2001 ms old and the remaining 80 only make it poor. A count of -500
// still makes it poor, as a report that came.
TEST(LinkQualityMeter, ReportsOfTheLastSecondsMakeTheLinkPoorOrLost)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::int64_t, int>> reports; // at, lost
        std::int64_t at;
        MediaLinkQuality quality;
    } rows[] = {
        {"no report", {}, 10'000, MediaLinkQuality::good},
        {"one small loss", {{10'000, 3}}, 10'000, MediaLinkQuality::poor},
        {"a small loss 3 s ago", {{10'000, 3}}, 13'000, MediaLinkQuality::poor},
        {"a small loss over 3 s ago", {{10'000, 3}}, 13'001, MediaLinkQuality::good},
        {"many packets lost at once", {{10'000, 150}}, 10'500, MediaLinkQuality::lost},
        {"many lost over 2 s", {{10'000, 80}, {11'900, 80}}, 12'000, MediaLinkQuality::lost},
        {"the older part out of the 2 s", {{10'000, 80}, {11'900, 80}}, 12'001, MediaLinkQuality::poor},
        {"a negative count", {{10'000, -500}}, 10'000, MediaLinkQuality::poor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh meter for each row, as earlier reports would count towards the sum.
        LinkQualityMeter meter;
        for (const auto& [at, lost] : row.reports)
            meter.slowLink(at, lost);
        EXPECT_EQ(meter.qualityAt(row.at), row.quality);
    }
}

// The meter leaves out what is too quiet, 0.005 here, and orders the rest from loud to soft. Sound
// stays heard for 1000 ms after it last arrived, and it counts as arrived only when the third
// argument, the running count, has changed.
TEST(SpeakerMeter, HearsTheLoudFirstAndNeitherSilenceNorSoundThatStoppedComing)
{
    SpeakerMeter meter;
    meter.hear(QStringLiteral("quiet"), tone(0.005), 10, 1000);
    meter.hear(QStringLiteral("soft"), tone(0.05), 10, 1000);
    meter.hear(QStringLiteral("loud"), tone(0.5), 10, 1000);
    // Only 480 samples, yet still placed by its amplitude of 0.03, behind "soft".
    meter.hear(QStringLiteral("short"), tone(0.03, 0.01), 10, 1000);
    std::vector<float> broken = tone(0.2);
    // One sample that is not a number must neither hide the rest nor upset the ordering: "broken"
    // is still placed by its 0.2, between 0.5 and 0.05.
    broken.back() = std::numeric_limits<float>::quiet_NaN();
    meter.hear(QStringLiteral("broken"), broken, 10, 1000);
    meter.hear(QStringLiteral("nothing yet"), {}, 10, 1000);
    EXPECT_EQ(meter.speakers(1000), (QStringList{QStringLiteral("loud"), QStringLiteral("broken"),
                                                 QStringLiteral("soft"), QStringLiteral("short")}));

    // Only "soft" keeps receiving: the others' last sound is not heard once stale.
    meter.hear(QStringLiteral("soft"), tone(0.05), 20, 1900);
    // The same loud samples again, but the count is still 10: nothing new has arrived, so the
    // sound's age goes on running from 1000.
    meter.hear(QStringLiteral("loud"), tone(0.5), 10, 1900);
    // At 2000 the sounds of 1000 are exactly 1000 ms old and still heard; one millisecond later
    // only "soft", renewed at 1900, is left.
    EXPECT_EQ(meter.speakers(2000).size(), 4);
    EXPECT_EQ(meter.speakers(2001), QStringList{QStringLiteral("soft")});
    meter.forget(QStringLiteral("soft"));
    EXPECT_TRUE(meter.speakers(2001).isEmpty());
}

// The watch compares running totals between readings. Pictures that stop while the sound total
// grows mean a camera switched off. When both stop, the camera is held to be on, and after 2000 ms
// the link is called lost.
TEST(ReceptionWatch, PicturesThatStopBesideAVoiceAreACameraOffAndEverythingStoppingIsALostLink)
{
    struct Step {
        const char* what;
        std::int64_t atMs;
        // Totals since the start, as is `sounds`. A reading equal to the one before means that
        // nothing came in between.
        std::uint64_t pictures;
        std::uint64_t sounds;
        bool picturesComing;
        bool cameraOn;
        bool lost;
    };
    // A camera that comes, stalls with the voice, comes back, then is switched off with the voice on.
    const Step steps[] = {
        {"nothing received yet", 0, 0, 0, false, false, false},
        {"sound only", 250, 0, 10, false, false, false},
        {"the first pictures", 500, 5, 20, true, true, false},
        {"everything stops", 750, 8, 25, true, true, false},
        {"1.5 s of silence: in doubt, still on", 2250, 8, 25, false, true, false},
        {"just under 2 s", 2749, 8, 25, false, true, false},
        {"2 s of silence: lost, the camera still on", 2750, 8, 25, false, true, true},
        {"long after", 9000, 8, 25, false, true, true},
        {"the voice comes again first", 9250, 8, 26, false, false, false},
        {"then the pictures", 9500, 9, 27, true, true, false},
        {"the pictures stop, the voice goes on", 9750, 9, 28, true, true, false},
        {"1.5 s later with the voice: switched off", 11250, 9, 40, false, false, false},
        {"then everything stops: it was off, nothing is lost", 20000, 9, 40, false, false, false},
    };
    // Kept across all the steps: the last one is not a lost link only because the camera was found
    // off at 11250.
    zelvo::ReceptionWatch watch;
    for (const Step& step : steps) {
        const zelvo::ReceptionWatch::Reading reading = watch.read(step.atMs, step.pictures, step.sounds);
        EXPECT_EQ(reading.cameraOn, step.cameraOn) << step.what;
        EXPECT_EQ(reading.lost, step.lost) << step.what;
        EXPECT_EQ(reading.picturesComing, step.picturesComing) << step.what;
    }
}

// The counts are running totals, so loss is judged from their differences inside a window: 5 lost
// beside 95 received is 5 % and poor, 50 beside 50 is half and lost. A single count has nothing to
// be compared with, and 10 lost out of 19 packets are too few to judge.
TEST(ReceptionLoss, TheShareOfPacketsLostLatelyMakesAnotherLinkPoorOrLost)
{
    struct Count {
        std::int64_t atMs;
        std::int64_t lost;
        std::int64_t received;
    };
    const struct {
        const char* name;
        std::vector<Count> counts;
        std::int64_t at;
        MediaLinkQuality quality;
    } rows[] = {
        {"nothing counted", {}, 1000, MediaLinkQuality::good},
        {"one count tells nothing", {{1000, 500, 0}}, 1000, MediaLinkQuality::good},
        {"nothing lost", {{0, 0, 0}, {1000, 0, 100}}, 1000, MediaLinkQuality::good},
        {"4 % lost", {{0, 0, 0}, {1000, 4, 96}}, 1000, MediaLinkQuality::good},
        {"5 % lost", {{0, 0, 0}, {1000, 5, 95}}, 1000, MediaLinkQuality::poor},
        {"30 % lost", {{0, 0, 0}, {1000, 30, 70}}, 1000, MediaLinkQuality::poor},
        {"half lost", {{0, 0, 0}, {1000, 50, 50}}, 1000, MediaLinkQuality::lost},
        {"too few packets to judge", {{0, 0, 0}, {1000, 10, 9}}, 1000, MediaLinkQuality::good},
        {"counts that stopped coming", {{0, 0, 0}, {1000, 50, 50}}, 4001, MediaLinkQuality::good},
        {"an old loss out of the window",
         {{0, 0, 0}, {1000, 90, 10}, {4000, 90, 110}, {5000, 90, 210}},
         5000,
         MediaLinkQuality::good},
        {"a stream started again counts afresh",
         {{0, 500, 1000}, {1000, 0, 10}, {2000, 1, 100}},
         2000,
         MediaLinkQuality::good},
        {"lost packets that arrive late after all do not count back",
         {{0, 0, 0}, {1000, 30, 100}, {2000, 0, 200}},
         2000,
         MediaLinkQuality::poor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zelvo::ReceptionLoss loss;
        // Fed oldest first, since each count is measured against those before it.
        for (const Count& count : row.counts)
            loss.count(count.atMs, count.lost, count.received);
        EXPECT_EQ(loss.qualityAt(row.at), row.quality);
    }
}

// The feeds can only worsen a good report, and only as far as poor. They do so when all of them
// lose; a single good feed puts the loss down to the other sender's link.
TEST(OwnLinkQuality, EverythingReceivedLosingMakesThisLinkPoorWhateverTheServerSaid)
{
    using Q = MediaLinkQuality;
    const struct {
        const char* name;
        Q reported;
        // One reading for each feed received. Empty must not pass for "all of them lose", which
        // the first row checks.
        std::vector<Q> received;
        Q quality;
    } rows[] = {
        {"nothing received, nothing reported", Q::good, {}, Q::good},
        {"the server's report stands", Q::poor, {Q::good}, Q::poor},
        {"a lost link stays lost", Q::lost, {Q::poor}, Q::lost},
        {"the one feed loses", Q::good, {Q::poor}, Q::poor},
        {"every feed loses, one half", Q::good, {Q::poor, Q::lost}, Q::poor},
        {"one sender's link alone", Q::good, {Q::poor, Q::good}, Q::good},
        {"half lost on the way here is poor, not lost", Q::good, {Q::lost}, Q::poor},
        {"feeds that tell nothing yet", Q::good, {Q::good, Q::good}, Q::good},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zelvo::ownLinkQuality(row.reported, row.received), row.quality);
    }
}
