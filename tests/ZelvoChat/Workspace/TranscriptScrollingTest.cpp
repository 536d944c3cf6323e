// The decisions behind the transcript's scrolling and read acknowledgement: the end anchor, the
// position kept while an earlier page comes in, what counts as seen, and the pace of the
// acknowledgements on the injected clock.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Transcript/ReadAcknowledgement.h"
#include "ZelvoChat/Transcript/TranscriptEndAnchor.h"
#include "ZelvoChat/Transcript/TranscriptPrependAnchor.h"

#include <QCoreApplication>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// IDs made here share one kind and differ only in `sequence`, so two of them are equal exactly
// when their numbers are. `item(0)` stands apart in the prepend test, where it is the page and no
// row carries it.
TranscriptItem::ID item(int n)
{
    return {.kind = TranscriptItem::Kind::hippie, .sequence = n};
}

// Only the first field carries the number. `uuid(0)` would be the null QUuid, so the callers
// number from 1.
QUuid uuid(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

// Each case replays its history on a fresh anchor, then makes one more update and checks two
// things: whether that update asks for a settle, and which pin it leaves. The two are independent:
// "nothing changed" keeps the `end` pin yet returns false.
TEST(TranscriptEndAnchorTest, updateTable)
{
    // Each case starts from an anchor that saw `before` (end with last message 1, no local send)
    // and was put in the given state.
    struct Case {
        const char* what;
        bool userScrolledFirst;
        bool jumpFirst;
        // Jumps are told apart by this id. Every jump in the table aims at item 3, so 7 after the
        // first update is a new jump, while 5 after `jumpFirst` is the one already followed.
        std::optional<int> jump; // request id of the update's jump
        std::optional<int> localSend;
        // The anchor has already seen message 1, so 1 means no new message and 2 means one
        // arrived.
        int lastMessage;
        bool settles;
        TranscriptEndAnchor::Pin pin;
    };
    const std::vector<Case> cases = {
        {"a new jump follows its target", true, false, 7, {}, 1, true, TranscriptEndAnchor::Pin::jump},
        {"a new local send returns to the end", true, false, {}, 9, 2, true, TranscriptEndAnchor::Pin::end},
        {"a local send drops a kept jump", false, true, 5, 9, 1, true, TranscriptEndAnchor::Pin::end},
        {"a new message while following the end settles", false, false, {}, {}, 2, true, TranscriptEndAnchor::Pin::end},
        {"a new message while scrolled up does nothing", true, false, {}, {}, 2, false, TranscriptEndAnchor::Pin::none},
        {"a new message while keeping a jump does nothing",
         false,
         true,
         5,
         {},
         2,
         false,
         TranscriptEndAnchor::Pin::jump},
        {"nothing changed", false, false, {}, {}, 1, false, TranscriptEndAnchor::Pin::end},
        {"the same jump again", false, true, 5, {}, 1, false, TranscriptEndAnchor::Pin::jump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TranscriptEndAnchor anchor;
        const TranscriptEnd before{.lastMessage = uuid(1)};
        // The very first update asks for a settle although it brings neither a jump nor a local
        // send. It also records message 1, against which the update under test is compared.
        EXPECT_TRUE(anchor.update(before, std::nullopt));
        if (c.jumpFirst) EXPECT_TRUE(anchor.update(before, TranscriptJump{uuid(5), item(3)}));
        // The scroll comes after any jump and before the update under test, which must find the
        // anchor already released from the end.
        if (c.userScrolledFirst) anchor.userScrolled();
        TranscriptEnd end{.lastMessage = uuid(c.lastMessage)};
        if (c.localSend) end.localSend = uuid(*c.localSend);
        std::optional<TranscriptJump> jump;
        if (c.jump) jump = TranscriptJump{uuid(*c.jump), item(3)};
        // `update` has to run before `pin()` is read, as the pin checked next is the state this
        // call leaves.
        EXPECT_EQ(anchor.update(end, jump), c.settles);
        EXPECT_EQ(anchor.pin(), c.pin);
    }
}

TEST(TranscriptEndAnchorTest, userScrollsStopAndTheBottomResumes)
{
    // The limit for resuming lies between the two neighbouring cases: a scroll ending at 2 follows
    // again, one ending at 3 does not.
    struct Case {
        double endedAt;
        bool follows;
    };
    for (const Case& c : {Case{2, true}, Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(c.endedAt);
        TranscriptEndAnchor anchor;
        anchor.update({}, std::nullopt);
        anchor.userScrolled();
        EXPECT_FALSE(anchor.following());
        anchor.scrollEnded(c.endedAt);
        EXPECT_EQ(anchor.following(), c.follows);
    }
    TranscriptEndAnchor anchor;
    // On a fresh anchor a move of 0.6 is corrected and one of 0.4 is left alone, so tiny layout
    // shifts cause no scrolling.
    EXPECT_TRUE(anchor.correctsMove(0.6));
    EXPECT_FALSE(anchor.correctsMove(0.4));
    // A kept jump is not undone by the end's corrections, nor by a scroll ending at the bottom.
    anchor.update({}, TranscriptJump{uuid(1), item(1)});
    // 40 is far over the limit that 0.6 passed above, so it is the kept jump that refuses the
    // correction and not the size of the move.
    EXPECT_FALSE(anchor.correctsMove(40));
    anchor.scrollEnded(0);
    EXPECT_EQ(anchor.pin(), TranscriptEndAnchor::Pin::jump);
}

// `unitY` is the row's top as a fraction of the free height, viewport less row. A top at 100 with
// a row of 100 in a viewport of 600 gives 100 / (600 - 100) = 0.2.
TEST(TranscriptPrependAnchorTest, keepsTheHighestVisibleRow)
{
    const double inset = 56;
    const double height = 600;
    struct Case {
        const char* what;
        // The first case lists the lower row first, so picking the first entry instead of the
        // smallest top would fail.
        std::vector<std::pair<TranscriptItem::ID, QRectF>> rows;
        TranscriptItem::ID target;
        double unitY;
    };
    // The row of height 599.5 leaves only 0.5 of free height: 56 / 0.5 = 112, which is clamped to
    // 1. Where no row has its top in the band, the target falls back to the page, `item(0)`, with
    // `unitY` 0.
    const std::vector<Case> cases = {
        {"the highest row in the band", {{item(2), {0, 300, 10, 100}}, {item(1), {0, 100, 10, 100}}}, item(1), 0.2},
        {"half a point above the inset counts", {{item(1), {0, inset - 0.5, 10, 100}}}, item(1), (inset - 0.5) / 500},
        {"a top at the bottom edge does not", {{item(1), {0, height, 10, 100}}}, item(0), 0},
        {"a row taller than the viewport started above the band", {{item(1), {0, -200, 10, 1000}}}, item(0), 0},
        {"a row nearly as tall as the viewport keeps its top offset, clamped",
         {{item(1), {0, inset, 10, height - 0.5}}},
         item(1),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto anchor = TranscriptPrependAnchor::make(item(0), c.rows, inset, height);
        EXPECT_EQ(anchor.page, item(0));
        EXPECT_EQ(anchor.target, c.target);
        EXPECT_DOUBLE_EQ(anchor.unitY, c.unitY);
    }
    // Restored, the row's top comes back where it was.
    const auto anchor = TranscriptPrependAnchor::make(item(0), {{item(4), {0, 250, 10, 80}}}, inset, height);
    // The way back multiplies by the same free height: 250 / (600 - 80) is about 0.481, and 0.481
    // of 520 is 250 again. The tolerance absorbs the rounding of the division and the product.
    EXPECT_NEAR(anchor.topIn(height, 80), 250, 1e-9);
}

// A row counts as seen when half of it, or half of the band if the row is taller, lies inside the
// band. The end marker offers a second way for the sequences in `readAtEnd`.
TEST(ReadAcknowledgementTest, seenSequences)
{
    const QSizeF viewport(400, 500);
    const double inset = 100; // the band runs from 100 to 500
    struct Case {
        const char* what;
        QRectF frame;
        std::optional<QRectF> end;
        bool seen;
    };
    // The band is 400 high. A frame from 450 to 550 has 50 of its 100 inside; one from 451 has 49.
    // The row 1000 high covers 200 of the band from 300, exactly half, and 199 from 301. For the
    // marker it is the bottom edge that counts: 496 + 5 = 501 passes, 501.5 does not, and 95 + 5 =
    // 100 only touches the band's top.
    const std::vector<Case> cases = {
        {"half inside the band", {0, 450, 400, 100}, {}, true},
        {"49 % inside", {0, 451, 400, 100}, {}, false},
        {"half under the header", {0, 50, 400, 100}, {}, true},
        {"a row of height 0", {0, 200, 400, 0}, {}, false},
        {"a row taller than the band covering half of it", {0, 300, 400, 1000}, {}, true},
        {"a row taller than the band covering less than half", {0, 301, 400, 1000}, {}, false},
        {"end marker 1 point below the band", {0, -500, 1, 1}, QRectF(0, 496, 400, 5), true},
        {"end marker 1.5 points below the band", {0, -500, 1, 1}, QRectF(0, 496.5, 400, 5), false},
        {"end marker above the band", {0, -500, 1, 1}, QRectF(0, 95, 400, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenInputs inputs{.focused = true, .viewport = viewport, .topInset = inset};
        inputs.frames.messages = {{7, c.frame}};
        inputs.frames.end = c.end;
        // In the marker cases the row's own frame lies at -500, out of the band, so 7 can be seen
        // only through this set.
        if (c.end) inputs.readAtEnd = {7};
        EXPECT_EQ(seenSequences(inputs).contains(7), c.seen);
    }
    SeenInputs visible{.focused = true, .viewport = viewport, .topInset = inset};
    visible.frames.messages = {{7, {0, 200, 400, 50}}};
    // The baseline has to hold first: the checks below each take one condition away and would pass
    // for nothing if 7 were not seen here.
    ASSERT_EQ(seenSequences(visible), std::set<std::int64_t>{7});
    for (auto blind : {&SeenInputs::enabled, &SeenInputs::focused}) {
        SeenInputs inputs = visible;
        inputs.*blind = false;
        EXPECT_TRUE(seenSequences(inputs).empty());
    }
    // An inset equal to the viewport's height leaves a band of height 0, in which no row can be
    // seen.
    SeenInputs covered = visible;
    covered.topInset = 500;
    EXPECT_TRUE(seenSequences(covered).empty());
}

namespace {

struct Relay {
    std::vector<std::vector<std::int64_t>> calls;
    // Each call fails with the next status, while there is one.
    std::vector<std::int64_t> failures;
};

// The call is recorded before any failure is thrown, so a failed attempt counts in `calls` too.
// The batch is taken by value because a coroutine may outlive its caller's arguments; `relay` must
// stay alive until the task ends.
QCoro::Task<void> acknowledge(Relay* relay, std::vector<std::int64_t> batch)
{
    relay->calls.push_back(batch);
    if (!relay->failures.empty()) {
        const std::int64_t status = relay->failures.front();
        // A failure is used up once thrown, which lets the retry of the same batch succeed.
        relay->failures.erase(relay->failures.begin());
        throw parlume::MessagingError::relayStatus(status);
    }
    co_return;
}

// The end is exclusive: `range(240, 20)` holds 240 to 259. A count of 0 or less gives an empty
// set.
std::set<std::int64_t> range(std::int64_t from, std::int64_t count)
{
    std::set<std::int64_t> result;
    for (std::int64_t n = from; n < from + count; ++n)
        result.insert(n);
    return result;
}

// Handles the events pending now and returns without waiting for later ones; time in these tests
// passes only through the manual clock.
void settle()
{
    QCoreApplication::processEvents();
}

// `reads` is declared last because it is built from the clock and calls back into `relay` and
// `focused`. Destruction runs in reverse, so it goes before what it uses.
class ReadScheduler : public ::testing::Test {
public:
    parlume::ManualClock clock;
    Relay relay;
    bool focused = true;
    ReadAcknowledgement reads{clock,
                              [this](std::vector<std::int64_t> batch) { return acknowledge(&relay, std::move(batch)); },
                              [this] { return focused; }};

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }
};

} // namespace

TEST_F(ReadScheduler, sendsAscendingBatchesOnceTheSeenSetSettles)
{
    reads.setSeen(range(1, 250));
    advance(349ms);
    EXPECT_TRUE(relay.calls.empty());
    advance(1ms);
    // The 250 numbers leave together at 350 ms, cut into 100, 100 and 50. The count is asserted
    // because the checks below index into the calls.
    ASSERT_EQ(relay.calls.size(), 3u);
    EXPECT_EQ(relay.calls[0].size(), 100u);
    EXPECT_EQ(relay.calls[1].size(), 100u);
    EXPECT_EQ(relay.calls[2].size(), 50u);
    EXPECT_EQ(relay.calls[0].front(), 1);
    EXPECT_EQ(relay.calls[2].back(), 250);
    EXPECT_TRUE(std::is_sorted(relay.calls[1].begin(), relay.calls[1].end()));
    // Each number goes once in the viewport's life.
    reads.setSeen(range(240, 20));
    advance(350ms);
    ASSERT_EQ(relay.calls.size(), 4u);
    // Of 240 to 259, the first eleven were sent in the earlier batches, which leaves the nine from
    // 251.
    EXPECT_EQ(relay.calls[3], (std::vector<std::int64_t>{251, 252, 253, 254, 255, 256, 257, 258, 259}));
}

TEST_F(ReadScheduler, waitsForTheSetToStaySettled)
{
    // A row scrolled past within 0.35 s is never acknowledged; the wait starts over at every
    // change.
    reads.setSeen({1});
    // Two waits of 200 ms exceed 350 ms together, so a timer that did not restart would send
    // within the second one. The last change comes at 400 ms and the batch leaves at 750 ms.
    advance(200ms);
    reads.setSeen({2});
    advance(200ms);
    reads.setSeen({2, 3});
    advance(349ms);
    EXPECT_TRUE(relay.calls.empty());
    advance(1ms);
    EXPECT_EQ(relay.calls, (std::vector<std::vector<std::int64_t>>{{2, 3}}));
}

TEST_F(ReadScheduler, sendsNothingWhileTheWindowLosesTheFocus)
{
    focused = false;
    reads.setSeen({1, 2});
    // A second is well over the 350 ms wait, so only the missing focus can hold the batch back.
    advance(1s);
    EXPECT_TRUE(relay.calls.empty());
    // The focus coming back gives a new seen set, which goes out.
    focused = true;
    reads.setSeen({});
    reads.setSeen({1, 2});
    advance(350ms);
    EXPECT_EQ(relay.calls.size(), 1u);
}

// A transient failure stops the run: one call, then after 2 s the same 100 and the remaining 50,
// three in all. A refusal drops its batch and goes straight on to the 50, so both calls are made
// at once and waiting adds none.
TEST_F(ReadScheduler, retriesTransientFailuresAndDropsRefusals)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> failures;
        std::size_t callsAfterSettle;
        std::size_t callsAfterRetry;
        bool confirmed;
    };
    const std::vector<Case> cases = {
        {"a server error is tried again after 2 s", {500}, 1, 3, true},
        {"too many requests is tried again", {429}, 1, 3, true},
        {"a timeout is tried again", {408}, 1, 3, true},
        {"a refused credential is tried again", {401}, 1, 3, true},
        {"a conflict is tried again", {409}, 1, 3, true},
        {"a refusal is given up for this viewport", {403}, 2, 2, false},
        {"a bad batch is given up for this viewport", {400}, 2, 2, false},
        {"a batch of messages gone is given up", {404}, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock and the relay are new for each case and hide the fixture's, so no time, call
        // or refusal carries over.
        parlume::ManualClock clock;
        Relay relay{.failures = c.failures};
        ReadAcknowledgement reads(
            clock, [&](std::vector<std::int64_t> batch) { return acknowledge(&relay, std::move(batch)); },
            [] { return true; });
        reads.setSeen(range(1, 150));
        clock.advance(350ms);
        settle();
        EXPECT_EQ(relay.calls.size(), c.callsAfterSettle);
        // One millisecond short of the 2 s pause nothing more may go out; the single millisecond
        // after it releases the retry.
        clock.advance(1999ms);
        settle();
        EXPECT_EQ(relay.calls.size(), c.callsAfterSettle);
        clock.advance(1ms);
        settle();
        // With three calls, index `callsAfterRetry - 2` is 1, the retry. With two it is 0, so that
        // comparison is of the first call with itself.
        ASSERT_EQ(relay.calls.size(), c.callsAfterRetry);
        // The batch goes again exactly as it was, and the next one right after it.
        EXPECT_EQ(relay.calls[0], relay.calls[c.callsAfterRetry - 2]);
        EXPECT_EQ(relay.calls.back().size(), 50u);
        // Confirmed and refused numbers together make up the 150: all confirmed after a retry, or
        // 50 confirmed and the 100 of the first batch refused.
        EXPECT_EQ(reads.confirmed().size(), c.confirmed ? 150u : 50u);
        EXPECT_EQ(reads.refused().size(), c.confirmed ? 0u : 100u);
        // Seen again, a refused batch does not go out again.
        reads.setSeen({});
        reads.setSeen(range(1, 150));
        clock.advance(350ms);
        settle();
        EXPECT_EQ(relay.calls.size(), c.callsAfterRetry);
    }
}

// The relay takes a batch while a new seen set cancels the run that sent it: the batch counts as
// acknowledged, and the next run sends only what is new.
TEST_F(ReadScheduler, aBatchTakenWhileTheSeenSetChangesCountsAsAcknowledged)
{
    ReadAcknowledgement slow{clock,
                             [this](std::vector<std::int64_t> batch) -> QCoro::Task<void> {
                                 // Recorded before the sleep, so the test sees the call while it
                                 // is still unanswered.
                                 relay.calls.push_back(batch);
                                 co_await clock.sleep(100ms);
                             },
                             [] { return true; }};
    slow.setSeen({1, 2});
    advance(350ms);
    ASSERT_EQ(relay.calls.size(), 1u);
    // The change falls while the first call is pending. That call ends at 450 ms and the new wait,
    // begun at 350 ms, ends at 700 ms, which the last advance passes by reaching 800 ms.
    slow.setSeen({1, 2, 3});
    advance(100ms);
    EXPECT_EQ(slow.confirmed(), (std::set<std::int64_t>{1, 2}));
    advance(350ms);
    ASSERT_EQ(relay.calls.size(), 2u);
    EXPECT_EQ(relay.calls[1], std::vector<std::int64_t>{3});
}
