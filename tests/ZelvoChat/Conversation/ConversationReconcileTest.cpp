// The reconciliation of a transcript with the relay on a manual clock: which ids each validity
// request carries, when it leaves, and what the relay's answers do to the model. The relay's
// validity answers are scripted. Bob's model of his conversation with Alice.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Codec/Json.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <deque>
#include <mutex>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ConversationMessage;
using zelvo::ConversationModel;
using zelvo::RelayEvents;

namespace {

// The date the model reads stays at this second however far the manual clock moves, and the seeded
// messages carry the same value. Timing in these tests therefore comes from the manual clock
// alone.
constexpr std::int64_t start = 1'780'000'000;

// One validity request: when it left (milliseconds after the start) and the sequences it asked about.
struct Asked {
    // Counted from the fixture's origin, which tests reset to start again at 0.
    std::int64_t at;
    std::vector<std::int64_t> sequences;
    bool operator==(const Asked&) const = default;
};

// gtest prints a failed comparison through this, so a batch shows as its ends and size: the second
// request of a pass over 250 messages reads "35ms:150..51 (100)". An empty batch has no ends to
// read and shows the size alone.
std::ostream& operator<<(std::ostream& out, const Asked& asked)
{
    out << asked.at << "ms:";
    if (!asked.sequences.empty()) out << asked.sequences.front() << ".." << asked.sequences.back();
    return out << " (" << asked.sequences.size() << ")";
}

// What the relay answers: a status, or the sequences it reports unavailable.
struct Reply {
    // A default reply is a 200 that reports nothing unavailable; the route falls back to it once
    // the script is used up.
    int status = 200;
    std::vector<std::int64_t> unavailable;
};

class ConversationReconcileTest : public ::testing::Test {
protected:
    ConversationReconcileTest()
    {
        relay.addDevice(b.configuration(relay.address()));
        // The handler runs on the relay's threads while the test thread scripts, so the queue is
        // touched only under the mutex. Each request consumes one scripted reply, in order.
        relay.on("POST", "/v1/message-validity", [this](const HttpRequest&, HttpResponse& res) {
            Reply reply;
            {
                std::lock_guard lock(mutex);
                if (!replies.empty()) {
                    reply = replies.front();
                    replies.pop_front();
                }
            }
            // respond() builds a handler, which is called on the spot with an empty request;
            // returning here keeps the JSON body out of a refusal.
            if (reply.status != 200) return TestRelay::respond(reply.status)({}, res);
            Json ids = Json::array();
            for (const auto s : reply.unavailable)
                ids.push_back(uuidText(idOf(s)).toStdString());
            res.status = 200;
            res.set_content(Json{{"unavailable", ids}}.dump(), "application/json");
        });
        RelayEvents::Environment environment;
        environment.clock = &clock;
        events = std::make_unique<RelayEvents>(environment);
        origin = clock.now();
    }

    ~ConversationReconcileTest() override
    {
        // The loop runs on the model's reconciliation, so it has to end before the model goes.
        // Draining afterwards lets tasks cancelled with the model finish while the clock and relay
        // still exist.
        stop();
        model.reset();
        drainEvents();
    }

    static QUuid idOf(std::int64_t sequence)
    {
        // The sequence is written in decimal, padded to the id's last 12 digits: 150 gives
        // 00000000-0000-4000-8000-000000000150. collect() reads it back from those 12 characters.
        return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(sequence, 12, 10, QLatin1Char('0')));
    }

