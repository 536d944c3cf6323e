#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/MuteRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/RelayInstallations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::AccountKeychain;
using zelvo::ConversationDirectory;
using zelvo::RelayEvents;
using Topic = RelayEvents::Topic;

namespace {

using Installation = TestInstallation;

class SocialDirectoryRelayTest : public RelayInstallationsTest {
public:
    ConversationSettings settingsOf(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts = {})
    {
        return accountOf(device, relay.address(), std::move(contacts));
    }

    std::unique_ptr<Installation> install(const TestDevice& device,
                                          std::vector<ConversationSettings::Contact> contacts = {})
    {
        relay.addDevice(device.configuration(relay.address()));
        return std::make_unique<Installation>(device.identity, settingsOf(device, std::move(contacts)));
    }

    static std::vector<QUuid> contactIDs(const ConversationDirectory& directory)
    {
        std::vector<QUuid> ids;
        for (const auto& contact : directory.context().settings()->contacts)
            ids.push_back(contact.id);
        return ids;
    }
};

// ----- Friends ------------------------------------------------------------------------------------

TEST_F(SocialDirectoryRelayTest, FriendRequestByPseudonymEndsAsAContactOnBothSides)
{
    auto alices = install(a);
    auto bobs = install(b);
    runTask(FriendsClient(a.configuration(relay.address())).registerPseudo(QStringLiteral("alice_a"), a.key()));
    runTask(FriendsClient(b.configuration(relay.address())).registerPseudo(QStringLiteral("bob_b"), b.key()));

    const auto found = runTask((*alices)->friendRequests().searchAccounts(QStringLiteral("bob")));
    ASSERT_EQ(found.size(), 1u);
    runTask((*alices)->friendRequests().sendFriendRequest(found[0]));
    EXPECT_EQ((*alices)->friendRequests().sentFriendRequests().size(), 1u);
    // Saved before the relay heard of it: the pending contact carries Bob's key.
    ASSERT_TRUE((*alices)->context().settings()->verifiedInvites);
    EXPECT_EQ((*alices)->context().settings()->verifiedInvites->begin()->second.publicKey, b.key());

    runTask((*bobs)->access().refreshAccount());
    const auto incoming = (*bobs)->friendRequests().incomingFriendRequests();
    ASSERT_EQ(incoming.size(), 1u);
    // A second answer while the first runs sends nothing and reports nothing.
    Started<void> first((*bobs)->friendRequests().respondToFriendRequest(incoming[0], true));
    EXPECT_TRUE((*bobs)->friendRequests().respondingToFriendRequests().contains(incoming[0].id));
    runTask((*bobs)->friendRequests().respondToFriendRequest(incoming[0], true));
    first.finish();
    EXPECT_TRUE((*bobs)->friendRequests().respondingToFriendRequests().empty());

    runTask((*alices)->access().refreshAccount());
    EXPECT_EQ(contactIDs(*alices->directory), std::vector<QUuid>{b.id});
    EXPECT_EQ(contactIDs(*bobs->directory), std::vector<QUuid>{a.id});
    EXPECT_TRUE((*alices)->friendRequests().sentFriendRequests().empty());
}

// A refresh answered late, after a later one, does not take back what the later one showed: the
// link just created stays listed as open.
TEST_F(SocialDirectoryRelayTest, AnEarlierRefreshAnsweredLastLeavesTheLaterStatus)
{
    auto alices = install(a);
    relay.holdNext("GET", "/v1/friends", TestRelay::HoldPoint::storedUnanswered);
    Started<void> early((*alices)->access().refreshAccount());
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    const auto link = FriendInvitationLink::fromURL(
        runTask((*alices)->friendRequests().createInvitationLink(QStringLiteral("Alice"))));
    const auto listed = [&] {
        const auto& status = (*alices)->context().friendStatus();
        return status && std::any_of(status->invites.begin(), status->invites.end(),
                                     [&](const auto& invite) { return invite.id == link.id; });
    };
    ASSERT_TRUE(listed());
    relay.release();
    early.finish();
    EXPECT_TRUE(listed());
}

TEST_F(SocialDirectoryRelayTest, ClaimedLinkMakesFriendsAlsoFromANewInstallation)
{
    auto alices = install(a);
    const QUrl url = runTask((*alices)->friendRequests().createInvitationLink(QStringLiteral("Alice")));

    // An installation without settings joins the link's relay with a device of its own.
    const DeviceIdentity newcomerKey;
    Installation newcomer(newcomerKey, std::nullopt);
    ASSERT_FALSE(newcomer->context().settings());
    runTask(newcomer->friendRequests().claimInvitation(FriendInvitationLink::fromURL(url), QStringLiteral("Nouveau")));
    ASSERT_TRUE(newcomer->context().settings());
    EXPECT_EQ(newcomer->context().settings()->relayConfiguration().address, FriendInvitationLink::fromURL(url).address);
    EXPECT_EQ(contactIDs(*newcomer.directory), std::vector<QUuid>{a.id});
    EXPECT_EQ(newcomer->context().settings()->contacts[0].verifiedByInvitation, true);

    runTask((*alices)->access().refreshAccount());
    EXPECT_EQ(contactIDs(*alices->directory), std::vector<QUuid>{newcomer->context().settings()->device});

    // A configured account claims too; a link of another relay is refused before anything is sent.
    auto bobs = install(b);
    const QUrl second = runTask((*alices)->friendRequests().createInvitationLink(QStringLiteral("Alice")));
    auto elsewhere = FriendInvitationLink::fromURL(second);
    elsewhere.address = QStringLiteral("https://autre-relais.example");
    EXPECT_THROW(runTask((*bobs)->friendRequests().claimInvitation(elsewhere, QStringLiteral("Bob"))), MessagingError);
    runTask((*bobs)->friendRequests().claimInvitation(FriendInvitationLink::fromURL(second), QStringLiteral("Bob")));
    runTask((*alices)->access().refreshAccount());
    EXPECT_EQ(contactIDs(*bobs->directory), std::vector<QUuid>{a.id});
    EXPECT_EQ(contactIDs(*alices->directory).size(), 2u);
}

// ----- Groups -------------------------------------------------------------------------------------

TEST_F(SocialDirectoryRelayTest, GroupIsListedPendingThenAcceptedAndTitlesFollowTheAccount)
{
    auto alices = install(a, {b.contact()});
    auto bobs = install(b, {a.contact()});
    GroupChat group{QUuid::createUuid(), a.id, QStringLiteral("Randonnée"), {a.member(), b.member()}};
    runTask(GroupClient(a.configuration(relay.address())).create(group, a.identity));

    runTask((*bobs)->groupSync().refreshGroups());
    ASSERT_EQ((*bobs)->context().groups().size(), 1u);
    EXPECT_FALSE((*bobs)->context().groups()[0].accepted);
    EXPECT_TRUE((*bobs)->context().groupsLoaded());
    runTask(GroupClient(b.configuration(relay.address())).respondToInvitation(group.id, true));
    runTask((*bobs)->groupSync().refreshGroups());
    EXPECT_TRUE((*bobs)->context().groups()[0].accepted);

    // A second device of Bob's account: same id and key, a token of its own.
    TestDevice bobsLaptop = b;
    bobsLaptop.token = QStringLiteral("bob-laptop_LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL");
    auto laptop = install(bobsLaptop, {a.contact()});
    runTask(GroupClient(b.configuration(relay.address()))
                .setAccountTitle(QStringLiteral("Les randonneurs"), group.id, b.identity, false));
    runTask((*laptop)->groupSync().refreshGroups());
    EXPECT_EQ((*laptop)->presentations().presentation(group.id).customTitle, QStringLiteral("Les randonneurs"));
    EXPECT_EQ((*laptop)->names().participantName(group.id), QStringLiteral("Les randonneurs"));

    // The group the relay stops listing is revoked; one that fails to open is only left out.
    const auto history =
        std::static_pointer_cast<MemoryOfflineHistory>(runTask((*bobs)->history().openOfflineHistory(true)));
    relay.tamperNextAnswer("/v1/group-details", [](nlohmann::json& answer) {
        for (auto& entry : answer.is_array() ? answer : answer["groups"])
            entry["owner"] = "00000000-0000-4000-8000-000000000001";
    });
    runTask((*bobs)->groupSync().refreshGroups());
    EXPECT_TRUE((*bobs)->context().groups().empty());
    EXPECT_TRUE(history->revokedGroups().empty());
    runTask(GroupClient(b.configuration(relay.address())).leave(group.id));
    runTask((*bobs)->groupSync().refreshGroups());
    EXPECT_EQ(history->revokedGroups(), std::set<QUuid>{group.id});
}

TEST_F(SocialDirectoryRelayTest, AnAccountSwitchedDuringTheFetchPublishesNothing)
{
    auto alices = install(a, {b.contact()});
    relay.addDevice(b.configuration(relay.address()));
    GroupChat group{QUuid::createUuid(), b.id, QStringLiteral("Club"), {b.member(), a.member()}};
    runTask(GroupClient(b.configuration(relay.address())).create(group, b.identity));

    Started<void> refresh((*alices)->groupSync().refreshGroups());
    auto other = *(*alices)->context().settings();
    other.token = QStringLiteral("autre-jeton_TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT");
    (*alices)->context().setSettings(other);
    refresh.finish();
    EXPECT_TRUE((*alices)->context().groups().empty());
    EXPECT_FALSE((*alices)->context().groupsLoaded());
}

// ----- The contacts and groups loop ---------------------------------------------------------------

TEST_F(SocialDirectoryRelayTest, LoopWakesOnDirectoryAndRetriesOnlyAfterErrorsOtherThanRefusals)
{
    auto alices = install(a);
    RelayEvents& events = (*alices)->context().relayEvents();
    // The stream gives up after 45 s without a byte on the injected clock, and its end wakes
    // every waiter. The loopback relay sends nothing while the clock jumps, so this test plays the
    // stream itself and keeps it alive: before each step of at most 30 s the relay sends a line
    // the loop does not listen to, and the step waits until the device has read it.
    TestRelay::Feed feed;
    relay.on("GET", "/v1/events", feed.handler());
    Started<void> stream(events.run(a.configuration(relay.address()), true, newTask()));
    ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }));
    feed.sendLine(R"(["ready"])");
    ASSERT_TRUE(processEventsUntil([&] { return events.connected(); }));
    const auto idle = [&](ManualClock::Duration span) {
        while (span > ManualClock::Duration::zero()) {
            const auto keptAlive = events.revisions({Topic::mutes});
            feed.sendLine(R"(["mutes"])");
            ASSERT_TRUE(processEventsUntil([&] { return events.revisions({Topic::mutes}) != keptAlive; }));
            const auto step = std::min<ManualClock::Duration>(span, 30s);
            alices->clock.advance(step);
            drainEvents();
            span -= step;
        }
    };
    Started<void> loop((*alices)->access().watchDirectory(newTask()));
    ASSERT_TRUE(processEventsUntil([&] { return (*alices)->context().friendStatus().has_value(); }));
    const auto cycles = [&] { return relay.hits("/v1/friends"); };
    // The relay counts a request before the device has its answer: a cycle is over once the loop
    // sleeps again, its timer next to the stream's watchdog on the clock.
    const auto asleep = [&] { return alices->clock.pendingSleepers() == 2; };
    ASSERT_TRUE(processEventsUntil(asleep));
    const auto first = cycles();

    // Ten idle minutes with the stream connected cost nothing.
    idle(10min);
    EXPECT_EQ(cycles(), first);

    // A signal wakes the loop at once.
    events.signal({Topic::directory});
    ASSERT_TRUE(processEventsUntil([&] { return cycles() == first + 1; }));

    // A failure other than a refusal retries after 45 s, even with the stream up; a friend status
    // is loaded, so it is not shown as a setup error.
    relay.failNext("GET", "/v1/friends", 500);
    events.signal({Topic::directory});
    ASSERT_TRUE(processEventsUntil([&] { return cycles() == first + 2 && asleep(); }));
    idle(44s);
    EXPECT_EQ(cycles(), first + 2);
    idle(1s);
    ASSERT_TRUE(processEventsUntil([&] { return cycles() == first + 3; }));
    EXPECT_EQ((*alices)->context().setupConnectionError(), std::nullopt);

    // A refusal waits for the next signal.
    drainEvents();
    relay.failNext("GET", "/v1/friends", 401);
    events.signal({Topic::directory});
    ASSERT_TRUE(processEventsUntil([&] { return (*alices)->setupCredentialRejected() && asleep(); }));
    idle(10min);
    EXPECT_EQ(cycles(), first + 4);
    EXPECT_TRUE((*alices)->needsOnboarding());
    EXPECT_FALSE(loop.done());
    // The stream stayed up throughout: no reconnection woke the loop.
    EXPECT_TRUE(events.connected());
    EXPECT_EQ(feed.connections(), 1u);
    stopTasks();
}

