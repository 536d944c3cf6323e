// The road of a message, end to end on one relay: a device sends it, the relay stores it and
// announces it on the event stream, the stream wakes the other device's waiting poll, and the page
// that poll reads opens on the other side. And one device that holds a direct conversation and a
// group on the same relay, woken for each by its own topic.

#include <gtest/gtest.h>

#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <memory>

using namespace parlume;
using namespace parlume::testing;
using zelvo::RelayEvents;
using Topic = RelayEvents::Topic;

namespace {

QCoro::Task<void> markWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

class RoadTest : public ::testing::Test {
protected:
    ~RoadTest() override
    {
        for (auto& source : runs)
            source->cancel();
        for (auto& done : runsDone)
            EXPECT_TRUE(processEventsUntil([&] { return *done; })) << "a stream did not end when cancelled";
        streams.clear();
        drainEvents();
    }

    // The event stream of `device`, connected to the relay: its "ready" line has been handled.
    RelayEvents& connect(const TestDevice& device)
    {
        RelayEvents::Environment environment;
        environment.clock = &clock;
        environment.settings = &settings;
        streams.push_back(std::make_unique<RelayEvents>(environment));
        RelayEvents& events = *streams.back();
        runs.push_back(std::make_unique<CancellationSource>());
        runsDone.push_back(std::make_shared<bool>(false));
        markWhenDone(events.run(device.configuration(relay.address()), true, runs.back()->token()), runsDone.back());
        EXPECT_TRUE(processEventsUntil([&] { return events.connected(); })) << "the stream never became ready";
        return events;
    }

    // A poll that waits on `topics` as every poller of the application does: the stream is up, so
    // only a signal ends the wait.
    static Started<void> waitingPoll(RelayEvents& events, const RelayEvents::TopicSet& topics)
    {
        return Started<void>(events.wait(events.revisions(topics), events.fallbackInterval(), false));
    }

    static std::int64_t revision(const RelayEvents& events, Topic topic) { return events.revisions({topic}).at(topic); }

    ManualClock clock;
    QTemporaryDir directory;
    SettingsStore settings{directory.filePath(QStringLiteral("settings.json"))};
    TestRelay relay;
    std::vector<std::unique_ptr<RelayEvents>> streams;
    std::vector<std::unique_ptr<CancellationSource>> runs;
    std::vector<std::shared_ptr<bool>> runsDone;
};

} // namespace

TEST_F(RoadTest, ADirectMessageWakesThePeersWaitingPollAndOpensThere)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    RelayEvents& bobsEvents = connect(b);

    Started<void> poll = waitingPoll(bobsEvents, {Topic::messages});
    drainEvents();
    ASSERT_FALSE(poll.done()) << "nothing happened yet";
    EXPECT_EQ(bobsEvents.waiterCount(), 1u);

    runTask(RelayClient(a.configurationWith(b, relay.address()), clock).send(a.text(b, QStringLiteral("Bonjour Bob"))));
    poll.finish();

    const RelayClient bobsClient(b.configurationWith(a, relay.address()), clock);
    const ThreadPage page = runTask(bobsClient.threadPage(ThreadCursors{}));
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].envelope.open(b.id, b.identity, a.id, a.key()).text, QStringLiteral("Bonjour Bob"));
}

TEST_F(RoadTest, OneDeviceHoldsADirectConversationAndAGroupOnTheSameRelay)
{
    // Odile talks with Alice directly and with Bastien in a group.
    const TestDevice o = odile();
    const TestDevice a = alice();
    const TestDevice b = bastien();
    relay.addDevice(o.configuration(relay.address()));
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    const GroupClient odilesGroups(o.configuration(relay.address()));
    const GroupClient bastiensGroups(b.configuration(relay.address()));
    const GroupChat group =
        GroupChat::make(QUuid::createUuid(), o.id, QStringLiteral("Chorale"), {o.member(), b.member()});
    runTask(odilesGroups.create(group, o.identity));
    runTask(bastiensGroups.respondToInvitation(group.id, true));
    RelayEvents& events = connect(o);

    // A group post moves the groups topic alone.
    const std::int64_t messagesBefore = revision(events, Topic::messages);
    Started<void> groupPoll = waitingPoll(events, {Topic::groups});
    const QUuid post = QUuid::createUuid();
    runTask(bastiensGroups.send(GroupPost::make(QStringLiteral("Répétition jeudi")), post, group, {o.id, b.id},
                                b.identity));
    groupPoll.finish();
    EXPECT_EQ(revision(events, Topic::messages), messagesBefore);

    // A direct message moves the messages topic alone.
    const std::int64_t groupsBefore = revision(events, Topic::groups);
    Started<void> directPoll = waitingPoll(events, {Topic::messages});
    runTask(RelayClient(a.configurationWith(o, relay.address()), clock).send(a.text(o, QStringLiteral("Tu viens ?"))));
    directPoll.finish();
    EXPECT_EQ(revision(events, Topic::groups), groupsBefore);

    // Both pages open with Odile's one key.
    const auto thread = runTask(odilesGroups.thread(group.id, 0, 0));
    ASSERT_EQ(thread.messages.size(), 1u);
    EXPECT_EQ(thread.messages[0].id, post);
    EXPECT_EQ(thread.messages[0].open(group, o.id, o.identity).text, QStringLiteral("Répétition jeudi"));
    const RelayClient odilesDirect(o.configurationWith(a, relay.address()), clock);
    const ThreadPage page = runTask(odilesDirect.threadPage(ThreadCursors{}));
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].envelope.open(o.id, o.identity, a.id, a.key()).text, QStringLiteral("Tu viens ?"));
}