    std::unique_ptr<ConversationModel> make(std::int64_t count)
    {
        const RelayConfiguration configuration = b.configurationWith(a, relay.address());
        ConversationModel::Environment environment;
        environment.clock = &clock;
        environment.currentDate = [] { return QDateTime::fromSecsSinceEpoch(start, Qt::UTC); };
        environment.discardAttachment = [this](const QUuid& id) { discarded.push_back(id); };
        auto made = std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), b.identity, 0,
                                                        std::nullopt, nullptr, environment);
        std::vector<ConversationMessage> messages;
        // Sequences run upwards from 1, all received from Alice, and go straight into the model
        // without passing through the relay. A count of 0 leaves the transcript empty.
        for (std::int64_t s = 1; s <= count; ++s)
            messages.push_back({idOf(s), s, std::nullopt, a.id, MessageContent::make(QStringLiteral("x")), false, start,
                                std::nullopt});
        made->setMessages(std::move(messages));
        return made;
    }

    void script(std::vector<Reply> next)
    {
        std::lock_guard lock(mutex);
        replies.insert(replies.end(), next.begin(), next.end());
    }

    void startLoop()
    {
        run = std::make_unique<CancellationSource>();
        loop = std::make_unique<Started<void>>(model->reconciliation().runCacheReconciliation(*events, run->token()));
    }

    void stop()
    {
        // Without a running loop this does nothing, so tests may call it before every restart and
        // the destructor may call it again. Cancelling only asks: the loop is let run to its end
        // before its handle is dropped.
        if (!loop) return;
        run->cancel();
        EXPECT_TRUE(processEventsUntil([&] { return loop->done(); }));
        loop.reset();
    }

    std::int64_t elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count();
    }

    // Takes in the requests that reached the relay since the last call. Each is stamped with the
    // clock's time now, not on arrival, so it must be called before the clock moves on.
    void collect()
    {
        const auto all = relay.requests();
        for (std::size_t i = seen; i < all.size(); ++i) {
            if (all[i].path != "/v1/message-validity") continue;
            Asked one{elapsedMs(), {}};
            for (const auto& text : Json::parse(all[i].body))
                one.sequences.push_back(QString::fromStdString(text.get<std::string>()).right(12).toLongLong());
            asked.push_back(one);
        }
        seen = all.size();
    }

    // Moves the clock from sleep to sleep until `count` requests were made, the loop ended or the
    // clock passed `horizon`.
    void runUntil(std::size_t count, std::chrono::seconds horizon)
    {
        while (asked.size() < count && clock.now() - origin <= horizon) {
            // The clock moves only once something sleeps, and the requests seen so far have been
            // collected by then. A pending sleeper also means there is a deadline to read below.
            ASSERT_TRUE(processEventsUntil([&] {
                collect();
                return asked.size() >= count || loop->done() || clock.pendingSleepers() > 0;
            }));
            if (asked.size() >= count || loop->done()) break;
            clock.advanceTo(*clock.nextDeadline());
            drainEvents();
        }
        // Catches what arrived during the last drain when the horizon ended the loop.
        collect();
    }

    std::vector<std::int64_t> sequences() const
    {
        std::vector<std::int64_t> result;
        for (const auto& m : model->state().messages)
            result.push_back(m.sequence);
        return result;
    }

    // Both ends are included and the order is descending, as the requests list their ids:
    // range(250, 151) has 100 entries.
    static std::vector<std::int64_t> range(std::int64_t from, std::int64_t downTo)
    {
        std::vector<std::int64_t> result;
        for (std::int64_t s = from; s >= downTo; --s)
            result.push_back(s);
        return result;
    }

    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    ManualClock::Instant origin;
    // What the relay's route uses goes first, so it outlives the relay's threads.
    std::mutex mutex;
    std::deque<Reply> replies;
    TestRelay relay;
    std::unique_ptr<RelayEvents> events;
    std::unique_ptr<ConversationModel> model;
    std::unique_ptr<CancellationSource> run;
    std::unique_ptr<Started<void>> loop;
    std::vector<QUuid> discarded;
    std::vector<Asked> asked;
    // Index of the first relay request not yet examined. It stays put when a test clears `asked`,
    // so requests from an earlier phase are not counted again.
    std::size_t seen = 0;
};

} // namespace