TEST_F(SocialDirectoryRelayTest, RunningLoopsListAGroupTheirMemberIsCreatedWithOrAddedTo)
{
    // Anna creates a group with Bruno and then adds Carla; both run the loop with the relay's own
    // event stream up and the clock standing still, so only what the relay announces wakes them.
    const TestDevice c = carol();
    auto annas = install(a, {b.contact(), c.contact()});
    auto brunos = install(b, {a.contact(), c.contact()});
    auto carlas = install(c, {a.contact(), b.contact()});
    std::vector<Started<void>> running;
    for (Installation* member : {brunos.get(), carlas.get()}) {
        RelayEvents& events = (*member)->context().relayEvents();
        running.emplace_back(events.run((*member)->context().settings()->relayConfiguration(), true, newTask()));
        ASSERT_TRUE(processEventsUntil([&] { return events.connected(); }));
        running.emplace_back((*member)->access().watchDirectory(newTask()));
        // Asleep after its first cycle: its wait beside the stream's watchdog on the clock.
        ASSERT_TRUE(processEventsUntil(
            [&] { return (*member)->context().groupsLoaded() && member->clock.pendingSleepers() == 2; }));
    }
    const auto lists = [](const Installation& member, const GroupChat& group, std::size_t members) {
        const auto& groups = member->context().groups();
        return groups.size() == 1 && groups[0].details.group.id == group.id &&
               groups[0].details.group.members.size() == members;
    };

    const GroupChat group{QUuid::createUuid(), a.id, QStringLiteral("Les Deux"), {a.member(), b.member()}};
    const GroupClient annasGroups(a.configuration(relay.address()));
    runTask(annasGroups.create(group, a.identity));
    EXPECT_TRUE(processEventsUntil([&] { return lists(*brunos, group, 2); })) << "Bruno's loop missed the new group";
    EXPECT_TRUE((*carlas)->context().groups().empty());

    runTask((*annas)->groupSync().refreshGroups());
    ASSERT_EQ((*annas)->context().groups().size(), 1u);
    runTask(annasGroups.addMember(c.member(), (*annas)->context().groups()[0].details, a.identity));
    EXPECT_TRUE(processEventsUntil([&] { return lists(*carlas, group, 3); })) << "Carla's loop missed the group";
    EXPECT_TRUE(processEventsUntil([&] { return lists(*brunos, group, 3); })) << "Bruno's loop missed the newcomer";
    stopTasks();
}

