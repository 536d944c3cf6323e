// The pane's timeline and the lifetime badge: pure computations on what a model holds.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QSet>

#include <limits>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::TranscriptItem;
using Message = ConversationModel::Message;

namespace {

// Sets only what the timeline and the badge read here. The expiry stays unset, which stands for a
// permanent message.
Message message(std::int64_t sequence, std::optional<std::int64_t> sentAt)
{
    Message m;
    m.id = QUuid::createUuid();
    m.sequence = sequence;
    m.sentAt = sentAt;
    return m;
}

HippieVisit visit(std::int64_t sequence, std::int64_t sentAt)
{
    return {sequence, QStringLiteral("passage"), sentAt, std::nullopt};
}

MissedCall call(std::int64_t missedAt)
{
    return {QUuid::createUuid(), std::nullopt, missedAt, missedAt + 86400};
}

// "m4" for message 4 (by sequence), "v3" for visit 3, "c100" for a call missed at 100.
std::vector<std::string> labels(const std::vector<TranscriptItem>& items)
{
    std::vector<std::string> result;
    for (const auto& item : items) {
        if (const auto* m = item.message()) result.push_back("m" + std::to_string(m->sequence));
        if (const auto* v = item.hippie()) result.push_back("v" + std::to_string(v->sequence));
        if (const auto* c = item.missed()) result.push_back("c" + std::to_string(c->missedAt));
    }
    return result;
}

class ConversationTimelineTest : public ::testing::Test {
public:
    // Builds a new model for each call, so visits and calls set in one case do not reach the next.
    // The model is given a pointer to the fixture's clock and has to be gone before the fixture
    // is.
    std::unique_ptr<ConversationModel> make()
    {
        const RelayConfiguration configuration = a.configurationWith(b, QStringLiteral("http://127.0.0.1:9"));
        ConversationModel::Environment environment;
        environment.clock = &clock;
        return std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), a.identity, 0,
                                                   std::nullopt, nullptr, environment);
    }

    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
};

} // namespace

