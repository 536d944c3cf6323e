// The rhythm of the conversation poll on a manual clock: when each request leaves and how it asks,
// with the relay's thread page scripted answer by answer and the event stream either absent (down)
// or played line by line by a feed (up). Bob's model of his conversation with Alice.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ConversationModel;
using zelvo::RelayEvents;

namespace {

// One answer of the scripted thread poll.
struct Answer {
    enum class Kind {
        page,
        status,
        drop,
    };
    Kind kind = Kind::page;
    std::size_t messages = 0;
    std::size_t delivered = 0;
    int status = 200;
    std::optional<std::int64_t> seconds;
    // Held until the test lets it go.
    bool held = false;

    static Answer page(std::size_t messages = 0, std::size_t delivered = 0)
    {
        return {Kind::page, messages, delivered};
    }
    static Answer failure(int status) { return {Kind::status, 0, 0, status}; }
    static Answer interruption() { return {Kind::drop}; }
};

// A request of the poll as the relay saw it: when (seconds after the loop started) and how.
struct Request {
    double at = 0;
    std::string path;
    bool wait = false;
    std::optional<std::string> seconds;
};

std::ostream& operator<<(std::ostream& out, const Request& r)
{
    return out << r.path << "@" << r.at << (r.wait ? " wait" : "") << (r.seconds ? " seconds=" + *r.seconds : "");
}

// One relay, one event stream and Bob's model, with the loop's requests as the relay saw them.
class PollHarness {
public:
    PollHarness()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        // A relay of an older build: the validity query answers 404.
        relay.failNext("POST", "/v1/message-validity", 404, std::numeric_limits<int>::max());
        relay.on("GET", "/v1/thread-poll", [this](const HttpRequest& req, HttpResponse& res) { answer(req, res); });
        relay.on("GET", "/v1/events", feed.handler());

        RelayEvents::Environment environment;
        environment.clock = &clock;
        environment.settings = &settings;
        environment.currentDate = [this] { return date; };
        events = std::make_unique<RelayEvents>(environment);