TEST_F(SocialDirectoryRelayTest, SetupErrorShowsTheRelayTextBeforeAnyFriendStatus)
{
    auto settings = settingsOf(a);
    settings.address = QStringLiteral("http://127.0.0.1:1");
    Installation unreachable(a.identity, settings);
    Started<void> loop(unreachable->access().watchDirectory(newTask()));
    ASSERT_TRUE(processEventsUntil([&] { return unreachable->context().setupConnectionError().has_value(); }));
    EXPECT_EQ(*unreachable->context().setupConnectionError(),
              QStringLiteral("Le relais est inaccessible. Vérifie l’adresse et la connexion réseau, puis réessaie."));
    EXPECT_TRUE(unreachable->needsOnboarding());
    // The retry waits its forced 45 s.
    drainEvents();
    EXPECT_EQ(unreachable.clock.nextDeadline(), unreachable.clock.now() + 45s);
    stopTasks();
}

// ----- Mutes --------------------------------------------------------------------------------------

TEST_F(SocialDirectoryRelayTest, MuteChangesQueueAndAFetchOvertakenByOneIsDropped)
{
    auto alices = install(a);
    const QUuid chat = QUuid::createUuid(), other = QUuid::createUuid();
    relay.setNow(1'000'000);

    // Two changes made together are both sent, one after the other.
    Started<void> first((*alices)->mutes().setMute(3600, chat));
    Started<void> second((*alices)->mutes().setMute(0, other));
    EXPECT_TRUE((*alices)->mutes().changingMute());
    first.finish();
    second.finish();
    EXPECT_FALSE((*alices)->mutes().changingMute());
    EXPECT_EQ(relay.accounts().mutes(a.id),
              (std::map<std::string, std::int64_t>{{uuidText(chat).toStdString(), 1'003'600},
                                                   {uuidText(other).toStdString(), 0}}));
    EXPECT_EQ((*alices)->mutes().mutedUntil(other, QDateTime::currentDateTimeUtc()), 0);

    // A fetch that a local change overtakes is dropped.
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto overtaken = TestRelay::respondJson(200, R"({"broadcast": 0})");
    const auto current = TestRelay::respondJson(200, R"({"broadcast": 0, "suivant": 1})");
    auto fetches = std::make_shared<std::atomic<int>>(0);
    relay.on("GET", "/v1/conversation-mutes",
             [released, overtaken, current, fetches](const auto& request, auto& response) {
                 if (++*fetches > 1) return current(request, response);
                 released.wait();
                 overtaken(request, response);
             });
    bool sawOvertaken = false;
    QObject::connect(alices->directory.get(), &ConversationDirectory::conversationMutesChanged, [&] {
        const auto& mutes = (*alices)->mutes().conversationMutes();
        sawOvertaken |= mutes.contains(QStringLiteral("broadcast")) && !mutes.contains(QStringLiteral("suivant"));
    });
    Started<void> loop((*alices)->mutes().watchMutes(a.configuration(relay.address()), newTask()));
    ASSERT_TRUE(processEventsUntil([&] { return *fetches >= 1; }));
    runTask((*alices)->mutes().setMute(std::nullopt, chat));
    release.set_value();
    // The first answer is dropped; the signal of the change starts the next fetch at once.
    ASSERT_TRUE(
        processEventsUntil([&] { return (*alices)->mutes().conversationMutes().contains(QStringLiteral("suivant")); }));
    EXPECT_FALSE(sawOvertaken);
    EXPECT_FALSE(loop.done());
    stopTasks();
}

TEST_F(SocialDirectoryRelayTest, MuteLoopEndsOnARelayWithoutMutes)
{
    auto alices = install(a);
    relay.failNext("GET", "/v1/conversation-mutes", 500);
    relay.failNext("GET", "/v1/conversation-mutes", 404);
    Started<void> loop((*alices)->mutes().watchMutes(a.configuration(relay.address()), newTask()));
    // The 500 is dropped and the loop waits; the next pass meets the 404 and ends.
    ASSERT_TRUE(processEventsUntil([&] { return relay.hits("/v1/conversation-mutes") == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return alices->clock.pendingSleepers() > 0; }));
    EXPECT_FALSE(loop.done());
    alices->clock.advance(120s);
    loop.finish();
    EXPECT_EQ(relay.hits("/v1/conversation-mutes"), 2u);
    stopTasks();
}

} // namespace