// Messages and visits are ordered by sequence, calls by time. The relay lists calls newest first,
// so taking them from the end yields the oldest first.
TEST_F(ConversationTimelineTest, MessagesVisitsAndMissedCallsInterleave)
{
    struct Case {
        const char* name;
        std::vector<Message> messages;
        std::vector<HippieVisit> visits;
        // As the relay lists them; the merge consumes them from the end.
        std::vector<MissedCall> calls;
        std::vector<std::string> expected;
    };
    // In the last case the call at 150 is taken first: it is later than message 1 (100) and
    // earlier than visit 2 (200), so it goes between them. The call at 900 finds no later item and
    // is appended. In the case without a send time, message 2 offers nothing to compare with 150,
    // so the call waits for message 3 at 300.
    const std::vector<Case> cases{
        {"a visit of a message's sequence comes after it",
         {message(4, 400), message(5, 500)},
         {visit(3, 300), visit(5, 510)},
         {},
         {"v3", "m4", "m5", "v5"}},
        {"no messages: the visits, then every call from the last listed",
         {},
         {visit(1, 100), visit(2, 200)},
         {call(500), call(300)},
         {"v1", "v2", "c300", "c500"}},
        {"visits are timed items too", {}, {visit(1, 100), visit(2, 200)}, {call(150)}, {"v1", "c150", "v2"}},
        {"a call at exactly a send time comes first",
         {message(1, 100), message(2, 200)},
         {},
         {call(200)},
         {"m1", "c200", "m2"}},
        {"a message without a send time never has a call before it",
         {message(1, 100), message(2, std::nullopt), message(3, 300)},
         {},
         {call(150)},
         {"m1", "m2", "c150", "m3"}},
        {"a call newer than everything comes last",
         {message(1, 100)},
         {visit(2, 200)},
         {call(900), call(150)},
         {"m1", "c150", "v2", "c900"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = make();
        model->setHippieVisits(test.visits);
        model->setMissedCalls(test.calls);
        EXPECT_EQ(labels(model->transcript(test.messages)), test.expected);
        // Either list on its own is enough to turn the flag on.
        EXPECT_EQ(model->state().hasMissedCallsOrVisits(), !test.visits.empty() || !test.calls.empty());
    }
}

// One UUID serves the message, the missed call and both callback requests, and the message and the
// visit share the number 7. Ids built from the payload alone would therefore collide.
TEST_F(ConversationTimelineTest, ItemsAreKeyedByKindAndPayload)
{
    const Message m = message(7, 100);
    Message other = m;
    other.sequence = 8;
    const MissedCall missed{m.id, std::nullopt, 100, 200};
    const zelvo::CallbackRequest first{m.id, 1, 100};
    const zelvo::CallbackRequest second{m.id, 2, 100};
    const std::vector<TranscriptItem> items{{m}, {missed}, {visit(7, 1)}, {first}, {second}};
    // A set drops equal ids, so five entries left from five items means that they all differ.
    QSet<TranscriptItem::ID> ids;
    for (const auto& item : items)
        ids.insert(item.id());
    EXPECT_EQ(ids.size(), 5) << "the same UUID or number under another kind or generation is another item";
    EXPECT_EQ(TranscriptItem{other}.id(), TranscriptItem{m}.id()) << "a message is its id";
    EXPECT_EQ(TranscriptItem{visit(7, 99)}.id(), TranscriptItem{visit(7, 1)}.id()) << "a visit is its sequence";
}

// The lifetime is the expiry minus the send time, and a badge appears only when it matches a timer
// value other than the conversation's own. Sent at 1000 and expiring at 4600 gives 3600: one hour,
// shown under a timer of 86400 but not under 3600.
TEST_F(ConversationTimelineTest, LifetimeBadgeShowsOnlyALifetimeOtherThanTheTimer)
{
    // The limits make a plain subtraction overflow: 1000 minus the lowest value is above the
    // 64-bit range, and -1000 minus the highest is below it. Signed overflow is undefined in C++,
    // so these rows must end without a badge and without that arithmetic.
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::optional<std::int64_t> sentAt;
        std::optional<std::int64_t> expiresAt; // Unix seconds; none: permanent
        std::optional<std::int64_t> timer;
        std::optional<ConversationTimer> badge;
    };
    // An absent timer and a timer of 0 are different: 0 means off, where a permanent message is
    // the norm, while absent means unknown, so there is nothing to compare with. 3601, 59, 61 and
    // -60 match no timer and are not rounded to a near one.
    const std::vector<Case> cases{
        {"one hour in a one-day conversation", 1000, 1000 + 3600, 86400, ConversationTimer::oneHour},
        {"follows the timer", 1000, 1000 + 3600, 3600, std::nullopt},
        {"no timer's lifetime", 1000, 1000 + 3601, 86400, std::nullopt},
        {"raw 59", 1000, 1000 + 59, 86400, std::nullopt},
        {"raw 61", 1000, 1000 + 61, 86400, std::nullopt},
        {"raw -60", 1000, 1000 - 60, 86400, std::nullopt},
        {"permanent among expiring messages", 1000, std::nullopt, 86400, ConversationTimer::off},
        {"permanent with the timer off", 1000, std::nullopt, 0, std::nullopt},
        {"timer not reported yet", 1000, 1000 + 3600, std::nullopt, std::nullopt},
        {"no send time", std::nullopt, 1000 + 3600, 86400, std::nullopt},
        {"send time at the lowest limit", min, 1000, 86400, std::nullopt},
        {"send time at the highest limit", max, -1000, 86400, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Message m = message(1, test.sentAt);
        if (test.expiresAt) m.expiresAt = QDateTime::fromSecsSinceEpoch(*test.expiresAt, Qt::UTC);
        EXPECT_EQ(zelvo::lifetimeBadge(m, test.timer), test.badge);
    }
}
