/*
 * Runs friendship journeys of client accounts against a test relay, checking what each side sees
 * after the other acts. The fixture gives each account a configuration registered at the relay and
 * fixes the relay's clock. Each client call is driven to its result by runTask. Whatever one
 * account learns of another passes through the relay, so the order of calls matters: a friendship
 * must be complete before profiles are read, and status is fetched again after each change.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "relay/FriendsRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using Status = ProfilePresence::Status;
using Target = FriendsClient::ProfileTarget;

namespace {

// One account on the relay: its identity, its configuration and a client built from it.
struct Account {
    DeviceIdentity identity;
    // Empty until the fixture's constructor fills it; id() and client() both read it, so neither
    // is of use before that.
    RelayConfiguration configuration;
    QUuid id() const { return QUuid::fromString(configuration.deviceID); }
    // Builds a new client object on each call, so a journey that calls it repeatedly does not
    // depend on one object being kept.
    FriendsClient client() const { return FriendsClient(configuration); }
    QString key() const { return identity.publicKeyText(); }
};

// Returns a copy, not a pointer into the list: callers pass the temporary status that runTask
// yields, which is gone at the end of the statement. An unknown id gives nullopt, so callers
// assert the result before dereferencing it.
std::optional<FriendInvitation> invitationWith(const FriendStatus& status, QUuid id)
{
    for (const auto& invitation : status.invites) {
        if (invitation.id == id) return invitation;
    }
    return std::nullopt;
}

// A matching peer is not enough: a request still waiting for an answer already names its peer, and
// only complete makes it a friendship.
bool isFriend(const FriendStatus& status, QUuid peer)
{
    return std::any_of(status.invites.begin(), status.invites.end(),
                       [&](const FriendInvitation& i) { return i.complete && i.peer == uuidText(peer); });
}

class FriendshipJourney : public ::testing::Test {
protected:
    FriendshipJourney()
    {
        // Goes through pointers because a braced list of Account values would hold copies, and the
        // members would stay unconfigured.
        for (Account* account : {&alice, &bob, &carol}) {
            account->configuration = freshRelayConfiguration(relay.address());
            relay.addDevice(account->configuration);
            // The key is filed under the device ID, which exists only once the configuration above
            // is assigned.
            relay.seeding().setPublicKey(QUuid::fromString(account->configuration.deviceID), account->key());
        }
        // With a fixed clock, expiry checks a second apart give the same result on every run.
        relay.setNow(now);
    }

    // Alice invites Bob by link; Bob's device checks the inviter's key and accepts.
    void befriendByInvitation()
    {
        const auto made = FriendInvitationLink::create(relay.address(), alice.key());
        runTask(alice.client().create(made, QStringLiteral("Alice"), alice.key()));
        const QString shown = made.url().toString(QUrl::FullyEncoded);

        const auto link = FriendInvitationLink::fromURL(shown);
        runTask(bob.client().claim(link, QStringLiteral("Bob"), bob.key()));
        const auto offered = invitationWith(runTask(bob.client().status()), link.id);
        // ASSERT macros return from the enclosing function, which must therefore be void; a
        // failure here ends this helper, not the test that called it.
        ASSERT_TRUE(offered);
        ASSERT_FALSE(offered->outgoing);
        ASSERT_EQ(offered->publicKey, link.inviterKey);
        runTask(bob.client().respond(offered->id, true));
    }

    // Unix seconds, the base for every moment the tests compute.
    static constexpr std::int64_t now = 1'800'000'000;
    TestRelay relay;
    Account alice, bob, carol;
};

} // namespace

TEST_F(FriendshipJourney, TwoAccountsBecomeFriendsByInvitation)
{
    const auto made = FriendInvitationLink::create(relay.address(), alice.key());
    runTask(alice.client().create(made, QStringLiteral("Alice"), alice.key()));
    // The link is open while nobody has claimed it.
    auto own = invitationWith(runTask(alice.client().status()), made.id);
    ASSERT_TRUE(own);
    // An empty peer is what marks the link as unclaimed.
    EXPECT_TRUE(own->peer.isEmpty());
    EXPECT_FALSE(own->complete);

    const auto link = FriendInvitationLink::fromURL(made.url().toString(QUrl::FullyEncoded));
    // The link must survive being written as a URL and parsed back, as Bob receives nothing but
    // that text.
    ASSERT_EQ(link, made);
    runTask(bob.client().claim(link, QStringLiteral("Bob"), bob.key()));
    const auto offered = invitationWith(runTask(bob.client().status()), link.id);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->publicKey, link.inviterKey);
    EXPECT_EQ(offered->name, QStringLiteral("Alice"));
    // One expectation covers three flags: it fails as soon as any of them is true.
    EXPECT_FALSE(offered->accepted || offered->complete || offered->outgoing);
    runTask(bob.client().respond(offered->id, true));

    const auto aliceStatus = runTask(alice.client().status());
    const auto bobStatus = runTask(bob.client().status());
    // Bob's acceptance alone completes the friendship on both sides; Alice, who made the link,
    // confirms nothing further.
    EXPECT_TRUE(isFriend(aliceStatus, bob.id()));
    EXPECT_TRUE(isFriend(bobStatus, alice.id()));
    // Both devices show the same confirmation code.
    const auto aliceSide = invitationWith(aliceStatus, link.id);
    const auto bobSide = invitationWith(bobStatus, link.id);
    ASSERT_TRUE(aliceSide && bobSide);
    // Each side passes its own key, and the code must come out equal whichever side computes it.
    const auto code = aliceSide->confirmationCode(alice.key());
    ASSERT_TRUE(code);
    EXPECT_EQ(bobSide->confirmationCode(bob.key()), code);

    // The link works once.
    try {
        runTask(carol.client().claim(link, QStringLiteral("Carol"), carol.key()));
        // Reached only if the claim returns normally. An exception of another type is not caught
        // below and fails the test through GoogleTest.
        ADD_FAILURE() << "a claimed link cannot be claimed again";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(410));
    }
}

TEST_F(FriendshipJourney, TwoAccountsBecomeFriendsByPseudonymSearch)
{
    // The pseudonym comes back in lower case, and that form is the one compared for uniqueness:
    // Bob's "alice_m" below collides with Alice's "Alice_M".
    EXPECT_EQ(runTask(alice.client().registerPseudo(
                  QStringLiteral("Alice_M"), alice.key(),
                  {.displayName = QStringLiteral("Alice M."), .avatar = QByteArray("\xff\xd8\xff", 3)})),
              QStringLiteral("alice_m"));
    runTask(carol.client().registerPseudo(QStringLiteral("carol"), carol.key()));
    try {
        runTask(bob.client().registerPseudo(QStringLiteral("alice_m"), bob.key()));
        ADD_FAILURE() << "a taken pseudonym cannot be registered";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(MessagingError::Case::pseudoUnavailable));
    }

    // A leading @ is accepted and the beginning of a pseudonym is enough to find it.
    const auto found = runTask(carol.client().search(QStringLiteral("@ali")));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, alice.id());
    EXPECT_EQ(found[0].publicKey, alice.key());
    EXPECT_EQ(found[0].avatar, QByteArray("\xff\xd8\xff", 3));

    // The sender chooses the ID, so the same value finds the request in both accounts' status.
    const QUuid request = QUuid::createUuid();
    runTask(carol.client().request(request, found[0]));
    const auto waiting = invitationWith(runTask(alice.client().status()), request);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->accepted || waiting->complete || waiting->outgoing);
    // Unlike an open link, a direct request has a known peer from the start.
    EXPECT_FALSE(waiting->peer.isEmpty());
    // Carol registered without a display name, so her pseudonym is shown.
    EXPECT_EQ(waiting->name, QStringLiteral("carol"));
    EXPECT_EQ(waiting->direct, true);
    const auto sent = invitationWith(runTask(carol.client().status()), request);
    ASSERT_TRUE(sent);
    // The sender counts as having accepted already; complete still waits for Alice.
    EXPECT_TRUE(sent->accepted && sent->outgoing && !sent->complete);

    runTask(alice.client().respond(request, true));
    EXPECT_TRUE(isFriend(runTask(carol.client().status()), alice.id()));
    EXPECT_TRUE(runTask(carol.client().search(QStringLiteral("ali"))).empty()) << "friends are no longer offered";
}

TEST_F(FriendshipJourney, FriendsExchangeProfilesAndPresenceThenOneBlocksTheOther)
{
    befriendByInvitation();
    const FriendsClient aliceClient = alice.client();
    const FriendsClient bobClient = bob.client();

    ProfileMessageStyle bold;
    // Start 0 and length 2 cover "En" in the profile message.
    bold.start = 0;
    bold.length = 2;
    bold.bold = true;
    bold.color = ProfileMessageStyle::Ink::teal;
    runTask(aliceClient.updateProfile({.displayName = QStringLiteral("Alice"),
                                       .message = QStringLiteral("En télétravail"),
                                       .messageStyles = std::vector<ProfileMessageStyle>{bold},
                                       .gender = QStringLiteral("Femme"),
                                       .shareGender = false}));
    runTask(aliceClient.setAvatar(QByteArray("\xff\xd8\xff\xe0", 4)));
    ProfilePresence presence;
    presence.message = QStringLiteral("En congé jusqu’à lundi");
    // The absence began a minute before now and ends three days after it (86400 seconds each), so
    // now lies inside and the status reads as vacation.
    presence.absences = std::vector<ProfilePresence::Absence>{{now - 60, now + 3 * 86400}};
    const auto saved = runTask(aliceClient.updatePresence(presence));
    EXPECT_EQ(saved.presence, presence);
    // Focus is shared peer by peer; Bob is named here before his view of it is checked.
    runTask(aliceClient.shareFocus(bob.id(), true));
    runTask(aliceClient.updateFocusStatus(true, std::nullopt));
    runTask(aliceClient.reportClient(ProfileClient{QStringLiteral("0.1.0"), QStringLiteral("Linux")}));

    const auto seen = runTask(bobClient.profile({.peer = alice.id()}));
    EXPECT_EQ(seen.displayName, QStringLiteral("Alice"));
    // The presence message takes the place of the profile's "En télétravail", while the styles set
    // with the profile are still delivered.
    EXPECT_EQ(seen.message, QStringLiteral("En congé jusqu’à lundi"));
    EXPECT_EQ(seen.messageStyles, std::vector<ProfileMessageStyle>{bold});
    EXPECT_EQ(seen.avatar, QByteArray("\xff\xd8\xff\xe0", 4));
    EXPECT_FALSE(seen.gender) << "the gender is not shared";
    EXPECT_EQ(seen.presenceStatus(dateFromUnixSeconds(now)), Status::vacation);
    EXPECT_TRUE(seen.focusActive(dateFromUnixSeconds(now)));
    EXPECT_EQ(seen.lastClient->device, QStringLiteral("Linux"));

    // Batched: a first read brings the profile and its revision, a second one nothing new.
    const Target aliceTarget{alice.id(), std::nullopt};
    // An empty revision means the caller holds nothing yet, so the full profile is sent.
    auto deltas = runTask(bobClient.profiles({{aliceTarget, QString()}}));
    ASSERT_TRUE(deltas.at(aliceTarget).profile && deltas.at(aliceTarget).revision);
    EXPECT_EQ(*deltas.at(aliceTarget).profile, seen);
    const QString revision = *deltas.at(aliceTarget).revision;
    deltas = runTask(bobClient.profiles({{aliceTarget, revision}}));
    EXPECT_FALSE(deltas.at(aliceTarget).profile);
    // An unchanged profile is left out, but its revision is still returned, so the caller can
    // store the answer as it stands.
    EXPECT_EQ(deltas.at(aliceTarget).revision, revision);

    // Bob's devices list shows Alice's; his own report leaves his entry out.
    ProfileClient bobReport{QStringLiteral("0.1.0"), QStringLiteral("Linux")};
    bobReport.reportedAt = now;
    runTask(bobClient.putClientReport(bobReport));
    const auto devices = runTask(bobClient.conversationDevices(alice.id(), std::nullopt));
    ASSERT_EQ(devices.size(), 2u);
    const auto others = FriendsClient::ConversationDevice::removingOwnDevice(devices, bobReport);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].label(), QStringLiteral("Linux"));

    // Bob blocks Alice: the friendship ends and her profile is no longer his to read.
    runTask(bobClient.control(FriendsClient::Control::block, alice.id()));
    const auto bobStatus = runTask(bobClient.status());
    const auto aliceStatus = runTask(aliceClient.status());
    EXPECT_FALSE(isFriend(bobStatus, alice.id()));
    // The flag tells the sides apart: true for the account that blocked, false for the one that
    // was blocked.
    EXPECT_EQ(bobStatus.stopped, (std::vector<FriendStatus::Stopped>{{alice.id(), true}}));
    EXPECT_EQ(aliceStatus.stopped, (std::vector<FriendStatus::Stopped>{{bob.id(), false}}));
    EXPECT_TRUE(aliceStatus.invites.empty());
    try {
        runTask(aliceClient.profile({.peer = bob.id()}));
        ADD_FAILURE() << "a blocked account reads no profile";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.isRelayStatus(403));
    }
    // A batch does not throw for a peer that can't be read, as the single read above does; it
    // marks that target unavailable, even when a revision is supplied.
    deltas = runTask(bobClient.profiles({{aliceTarget, revision}}));
    EXPECT_EQ(deltas.at(aliceTarget).unavailable, true);

    runTask(bobClient.control(FriendsClient::Control::unblock, alice.id()));
    EXPECT_TRUE(runTask(bobClient.status()).stopped.empty());
}

TEST_F(FriendshipJourney, AProfileTheRelaySendsMalformedSparesTheOthersOfTheBatch)
{
    befriendByInvitation();
    // Carol befriends Bob too.
    runTask(
        carol.client().registerPseudo(QStringLiteral("carol"), carol.key(), {.displayName = QStringLiteral("Carol")}));
    const auto found = runTask(bob.client().search(QStringLiteral("carol")));
    ASSERT_EQ(found.size(), 1u);
    const QUuid request = QUuid::createUuid();
    runTask(bob.client().request(request, found[0]));
    runTask(carol.client().respond(request, true));

    // Set directly at the relay, so the unknown color does not pass through a client's own update
    // call. The innermost braces form one style object, the array's only element.
    relay.seeding().overrideProfile(
        alice.id(), {{"displayName", "Alice"},
                     {"messageStyles", nlohmann::json::array({{{"start", 0}, {"length", 1}, {"color", "magenta"}}})}});
    const Target aliceTarget{alice.id(), std::nullopt}, carolTarget{carol.id(), std::nullopt};
    const auto deltas =
        runTask(bob.client().profiles({{aliceTarget, QStringLiteral("held")}, {carolTarget, QString()}}));
    EXPECT_FALSE(deltas.at(aliceTarget).profile);
    // The revision passed in comes back unchanged, so the caller's position for Alice does not
    // advance past a profile it could not read.
    EXPECT_EQ(deltas.at(aliceTarget).revision, QStringLiteral("held"));
    ASSERT_TRUE(deltas.at(carolTarget).profile);
    EXPECT_EQ(deltas.at(carolTarget).profile->displayName, QStringLiteral("Carol"));
}

TEST_F(FriendshipJourney, AReportOfAnotherApplicationsCameraOrMicrophoneHoldsTwoMinutesAfterItCame)
{
    befriendByInvitation();
    const FriendsClient aliceClient = alice.client();
    const FriendsClient bobClient = bob.client();
    const auto report = [&](bool camera, bool microphone) {
        ProfilePresence presence;
        presence.externalMedia = ExternalMediaActivity{.camera = camera, .microphone = microphone};
        runTask(aliceClient.updatePresence(presence));
    };
    // The moment given here is only the reader's; the relay's clock stays where setNow left it.
    const auto seenAt = [&](std::int64_t at) {
        return runTask(bobClient.profile({.peer = alice.id()})).externalCallKind(dateFromUnixSeconds(at));
    };

    report(true, false);
    EXPECT_EQ(seenAt(now), ExternalCallKind::camera);
    // At 119 seconds the report still holds; at exactly 120 it has ended, so the limit itself is
    // excluded.
    EXPECT_EQ(seenAt(now + 119), ExternalCallKind::camera);
    // A device that stopped reporting (killed, crashed, its last request lost) shows busy no more.
    EXPECT_EQ(seenAt(now + 120), std::nullopt);

    // Each report holds from its own arrival; the microphone alone counts as well.
    relay.setNow(now + 100);
    report(false, true);
    // The report is 100 seconds old here. Counted from the first one, it would have ended at now +
    // 120.
    EXPECT_EQ(seenAt(now + 200), ExternalCallKind::microphone);
    EXPECT_EQ(seenAt(now + 220), std::nullopt);
    // Withdrawn, nothing holds.
    report(false, false);
    // Only one second after the last report, so the empty result comes from both flags being false
    // and not from expiry.
    EXPECT_EQ(seenAt(now + 101), std::nullopt);
}
