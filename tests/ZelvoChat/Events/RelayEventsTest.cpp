/*
 * Drives a RelayEvents object against an in-process relay and a hand-moved clock, and checks its
 * topic counters, waiters, typing state and event stream. The fixture hands RelayEvents its time,
 * jitter, date and settings, serves the stream from a feed the test writes line by line, and
 * records the requests that reach the relay. A typical test starts a run, waits for its
 * connection, sends the ready line, then moves the clock or sends lines and compares counters and
 * requests. Time passes only when a test advances the clock, while network progress needs the
 * event loop, so a test must wait for a state before it acts on it. To show that something did not
 * happen, the tests send a later marker and look at what had arrived by then.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayEventStream.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/LifetimeChecks.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::RelayEvents;
using Topic = RelayEvents::Topic;
using Duration = ContinuousClock::Duration;

namespace {

// Both tokens are 43 characters long. One character more is refused as a token of another length,
// so a replacement has to keep this length.
const QString validToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString otherToken = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrq-_98765");
const QUuid chatA = QUuid::fromString(QStringLiteral("6b1d4c8e-2f3a-4e5b-9c7d-1a2b3c4d5e6f"));
const QUuid chatB = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));

// Takes the task by value, so the task lives in this coroutine's own frame for as long as it is
// awaited. If the task throws, the line after the await is not reached and the flag stays false.
QCoro::Task<void> markWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Runs a task in the background; the flag turns true when it has returned.
std::shared_ptr<bool> launch(QCoro::Task<void> task)
{
    // Shared between the caller and the coroutine, because either of them may be the last to look
    // at it.
    auto done = std::make_shared<bool>(false);
    // A QCoro task starts running at the call, so a task that never suspends has already set the
    // flag when launch returns. Tests rely on this when they read the flag without running the
    // event loop. The returned task is dropped; the coroutine goes on without it.
    markWhenDone(std::move(task), done);
    return done;
}

// Builds a distinct valid UUID per number by padding it with zeros to the twelve digits of the
// last group: 7 gives AAAAAAAA-0000-4000-8000-000000000007. The letters are upper case because the
// published phrase map is looked up with this very text.
QString participant(int n)
{
    return QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// One typing report as the relay received it, decoded from the request body. The defaulted
// comparison lets whole sequences of reports be compared in one expectation, order included.
struct TypingReportSeen {
    QUuid chat;
    bool group;
    bool active;
    bool operator==(const TypingReportSeen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of the struct.
std::ostream& operator<<(std::ostream& out, const TypingReportSeen& r)
{
    return out << uuidText(r.chat).toStdString() << (r.group ? " group" : " direct")
               << (r.active ? " typing" : " stopped");
}

// Common ground of the stream and typing tests. The order of the members matters: what the relay's
// handlers and the events object point to is declared before them and so outlives them.
class RelayEventsTest : public ::testing::Test {
protected:
    // Settings come first because makeEvents passes their address on. The typing route is
    // installed for each test; the events route is left to the test, since several need a handler
    // of their own.
    RelayEventsTest()
    {
        settings = std::make_unique<SettingsStore>(directory.filePath(QStringLiteral("settings.json")));
        events = makeEvents();
        // Counts the report before waiting at the gate, so a test can see that a report is being
        // held. The status is read after the wait, so it is the one set when the gate opens that
        // counts.
        relay.on("POST", "/v1/typing", [this](const HttpRequest&, HttpResponse& res) {
            ++typingArrivals;
            std::unique_lock lock(gateMutex);
            gateChanged.wait(lock, [this] { return gateOpen; });
            res.status = typingStatus.load();
        });
    }

    // Takes things down in an order in which nothing is left waiting: handlers first, then the
    // runs, then the object they run on.
    ~RelayEventsTest() override
    {
        // A handler still waiting at the gate would keep its request open, so it is released
        // before anything else.
        openGate();
        for (auto& source : runs)
            source->cancel();
        // The runs are awaited while their object still exists; ending with the object gone is the
        // subject of a test of its own.
        for (auto& done : runsDone)
            EXPECT_TRUE(processEventsUntil([&] { return *done; })) << "a run did not end when cancelled";
        // Reset here rather than by member destruction, so that what its end leaves in the event
        // queue is still processed while the clock, settings and relay exist.
        events.reset();
        drainEvents();
    }

    // An events object on the test's clock, jitter, date and settings.
    std::unique_ptr<RelayEvents> makeEvents()
    {
        // The clock and settings are passed as plain pointers into the fixture, which must outlive
        // the object. Jitter and date are passed as functions that read the members at each call,
        // so a test can change them after the object was made.
        RelayEvents::Environment environment;
        environment.clock = &clock;
        environment.reconnectJitter = [this] { return jitter; };
        environment.currentDate = [this] { return date; };
        environment.settings = settings.get();
        return std::make_unique<RelayEvents>(environment);
    }

    // Kept out of the constructor so that a test can first prepare its own handler or send nothing
    // at all. Calling it again, as connect does, installs the same feed.
    void serveFeed() { relay.on("GET", "/v1/events", feed.handler()); }

    // A complete configuration that a run accepts. Tests of refused configurations start from it
    // and change one field, so the refusal can only come from that field.
    RelayConfiguration configuration(const QString& token = validToken) const
    {
        RelayConfiguration configuration;
        configuration.address = relay.address();
        configuration.deviceID = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        configuration.token = token;
        return configuration;
    }

    // Starts a new run of the stream; earlier runs are left to be superseded.
    std::shared_ptr<bool> start(std::optional<RelayConfiguration> configuration, bool foreground = true)
    {
        // Sources are kept after their run was superseded, so the destructor can cancel whichever
        // runs are still going.
        runs.push_back(std::make_unique<CancellationSource>());
        // The run goes on synchronously up to its first suspension. The flag is therefore already
        // true on return for a run that has nothing to connect to.
        runsDone.push_back(launch(events->run(std::move(configuration), foreground, runs.back()->token())));
        return runsDone.back();
    }

    // Serves the feed, starts the stream and waits for its ready line.
    void connect()
    {
        // Counted relative to what came before, because a test may connect several times on the
        // same feed.
        const auto before = feed.connections();
        serveFeed();
        start(configuration());
        ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == before + 1; }));
        // Sent only once this run's own connection has been counted, so the line cannot go out
        // before there is a response to carry it.
        feed.sendLine(R"(["ready"])");
        ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    }

    // Reads a single counter; at throws if the topic is absent from the snapshot.
    std::int64_t revision(Topic topic) const { return events->revisions({topic}).at(topic); }

    std::vector<std::int64_t> allRevisions() const
    {
        // The counters come in declaration order, so the position in this list is the topic's
        // numeric value. Tests index it with a cast of the topic.
        std::vector<std::int64_t> result;
        for (auto [topic, counter] : events->currentRevisions(RelayEvents::allTopicSet()))
            result.push_back(counter);
        return result;
    }

    // Sends a line followed by a marker line, and returns once the marker has been handled, so
    // everything the first line did (or did not do) is visible.
    void sendAndSync(const std::string& line)
    {
        // Taken before anything is sent, since the reply to both lines may be handled in the same
        // turn of the event loop. The stream must be connected, as lines before the ready line do
        // not count. The line itself must not signal callbacks, or the wait could end before the
        // marker; the marker leaves that counter one higher.
        const auto before = revision(Topic::callbacks);
        feed.sendLine(line);
        feed.sendLine(R"(["callbacks"])");
        ASSERT_TRUE(processEventsUntil([&] { return revision(Topic::callbacks) > before; })) << line;
    }

    // Waits until the stream sleeps before its next attempt, exactly `wait` from now.
    bool backsOffFor(Duration wait)
    {
        // The clock stands still while events are processed, so the deadline can be compared
        // exactly: a 4 s wait with the 1.5 s jitter is a deadline 5.5 s from now. Any sleeper with
        // an earlier deadline makes this fail. It returns the result so that the caller can assert
        // on it and stop.
        return processEventsUntil([&] { return clock.nextDeadline() == clock.now() + wait; });
    }

    std::vector<TypingReportSeen> typingReports() const
    {
        // Rebuilt from the relay's record on each call, so it reflects clearRecords. Stream and
        // health requests share that record and are filtered out by path.
        std::vector<TypingReportSeen> reports;
        for (const auto& request : relay.requests()) {
            if (request.path != "/v1/typing") continue;
            const auto body = nlohmann::json::parse(request.body);
            // A chat that is no UUID would leave nothing to dereference, so tests send reports for
            // real UUIDs only.
            reports.push_back({*parseUuidStrict(body.at("chat").get<std::string>()), body.at("group").get<bool>(),
                               body.at("active").get<bool>()});
        }
        return reports;
    }

    // Reports are sent one at a time and in order, so once the last one expected has arrived,
    // any report that should not have gone out would already be there too.
    std::vector<TypingReportSeen> typingReportsUntil(const TypingReportSeen& last)
    {
        // Only the newest report is compared. The report waited for must therefore differ from one
        // that could be last earlier on, or the wait ends too soon.
        EXPECT_TRUE(processEventsUntil([&] {
            const auto reports = typingReports();
            return !reports.empty() && reports.back() == last;
        })) << "never saw "
            << last;
        return typingReports();
    }

    // While the gate is closed, handlers block and the test goes on, which is possible because
    // they run on another thread than the test.
    void closeGate()
    {
        std::lock_guard lock(gateMutex);
        gateOpen = false;
    }
    // The flag changes under the mutex the handlers wait with, so a handler about to wait cannot
    // miss it. All are notified because typing reports and a held stream request share this gate.
    void openGate()
    {
        std::lock_guard lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }

    ManualClock clock;
    // Not zero, so that a back-off deadline shows that the jitter was added: 4 s becomes 5.5 s, 8
    // s becomes 9.5 s.
    Duration jitter = 1500ms;
    // Noon lies outside the night hours, from 22:00 to 6:00, in which the fallback interval is
    // longer.
    QDateTime date = QDateTime(QDate(2024, 3, 14), QTime(12, 0));
    QTemporaryDir directory;
    std::unique_ptr<SettingsStore> settings;
    // Atomic because the test writes or reads these while a handler on the relay's side uses them.
    std::atomic<int> typingStatus{204};
    std::atomic<int> typingArrivals{0};
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = true;
    // Declared after the gate and the counters its handlers use, so it is destroyed before them.
    TestRelay relay;
    TestRelay::Feed feed; // after the relay: its connections close before the relay stops
    // Declared after the clock and settings it points to, and after the relay it talks to, so it
    // goes before them.
    std::unique_ptr<RelayEvents> events;
    std::vector<std::unique_ptr<CancellationSource>> runs;
    std::vector<std::shared_ptr<bool>> runsDone;
};

} // namespace

// ----- Topics and revisions ----------------------------------------------------------------------

TEST(RelayEventsTopic, RawTextsMatchExactlyAndInDeclarationOrder)
{
    const QStringList names{QStringLiteral("messages"),  QStringLiteral("groups"),    QStringLiteral("calls"),
                            QStringLiteral("directory"), QStringLiteral("broadcast"), QStringLiteral("profiles"),
                            QStringLiteral("sounds"),    QStringLiteral("mutes"),     QStringLiteral("callbacks")};
    // Stops the test here if a topic was added or removed, because the loop below indexes both
    // lists together.
    ASSERT_EQ(RelayEvents::allTopics().size(), static_cast<std::size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto topic = RelayEvents::allTopics()[static_cast<std::size_t>(i)];
        EXPECT_EQ(RelayEvents::rawValue(topic), names[i]);
        EXPECT_EQ(RelayEvents::topicFromRawValue(names[i]), topic);
    }
    // Near misses: another case, a space on either side, the singular. The stream's own ready word
    // is no topic either.
    for (const auto* text : {"Messages", " messages", "messages ", "message", "ready", ""})
        EXPECT_EQ(RelayEvents::topicFromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST_F(RelayEventsTest, SignalsRaiseEachCounterByOneAndSnapshotsReadThem)
{
    EXPECT_TRUE(events->currentRevisions({}).empty());
    // Asked for calls first, the snapshot still lists messages first: the order is that of the
    // declaration, not of the request.
    EXPECT_EQ(events->currentRevisions({Topic::calls, Topic::messages}),
              (std::vector<std::pair<Topic, std::int64_t>>{{Topic::messages, 0}, {Topic::calls, 0}}));

    // Messages is in one of the three signals and groups in two, so the counters end at 1 and 2.
    // The signal without topics raises nothing.
    events->signal({Topic::messages, Topic::groups});
    events->signal({Topic::groups});
    events->signal({});
    EXPECT_EQ(events->revisions({Topic::messages, Topic::groups, Topic::sounds}),
              (RelayEvents::Revisions{{Topic::messages, 1}, {Topic::groups, 2}, {Topic::sounds, 0}}));
    EXPECT_EQ(events->currentRevisions({Topic::groups, Topic::messages}),
              (std::vector<std::pair<Topic, std::int64_t>>{{Topic::messages, 1}, {Topic::groups, 2}}));
}

// ----- Waiters -----------------------------------------------------------------------------------

TEST_F(RelayEventsTest, AStaleSnapshotReturnsAtOnceWithoutWaiterOrTimer)
{
    events->signal({Topic::messages});
    // Messages stands at 1. A snapshot is stale when a counter differs, not only when it is
    // behind: 0 and 5 both return at once. In the third, groups is still current and messages
    // alone is enough.
    const RelayEvents::Revisions stale[] = {
        {{Topic::messages, 0}}, {{Topic::messages, 5}}, {{Topic::groups, 0}, {Topic::messages, 0}}};
    for (const auto& snapshot : stale) {
        // The flag is checked without running the event loop, so the wait must have returned
        // without suspending, even for the asked 60 s.
        auto done = launch(events->wait(snapshot, 60, false));
        EXPECT_TRUE(*done);
    }
    EXPECT_EQ(events->waiterCount(), 0u);
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

// Four waiters with different topic sets show that sharing one topic is enough to be woken and
// that having none in common is not.
TEST_F(RelayEventsTest, ASignalWakesEveryWaiterSharingATopicAndNoOther)
{
    auto onMessagesOrGroups = launch(events->wait(events->revisions({Topic::messages, Topic::groups}), 60, false));
    auto onGroups = launch(events->wait(events->revisions({Topic::groups}), 60, false));
    auto onMessages = launch(events->wait(events->revisions({Topic::messages}), 60, false));
    auto onNothing = launch(events->wait({}, 60, false));
    EXPECT_EQ(events->waiterCount(), 4u);

    // Calls is in nobody's set. Its counter still rises, which is why it reads 2 further down.
    events->signal({Topic::calls});
    events->signal({});
    drainEvents();
    EXPECT_FALSE(*onMessagesOrGroups || *onGroups || *onMessages || *onNothing);

    // Waiters are resumed through the event loop and not inside signal, so code that signals does
    // not find other coroutines running in the middle of its own work.
    events->signal({Topic::groups, Topic::calls});
    EXPECT_FALSE(*onGroups) << "a woken caller continues only after the signal has returned";
    drainEvents();
    EXPECT_TRUE(*onMessagesOrGroups);
    EXPECT_TRUE(*onGroups);
    EXPECT_FALSE(*onMessages);
    EXPECT_EQ(events->revisions({Topic::groups, Topic::calls, Topic::messages}),
              (RelayEvents::Revisions{{Topic::groups, 1}, {Topic::calls, 2}, {Topic::messages, 0}}));

    // A waiter without topics is left to its fallback or its cancellation.
    events->signal(RelayEvents::allTopicSet());
    // Only two waiters were left, and the signal of all topics wakes the one on messages. An empty
    // set shares nothing even with the full one.
    drainEvents();
    EXPECT_TRUE(*onMessages);
    EXPECT_FALSE(*onNothing);
    EXPECT_EQ(events->waiterCount(), 1u);
    // The stream is down in this test, so the 60 s fallback may end the remaining wait without
    // being forced.
    clock.advance(60s);
    drainEvents();
    EXPECT_TRUE(*onNothing);
    EXPECT_EQ(events->waiterCount(), 0u);
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 0u) << "every wait cancels its fallback timer when it returns";
}

// Covers the ways a cancellation can meet a wait: while it is suspended, together with the other
// two wake-ups, and before it begins.
TEST_F(RelayEventsTest, CancellingAWaitEndsItPromptlyAndLeavesNothingBehind)
{
    CancellationSource source;
    auto done = launch(events->wait(events->revisions({Topic::messages}), 60, true, source.token()));
    EXPECT_EQ(events->waiterCount(), 1u);
    // The one sleeper is the fallback timer of this wait. It has to go with the waiter, or a
    // cancelled wait would leave a timer running for up to a minute.
    EXPECT_EQ(clock.pendingSleepers(), 1u);
    source.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    drainEvents();
    EXPECT_EQ(events->waiterCount(), 0u);
    EXPECT_EQ(clock.pendingSleepers(), 0u);

    // Signal, timer and cancellation meeting: the waiter is resumed once, by the first of them.
    CancellationSource late;
    auto raced = launch(events->wait(events->revisions({Topic::messages}), 1, true, late.token()));
    // No events are processed between these three steps, so a resumption queued by the signal is
    // still pending when the timer and the cancellation come. A second resumption of the same
    // coroutine would be undefined behaviour.
    events->signal({Topic::messages});
    clock.advance(1s);
    late.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return *raced; }));
    drainEvents();
    EXPECT_EQ(events->waiterCount(), 0u);

    // Already cancelled: nothing is registered at all.
    auto immediate = launch(events->wait(events->revisions({Topic::messages}), 60, false, source.token()));
    // The token comes from the source cancelled at the start of this test. The flag is true
    // without the event loop, so the wait did not suspend.
    EXPECT_TRUE(*immediate);
    EXPECT_EQ(events->waiterCount(), 0u);
}

// Covers the four combinations of stream state and forced timer. The only one that does not end by
// itself is the unforced wait with the stream up.
TEST_F(RelayEventsTest, AFallbackEndsAWaitOnlyWhileTheStreamIsDownUnlessForced)
{
    struct Case {
        const char* name;
        bool connected;
        bool forceTimer;
        bool endsAfterFallback;
    };
    // In this order the stream only has to go down once: the third case takes it down.
    const Case cases[] = {
        {"stream up, forced", true, true, true},
        {"stream up, not forced", true, false, false},
        {"stream down, not forced", false, false, true},
        {"stream down, forced", false, true, true},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Confirms that the table's order still matches the stream's real state. The first two
        // cases advance 8 s in all, well below the 45 s of silence that would take the stream
        // down.
        ASSERT_EQ(events->connected(), c.connected);
        auto done = launch(events->wait(events->revisions({Topic::messages}), 4, c.forceTimer));
        // One millisecond short of the 4 s asked for, then exactly on it: the fallback ends the
        // wait at its deadline and not before.
        clock.advance(3999ms);
        drainEvents();
        EXPECT_FALSE(*done);
        clock.advance(1ms);
        drainEvents();
        EXPECT_EQ(*done, c.endsAfterFallback);
        if (!*done) {
            // Left to a signal: the stream signals every topic when it goes down.
            EXPECT_EQ(events->waiterCount(), 1u);
            // Also sets the stage for the last two cases. They advance 8 s together, past the 5.5
            // s back-off, but no ready line is sent any more, so a new connection does not count
            // as connected.
            feed.drop();
            ASSERT_TRUE(processEventsUntil([&] { return *done; }));
            EXPECT_FALSE(events->connected());
        }
    }
}

TEST_F(RelayEventsTest, OutOfTheForegroundEvenAForcedFallbackWaitsForASignal)
{
    // The run returns without suspending and leaves the object out of the foreground, which is the
    // state the rest of the test needs.
    auto run = start(configuration(), false);
    EXPECT_TRUE(*run) << "a run out of the foreground connects to nothing";
    EXPECT_FALSE(events->foreground());
    EXPECT_TRUE(relay.requests().empty());

    auto forced = launch(events->wait(events->revisions({Topic::sounds}), 4, true));
    auto untilForeground = std::make_shared<std::optional<bool>>();
    // A lambda that is a coroutine must not capture here: the lambda object is gone after this
    // statement while the coroutine is still suspended. The reference and the shared result are
    // therefore parameters, which live in the coroutine's frame.
    [](RelayEvents& events, std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<void> {
        *result = co_await events.waitUntilForeground();
    }(*events, untilForeground);
    // Thirty times the 4 s fallback, and the wait was forced; out of the foreground that is still
    // not enough to end it.
    clock.advance(120s);
    drainEvents();
    EXPECT_FALSE(*forced);
    EXPECT_FALSE(untilForeground->has_value());

    // The next run is in the foreground and signals everything as it starts.
    start(std::nullopt);
    // Passing no configuration is enough here: such a run ends at once, yet it brings the object
    // into the foreground and signals all topics.
    drainEvents();
    EXPECT_TRUE(*forced);
    ASSERT_TRUE(untilForeground->has_value());
    EXPECT_TRUE(**untilForeground);

    // In the foreground it returns at once; cancelled, it says so.
    auto immediate = std::make_shared<std::optional<bool>>();
    CancellationSource cancelled;
    cancelled.cancel();
    [](RelayEvents& events, std::shared_ptr<std::optional<bool>> result, CancellationToken token) -> QCoro::Task<void> {
        *result = co_await events.waitUntilForeground(token);
    }(*events, immediate, cancelled.token());
    // Holds a value without the event loop having run, so the call returned at once, and the value
    // false tells cancellation apart from having reached the foreground.
    EXPECT_EQ(*immediate, std::optional<bool>(false));
}

// The table is checked twice, with the stream down and then up. Down, the interval is 15 s
// whatever the hour and the setting; up, it is 300 s at night and 60 s otherwise.
TEST_F(RelayEventsTest, FallbackIntervalFollowsTheStreamTheHourAndThePreference)
{
    const QDate day(2024, 3, 14);
    struct Case {
        QTime time;
        std::optional<bool> slowAtNight;
        double whenDown;
        double whenUp;
    };
    // Night includes 22:00 and excludes 6:00: 21:59 gives 60, 22:00 gives 300, 5:59 gives 300,
    // 6:00 gives 60. An unset preference counts as slow at night, and setting it to false gives 60
    // at 23:30 too.
    const Case cases[] = {
        {QTime(23, 30), std::nullopt, 15, 300}, {QTime(5, 59), std::nullopt, 15, 300},
        {QTime(6, 0), std::nullopt, 15, 60},    {QTime(21, 59), std::nullopt, 15, 60},
        {QTime(22, 0), std::nullopt, 15, 300},  {QTime(23, 30), true, 15, 300},
        {QTime(23, 30), false, 15, 60},         {QTime(3, 0), false, 15, 60},
    };
    const auto check = [&](bool up) {
        for (const auto& c : cases) {
            // Takes effect at once because the object asks for the date through a function that
            // reads this member.
            date = QDateTime(day, c.time);
            if (c.slowAtNight) {
                settings->setValue(QStringLiteral("conversations.slowAtNight"), *c.slowAtNight);
            } else {
                // Removed rather than set to a default, so that the case really tests an absent
                // key and does not see the value of an earlier row.
                settings->remove(QStringLiteral("conversations.slowAtNight"));
            }
            EXPECT_EQ(events->fallbackInterval(), up ? c.whenUp : c.whenDown)
                << c.time.toString().toStdString() << (up ? " up" : " down");
        }
    };
    // The table is checked before connecting, while the stream is certainly down; the object needs
    // no run for that.
    check(false);
    connect();
    check(true);
    // Anything but a Boolean stored there counts as the default.
    date = QDateTime(day, QTime(23, 30));
    // Reading this text as false would give 60 at 23:30; the expected 300 shows that only a real
    // Boolean counts.
    settings->setValue(QStringLiteral("conversations.slowAtNight"), QStringLiteral("false"));
    EXPECT_EQ(events->fallbackInterval(), 300);
}

// ----- Incoming typing ---------------------------------------------------------------------------

TEST_F(RelayEventsTest, TypingEntriesAreCheckedOneByOne)
{
    // The row at position i names participant i + 1, and the check below relies on it. A row that
    // is moved or inserted has to be renumbered.
    const QString chat = uuidText(chatA);
    struct Case {
        QString entry;
        bool accepted;
    };
    // An entry is a duration in milliseconds, a chat and a participant. Durations from 1 to 7000
    // pass, so 0 and 7001 do not. A plus sign and a doubled colon are accepted; a space after the
    // number, a fourth field and a UUID in braces are not.
    const Case cases[] = {
        {QStringLiteral("3000:%1:%2").arg(chat, participant(1)), true},
        {QStringLiteral("7000:%1:%2").arg(chat, participant(2)), true},
        {QStringLiteral("+3000:%1:%2").arg(chat, participant(3)), true},
        {QStringLiteral("3000::%1:%2").arg(chat, participant(4)), true},
        {QStringLiteral("1:%1:%2").arg(chat.toLower(), participant(5)), true},
        {QStringLiteral("0:%1:%2").arg(chat, participant(6)), false},
        {QStringLiteral("7001:%1:%2").arg(chat, participant(7)), false},
        {QStringLiteral("-5:%1:%2").arg(chat, participant(8)), false},
        {QStringLiteral("trois:%1:%2").arg(chat, participant(9)), false},
        {QStringLiteral("3000 :%1:%2").arg(chat, participant(10)), false},
        {QStringLiteral("99999999999999999999:%1:%2").arg(chat, participant(11)), false},
        {QStringLiteral("%1:%2").arg(chat, participant(12)), false},
        {QStringLiteral("3000:%1:%2:3000").arg(chat, participant(13)), false},
        {QStringLiteral("3000:{%1}:%2").arg(chat, participant(14)), false},
        {QStringLiteral("3000:%1:not-a-uuid").arg(chat), false},
    };
    QStringList entries;
    for (const auto& c : cases)
        entries.append(c.entry);
    // Valid and invalid entries go in one call, so the test also shows that a refused entry does
    // not take its neighbours with it.
    events->applyTypingState(entries);

    const auto phrases = events->typingPhrases();
    // One conversation only: the entry that spells the chat in lower case lands under the same key
    // as the others.
    ASSERT_EQ(phrases.size(), 1u);
    const auto& present = phrases.at(chatA);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto id = *parseUuidStrict(QStringView(participant(i + 1)));
        EXPECT_EQ(present.contains(id), cases[i].accepted) << cases[i].entry.toStdString();
    }
    const auto published = events->typingPhraseMap();
    // The published map is keyed by text and the internal one by UUID; both must carry the same
    // phrase for the same participant.
    EXPECT_EQ(published.value(chat).toMap().value(participant(1)).toString(),
              present.at(*parseUuidStrict(QStringView(participant(1)))));
}

TEST_F(RelayEventsTest, RenewedTypingKeepsItsSessionAndAnOmittedParticipantVanishesAtOnce)
{
    QSignalSpy changes(events.get(), &RelayEvents::typingPhrasesChanged);
    const QString entry = QStringLiteral("3000:%1:%2").arg(uuidText(chatA), participant(1));
    const QString other = QStringLiteral("3000:%1:%2").arg(uuidText(chatB), participant(2));
    events->applyTypingState({entry, other});
    // A copy, not a reference, because the next call to applyTypingState may change or replace the
    // stored session.
    const auto first = events->typingSessions().at(chatA).begin()->second;
    EXPECT_EQ(changes.count(), 1);

    // Less than the 3 s the entries last, so the sessions are still alive and the next call renews
    // them instead of starting new ones.
    clock.advance(2s);
    drainEvents();
    events->applyTypingState({entry, other});
    const auto renewed = events->typingSessions().at(chatA).begin()->second;
    EXPECT_EQ(renewed.startedAt, first.startedAt);
    EXPECT_EQ(renewed.phrase, first.phrase);
    // The duration counts from the renewal: started at 0 s and renewed at 2 s, the session now
    // expires at 5 s.
    EXPECT_EQ(renewed.expiresAt, clock.now() + 3s);
    EXPECT_EQ(changes.count(), 1) << "nothing visible changed";

    // The list is the complete state, so a participant missing from it goes at once, although 3 s
    // of the session were left.
    events->applyTypingState({other});
    EXPECT_FALSE(events->typingPhrases().contains(chatA));
    EXPECT_TRUE(events->typingPhrases().contains(chatB));
    EXPECT_EQ(changes.count(), 2);
    events->applyTypingState({});
    EXPECT_TRUE(events->typingPhrases().empty());
    EXPECT_FALSE(events->hasTypingUpdate());
}

// Follows one participant from the start t0. Renewals at 5, 11 and 17 s move the expiry to 12, 18
// and 24 s, and the phrase changes at 10 and 20 s. The next wake-up is always expected at the
// nearer of the expiry and the next phrase boundary.
TEST_F(RelayEventsTest, TypingPhrasesChangeAtTenAndTwentySecondsAndVanishAtExpiry)
{
    QSignalSpy changes(events.get(), &RelayEvents::typingPhrasesChanged);
    const auto t0 = clock.now();
    const QString entry = QStringLiteral("7000:%1:%2").arg(uuidText(chatA), participant(1));
    // Looks the session up anew and returns a copy, so each use sees the present state. It throws
    // once the conversation has no session.
    const auto session = [&] { return events->typingSessions().at(chatA).begin()->second; };
    // Moves to a moment counted from t0, not from now, and lets the timers that are due run before
    // the renewal arrives.
    const auto renewAt = [&](Duration at) {
        clock.advanceTo(t0 + at);
        drainEvents();
        events->applyTypingState({entry});
    };

    events->applyTypingState({entry});
    EXPECT_EQ(clock.nextDeadline(), t0 + 7s) << "wakes at the expiry, before any boundary";
    const QString first = session().phrase;
    renewAt(5s);
    // The expiry moved to 12 s, so the phrase boundary at 10 s now comes first.
    EXPECT_EQ(clock.nextDeadline(), t0 + 10s);
    EXPECT_EQ(clock.pendingSleepers(), 1u) << "one timer at a time";

    clock.advanceTo(t0 + 10s);
    drainEvents();
    EXPECT_EQ(session().stage, TypingPhrases::Stage::medium);
    EXPECT_NE(session().phrase, first);
    // The boundary at 10 s has passed and the expiry at 12 s is nearer than the one at 20 s.
    EXPECT_EQ(clock.nextDeadline(), t0 + 12s);
    // Each renewal comes before the expiry then in force, 12 s and 18 s. A later one would find
    // the session gone and start again from the first phrase.
    renewAt(11s);
    renewAt(17s);
    EXPECT_EQ(clock.nextDeadline(), t0 + 20s);
    clock.advanceTo(t0 + 20s);
    drainEvents();
    EXPECT_EQ(session().stage, TypingPhrases::Stage::long_);
    EXPECT_EQ(session().startedAt, t0);
    // The first appearance, the change at 10 s and the change at 20 s. The renewals published
    // nothing; the disappearance at 24 s makes it four.
    EXPECT_EQ(changes.count(), 3);

    clock.advanceTo(t0 + 24s);
    drainEvents();
    EXPECT_TRUE(events->typingPhrases().empty());
    EXPECT_TRUE(events->typingSessions().empty());
    EXPECT_FALSE(events->hasTypingUpdate());
    EXPECT_EQ(clock.pendingSleepers(), 0u);
    EXPECT_EQ(changes.count(), 4);
}

// ----- Outgoing typing ---------------------------------------------------------------------------

TEST_F(RelayEventsTest, TypingReportsGoAtMostEveryFourSecondsPerConversation)
{
    // Typing is reported only while the stream is up, so the typing tests connect first.
    connect();
    const auto k = configuration();
    // Sent at 0 s. The call at 3.9 s is held back and the one at 4.0 s goes out, so an interval of
    // exactly four seconds is enough.
    events->setTyping(chatA, k, {.active = true});
    clock.advance(3900ms);
    events->setTyping(chatA, k, {.active = true});
    clock.advance(100ms);
    events->setTyping(chatA, k, {.active = true});
    events->setTyping(chatB, k, {.group = true, .active = true}); // another conversation goes at once
    // A stop does not wait for the four seconds. It is also the last report, which makes it the
    // marker for the whole list. Moving from chatA to chatB sent no stop for chatA.
    events->setTyping(chatB, k, {.group = true, .active = false});
    EXPECT_EQ(typingReportsUntil({chatB, true, false}),
              (std::vector<TypingReportSeen>{
                  {chatA, false, true}, {chatA, false, true}, {chatB, true, true}, {chatB, true, false}}));
    EXPECT_FALSE(events->draft().has_value());
}

// A stop after 6999 ms is sent and one after 7 s is not. Either way the draft is forgotten.
TEST_F(RelayEventsTest, AStopIsSentOnlyForTheCurrentDraftAndOnlyWithinSevenSeconds)
{
    connect();
    const auto k = configuration();
    struct Case {
        Duration stopAfter;
        bool sent;
    };
    // The clock moves 27 s less a millisecond over the four rounds while the feed is silent, which
    // stays below the 45 s after which the stream would be given up. Longer cases would need a
    // line on the feed in between.
    for (const auto& c : {Case{5s, true}, Case{8s, false}, Case{6999ms, true}, Case{7s, false}}) {
        // A report that waits behind an unanswered one while the clock moves on would be dropped
        // as stale: start each round with nothing on its way.
        ASSERT_TRUE(processEventsUntil([&] { return !events->isSendingTyping(); }));
        // Each round compares the complete list of reports, so those of the round before have to
        // go.
        relay.clearRecords();
        events->setTyping(chatA, k, {.active = true});
        events->setTyping(chatB, k, {.active = false}); // not the draft: nothing, and the draft stays
        EXPECT_EQ(events->draft(), (RelayEvents::TypingDraft{chatA, false}));
        events->setTyping(chatA, k, {.group = true, .active = false}); // the group form is another conversation
        EXPECT_EQ(events->draft(), (RelayEvents::TypingDraft{chatA, false}));
        clock.advance(c.stopAfter);
        events->setTyping(chatA, k, {.active = false});
        EXPECT_FALSE(events->draft().has_value());
        EXPECT_FALSE(events->draftSentAt().has_value());
        // Goes out in each round, so that its arrival proves that a missing stop was not merely
        // late.
        events->setTyping(chatB, k, {.group = true, .active = true}); // marker
        std::vector<TypingReportSeen> expected{{chatA, false, true}};
        if (c.sent) expected.push_back({chatA, false, false});
        expected.push_back({chatB, true, true});
        EXPECT_EQ(typingReportsUntil({chatB, true, true}), expected) << "stop after " << c.stopAfter.count() << " ns";
        // Ends the marker's draft and waits for the stop to arrive, so the next round neither
        // starts with chatB as its draft nor finds this report in its list.
        events->setTyping(chatB, k, {.group = true, .active = false});
        typingReportsUntil({chatB, true, false});
    }
}

TEST_F(RelayEventsTest, WhileTheStreamIsDownTypingIsNotReportedButAStopStillIs)
{
    connect();
    const auto k = configuration();
    events->setTyping(chatA, k, {.active = true});
    const auto sentAt = events->draftSentAt();
    feed.drop();
    ASSERT_TRUE(processEventsUntil([&] { return !events->connected(); }));
    // Past the four seconds between reports, so only the stream being down can hold the next one
    // back. It is also short of the 5.5 s back-off, so the stream is still down, and within the
    // seven seconds in which a stop is sent.
    clock.advance(5s);
    events->setTyping(chatA, k, {.active = true});
    events->setTyping(chatB, k, {.active = true});
    // A typing call with the stream down changes neither the draft nor its time, even for another
    // conversation. Otherwise the stop for chatA would no longer match the draft and the relay
    // would not be told.
    EXPECT_EQ(events->draft(), (RelayEvents::TypingDraft{chatA, false}));
    EXPECT_EQ(events->draftSentAt(), sentAt);
    events->setTyping(chatA, k, {.active = false});
    EXPECT_EQ(typingReportsUntil({chatA, false, false}),
              (std::vector<TypingReportSeen>{{chatA, false, true}, {chatA, false, false}}));
}

TEST_F(RelayEventsTest, ARelayWithoutTypingIsLeftAloneUntilTheStreamStartsAgain)
{
    connect();
    const auto k = configuration();
    typingStatus = 404;
    events->setTyping(chatA, k, {.active = true});
    // The 404 answer is what marks the relay as one without typing. From then on calls return
    // before touching the draft, so even the stop leaves it in place.
    ASSERT_TRUE(processEventsUntil([&] { return !events->supportsTyping(); }));
    events->setTyping(chatB, k, {.active = true});
    events->setTyping(chatA, k, {.active = false});
    EXPECT_EQ(events->draft(), (RelayEvents::TypingDraft{chatA, false})) << "calls do nothing at all";

    // The relay would accept reports again from here, but the object does not ask it until a new
    // run begins. The run resets both the mark and the draft.
    typingStatus = 204;
    start(configuration());
    EXPECT_TRUE(events->supportsTyping());
    EXPECT_FALSE(events->draft().has_value());
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 2; }));
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    events->setTyping(chatB, k, {.active = true});
    // The first report is the one answered with 404. Nothing was sent between it and the one made
    // after the second ready line.
    EXPECT_EQ(typingReportsUntil({chatB, false, true}),
              (std::vector<TypingReportSeen>{{chatA, false, true}, {chatB, false, true}}));
}

TEST_F(RelayEventsTest, AReportQueuedTooLongIsDroppedWhenTypingAndSentWhenStopping)
{
    connect();
    const auto k = configuration();
    closeGate();
    events->setTyping(chatA, k, {.active = true});
    // Waits until the first report has reached the relay, so the next two are certain to queue
    // behind it.
    ASSERT_TRUE(processEventsUntil([&] { return typingArrivals == 1; })); // held by the relay
    clock.advance(1s);
    events->setTyping(chatA, k, {.active = false}); // queued
    events->setTyping(chatB, k, {.active = true});  // queued
    // Both queued reports were made at 1 s and have now waited 4 s. The typing report for chatB is
    // stale and dropped, while the stop for chatA still goes out.
    clock.advance(4s);
    openGate();
    events->setTyping(chatB, k, {.active = false}); // marker: within seven seconds of its draft
    EXPECT_EQ(typingReportsUntil({chatB, false, false}),
              (std::vector<TypingReportSeen>{{chatA, false, true}, {chatA, false, false}, {chatB, false, false}}));
}

// ----- The stream --------------------------------------------------------------------------------

TEST_F(RelayEventsTest, WithNothingToReachARunSignalsOnceAndEnds)
{
    // The feed is served although no request should come, so that a configuration accepted by
    // mistake would show up in the relay's record.
    serveFeed();
    struct Case {
        const char* name;
        std::function<void(RelayConfiguration&)> change; // none: no account at all
    };
    const auto address = [](const char* text) {
        return [text](RelayConfiguration& k) { k.address = QString::fromUtf8(text); };
    };
    // Each row spoils one field. The token with the line break is 28 + 15 = 43 characters long,
    // the length of a valid one, so its characters and not its length must get it refused.
    const Case cases[] = {
        {"no account", nullptr},
        {"another scheme", address("ftp://127.0.0.1:8765")},
        {"plain http elsewhere than the loopback address", address("http://localhost:8765")},
        {"a path", address("https://relais.example.org/relais")},
        {"a user", address("https://moi@relais.example.org")},
        // A token that would add a header of its own on the wire is never written into one.
        {"a token holding a line break",
         [](RelayConfiguration& k) { k.token = validToken.left(28) + QStringLiteral("\r\nX-Injected: 1"); }},
        {"a token of another length", [](RelayConfiguration& k) { k.token = validToken + QStringLiteral("A"); }},
        {"a device id that is no UUID", [](RelayConfiguration& k) { k.deviceID = QStringLiteral("appareil"); }},
    };
    // Each run signals all nine topics once as it starts, even when it then ends for want of
    // something to reach.
    std::int64_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RelayConfiguration> k;
        if (c.change) {
            k = configuration();
            c.change(*k);
        }
        QSignalSpy connectedChanges(events.get(), &RelayEvents::connectedChanged);
        auto done = start(k);
        EXPECT_TRUE(*done);
        ++expected;
        EXPECT_EQ(allRevisions(), std::vector<std::int64_t>(9, expected));
        EXPECT_FALSE(events->connected());
        EXPECT_EQ(connectedChanges.count(), 0);
    }
    drainEvents();
    // Checked once after the last case and after the event loop has run, so a request that any of
    // the cases had queued would be seen.
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(RelayEventsTest, LinesCountOnlyAfterTheReadyLineOfTheSameResponse)
{
    // Does not use connect, which would send the ready line at once; here other lines have to come
    // first.
    serveFeed();
    start(configuration());
    ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/events") == 1; }));
    const auto request = relay.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/events");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + validToken.toStdString());
    EXPECT_EQ(request.header("Accept"), "application/x-ndjson");
    EXPECT_TRUE(request.query.empty());

    feed.sendLine(R"(["messages"])");
    feed.sendLine(R"(["groups","calls"])");
    feed.sendLine(R"(["software-update","1234","x"])");
    // Puts together a typing-state line with one valid entry, so that only its place before the
    // ready line can make it ineffective.
    feed.sendLine(R"(["typing-state","3000:)" + uuidText(chatA).toStdString() + ":" + participant(1).toStdString() +
                  R"("])");
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    // Start and ready line raise each of the nine counters once, giving 2. Counting the early
    // lines too would put messages, groups and calls at 3.
    EXPECT_EQ(allRevisions(), std::vector<std::int64_t>(9, 2)) << "the start and the ready line, nothing else";
    EXPECT_FALSE(events->announcedBuild().has_value());
    EXPECT_TRUE(events->typingPhrases().empty());

    sendAndSync(R"(["messages"])");
    EXPECT_EQ(revision(Topic::messages), 3);
    sendAndSync(R"(["groups","calls"])");
    EXPECT_EQ(events->revisions({Topic::messages, Topic::groups, Topic::calls}),
              (RelayEvents::Revisions{{Topic::messages, 3}, {Topic::groups, 3}, {Topic::calls, 3}}));
}

// Each row is sent over the same connection, followed by the marker, and compared with the
// counters read just before it.
TEST_F(RelayEventsTest, EachKindOfLineHasItsEffectAndAnythingElseIsSkipped)
{
    connect();
    QSignalSpy builds(events.get(), &RelayEvents::announcedBuildChanged);
    struct Case {
        std::string line;
        std::vector<Topic> signalled;
        // The announced build after the line, not the one the line carries. It persists from row
        // to row, so the rows depend on their order.
        std::optional<std::int64_t> build;
    };
    // Unknown words are passed over one by one, but an element that is no text voids the whole
    // line: messages followed by 3 signals nothing. A ready line with a second word is not a ready
    // line, so it does not signal all topics. A build is taken only from a line of exactly three
    // elements, hence 1400 is ignored with two and with four.
    const Case cases[] = {
        {R"(["Messages","calls","nope"])", {Topic::calls}, {}},
        {R"(["ready","x"])", {}, {}},
        {R"(["ready","mutes"])", {Topic::mutes}, {}},
        {R"([])", {}, {}},
        {R"(["software-update","1234","x"])", {}, 1234},
        {R"(["software-update","1234","y"])", {}, 1234},
        {R"(["software-update","0","x"])", {}, 1234},
        {R"(["software-update","-7","x"])", {}, 1234},
        {R"(["software-update","12a","x"])", {}, 1234},
        {R"(["software-update","99999999999999999999","x"])", {}, 1234},
        {R"(["software-update","+1300","x"])", {}, 1300},
        {R"(["software-update","1400"])", {}, 1300},
        {R"(["software-update","1400","x","profiles"])", {Topic::profiles}, 1300},
        // Not a JSON array of texts: skipped, and the stream goes on.
        {"", {}, 1300},
        {"   ", {}, 1300},
        {"pas du JSON", {}, 1300},
        {R"({"messages":1})", {}, 1300},
        {R"(["messages",3])", {}, 1300},
        {R"(["messages")", {}, 1300},
        {R"("messages")", {}, 1300},
        {"[\"messages\", \"\xff\"]", {}, 1300},
        {R"([["messages"]])", {}, 1300},
        {R"(["sounds"]   )", {Topic::sounds}, 1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Expectations are built from the counters before the line, so the rows need not know what
        // earlier ones added.
        const auto before = allRevisions();
        sendAndSync(c.line);
        auto expected = before;
        for (auto topic : c.signalled)
            ++expected[static_cast<std::size_t>(topic)];
        ++expected[static_cast<std::size_t>(Topic::callbacks)]; // the marker
        EXPECT_EQ(allRevisions(), expected);
        EXPECT_EQ(events->announcedBuild(), c.build);
        EXPECT_TRUE(events->connected());
    }
    // From nothing to 1234 and from 1234 to 1300. The second announcement of 1234 differs only in
    // its last word and publishes nothing.
    EXPECT_EQ(builds.count(), 2) << "only real changes of the announced build are published";
    EXPECT_EQ(events->announcedBuildValue(), QVariant::fromValue(qint64(1300)));
}

TEST_F(RelayEventsTest, TypingStateLinesReplaceTheWholeList)
{
    connect();
    // Returns one entry with its JSON quotes, ready to be joined with commas into a typing-state
    // line.
    const auto entry = [](const QUuid& chat, int who) {
        return "\"3000:" + uuidText(chat).toStdString() + ":" + participant(who).toStdString() + "\"";
    };
    sendAndSync(R"(["typing-state",)" + entry(chatA, 1) + "," + entry(chatB, 2) + "]");
    EXPECT_EQ(events->typingPhrases().size(), 2u);
    sendAndSync(R"(["typing-state",)" + entry(chatB, 2) + "]");
    EXPECT_EQ(events->typingPhrases().size(), 1u);
    EXPECT_TRUE(events->typingPhrases().contains(chatB));
    // A line without entries is a valid, empty list and clears the state; it is not treated as
    // malformed.
    sendAndSync(R"(["typing-state"])");
    EXPECT_TRUE(events->typingPhrases().empty());

    // A dropped stream takes everyone's typing with it.
    sendAndSync(R"(["typing-state",)" + entry(chatA, 1) + "]");
    EXPECT_FALSE(events->typingPhrases().empty());
    feed.drop();
    ASSERT_TRUE(processEventsUntil([&] { return !events->connected(); }));
    EXPECT_TRUE(events->typingPhrases().empty());
    EXPECT_FALSE(events->hasTypingUpdate());
}

TEST_F(RelayEventsTest, OnlyAStreamOfTheRightTypeAndStatusIsRead)
{
    TestRelay::Feed withCharset("application/x-ndjson; charset=utf-8");
    TestRelay::Feed asJson("application/json");
    TestRelay::Feed notFound("application/x-ndjson", 404);
    TestRelay::Feed* feeds[] = {&withCharset, &asJson, &notFound};
    auto which = std::make_shared<std::atomic<int>>(0);
    // One route serves the three feeds in turn. The test sets the index before it moves the clock,
    // since the next attempt leaves as soon as the back-off is over.
    relay.on("GET", "/v1/events",
             [which, handlers = std::vector{withCharset.handler(), asJson.handler(), notFound.handler()}](
                 const HttpRequest& req, HttpResponse& res) {
                 handlers[static_cast<std::size_t>(which->load())](req, res);
             });

    // Accepted: the charset parameter is not part of the type.
    start(configuration());
    ASSERT_TRUE(processEventsUntil([&] { return withCharset.connections() == 1; }));
    withCharset.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    withCharset.drop();
    ASSERT_TRUE(backsOffFor(4s + jitter));

    // Refused: the ready line is never read, and the next attempts wait 8 s, then 16 s.
    Duration wait = 4s;
    // The second response has the wrong type and the third the wrong status. The attempts start
    // after 5.5 s and 9.5 s; the waits that follow are 9.5 s and 17.5 s.
    for (int i : {1, 2}) {
        *which = i;
        clock.advance(wait + jitter);
        ASSERT_TRUE(processEventsUntil([&] { return feeds[i]->connections() == 1; }));
        // Sent although it must have no effect: if the response were read, the ready line would
        // connect the stream and bring the wait back to 4 s.
        feeds[i]->sendLine(R"(["ready"])");
        wait *= 2;
        ASSERT_TRUE(backsOffFor(wait + jitter)) << i;
        EXPECT_FALSE(events->connected());
    }
}

TEST_F(RelayEventsTest, RedirectsAreNeverFollowedAndCountAsFailures)
{
    auto status = std::make_shared<std::atomic<int>>(301);
    // Points to a working feed on the same relay, so a redirect that was followed would succeed
    // and show as a hit there.
    const std::string target = relay.url(QStringLiteral("v1/elsewhere")).toString().toStdString();
    relay.on("GET", "/v1/events", [status, target](const HttpRequest&, HttpResponse& res) {
        res.status = status->load();
        res.set_header("Location", target);
    });
    relay.on("GET", "/v1/elsewhere", feed.handler());

    start(configuration());
    Duration wait = 4s;
    std::size_t attempts = 0;
    for (int code : {301, 302, 307, 308}) {
        SCOPED_TRACE(code);
        *status = code;
        // The first attempt is made by start itself; only later ones need the clock moved past the
        // back-off.
        if (attempts > 0) {
            clock.advance(wait + jitter);
            // Doubled after the move: the clock advances by the wait that was pending, and the
            // check below expects the next one. With jitter these are 5.5, 9.5, 17.5 and 33.5 s.
            wait *= 2;
        }
        ++attempts;
        ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/events") == attempts; }));
        ASSERT_TRUE(backsOffFor(wait + jitter));
    }
    EXPECT_EQ(relay.hits("/v1/elsewhere"), 0u);
    EXPECT_EQ(feed.connections(), 0u);
    EXPECT_FALSE(events->connected());
}

TEST_F(RelayEventsTest, ReconnectionWaitsDoubleUpToTwoMinutesAndAReadyLineResetsThem)
{
    auto failing = std::make_shared<std::atomic<bool>>(true);
    // Fails or serves the feed depending on a shared flag, so the relay can recover and fail again
    // within one run.
    relay.on("GET", "/v1/events", [failing, feedHandler = feed.handler()](const HttpRequest& req, HttpResponse& res) {
        if (*failing) {
            res.status = 503;
            return;
        }
        feedHandler(req, res);
    });
    start(configuration());
    std::size_t attempts = 1;
    // The doubling would give 128 s after 64 s; the limit makes it 120 s, and it stays there. The
    // jitter comes on top, so the longest wait is 121.5 s.
    for (auto wait : {4s, 8s, 16s, 32s, 64s, 120s, 120s}) {
        ASSERT_TRUE(backsOffFor(wait + jitter)) << wait.count();
        // Stops one millisecond before the deadline, where no request may have been made, then
        // steps onto it.
        clock.advance(wait + jitter - 1ms);
        drainEvents();
        EXPECT_EQ(relay.hits("/v1/events"), attempts) << "not before its time";
        clock.advance(1ms);
        ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/events") == attempts + 1; }));
        ++attempts;
    }
    ASSERT_TRUE(backsOffFor(120s + jitter));

    // A response that reached its ready line brings the wait back to 4 s, then 8 s.
    *failing = false;
    clock.advance(120s + jitter);
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }));
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    *failing = true;
    // The relay is already failing again when the response ends, so the next attempt gets a 503
    // and the second wait can be seen to double from 4 s to 8 s.
    feed.end();
    ASSERT_TRUE(backsOffFor(4s + jitter));
    clock.advance(4s + jitter);
    ASSERT_TRUE(backsOffFor(8s + jitter));
}

// The relay came back while the stream waited out its back-off: a request of the same device that
// the relay answers with success reconnects the stream at once, and the waits start over.
TEST_F(RelayEventsTest, ASuccessfulRequestOfTheSameDeviceEndsTheBackOff)
{
    relay.on("GET", "/v1/events", TestRelay::respond(503));
    start(configuration());
    ASSERT_TRUE(backsOffFor(4s + jitter));
    clock.advance(4s + jitter);
    ASSERT_TRUE(backsOffFor(8s + jitter));
    ASSERT_EQ(relay.hits("/v1/events"), 2u);

    // Sends a health request as another part of the application would, through a RelayDoor with
    // the given account, and runs it to its end.
    const auto ask = [&](const RelayConfiguration& of) {
        const RelayDoor door(of, clock);
        return runTask(door.send(door.request(QStringLiteral("healthz"))));
    };
    // Another device's answer, and a failed request of this one, leave the back-off alone.
    RelayConfiguration other = configuration();
    other.deviceID = QStringLiteral("1a2b3c4d-5e6f-4a8b-9c0d-e1f2a3b4c5d6");
    ask(other);
    // Makes the next health request fail once. The later one with the same configuration succeeds.
    relay.failNext("GET", "/healthz", 500);
    EXPECT_THROW(ask(configuration()), MessagingError);
    drainEvents();
    EXPECT_EQ(relay.hits("/v1/events"), 2u);
    // The clock has not moved, so the deadline is the same as before the two requests.
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 8s + jitter);

    ask(configuration());
    // The clock still stands, so the third attempt can only come from the successful request. It
    // meets a 503 again, and the wait after it is 4 s instead of the 16 s that would otherwise
    // follow.
    ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/events") == 3u; }))
        << "the stream still waits for its back-off";
    ASSERT_TRUE(backsOffFor(4s + jitter));
}

// The relay answered a request of the same device while the stream's connection attempt was still
// on its way to failing: the back-off that follows that failure ends at once.
TEST_F(RelayEventsTest, ASuccessAnsweredDuringAFailingAttemptEndsTheNextBackOff)
{
    std::promise<void> release;
    // A shared future behind a shared pointer, because the handler is copied and may be called
    // again for the second attempt.
    auto released = std::make_shared<std::shared_future<void>>(release.get_future().share());
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    relay.on("GET", "/v1/events", [released, first, arrived](const HttpRequest&, HttpResponse& res) {
        // The first attempt is held until the test lets it fail.
        if (first->exchange(false)) {
            *arrived = true;
            // Holds the attempt open on the relay's side. Other requests are still answered
            // meanwhile, which the health request below depends on.
            released->wait();
        }
        res.status = 503;
    });
    // Whatever happens, the held attempt ends before the relay does.
    const std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> letGo(&release, [](auto* held) {
        // On the normal path the test has already released the attempt, and setting the promise a
        // second time throws, which is expected. The guard matters when an assertion leaves the
        // test early.
        try {
            held->set_value();
        } catch (const std::future_error&) {
        }
    });
    start(configuration());
    ASSERT_TRUE(processEventsUntil([&] { return arrived->load(); }));

    const RelayDoor door(configuration(), clock);
    runTask(door.send(door.request(QStringLiteral("healthz"))));
    // Released only after the health request was answered, so the success comes before the failure
    // it is to outweigh.
    release.set_value();
    // The clock never moves in this test, so a second attempt means that the back-off ended
    // without waiting.
    ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/events") == 2u; }))
        << "the stream waited for its back-off though the relay had answered";
    // The second failure is followed by 4 s and not 8 s: the waits start over here too.
    ASSERT_TRUE(backsOffFor(4s + jitter));
}

// Nothing listens at the relay's address (a relay that is not running): during its back-off the
// stream asks the relay's health probe every second, and reconnects as soon as it answers.
TEST_F(RelayEventsTest, ARelayThatIsNotRunningIsAskedEverySecondWhetherItIsBack)
{
    serveFeed();
    // Stands between the client and the relay and is shut before the run starts, so connections
    // fail while the relay itself keeps running and counting.
    RelayGate gate(quint16(relay.port()));
    gate.shut();
    RelayConfiguration behindGate = configuration();
    behindGate.address = gate.address();
    start(behindGate);
    // Two probes find the gate shut and are each followed by another one a second later.
    for (int probe = 0; probe < 2; ++probe) {
        ASSERT_TRUE(backsOffFor(1s)) << "no probe " << probe;
        clock.advance(1s);
    }
    ASSERT_TRUE(backsOffFor(1s));
    EXPECT_EQ(relay.hits("/healthz"), 0u);

    ASSERT_TRUE(gate.open());
    // The third second since the start, still short of the 5.5 s back-off, so the connection that
    // follows is owed to the probe.
    clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }))
        << "the stream waited for its back-off though the relay answered";
    // The probes made while the gate was shut never reached the relay; the one that did was
    // enough.
    EXPECT_EQ(relay.hits("/healthz"), 1u);
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
}

TEST_F(RelayEventsTest, AnEndedOrDroppedResponseSignalsEverythingAndComesBack)
{
    connect();
    QSignalSpy connectedChanges(events.get(), &RelayEvents::connectedChanged);
    struct Case {
        const char* name;
        // Sent as it stands, without the line break sendLine would be relied on to give.
        std::string unterminated;
        bool dropped;
        Topic topic;
        std::int64_t extra; // signals of `topic` beyond the one of the disconnection
    };
    // A line counts once its break has arrived or the response ends properly. A dropped connection
    // discards an unfinished line even if it is valid JSON, as with groups; the same kind of line
    // counts when the response ends, as with calls.
    const Case cases[] = {
        {"dropped in the middle of a line", R"(["messa)", true, Topic::messages, 0},
        {"dropped after a whole line without its break", R"(["groups"])", true, Topic::groups, 0},
        {"dropped right after a whole line", "[\"sounds\"]\n", true, Topic::sounds, 1},
        {"ended after a last line without its break", R"(["calls"])", false, Topic::calls, 1},
    };
    std::size_t connections = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again in each round, since the ready line at the end of a round has raised all
        // counters as well.
        const auto before = allRevisions();
        feed.send(c.unterminated);
        c.dropped ? feed.drop() : feed.end();
        ASSERT_TRUE(processEventsUntil([&] { return !events->connected(); }));
        // The disconnection signals each topic once. The row's own topic gets its extra on top
        // when its line counted: calls rises by 2, groups by 1.
        auto expected = before;
        for (auto& counter : expected)
            ++counter;
        expected[static_cast<std::size_t>(c.topic)] += c.extra;
        EXPECT_EQ(allRevisions(), expected);

        ASSERT_TRUE(backsOffFor(4s + jitter));
        clock.advance(4s + jitter);
        ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == connections + 1; }));
        ++connections;
        feed.sendLine(R"(["ready"])");
        ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    }
    // Four rounds of one disconnection and one reconnection. The spy was created after the first
    // connection, so that one is not counted.
    EXPECT_EQ(connectedChanges.count(), 8);
}

TEST_F(RelayEventsTest, FortyFiveSilentSecondsFailTheResponse)
{
    // The second connection gets no answer at all until the test ends.
    auto headless = std::make_shared<std::atomic<bool>>(false);
    auto arrivals = std::make_shared<std::atomic<int>>(0);
    relay.on("GET", "/v1/events",
             [this, headless, arrivals, feedHandler = feed.handler()](const HttpRequest& req, HttpResponse& res) {
                 // Counts an attempt even when it is held, which feed.connections cannot do
                 // because the feed is not reached then.
                 ++*arrivals;
                 if (!*headless) return feedHandler(req, res);
                 std::unique_lock lock(gateMutex);
                 gateChanged.wait(lock, [this] { return gateOpen; });
                 res.status = 503;
             });
    start(configuration());
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }));
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));

    clock.advance(30s);
    // At 30 s. The stream would be given up at 45 s; with this line it lasts until 75 s, as the
    // two steps of 44 s and 1 s confirm.
    sendAndSync(""); // a keep-alive line: bytes, so the silence starts again
    clock.advance(44s);
    drainEvents();
    EXPECT_TRUE(events->connected());
    clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return !events->connected(); }));
    ASSERT_TRUE(backsOffFor(4s + jitter));

    // Silence before the head of the response counts the same.
    *headless = true;
    // Closed before the clock moves, so the reconnection is sure to find the gate shut and to get
    // no response head.
    closeGate();
    clock.advance(4s + jitter);
    ASSERT_TRUE(processEventsUntil([&] { return *arrivals == 2; }));
    clock.advance(44s);
    drainEvents();
    EXPECT_EQ(*arrivals, 2);
    clock.advance(1s);
    // No ready line came in between, so the wait doubles to 8 s. The held handler is let go when
    // the fixture opens the gate at its end.
    ASSERT_TRUE(backsOffFor(8s + jitter));
}

TEST_F(RelayEventsTest, ALineLongerThanOneMebibyteEndsTheConnection)
{
    connect();
    // Builds a line of exactly the given length. The opening part takes 13 characters and the
    // closing quote and bracket 2, so a length of 20 gets 5 characters of filling.
    const auto lineOf = [](qsizetype length) {
        std::string line = R"(["messages",")";
        line.append(static_cast<std::size_t>(length) - line.size() - 2, 'x');
        return line + "\"]";
    };
    const std::string longest = lineOf(RelayEventStream::maximumLineLength);
    ASSERT_EQ(longest.size(), static_cast<std::size_t>(RelayEventStream::maximumLineLength));
    const auto before = revision(Topic::messages);
    // At the limit the line is still read. Its long second word is no topic, so messages rises by
    // one and nothing else does.
    sendAndSync(longest);
    EXPECT_EQ(revision(Topic::messages), before + 1);
    EXPECT_TRUE(events->connected());

    // One byte more, sent in pieces and never finished: the client gives up on it as soon as it
    // is too long, without waiting for its end.
    const std::string tooLong = lineOf(RelayEventStream::maximumLineLength + 1);
    // No piece holds a line break, so the client can only judge by the bytes it has gathered so
    // far.
    for (std::size_t at = 0; at < tooLong.size(); at += 100000)
        feed.send(tooLong.substr(at, 100000));
    ASSERT_TRUE(processEventsUntil([&] { return !events->connected(); }));
    ASSERT_TRUE(backsOffFor(4s + jitter));
    EXPECT_EQ(revision(Topic::messages), before + 2) << "the disconnection's signal, not the line's";
    clock.advance(4s + jitter);
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 2; }));
}

TEST_F(RelayEventsTest, ANewRunTakesOverFromTheOldOne)
{
    connect();
    // Shares the flag of the first run, which stays readable although start adds another one to
    // the list.
    auto firstRun = runsDone.front();
    const auto before = allRevisions();
    start(configuration(otherToken));
    // Checked before the event loop runs: the new run disconnects synchronously, so nobody can
    // mistake the old connection for the new one.
    EXPECT_FALSE(events->connected()) << "disconnected from the very start of the new run";
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_GE(allRevisions()[i], before[i] + 1);
    ASSERT_TRUE(processEventsUntil([&] { return *firstRun; })) << "the old run lets go at once";
    ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/events") == 2; }));
    // The new connection carries the new run's token, which shows that the configuration was
    // replaced along with the run.
    EXPECT_EQ(relay.requests().back().header("Authorization"), "Bearer " + otherToken.toStdString());
    EXPECT_FALSE(events->connected());
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    sendAndSync(R"(["directory"])");
    // One connection for each run: the old run did not try to reconnect after it was superseded.
    EXPECT_EQ(feed.connections(), 2u);
}

TEST_F(RelayEventsTest, CancellationEndsTheRunAtOnceWhereverItWaits)
{
    connect();
    // While connected.
    runs.back()->cancel();
    // Only the run's own end is awaited; the clock does not move, so no timer can have ended it.
    ASSERT_TRUE(processEventsUntil([&] { return *runsDone.back(); }));
    EXPECT_FALSE(events->connected());
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 0u);

    // While waiting to reconnect.
    start(configuration());
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 2; }));
    // Dropped once the client has read a line of it (see TestRelay::Feed::drop): a close that
    // comes sooner may make Qt's HTTP layer send the request again on its own, a third connection.
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    feed.drop();
    // Cancelled with 5.5 s still to wait. The run must end without them, and its timer must go
    // with it.
    ASSERT_TRUE(backsOffFor(4s + jitter));
    runs.back()->cancel();
    ASSERT_TRUE(processEventsUntil([&] { return *runsDone.back(); }));
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 0u);

    // While the response has not said it is ready.
    start(configuration());
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 3; }));
    runs.back()->cancel();
    ASSERT_TRUE(processEventsUntil([&] { return *runsDone.back(); }));
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 0u);
    // Still the third connection: a cancelled run does not take the end of its response for a
    // failure to be retried.
    EXPECT_EQ(feed.connections(), 3u);
}

// ----- Lifetime ----------------------------------------------------------------------------------

// The object goes while its own coroutines and the jobs waiting on it are suspended: every one of
// them ends (the sanitizer build checks that none touches the object on its way out), and none is
// left waiting.
TEST_F(RelayEventsTest, DestroyedWhileItsCoroutinesWaitEveryOneEnds)
{
    // Each case brings the object into one waiting state and returns the task to be watched. The
    // flag says how that task should end once the object is gone: by cancellation or by returning.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> begin;
        bool cancelled; // else it returns
    };
    // The functions reach the object through the fixture at the time of the call, because each
    // case after the first runs on a new object.
    const std::vector<Case> cases{
        {"a job waiting for a topic", [this] { return events->wait(events->revisions({Topic::messages}), 60, true); },
         true},
        {"a job waiting for the foreground",
         [this] {
             // A run out of the foreground ends at once but leaves the object there, so the wait
             // that follows really suspends.
             start(configuration(), false);
             return withoutResult(events->waitUntilForeground());
         },
         false},
        {"the run, connected",
         [this] {
             connect();
             // The new run's own connection reaches the feed before the object goes: one handled
             // late would take the next case's ready line.
             const auto before = feed.connections();
             // Calls run directly instead of start, because the task itself is what the case
             // watches. It supersedes the run that connect began, whose end is checked separately
             // after the case.
             auto task = events->run(configuration(), true);
             EXPECT_TRUE(processEventsUntil([&] { return feed.connections() == before + 1; }));
             return task;
         },
         false},
        {"the run, backing off",
         [this] {
             connect();
             const auto before = feed.connections();
             auto task = events->run(configuration(), true);
             EXPECT_TRUE(processEventsUntil([&] { return feed.connections() == before + 1; }));
             feed.sendLine(R"(["ready"])");
             EXPECT_TRUE(processEventsUntil([&] { return events->connected(); }));
             feed.drop();
             EXPECT_TRUE(backsOffFor(4s + jitter));
             return task;
         },
         false},
        {"a typing report held by the relay, another queued behind it, typing shown",
         [this] {
             connect();
             closeGate();
             // Compared with the count so far, so the case does not depend on reports that earlier
             // ones may have sent.
             const int before = typingArrivals;
             events->setTyping(chatA, configuration(), {.active = true});
             EXPECT_TRUE(processEventsUntil([&] { return typingArrivals == before + 1; }));
             events->setTyping(chatB, configuration(), {.active = true});
             // Leaves a typing expiry timer pending too, so the object goes with a request, a
             // queue and a timer of its own still open.
             events->applyTypingState({QStringLiteral("5000:%1:%2").arg(uuidText(chatA), participant(1))});
             return events->wait(events->revisions({Topic::messages}), 60, false);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!events) events = makeEvents();
        Started<void> task(c.begin());
        drainEvents();
        // The case is only meaningful if the task is suspended when the object goes; a task that
        // had already ended would prove nothing.
        ASSERT_FALSE(task.done());
        events.reset();
        EXPECT_EQ(expectEndsAfterItsObjectWent(task), c.cancelled);
        // Releases the report the last case holds at the relay; for the others it changes nothing.
        openGate();
        for (auto& done : runsDone)
            EXPECT_TRUE(processEventsUntil([&] { return *done; })) << "a run outlived its object";
        drainEvents();
        // A sleeper left on the clock would be a coroutine that still waits for its timer after
        // its object went.
        EXPECT_EQ(clock.pendingSleepers(), 0u);
        // The next case starts without the runs of this one, whose object no longer exists.
        runs.clear();
        runsDone.clear();
    }
}
