// The inbox model that goes while its loop waits (for its page from the relay, for the events
// object between cycles): the loop ends at once, and touches nothing of the model on its way out
// (the sanitizer build checks that).

#include <gtest/gtest.h>

#include "InboxLoopFixture.h"
#include "support/LifetimeChecks.h"

#include <functional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

class InboxLifetimeTest : public ::testing::Test, public InboxLoopFixture {
public:
    InboxLifetimeTest() : InboxLoopFixture(bob(), {alice()}) {}
};

} // namespace

TEST_F(InboxLifetimeTest, DestroyedWhileItsLoopWaitsTheLoopEnds)
{
    struct Case {
        const char* name;
        // Brings the started loop to the wait the case is about.
        std::function<void(InboxLifetimeTest&)> reachWait;
    };
    const std::vector<Case> cases{
        {"waiting for its page",
         [](InboxLifetimeTest& t) {
             t.relay.holdNext("GET", "/v1/inbox", TestRelay::HoldPoint::unstored);
             t.startLoop();
             EXPECT_TRUE(processEventsUntil([&] { return t.relay.heldRequests() == 1; }));
         }},
        {"waiting on the events object between cycles",
         [](InboxLifetimeTest& t) {
             // With the stream up the loop waits on the events object rather than long-polling.
             if (!t.stream) t.connectStream();
             t.startLoop();
             t.settle();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!inbox) makeInbox();
        c.reachWait(*this);
        ASSERT_FALSE(loop->done());
        inbox.reset();
        relay.release();
        expectEndsAfterItsObjectWent(*loop);
        loop.reset();
        drainEvents();
    }
}