TEST_F(ConversationReconcileTest, APassAsksAHundredIdsAtATimeNewestFirstAndTheNextComesTenMinutesLater)
{
    model = make(250);
    startLoop();
    runUntil(4, 700s);
    // 250 messages make batches of 100, 100 and 50, with 35 ms between them. The ten minutes count
    // from the end of the pass, not its start: 70 ms + 600 s = 600'070.
    const std::vector<Asked> expected = {
        {0, range(250, 151)}, {35, range(150, 51)}, {70, range(50, 1)}, {600'070, range(250, 151)}};
    EXPECT_EQ(asked, expected);

    // Closed and opened again 100 s after a complete pass: the next one waits the 500 s left.
    stop();
    model = make(3);
    asked.clear();
    origin = clock.now();
    startLoop();
    runUntil(1, 1s);
    ASSERT_EQ(asked.size(), 1u);
    // The request reaches the relay before its answer reaches the model, so stopping right after
    // it could cut the pass short. The recorded time shows that the pass is complete.
    ASSERT_TRUE(processEventsUntil([&] { return model->reconciliation().lastCacheReconciliation().has_value(); }));
    const auto passEnded = clock.now();
    stop();
    clock.advance(100s);
    startLoop();
    runUntil(2, 800s);
    ASSERT_EQ(asked.size(), 2u);
    // 100 s spent closed plus 500 s of waiting. A restart that forgot the last pass would ask at
    // 100 s, and one that began the interval afresh at 700 s.
    EXPECT_EQ(clock.now() - passEnded, std::chrono::nanoseconds(600s));
}

TEST_F(ConversationReconcileTest, TheRelaysAnswersDecideHowThePassEnds)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::size_t requests;
        std::vector<std::int64_t> at;
        bool loopEnds;
        std::vector<std::int64_t> left;
    };
    // range() counts down while the model holds its messages in ascending order, so the list is
    // turned round; dropping its last entry then removes sequence 150.
    std::vector<std::int64_t> all = range(150, 1);
    std::reverse(all.begin(), all.end());
    std::vector<std::int64_t> without150(all.begin(), all.end() - 1);
    // 150 messages need two batches, 150..51 and 50..1. A 404 on the first ends the pass without
    // the second. In the 500 case the second batch fails at 35 ms, and 30 s later gives 30'035.
    // Sequence 999 belongs to no message here, and that answer also leads to a new pass after 30
    // s.
    const std::vector<Case> cases = {
        {"404: the pass is complete, the next in 600 s", {{404, {}}}, 2, {0, 600'000}, false, all},
        {"403: no further pass", {{403, {}}}, 1, {0}, true, all},
        {"500 on the second request: the first batch's removals stay, a new pass 30 s later",
         {{200, {150}}, {500, {}}},
         3,
         {0, 35, 30'035},
         false,
         without150},
        {"an id that was not asked: nothing of that batch goes", {{200, {999}}}, 2, {0, 30'000}, false, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's loop still runs on the model that is about to be replaced, so it
        // ends first; replies it left unused are cleared as well.
        stop();
        asked.clear();
        origin = clock.now();
        {
            std::lock_guard lock(mutex);
            replies.clear();
        }
        script(c.replies);
        model = make(150);
        startLoop();
        runUntil(c.requests, 700s);
        std::vector<std::int64_t> at;
        for (const auto& one : asked)
            at.push_back(one.at);
        EXPECT_EQ(at, c.at);
        if (c.loopEnds) {
            // 700 s is beyond the 600 s interval, so a loop that was merely waiting would have
            // asked again by now.
            clock.advance(700s);
            EXPECT_TRUE(processEventsUntil([&] { return loop->done(); })) << "the loop ends";
            collect();
            EXPECT_EQ(asked.size(), c.requests);
        }
        // Where the loop goes on, the last request awaited left after the scripted answers were
        // handled, so their removals are already in the transcript.
        EXPECT_EQ(sequences(), c.left);
    }
}

TEST_F(ConversationReconcileTest, AnUnavailableMessageLeavesEverythingOnThisDevice)
{
    // Three received messages waiting for their receipts.
    model = make(0);
    std::vector<StoredMessage> page;
    for (std::int64_t s = 1; s <= 3; ++s)
        page.push_back({s, a.text(b, QStringLiteral("Coucou")), std::nullopt, start});
    // Going through the page, unlike setMessages(), is what gives the messages pending receipts.
    runTask(model->pages().applyNewMessages(page, {}, true));
    ASSERT_EQ(model->state().pendingReceipts.size(), 3u);
    // Index 1 is sequence 2, the middle one, so a neighbour on each side must survive.
    const QUuid gone = model->state().messages[1].id;

    runTask(model->reconciliation().removeUnavailableMessages({gone}));
    EXPECT_EQ(sequences(), (std::vector<std::int64_t>{1, 3}));
    // Receipts are kept by sequence, while the deleted set and the attachment discard go by id;
    // the removal has to reach all of them.
    EXPECT_EQ(model->state().pendingReceipts, (std::set<std::int64_t>{1, 3}));
    EXPECT_TRUE(model->state().deletedMessages.contains(gone));
    EXPECT_EQ(discarded, std::vector<QUuid>{gone});

    // An empty answer removes nothing and publishes nothing.
    const auto revision = model->state().messageRevision;
    script({{200, {}}});
    startLoop();
    runUntil(1, 1s);
    stop();
    EXPECT_EQ(model->state().messageRevision, revision);
}
