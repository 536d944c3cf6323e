// The call diagnostic's text: which streams get a line and in which order, their figures and the
// change suffix, the head lines' load and window, and the measurement's run over the injected
// clock with the statistics switched on around it.

#include "ZelvoChat/Reports/CallPerformanceReport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using parlume::ManualClock;
using zelvo::CallPerformanceReport;
using zelvo::MediaInboundStatistics;
using zelvo::MediaOutboundStatistics;
using zelvo::MediaStatisticsReport;
using zelvo::MediaTrackStatistics;
using Row = CallPerformanceReport::Row;

namespace {

// Checks the report in the steps that produce it: sample() turns the tracks' statistics into rows
// keyed by stream, text() pairs the start and end rows and prints their differences, and measure()
// does both over a room and a clock. The counters are cumulative, so an expected figure is a
// difference: 100 frames at the start and 400 at the end of ten seconds give 30.0 i/s. The helpers
// build such counters with known rates. All but the last test pass their values straight in; the
// last needs the room and the manual clock.
MediaTrackStatistics track(std::optional<QString> participant, MediaTrackStatistics::Source source,
                           MediaStatisticsReport report)
{
    // The type given here is the one a row falls back on when its stream has no usable codec
    // entry. No participant means a track this device sends.
    return {.participant = std::move(participant),
            .source = source,
            .mimeType = QStringLiteral("video/VP8"),
            .video = true,
            .statistics = std::move(report)};
}

// The decoding time is a running total in seconds, like the frame count: 100 frames with 0.4 s
// make 4 ms a frame. No decoder name is set, so the report prints « non fourni ».
MediaInboundStatistics inbound(const char* id, double frames, double decodeTime)
{
    return {.id = QString::fromLatin1(id),
            .kind = QStringLiteral("video"),
            .framesDecoded = frames,
            .totalDecodeTime = decodeTime,
            .frameWidth = 640,
            .frameHeight = 360};
}

// Encoding costs 2 ms a frame. A layer that does not say whether it is active is reported like an
// active one; only an explicit false removes it.
MediaOutboundStatistics outbound(const char* id, double frames, std::optional<bool> active = std::nullopt)
{
    return {.id = QString::fromLatin1(id),
            .kind = QStringLiteral("video"),
            .framesEncoded = frames,
            .totalEncodeTime = frames * 0.002,
            .frameWidth = 1280,
            .frameHeight = 720,
            .encoderImplementation = QStringLiteral("libvpx"),
            .active = active};
}

// The default load is 2.5 processor seconds over 10 seconds, hence 25.0 %.
CallPerformanceReport::Readings readings(double elapsed = 10.0, double cpu = 2.5)
{
    return {.elapsed = elapsed,
            .processorSeconds = cpu,
            .remoteParticipants = 1,
            .connected = true,
            .version = QStringLiteral("1.4"),
            .processor = QStringLiteral("Exemple 8 cœurs"),
            .system = QStringLiteral("Debian GNU/Linux 12 (bookworm)")};
}

QStringList lines(const QString& text)
{
    return text.split(u'\n');
}

// A room whose tracks a test sets, and which counts its statistics switches.
class StatisticsRoom : public zelvo::MediaRoom {
public:
    bool connected() const override { return connected_; }
    const zelvo::MediaParticipant& localParticipant() const override { return local_; }
    std::vector<zelvo::MediaParticipant> remoteParticipants() const override { return remote_; }
    QCoro::Task<void> leave() override { co_return; }
    // Gives whatever the test has set at that moment, so changing the tracks between two readings
    // plays the passing of the call.
    std::vector<MediaTrackStatistics> trackStatistics() const override { return tracks; }
    QCoro::Task<void> reportStatistics(bool on) override
    {
        // Recording each switch in order lets a test check that the statistics were turned on
        // first and off afterwards, and not merely that both happened.
        switches.push_back(on);
        co_return;
    }

    std::vector<MediaTrackStatistics> tracks;
    std::vector<bool> switches;
    bool connected_ = true;
    zelvo::MediaParticipant local_;
    // Bob has to be listed here: streams of participants outside the list get no row, and the
    // count of remote participants comes out as 1.
    std::vector<zelvo::MediaParticipant> remote_{zelvo::MediaParticipant{.identity = QStringLiteral("bob")}};
};

} // namespace