        const RelayConfiguration configuration = b.configurationWith(a, relay.address());
        ConversationModel::Environment modelEnvironment;
        modelEnvironment.clock = &clock;
        modelEnvironment.currentDate = [this] { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); };
        model = std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), b.identity, 0,
                                                    std::nullopt, nullptr, modelEnvironment);
        origin = clock.now();
    }

    ~PollHarness()
    {
        stop();
        release();
        {
            std::lock_guard lock(mutex);
            ending = true;
            changed.notify_all();
        }
        if (streamRun) {
            streamRun->cancel();
            EXPECT_TRUE(processEventsUntil([&] { return streamDone->done(); }));
        }
        feed.close();
        model.reset();
        drainEvents();
    }

    // The stream is up: its ready line has been handled.
    void connectStream()
    {
        streamRun = std::make_unique<CancellationSource>();
        streamDone =
            std::make_unique<Started<void>>(events->run(b.configuration(relay.address()), true, streamRun->token()));
        ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }));
        feed.sendLine(R"(["ready"])");
        ASSERT_TRUE(processEventsUntil([&] { return events->connected(); }));
    }

    void start()
    {
        loopRun = std::make_unique<CancellationSource>();
        loop = std::make_unique<Started<void>>(model->poll().runPolling(*events, loopRun->token()));
    }

    void stop()
    {
        if (!loop) return;
        loopRun->cancel();
        EXPECT_TRUE(processEventsUntil([&] { return loop->done(); })) << "the poll did not end when cancelled";
        loop.reset();
        dropSeen();
    }

    // The loop has taken the failure of the request last dropped: a request from now on is its own.
    void dropSeen()
    {
        std::lock_guard lock(mutex);
        dropped.reset();
    }

    void script(std::vector<Answer> answers)
    {
        std::lock_guard lock(mutex);
        queue.insert(queue.end(), answers.begin(), answers.end());
    }

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    // Answers the next scripted page (an empty one when none is left), once the budget allows.
    //
    // Qt's HTTP layer sends a GET again by itself, on a new connection, when the connection closed
    // before it read the answer's status line; how far it read when the relay dropped depends on
    // the machine's load. The loop sees none of that until Qt gives up, so until it has taken the
    // failure, the same request again is Qt's copy: it is dropped too and counts for nothing.
    void answer(const HttpRequest& req, HttpResponse& res)
    {
        Answer next;
        {
            std::unique_lock lock(mutex);
            const bool copy = dropped == req.target;
            copies.push_back(copy);
            if (copy) {
                next = Answer::interruption();
            } else {
                changed.wait(lock, [this] { return ending || !pollBudget || relayedPolls() < *pollBudget; });
                if (!queue.empty()) {
                    next = queue.front();
                    queue.pop_front();
                }
                if (next.kind == Answer::Kind::drop) dropped = req.target;
            }
            if (next.held) {
                ++heldNow;
                changed.wait_for(lock, 20s, [this] { return released; });
            }
        }
        if (next.kind == Answer::Kind::status) return TestRelay::respond(next.status)({}, res);
        if (next.kind == Answer::Kind::drop) return TestRelay::dropAfter("{\"messages\":[")({}, res);
        std::lock_guard lock(mutex);
        Json page = {{"messages", Json::array()},
                     {"hippieVisits", Json::array()},
                     {"changes", Json::array()},
                     {"extras", Json::array()},
                     {"delivered", Json::array()},
                     {"read", Json::array()},
                     {"seconds", next.seconds ? *next.seconds : relayTimer},
                     {"missedCalls", Json::array()}};
        for (std::size_t i = 0; i < next.messages; ++i)
            page["messages"].push_back(
                StoredMessage{++sequence, a.text(b, QStringLiteral("Salut")), std::nullopt, relay.now()});
        for (std::size_t i = 0; i < next.delivered; ++i)
            page["delivered"].push_back(DeliveryReceipt{++serial, 1});
        res.status = 200;
        res.set_content(page.dump(), "application/json");
    }

    double elapsed() const { return std::chrono::duration<double>(clock.now() - origin).count(); }

    static bool isPoll(const TestRelay::RecordedRequest& r)
    {
        return r.path == "/v1/thread-poll" || (r.method == "GET" && r.path == "/v1/messages");
    }

    // The requests of the poll the relay answered so far, Qt's copies aside. Called with `mutex` held.
    std::size_t relayedPolls() const
    {
        const auto all = relay.requests();
        const auto answered = std::count_if(all.begin(), all.end(), isPoll);
        return static_cast<std::size_t>(answered - std::count(copies.begin(), copies.end(), true));
    }

    // How many requests of the poll the relay answers in all; the thread polls past it wait.
    void limitPolls(std::optional<std::size_t> budget)
    {
        std::lock_guard lock(mutex);
        pollBudget = budget;
        changed.notify_all();
    }

    // The requests of the poll seen since the last call.
    void collect()
    {
        const auto all = relay.requests();
        std::lock_guard lock(mutex);
        for (std::size_t i = seen; i < all.size(); ++i) {
            const auto& r = all[i];
            if (!isPoll(r)) continue;
            // The relay records a thread poll after its answer is chosen, so its mark is there.
            if (r.path == "/v1/thread-poll" && copies.at(threadPolls++)) continue;
            Request request{elapsed(), r.path, r.query.contains("wait"), std::nullopt};
            if (const auto s = r.query.find("seconds"); s != r.query.end()) request.seconds = s->second;
            polls.push_back(request);
        }
        seen = all.size();
    }

    // Runs the loop on the manual clock until `count` requests of the poll were made or `horizon`
    // seconds passed, keeping a connected stream alive. The relay answers no more than `count`
    // meanwhile: where the loop rightly asks again at once (long polls while the stream is down, a
    // full page), the request after the last counted one would leave at the same clock time and
    // race the count. The separate requests follow a refused thread poll, never each other.
    void runUntil(std::size_t count, double horizon)
    {
        limitPolls(count);
        runUntilDone([&] { return polls.size() >= count; }, horizon);
        limitPolls(std::nullopt);
    }

    template <typename Done>
    void runUntilDone(Done done, double horizon)
    {
        while (!done() && elapsed() <= horizon) {
            ASSERT_TRUE(processEventsUntil([&] {
                collect();
                return done() || events->waiterCount() >= 1;
            })) << "the poll neither waits nor asks";
            if (done()) break;
            // Waiting, the loop has taken the answer to its last request.
            dropSeen();
            if (events->connected()) keepStreamAlive();
            auto target = clock.now() + std::chrono::duration_cast<ManualClock::Duration>(10s);
            if (const auto next = clock.nextDeadline(); next && *next < target) target = *next;
            clock.advanceTo(target);
            drainEvents();
        }
        collect();
    }

    // A line of a topic the poll does not wait on, handled before going on.
    void keepStreamAlive()
    {
        using Topic = RelayEvents::Topic;
        const auto before = events->revisions({Topic::callbacks}).at(Topic::callbacks);
        feed.sendLine(R"(["callbacks"])");
        ASSERT_TRUE(
            processEventsUntil([&] { return events->revisions({Topic::callbacks}).at(Topic::callbacks) > before; }));
    }

    std::vector<double> times() const
    {
        std::vector<double> result;
        for (const auto& r : polls)
            result.push_back(r.at);
        return result;
    }

    ManualClock clock;
    QTemporaryDir directory;
    SettingsStore settings{directory.filePath(QStringLiteral("settings.json"))};
    QDateTime date{QDate(2026, 3, 2), QTime(14, 0), Qt::LocalTime};
    TestDevice a = alice();
    TestDevice b = bob();
    // What the relay's threads use while they answer; declared before the relay, so that it stops
    // (a request Qt sent again may still be coming in) before any of this goes.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Answer> queue;
    bool released = false;
    int heldNow = 0;
    // The target of the request last dropped, until the loop has taken its failure.
    std::optional<std::string> dropped;
    // For each thread poll in the order answered: whether it was Qt's copy of a dropped one.
    std::vector<bool> copies;
    std::size_t threadPolls = 0;
    std::optional<std::size_t> pollBudget;
    bool ending = false;
    std::int64_t sequence = 0;
    std::int64_t serial = 0;
    // The timer of pages that do not name one.
    std::int64_t relayTimer = 0;
    TestRelay relay;
    TestRelay::Feed feed;
    std::unique_ptr<RelayEvents> events;
    std::unique_ptr<ConversationModel> model;
    ManualClock::Instant origin;
    std::unique_ptr<CancellationSource> loopRun;
    std::unique_ptr<Started<void>> loop;
    std::unique_ptr<CancellationSource> streamRun;
    std::unique_ptr<Started<void>> streamDone;
    std::vector<Request> polls;
    std::size_t seen = 0;
};

