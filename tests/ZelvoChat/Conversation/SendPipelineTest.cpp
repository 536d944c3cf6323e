// The order of a send's stages, over stages that only record what they were asked: which stages a
// failure skips, when a lost answer still counts as accepted, and that the screen's going away
// leaves before the settle. What each screen does at each stage is tested with the screen.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/SendPipeline.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "support/TaskRunner.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

// Runs runSend over stages that log their names into calls, and checks that log against the order
// each outcome must give. The stages from the identity check to the post go through step, which
// can cancel the screen's source or throw in one chosen stage; the settles and end only log. held
// answers relayHolds, which turns a failed post into an accepted send. Both tests build a fresh
// clock, source and stages for each case, and set screen before runSend starts.
struct RecordingStages final : zelvo::SendStages {
    // The stage that throws, and the stage during which the screen goes away.
    std::string failing;
    std::string cancelling;
    bool held = false;
    CancellationSource* screen = nullptr;
    std::vector<std::string> calls;

    // The name is logged first, so a stage that cancels or throws still appears in calls.
    // Cancelling does not throw by itself: the stage then returns as if it had passed. An empty
    // cancelling or failing matches no stage.
    void step(const std::string& name)
    {
        calls.push_back(name);
        if (name == cancelling) screen->cancel();
        if (name == failing) throw std::runtime_error(name);
    }
    // The name is taken by value because a coroutine keeps its parameters in its own frame, where
    // a reference to a temporary could dangle. A throw from step is held in the task and comes out
    // where it is awaited.
    QCoro::Task<void> awaitedStep(std::string name)
    {
        step(name);
        co_return;
    }

    // The expected lists name upload even with false here, so that stage is asked for on a send
    // without a file too.
    bool sendsFile() const override { return false; }
    void checkIdentity() override { step("identity"); }
    void refused(std::exception_ptr) override { calls.push_back("refused"); }
    void begin() override { step("begin"); }
    QCoro::Task<void> seal(CancellationToken) override { return awaitedStep("seal"); }
    void showPreview() override { step("preview"); }
    QCoro::Task<void> upload(CancellationToken) override { return awaitedStep("upload"); }
    QCoro::Task<void> writeOutbox(CancellationToken) override { return awaitedStep("outbox"); }
    QCoro::Task<void> post(CancellationToken) override { return awaitedStep("post"); }
    bool relayHolds() const override { return held; }
    void settleAccepted() override { calls.push_back("accepted"); }
    // What step threw carries the stage's name, so a throw in seal is logged as failed:seal.
    void settleFailed(std::exception_ptr failure) override
    {
        try {
            std::rethrow_exception(failure);
        } catch (const std::runtime_error& error) {
            calls.push_back(std::string("failed:") + error.what());
        }
    }
    void end() override { calls.push_back("end"); }
};

using Calls = std::vector<std::string>;

TEST(SendPipelineTest, EachFailureSkipsTheStagesAfterItAndEndsInTheSettle)
{
    const struct {
        const char* name;
        std::string failing;
        bool held;
        Calls calls;
        bool accepted;
    } cases[] = {
        {"every stage passes",
         "",
         false,
         {"identity", "begin", "seal", "preview", "upload", "outbox", "post", "accepted", "end"},
         true},
        {"a key in doubt changes nothing", "identity", false, {"identity", "refused"}, false},
        {"a seal that fails shows no preview",
         "seal",
         false,
         {"identity", "begin", "seal", "failed:seal", "end"},
         false},
        {"a failed upload writes no outbox and posts nothing",
         "upload",
         false,
         {"identity", "begin", "seal", "preview", "upload", "failed:upload", "end"},
         false},
        {"an outbox not on disk posts nothing",
         "outbox",
         false,
         {"identity", "begin", "seal", "preview", "upload", "outbox", "failed:outbox", "end"},
         false},
        {"a post that failed",
         "post",
         false,
         {"identity", "begin", "seal", "preview", "upload", "outbox", "post", "failed:post", "end"},
         false},
        {"a lost answer whose stored copy came in",
         "post",
         true,
         {"identity", "begin", "seal", "preview", "upload", "outbox", "post", "accepted", "end"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        CancellationSource screen;
        RecordingStages stages;
        stages.failing = c.failing;
        stages.held = c.held;
        stages.screen = &screen;
        const bool accepted = runTask(zelvo::runSend(stages, clock, screen.token()));
        EXPECT_EQ(stages.calls, c.calls);
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST(SendPipelineTest, AScreenThatGoesAwayMidSendIsNeitherSettledNorEnded)
{
    for (const std::string stage : {"seal", "upload", "outbox", "post"}) {
        SCOPED_TRACE(stage);
        ManualClock clock;
        CancellationSource screen;
        RecordingStages stages;
        stages.cancelling = stage;
        stages.screen = &screen;
        // The stage only cancels and returns, so the CancelledError has to come out of runSend,
        // even when post, the last stage, has already gone through.
        EXPECT_THROW(runTask(zelvo::runSend(stages, clock, screen.token())), CancelledError);
        // back() on an empty vector is undefined, so an empty log must stop the test here.
        ASSERT_FALSE(stages.calls.empty());
        EXPECT_EQ(stages.calls.back(), stage);
    }
}

} // namespace
