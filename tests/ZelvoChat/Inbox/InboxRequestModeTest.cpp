// How the inbox loop asks for its pages as the relay answers: each case replays a run's cycles
// (stream up or down, then how the cycle ended) and checks the request each cycle made. A refusal
// (400) is put on the options it can be blamed on, as the loop does; anything else is a failure.

#include <gtest/gtest.h>

#include <vector>

#include "ZelvoChat/Inbox/InboxRequestMode.h"

using zelvo::InboxRequestMode;
using Request = InboxRequestMode::Request;
using Stage = InboxRequestMode::Stage;

namespace {

enum class End {
    success,
    refusal,
    failure,
    // At the cycle's first snapshot, before its regular request.
    snapshotRefusal,
    snapshotFailure,
};

struct Cycle {
    bool connected;
    // The regular request the cycle makes (none is made when its first snapshot fails).
    Request request;
    End end;
    // What a completed cycle learnt.
    bool groupPrompt = false;
    bool unreadCheck = true;
};

struct Run {
    const char* name;
    std::vector<Cycle> cycles;
    bool unreadCheckAfter = true;
};

constexpr Request none{};
constexpr Request noWait{.noWait = true, .unreadRevision = true};
constexpr Request noWaitPlain{.noWait = true};
constexpr Request held{.hold = true, .unreadRevision = true};
constexpr Request heldPlain{.hold = true};

InboxRequestMode ended(const InboxRequestMode& mode, const Cycle& cycle, const Request& sent)
{
    const auto refused = [&](Stage stage) {
        return mode.blames(stage, sent) ? mode.afterRefusal(stage, sent) : mode.afterFailure(stage, sent);
    };
    switch (cycle.end) {
    case End::success:
        return mode.afterSuccess(sent, cycle.groupPrompt, cycle.unreadCheck);
    case End::refusal:
        return refused(Stage::regular);
    case End::failure:
        return mode.afterFailure(Stage::regular, sent);
    case End::snapshotRefusal:
        return refused(Stage::snapshot);
    case End::snapshotFailure:
        return mode.afterFailure(Stage::snapshot, sent);
    }
    return mode;
}

const Run runs[] = {
    {"a live stream asks at once with the unread revision",
     {{true, noWait, End::success}, {true, noWait, End::success}}},
    {"a stream down holds the answer, the revision allowed before any completed cycle",
     {{false, held, End::success}, {false, held, End::success}, {true, noWait, End::success}}},
    {"refusals drop the unread revision, then the wait item, for the rest of the run",
     {{true, noWait, End::refusal},
      {true, noWaitPlain, End::refusal},
      {true, none, End::refusal},
      {false, none, End::success},
      {true, none, End::success}}},
    {"a held answer refused twice leaves plain requests",
     {{false, held, End::refusal},
      {false, heldPlain, End::refusal},
      {false, none, End::success},
      {true, none, End::success}}},
    {"other failures ask again the way the failed request did",
     {{true, noWait, End::failure},
      {true, noWait, End::failure},
      {false, held, End::failure},
      {true, noWait, End::success}}},
    {"a refused snapshot blames the revision, then the wait item, while armed",
     {{true, none, End::snapshotRefusal},
      {true, noWaitPlain, End::success},
      {true, none, End::snapshotRefusal},
      {true, none, End::snapshotRefusal},
      {false, none, End::success},
      {true, none, End::success}}},
    {"a refused snapshot after a request without the wait item is a plain failure",
     {{true, noWait, End::refusal},
      {true, noWaitPlain, End::refusal},
      {true, none, End::success},
      {true, none, End::snapshotRefusal},
      {false, none, End::success}}},
    {"snapshot failures change nothing",
     {{true, none, End::snapshotFailure}, {false, held, End::snapshotFailure}, {true, noWait, End::success}}},
    {"a full group page asks at once while the stream is down",
     {{false, held, End::success, true}, {false, noWait, End::success}, {false, held, End::success}}},
    {"a refused unread check stays off after the cycle",
     {{true, noWait, End::success, false, false}, {true, noWait, End::failure}},
     false},
    {"with the wait item gone the revision mode is kept for requests that cannot send it",
     {{false, held, End::refusal},
      {false, heldPlain, End::refusal},
      {false, none, End::failure},
      {true, none, End::success}}},
};

TEST(InboxRequestModeTest, EachCycleAsksAsThePreviousAnswersAllow)
{
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        InboxRequestMode mode;
        for (std::size_t i = 0; i < run.cycles.size(); ++i) {
            const Cycle& cycle = run.cycles[i];
            const bool snapshotFailed = cycle.end == End::snapshotRefusal || cycle.end == End::snapshotFailure;
            const Request asked = mode.request(cycle.connected);
            if (!snapshotFailed) {
                EXPECT_EQ(asked.noWait, cycle.request.noWait) << "cycle " << i;
                EXPECT_EQ(asked.hold, cycle.request.hold) << "cycle " << i;
                EXPECT_EQ(asked.unreadRevision, cycle.request.unreadRevision) << "cycle " << i;
            }
            mode = ended(mode, cycle, snapshotFailed ? Request{} : asked);
        }
        EXPECT_EQ(mode.unreadCheck, run.unreadCheckAfter);
    }
}

} // namespace