class ConversationPollTimingTest : public ::testing::Test {
protected:
    void TearDown() override { drainEvents(); }
    PollHarness h;
};

struct TimingCase {
    const char* name;
    bool streamUp;
    bool night;
    std::vector<Answer> answers;
    std::size_t requests;
    // Seconds after the start at which each request leaves.
    std::vector<double> at;
    // Paths, when they matter ("T" the thread poll, "M" the separate messages request).
    std::string paths;
};

} // namespace

TEST_F(ConversationPollTimingTest, EachCycleLeavesWhenTheRulesSay)
{
    using A = Answer;
    const std::vector<TimingCase> cases = {
        {"stream down: long polls follow each other", false, false, {}, 3, {0, 0, 0}, "TTT"},
        {"a full page of 50 messages", true, false, {A::page(50)}, 2, {0, 0}, "TT"},
        {"a full page of 100 receipts", true, false, {A::page(0, 100)}, 2, {0, 0}, "TT"},
        {"failures in a row",
         false,
         false,
         {A::failure(500), A::failure(500), A::failure(500), A::failure(500), A::failure(500)},
         6,
         {0, 15, 31, 63, 123, 183},
         "TTTTTT"},
        {"one success resets the back-off",
         false,
         false,
         {A::failure(500), A::failure(500), A::page(), A::failure(500)},
         5,
         {0, 15, 31, 31, 46},
         "TTTTT"},
        {"a network interruption: one quick retry, then 15 s",
         false,
         false,
         {A::interruption(), A::interruption(), A::interruption()},
         4,
         {0, 1, 16, 32},
         "TTTT"},
        {"no thread poll, stream down: separate requests for 15 s",
         false,
         false,
         {A::failure(404), A::failure(404)},
         4,
         {0, 0, 15, 15},
         "TMTM"},
        {"no thread poll, stream up: separate requests for 60 s",
         true,
         false,
         {A::failure(404), A::failure(404)},
         4,
         {0, 0, 60, 60},
         "TMTM"},
        {"no thread poll at night: 300 s", true, true, {A::failure(400)}, 3, {0, 0, 300}, "TMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PollHarness run;
        if (c.night) run.date = QDateTime(QDate(2026, 3, 2), QTime(23, 30), Qt::LocalTime);
        if (c.streamUp) run.connectStream();
        run.script(c.answers);
        run.start();
        run.runUntil(c.requests, 400);
        ASSERT_EQ(run.polls.size(), c.requests) << ::testing::PrintToString(run.polls);
        EXPECT_EQ(run.times(), c.at) << ::testing::PrintToString(run.polls);
        std::string paths;
        for (const auto& r : run.polls)
            paths += r.path == "/v1/thread-poll" ? "T" : "M";
        EXPECT_EQ(paths, c.paths);
    }
}

TEST_F(ConversationPollTimingTest, TheFirstCycleAsksAtOnceAndLaterOnesHoldWhileTheStreamIsDown)
{
    h.start();
    h.runUntil(3, 0);
    ASSERT_EQ(h.polls.size(), 3u);
    EXPECT_FALSE(h.polls[0].wait) << "the first cycle never long-polls";
    EXPECT_FALSE(h.polls[0].seconds) << "nor sends the timer it does not know yet";
    EXPECT_TRUE(h.polls[1].wait);
    EXPECT_EQ(h.polls[1].seconds, "0") << "the known timer goes with a held request";
    EXPECT_TRUE(h.model->state().receiving);
}

TEST_F(ConversationPollTimingTest, WithTheStreamUpAQuietCycleWaitsForATopicNotForTheTimer)
{
    h.connectStream();
    h.script({Answer::page(49, 99)});
    h.start();
    h.runUntil(1, 0);
    ASSERT_TRUE(processEventsUntil([&] { return h.events->waiterCount() == 1; }));
    EXPECT_EQ(h.clock.nextDeadline(), h.clock.now() + std::chrono::duration_cast<ManualClock::Duration>(4s))
        << "the unforced 4 s timer";
    h.runUntil(2, 120);
    EXPECT_EQ(h.polls.size(), 1u) << "while the stream stays up, the timer alone never polls";

    const double signalledAt = h.elapsed();
    h.feed.sendLine(R"(["messages"])");
    ASSERT_TRUE(processEventsUntil([&] {
        h.collect();
        return h.polls.size() == 2;
    }));
    EXPECT_EQ(h.polls[1].at, signalledAt);
    EXPECT_FALSE(h.polls[1].wait) << "the stream is up: no held request";
}

TEST_F(ConversationPollTimingTest, AHeldNetworkInterruptionIsClearedAtStartAndARelayErrorKept)
{
    h.script({Answer::interruption(), Answer::interruption()});
    h.start();
    h.runUntil(2, 10);
    ASSERT_TRUE(processEventsUntil([&] { return h.model->pollingError() != nullptr; }));
    EXPECT_TRUE(ConversationModel::Recovery::isNetworkInterruption(h.model->pollingError()));
    EXPECT_FALSE(h.model->state().receiving);
    h.stop();

    h.script({Answer::failure(500), Answer::failure(500)});
    h.start();
    EXPECT_FALSE(h.model->pollingError()) << "a network interruption is not shown again on the next opening";
    ASSERT_TRUE(processEventsUntil([&] { return h.model->pollingError() != nullptr; }));
    EXPECT_EQ(h.model->pollingErrorDescription(), MessagingError::relayStatus(500).description());
    h.stop();
    h.start();
    EXPECT_TRUE(h.model->pollingError()) << "a relay error stays shown until a cycle succeeds";
    h.runUntilDone([&] { return h.model->pollingError() == nullptr; }, 100);
    EXPECT_FALSE(h.model->pollingError());
    EXPECT_TRUE(h.model->state().receiving);
}

TEST_F(ConversationPollTimingTest, ATimerChangeMadeDuringTheRequestWinsOverThePage)
{
    Answer held = Answer::page();
    held.held = true;
    held.seconds = 0;
    h.script({held});
    h.start();
    ASSERT_TRUE(processEventsUntil([&] {
        std::lock_guard lock(h.mutex);
        return h.heldNow == 1;
    }));
    runTask(h.model->lifetimes().changeTimer(ConversationTimer::oneDay));
    EXPECT_EQ(h.model->state().timer, ConversationTimer::oneDay);
    {
        std::lock_guard lock(h.mutex);
        h.relayTimer = rawValue(ConversationTimer::oneDay);
    }
    h.release();
    h.runUntil(3, 0);
    ASSERT_EQ(h.polls.size(), 3u);
    EXPECT_EQ(h.model->state().timer, ConversationTimer::oneDay) << "the page that was under way said off";
}