TEST(CallPerformanceReport, StreamLinesPairByKeyAndSortByTitle)
{
    // This device sends a camera in two active layers and an inactive one and shares its screen;
    // Bob sends his camera and his screen; Carol joins during the window.
    const auto start = [](double bobFrames) {
        // Three layers of one camera: the first does not state its activity, the second is active
        // and the third is off. Two lines with the same title are expected.
        MediaStatisticsReport own;
        own.outbound = {outbound("l", 100), outbound("h", 100, true), outbound("off", 100, false)};
        MediaStatisticsReport screen;
        screen.outbound = {outbound("s", 10)};
        MediaStatisticsReport bob;
        // Only this stream changes between the two samples. From 100 to 400 frames its decoding
        // time goes from 0.4 to 1.6 s, and 1.2 s over 300 frames is 4.00 ms.
        bob.inbound = {inbound("b", bobFrames, bobFrames * 0.004)};
        MediaStatisticsReport bobScreen;
        bobScreen.inbound = {inbound("bs", 5, 0.1)};
        return std::vector{track(std::nullopt, MediaTrackStatistics::Source::camera, own),
                           track(std::nullopt, MediaTrackStatistics::Source::screenShareVideo, screen),
                           track(QStringLiteral("bob"), MediaTrackStatistics::Source::camera, bob),
                           track(QStringLiteral("bob"), MediaTrackStatistics::Source::screenShareVideo, bobScreen)};
    };
    // The place in this list gives the number in the title, so Bob's streams are « 1 ».
    const std::vector<QString> order{QStringLiteral("bob"), QStringLiteral("carol")};
    std::vector<MediaTrackStatistics> end = start(400);
    MediaStatisticsReport carol;
    carol.inbound = {inbound("c", 50, 0.2)};
    // Carol is in the end sample only. With no start row there is nothing to subtract from, so her
    // stream gets no line.
    end.push_back(track(QStringLiteral("carol"), MediaTrackStatistics::Source::camera, carol));

    const QStringList text = lines(CallPerformanceReport::text(
        readings(), CallPerformanceReport::sample(start(100), order), CallPerformanceReport::sample(end, order)));
    // Five head lines, then five streams: two camera layers and the screen sent, the camera and
    // the screen received from Bob.
    ASSERT_EQ(text.size(), 5 + 5) << text.join(u'\n').toStdString();
    EXPECT_EQ(text[0], QStringLiteral("ZelvoChat 1.4 — diagnostic local"));
    EXPECT_EQ(text[1], QStringLiteral("Puce : Exemple 8 cœurs"));
    EXPECT_EQ(text[2], QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(text[3], QStringLiteral("CPU moyen sur 10 s : 25.0 % (100 % = un cœur)"));
    EXPECT_EQ(text[4], QStringLiteral("Participants distants : 1 · Connexion : .connected"));
    // Sent lines first, the camera before the screen; received ones after; Carol's none.
    const QString sentCamera =
        QStringLiteral("Envoi caméra · video/VP8 · 1280×720 · 0.0 i/s · 0.00 ms/image · libvpx · "
                       "économe : non fourni");
    // The counters of the sent layers did not move, and no new frame means 0.00 ms a frame instead
    // of a division by zero. Both layers then read exactly alike.
    EXPECT_EQ(text[5], sentCamera);
    EXPECT_EQ(text[6], sentCamera);
    EXPECT_TRUE(text[7].startsWith(QStringLiteral("Envoi partage · "))) << text[7].toStdString();
    // 300 frames over the 10 seconds of the readings give 30.0 i/s.
    EXPECT_EQ(text[8], QStringLiteral("Réception caméra 1 · video/VP8 · 640×360 · 30.0 i/s · 4.00 ms/image · "
                                      "non fourni · économe : non fourni"));
    EXPECT_TRUE(
        text[9].startsWith(QStringLiteral("Réception partage 1 · video/VP8 · 640×360 · 0.0 i/s · 0.00 ms/image")))
        << text[9].toStdString();
}

TEST(CallPerformanceReport, TheLoadWindowAndTheMissingStatistics)
{
    struct Case {
        const char* name;
        double elapsed;
        double cpu;
        const char* line;
    };
    // The window is cut to whole seconds for display only. In the second case 10.9 s of work over
    // 10.9 s is 100.0 %, while dividing by the printed 10 would give 109.0 %. Several cores may
    // exceed 100 %, and a window of zero length prints 0.0 % instead of dividing by zero.
    const Case cases[] = {
        {"a quarter of a core", 10.0, 2.5, "CPU moyen sur 10 s : 25.0 % (100 % = un cœur)"},
        {"the window truncated", 10.9, 10.9, "CPU moyen sur 10 s : 100.0 % (100 % = un cœur)"},
        {"two cores", 10.0, 20.0, "CPU moyen sur 10 s : 200.0 % (100 % = un cœur)"},
        {"a window of nothing", 0.0, 0.0, "CPU moyen sur 0 s : 0.0 % (100 % = un cœur)"},
    };
    for (const Case& c : cases) {
        const QStringList text = lines(CallPerformanceReport::text(readings(c.elapsed, c.cpu), {}, {}));
        EXPECT_EQ(text[3], QString::fromUtf8(c.line)) << c.name;
        // Nothing measured at the start: the head lines and the advice, no stream.
        ASSERT_EQ(text.size(), 6) << c.name;
        // With no pair of rows, one line of advice takes the place of the streams, which makes six
        // lines in all.
        EXPECT_EQ(text[5], CallPerformanceReport::noVideoLine) << c.name;
    }
}

TEST(CallPerformanceReport, TheChangeSuffixTakesOnlyWhatBothRowsHaveAndDidNotGoBack)
{
    struct Case {
        const char* name;
        Row start;
        Row end;
        const char* suffix;
    };
    // A counter is printed when both rows have it and the end is not below the start. Equal values
    // still print 0, while 5 dropped frames falling to 2 print nothing. In the full case the
    // differences are 4 − 1 = 3, 2 − 0 = 2, 1.25 − 0.5 = 0.75 s and 10 − 3 = 7. The limitation is
    // no difference: it is taken from the end row alone, so one that has ended by then is not
    // mentioned.
    const Case cases[] = {
        {"nothing to say", {}, {}, ""},
        {"a freeze count at the end only", {}, {.freezes = 2}, ""},
        {"equal freeze counts", {.freezes = 2}, {.freezes = 2}, " · gels : 0"},
        {"every counter grew",
         {.dropped = 1, .freezes = 0, .freezeDuration = 0.5, .lostPackets = 3},
         {.dropped = 4, .freezes = 2, .freezeDuration = 1.25, .lostPackets = 10},
         " · images sautées : 3 · gels : 2 · temps gelé : 0.75 s · paquets perdus : 7"},
        {"a counter went backwards",
         {.dropped = 5, .lostPackets = 9},
         {.dropped = 2, .lostPackets = 9},
         " · paquets perdus : 0"},
        {"limited by the processor at the end",
         {},
         {.limitation = Row::Limitation::processor},
         " · qualité limitée par le processeur en fin de mesure"},
        {"limited by the bandwidth",
         {},
         {.limitation = Row::Limitation::bandwidth},
         " · qualité limitée par le débit en fin de mesure"},
        {"limited otherwise",
         {},
         {.limitation = Row::Limitation::other},
         " · qualité limitée (autre cause) en fin de mesure"},
        {"not limited", {.limitation = Row::Limitation::processor}, {.limitation = Row::Limitation::none}, ""},
    };
    // The end row is asked for its changes and the start row is the argument; swapping them would
    // make growing counters look as if they went backwards.
    for (const Case& c : cases)
        EXPECT_EQ(c.end.changes(c.start), QString::fromUtf8(c.suffix)) << c.name;
}

TEST(CallPerformanceReport, RowsTakeTheirCodecAndDefaultsFromTheReport)
{
    MediaStatisticsReport report;
    // The second entry can be found by its id but names no type, which is a different route to the
    // fallback than a stream whose id matches no entry.
    report.codecs = {{.id = QStringLiteral("c1"), .mimeType = QStringLiteral("video/VP9")},
                     {.id = QStringLiteral("c2"), .mimeType = std::nullopt}};
    // The first three streams cover a found codec, an entry without a type and a missing entry.
    // The last two are no video: one is sound, and the other does not say its kind and is skipped
    // too.
    report.inbound = {MediaInboundStatistics{.id = QStringLiteral("a"),
                                             .kind = QStringLiteral("video"),
                                             .codecId = QStringLiteral("c1"),
                                             .powerEfficientDecoder = true},
                      MediaInboundStatistics{.id = QStringLiteral("b"),
                                             .kind = QStringLiteral("video"),
                                             .codecId = QStringLiteral("c2"),
                                             .powerEfficientDecoder = false},
                      MediaInboundStatistics{.id = QStringLiteral("c"),
                                             .kind = QStringLiteral("video"),
                                             .codecId = QStringLiteral("none")},
                      MediaInboundStatistics{.id = QStringLiteral("sound"), .kind = QStringLiteral("audio")},
                      MediaInboundStatistics{.id = QStringLiteral("unsaid")}};
    // Of the three tracks only the first counts: the second belongs to someone the room does not
    // list, and the third is Bob's but has no statistics.
    const auto rows =
        CallPerformanceReport::sample({track(QStringLiteral("bob"), MediaTrackStatistics::Source::camera, report),
                                       track(QStringLiteral("gone"), MediaTrackStatistics::Source::camera, report),
                                       MediaTrackStatistics{.participant = QStringLiteral("bob"), .video = true}},
                                      {QStringLiteral("bob")});
    ASSERT_EQ(rows.size(), 3u) << "video streams only, of the participants the room lists, with statistics";
    // Keys join the direction and the stream's own id, so the same stream is found again in the
    // other sample.
    EXPECT_EQ(rows.at(QStringLiteral("in:a")).codec, QStringLiteral("video/VP9"));
    EXPECT_EQ(rows.at(QStringLiteral("in:a")).efficient, true);
    EXPECT_EQ(rows.at(QStringLiteral("in:b")).codec, QStringLiteral("video/VP8")) << "an entry without a type";
    EXPECT_EQ(rows.at(QStringLiteral("in:b")).efficient, false);
    EXPECT_EQ(rows.at(QStringLiteral("in:c")).codec, QStringLiteral("video/VP8")) << "no matching entry";
    const Row& bare = rows.at(QStringLiteral("in:c"));
    EXPECT_EQ(bare.title, QStringLiteral("Réception caméra 1"));
    EXPECT_EQ(bare.implementation, QStringLiteral("non fourni"));
    // Missing sizes and counts become zeros, so a stream that has just begun still makes a
    // complete row.
    EXPECT_EQ(bare.dimensions, QStringLiteral("0×0"));
    EXPECT_EQ(bare.frames, 0);
    // This stream says nothing about its decoder's efficiency, which the text prints as « non
    // fourni ».
    EXPECT_FALSE(bare.efficient);

    // Titles sort as plain text: 10 before 2; equal titles keep their order.
    std::vector<CallPerformanceReport::Pair> pairs{
        {QStringLiteral("x"), Row{.title = QStringLiteral("Réception caméra 2")}},
        {QStringLiteral("y"), Row{.title = QStringLiteral("Réception caméra 10")}},
        {QStringLiteral("z"), Row{.title = QStringLiteral("Envoi caméra")}},
        {QStringLiteral("w"), Row{.title = QStringLiteral("Envoi caméra")}}};
    CallPerformanceReport::sortByTitle(pairs);
    // The keys are compared because two of the titles are identical and could not show whether
    // their order was kept. Layers of one camera share a title in the same way.
    QStringList keys;
    for (const auto& [key, row] : pairs)
        keys << key;
    EXPECT_EQ(keys, QStringList({"z", "w", "y", "x"}));
}

TEST(CallPerformanceReport, TheMeasurementWaitsOnTheClockAndSwitchesTheStatisticsAround)
{
    ManualClock clock;
    auto room = std::make_shared<StatisticsRoom>();
    MediaStatisticsReport bob;
    bob.inbound = {inbound("b", 100, 0.4)};
    room->tracks = {track(QStringLiteral("bob"), MediaTrackStatistics::Source::camera, bob)};
    // The measurement runs until its first wait on the clock. The statistics are already on by
    // then, before any time has passed.
    parlume::testing::Started<QString> measuring(CallPerformanceReport::measure(room, clock));
    parlume::testing::drainEvents();
    EXPECT_EQ(room->switches, std::vector<bool>{true});

    // The first wait is 1200 ms, and it is approached to within one millisecond before the last
    // one is added.
    clock.advance(1199ms);
    parlume::testing::drainEvents();
    ASSERT_FALSE(measuring.done());
    clock.advance(1ms);
    // The start sample has to be taken before the tracks change below. Without this drain it could
    // already see 400 frames, and the difference would be zero.
    parlume::testing::drainEvents();
    // The window runs: Bob's stream counts 300 frames more by its end, and the call ends.
    bob.inbound = {inbound("b", 400, 1.6)};
    room->tracks = {track(QStringLiteral("bob"), MediaTrackStatistics::Source::camera, bob)};
    // The room drops out in the middle of the window. The measurement still goes to its end, and
    // the connection is reported as it stands there.
    room->connected_ = false;
    // The window is ten full seconds after the first wait, so the text is due 11.2 s after the
    // start and not a millisecond earlier.
    clock.advance(9999ms);
    parlume::testing::drainEvents();
    ASSERT_FALSE(measuring.done());
    clock.advance(1ms);
    const std::optional<QString> text = measuring.finish();
    // On once and off once: the statistics do not stay on after the measurement, even though the
    // call ended during it.
    EXPECT_EQ(room->switches, (std::vector<bool>{true, false}));
    const QStringList got = lines(*text);
    ASSERT_EQ(got.size(), 6) << text->toStdString();
    // The test supplies no processor reading to measure(), so only the part of the line before the
    // percentage can be fixed.
    EXPECT_TRUE(got[3].startsWith(QStringLiteral("CPU moyen sur 10 s : "))) << got[3].toStdString();
    EXPECT_EQ(got[4], QStringLiteral("Participants distants : 1 · Connexion : .disconnected"));
    // The same 300 frames and 1.2 s as in the first test, now obtained from two readings of the
    // room instead of prepared samples.
    EXPECT_EQ(got[5], QStringLiteral("Réception caméra 1 · video/VP8 · 640×360 · 30.0 i/s · 4.00 ms/image · "
                                     "non fourni · économe : non fourni"));
}
