// A conversation model, or the events object its poll waits on, that goes while the model's work
// is suspended: every task ends, and none touches what went (the sanitizer build checks that).

#include "ConversationRelayFixture.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "support/LifetimeChecks.h"

#include <functional>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

// Each test lets a task suspend, destroys an object it depends on, and then expects the task to
// end. The events object made here points to the fixture's clock and settings, so it must go
// before the fixture does.
class ConversationLifetimeTest : public ConversationRelayFixture {
protected:
    std::unique_ptr<zelvo::RelayEvents> makeEvents()
    {
        zelvo::RelayEvents::Environment environment;
        environment.clock = &clock;
        environment.settings = &settings;
        return std::make_unique<zelvo::RelayEvents>(environment);
    }
};

} // namespace

TEST_F(ConversationLifetimeTest, DestroyedWhileItsWorkWaitsOnTheRelayEveryTaskEnds)
{
    // The method and path name the request to hold. begin is a function because the task may start
    // only after the hold is armed.
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::function<QCoro::Task<void>(zelvo::ConversationModel&, zelvo::RelayEvents&)> begin;
    };
    const std::vector<Case> cases{
        {"the poll", "GET", "/v1/thread-poll",
         [](zelvo::ConversationModel& m, zelvo::RelayEvents& events) { return m.poll().runPolling(events, {}); }},
        {"a timer change", "PUT", "/v1/conversation",
         [](zelvo::ConversationModel& m, zelvo::RelayEvents&) {
             return m.lifetimes().changeTimer(ConversationTimer::oneWeek);
         }},
        {"a send", "POST", "/v1/messages",
         [](zelvo::ConversationModel& m, zelvo::RelayEvents&) {
             m.composerDraft().setText(QStringLiteral("Bonjour"));
             return m.composerSender().send();
         }},
        {"a deletion", "POST", "/v1/message-changes",
         [](zelvo::ConversationModel& m, zelvo::RelayEvents&) {
             return m.lifetimes().deleteMessage(QUuid::createUuid(), std::nullopt, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = makeEvents();
        auto model = make(a, b);
        relay.holdNext(c.method, c.path, TestRelay::HoldPoint::unstored);
        Started<void> task(c.begin(*model, *events));
        // The model may go only once the relay holds the request; before that, the task might not
        // be suspended where the case intends.
        ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; })) << "never reached the relay";
        ASSERT_FALSE(task.done());

        // The model goes before the release, so the relay's answer arrives when nobody is left to
        // receive it.
        model.reset();
        relay.release();
        expectEndsAfterItsObjectWent(task);
        // Runs what is still queued within this case, so a late touch shows under its name.
        drainEvents();
    }
}

TEST_F(ConversationLifetimeTest, ThePollEndsWhenTheEventsObjectItWaitsOnGoes)
{
    auto events = makeEvents();
    runTask(events->run(std::nullopt, false)); // out of the foreground: the poll waits on the events
    auto model = make(a, b);
    Started<void> task(model->poll().runPolling(*events, {}));
    // A waiter proves that the poll is suspended on the events object and not on a request.
    ASSERT_TRUE(processEventsUntil([&] { return events->waiterCount() > 0; }));
    // Here the model stays alive until the task has ended, so only the loss of the events object
    // can end it.
    events.reset();
    expectEndsAfterItsObjectWent(task);
    model.reset();
    drainEvents();
}
