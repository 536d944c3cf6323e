/*
 * Runs the membership commands of GroupClient from several devices against one test relay that
 * keeps the group's state. A typical test reads the group as a device sees it, passes those
 * details to a command, then checks both the command that was posted and what the other devices
 * open from their directories afterwards. State builds up within a test, so its steps depend on
 * their order, while the request records can be cleared without losing the group. Refusals are
 * split between those the client makes before sending and those the relay answers with a status.
 */
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "relay/AppearanceRoutes.h"
#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Purpose = GroupPacket::Purpose;

namespace {

// Odile made a group with Bastien; Capucine is added to it in these tests.
class GroupMembershipTest : public ::testing::Test {
protected:
    // Capucine is registered as a device but left out of the group. The records are cleared last,
    // so commands[0] in a test is the test's own first command and not the group's creation.
    void SetUp() override
    {
        for (const auto& device : {owner, member, newcomer})
            relay.addDevice(device.configuration(relay.address()));
        runTask(client(owner).create(
            GroupChat{groupId, owner.id, QStringLiteral("Projet"), {owner.member(), member.member()}}, owner.identity));
        relay.clearRecords();
    }

    // A new client for each call: nothing a device learned earlier is carried over in the client
    // object.
    GroupClient client(const TestDevice& device) const { return GroupClient(device.configuration(relay.address())); }

    // What `device` trusts of the group, as the directory opens it.
    GroupDirectoryEntry::Details detailsOf(const TestDevice& device) const
    {
        // Asks the relay each time, so the result follows the commands already run. It also adds a
        // request to the records, which matters to a test that expects none.
        const auto entries = runTask(client(device).directory());
        EXPECT_EQ(entries.size(), 1u);
        // The other two fixture devices are contacts whether or not they are in the group. The
        // device itself is left out, and so are guests made inside a test.
        std::vector<ConversationSettings::Contact> contacts;
        for (const auto& other : {owner, member, newcomer}) {
            if (other.id != device.id) contacts.push_back(other.contact());
        }
        return entries.at(0).details(device.id, device.identity, contacts);
    }

    // Keeps only the posted commands, in the order of the records, so directory reads made between
    // two steps don't shift the indices and back() is the latest command.
    std::vector<Json> detailsCommands() const
    {
        std::vector<Json> out;
        for (const auto& request : relay.requests()) {
            if (request.path == "/v1/group-details" && request.method == "POST")
                out.push_back(Json::parse(request.body));
        }
        return out;
    }

    const TestDevice owner = odile();
    const TestDevice member = bastien();
    const TestDevice newcomer = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    TestRelay relay;
};

} // namespace

TEST_F(GroupMembershipTest, AddingAMemberTellsEveryoneAndTheNewcomerOpensItsEntry)
{
    runTask(client(owner).addMember(newcomer.member(), detailsOf(owner), owner.identity));

    const auto commands = detailsCommands();
    ASSERT_EQ(commands.size(), 1u);
    const Json& add = commands[0];
    EXPECT_EQ(add.at("action"), "add");
    EXPECT_EQ(add.at("target"), uuidText(newcomer.id).toStdString());
    // The active members as the sender knew them before the addition, in their order; the newcomer
    // is named only as the target.
    EXPECT_EQ(add.at("known"), Json::array({uuidText(owner.id).toStdString(), uuidText(member.id).toStdString()}));
    // One for each of the two members already in the group. What is sealed for the newcomer
    // travels apart, as the invitation.
    EXPECT_EQ(add.at("packets").size(), 2u);
    // No picture, no shared appearance, no history, permanent.
    for (const char* absent : {"icon", "appearance", "history", "through", "temporarySeconds"})
        EXPECT_FALSE(add.contains(absent)) << absent;

    // The invitation lists the active members and the newcomer last.
    const auto invitation = Codec<GroupPacket>::decode(add.at("invitation"));
    // Opening with the newcomer's identity and the owner's public key shows both ends of the seal:
    // made by the owner, readable by Capucine.
    const auto invite = decodeJson<GroupDirectoryEntry::Invite>(
        invitation.open(groupId, Purpose::invitation, newcomer.id, owner.identity.publicKeyText(), newcomer.identity));
    EXPECT_EQ(invite.members, (std::vector<GroupChat::Member>{owner.member(), member.member(), newcomer.member()}));
    EXPECT_EQ(invite.invited, newcomer.id);

    EXPECT_EQ(detailsOf(newcomer).active, (std::vector<QUuid>{owner.id, member.id, newcomer.id}));
    // The member learns the newcomer from the member detail the owner sealed for it.
    const auto seenByMember = detailsOf(member);
    // Stops the test on a missing member, since the next line dereferences the same lookup.
    ASSERT_NE(seenByMember.group.findMember(newcomer.id), nullptr);
    EXPECT_EQ(seenByMember.group.findMember(newcomer.id)->key, newcomer.identity.publicKeyText());
}

TEST_F(GroupMembershipTest, AnyPermanentMemberAddsAFriendButATemporaryOneAddsNoOne)
{
    // Bastien, who does not administer the group, brings Capucine in for a day.
    runTask(client(member).addMember(newcomer.member(), detailsOf(member), member.identity,
                                     {.membership = GroupClient::TemporaryMembership::oneDay}));
    const auto seenByNewcomer = detailsOf(newcomer);
    EXPECT_EQ(seenByNewcomer.active, (std::vector<QUuid>{owner.id, member.id, newcomer.id}));
    // Bastien made the addition, but the administrator is still Odile: adding someone gives no
    // rights over the group.
    EXPECT_EQ(seenByNewcomer.admin, owner.id);
    ASSERT_NE(detailsOf(owner).group.findMember(newcomer.id), nullptr) << "the owner learns her from Bastien";

    // Capucine, there for a day, cannot bring anyone in herself.
    const TestDevice guest = damien();
    // Registered first, so that the 403 is about Capucine's temporary membership and not about a
    // device the relay doesn't know.
    relay.addDevice(guest.configuration(relay.address()));
    expectRelayStatus(403,
                      [&] { runTask(client(newcomer).addMember(guest.member(), seenByNewcomer, newcomer.identity)); });
    // The details passed the client's own checks and the command went out; the relay refused it
    // and left the active list as it was.
    EXPECT_EQ(relay.seeding().activeMembers(groupId), (std::vector<QUuid>{owner.id, member.id, newcomer.id}));
}

TEST_F(GroupMembershipTest, ATemporaryMembershipPictureAndAppearanceGoWithTheAddition)
{
    // The owner's shared appearance, sealed for the owner and the member.
    const QUuid revision = QUuid::createUuid();
    const QByteArray appearance = R"({"wallpaper":"aube"})";
    // Written straight into the relay as a packet from the owner to herself. To pass the
    // appearance on, her client has to open it and seal it again for the newcomer.
    relay.seeding().setGroupAppearancePackets(
        groupId, {Codec<GroupPacket>::encode(GroupPacket::seal(appearance, groupId, revision, owner.id, owner.id,
                                                               owner.identity.publicKeyText(), Purpose::appearance,
                                                               owner.identity))});
    auto details = detailsOf(owner);
    // Set on the local copy alone, not through setIcon: the picture given to the newcomer is the
    // one in the details handed to addMember.
    details.avatar = QByteArray("\x89PNG petite image");
    runTask(client(owner).addMember(newcomer.member(), details, owner.identity,
                                    {.membership = GroupClient::TemporaryMembership::oneDay}));

    const Json add = detailsCommands().back();
    EXPECT_EQ(add.at("action"), "add-temporary");
    // One day in seconds: 24 × 3,600 = 86,400.
    EXPECT_EQ(add.at("temporarySeconds"), 86400);
    const auto sealedAppearance = Codec<GroupPacket>::decode(add.at("appearance"));
    // The newcomer's packet keeps the revision of the packet it was made from, though it is sealed
    // anew.
    EXPECT_EQ(sealedAppearance.id, revision);
    EXPECT_EQ(sealedAppearance.open(groupId, Purpose::appearance, newcomer.id, owner.identity.publicKeyText(),
                                    newcomer.identity),
              appearance);

    const auto seen = detailsOf(newcomer);
    EXPECT_EQ(seen.avatar, QByteArray("\x89PNG petite image"));
    ASSERT_EQ(seen.temporaryMembers.size(), 1u);
    // The end is counted from the relay's clock, not the device's. The comparison is exact, so
    // that clock must read the same here as at the addition.
    EXPECT_EQ(seen.temporaryMembers.at(newcomer.id).toSecsSinceEpoch(), relay.now() + 86400);

    EXPECT_EQ(label(GroupClient::TemporaryMembership::oneHour), QStringLiteral("1 heure"));
    EXPECT_EQ(label(GroupClient::TemporaryMembership::oneWeek), QStringLiteral("7 jours"));
    EXPECT_EQ(temporaryMembershipFromRawValue(86400), GroupClient::TemporaryMembership::oneDay);
    // Two hours is not one of the offered lengths, and an unknown value gives nothing rather than
    // the nearest choice.
    EXPECT_FALSE(temporaryMembershipFromRawValue(7200).has_value());
}

TEST_F(GroupMembershipTest, AnAdditionRefusedLocallySendsNothing)
{
    // Read once, before the records are cleared: a directory read inside the loop would itself be
    // a request and break the check that there are none.
    const auto details = detailsOf(owner);
    struct Row {
        const char* what;
        GroupChat::Member added;
        GroupDirectoryEntry::Details details;
        TestDevice by;
        MessagingError::Case expected;
    };
    // Each variant changes one thing in otherwise valid details, so a row can fail for its own
    // reason only.
    auto unknownActive = details;
    unknownActive.active.push_back(QUuid::createUuid());
    auto withLargePicture = details;
    withLargePicture.avatar = QByteArray(8193, 'p');
    auto withoutOwner = details;
    withoutOwner.active = {member.id};
    const std::vector<Row> rows = {
        {"already active", member.member(), details, owner, MessagingError::Case::invalidGroup},
        {"an active id without member record", newcomer.member(), unknownActive, owner,
         MessagingError::Case::invalidGroup},
        {"this device not active", newcomer.member(), withoutOwner, owner, MessagingError::Case::invalidGroup},
        {"a picture over 8,192 bytes", newcomer.member(), withLargePicture, owner,
         MessagingError::Case::invalidMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        relay.clearRecords();
        expectMessagingError(row.expected, [&] {
            // Sharing history would send requests ahead of the "add" command. Asking for it here
            // shows that the details are checked before any of that starts.
            runTask(client(row.by).addMember(row.added, row.details, row.by.identity, {.shareHistory = true}));
        });
        EXPECT_TRUE(relay.requests().empty());
    }

    // A shared appearance from a device outside the group is refused before the addition is sent.
    const TestDevice stranger = damien();
    // The packet is correctly sealed for the owner, so it is refused for who sent it and not
    // because it can't be opened.
    relay.seeding().setGroupAppearancePackets(
        groupId, {Codec<GroupPacket>::encode(GroupPacket::seal("{}", groupId, QUuid::createUuid(), stranger.id,
                                                               owner.id, owner.identity.publicKeyText(),
                                                               Purpose::appearance, stranger.identity))});
    relay.clearRecords();
    expectMessagingError(MessagingError::Case::unexpectedParticipants,
                         [&] { runTask(client(owner).addMember(newcomer.member(), details, owner.identity)); });
    // Looks at commands only, not at all requests: the client has to fetch the appearance before
    // it can refuse it.
    EXPECT_TRUE(detailsCommands().empty());
}

TEST_F(GroupMembershipTest, HistoryOfAnEmptyGroupReachesZero)
{
    runTask(client(owner).addMember(newcomer.member(), detailsOf(owner), owner.identity, {.shareHistory = true}));
    const auto commands = detailsCommands();
    // The addition is the only command, as an empty history has no batches to stage. It still
    // names a history id and says that it reaches 0.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].at("through"), 0);
    EXPECT_TRUE(parseUuidStrict(commands[0].at("history").get<std::string>()).has_value());
}

TEST_F(GroupMembershipTest, TheAccountsPrivateTitle)
{
    const GroupClient c = client(member);
    // 121 characters, a trailing space, and an empty title. The empty string is refused, unlike
    // std::nullopt, which clears the title further down.
    for (const QString& refused : {QString(121, u't'), QStringLiteral("Famille "), QString()}) {
        SCOPED_TRACE(refused.toStdString());
        expectMessagingError(MessagingError::Case::invalidGroup,
                             [&] { runTask(c.setAccountTitle(refused, groupId, member.identity, false)); });
    }
    EXPECT_TRUE(detailsCommands().empty());

    const auto stored = runTask(c.setAccountTitle(QStringLiteral("Famille"), groupId, member.identity, false));
    EXPECT_EQ(stored.revision, 1);
    EXPECT_EQ(stored.openTitle(groupId, member.id, member.identity), QStringLiteral("Famille"));
    // "onlyIfMissing" is sent as false, not left out.
    EXPECT_EQ(detailsCommands().back().at("onlyIfMissing"), false);

    // The directory's refresh asks only when missing: the title the user gave stays.
    const auto kept = runTask(c.setAccountTitle(QStringLiteral("Autre"), groupId, member.identity, true));
    // The call succeeds but returns the record already stored, so a caller must read the answer
    // and not assume its own title was taken.
    EXPECT_EQ(kept.openTitle(groupId, member.id, member.identity), QStringLiteral("Famille"));
    // Cleared: a record without title.
    const auto cleared = runTask(c.setAccountTitle(std::nullopt, groupId, member.identity, false));
    // Goes from 1 to 2: the "Autre" attempt in between used up no revision, while clearing counts
    // as a change like any other.
    EXPECT_EQ(cleared.revision, 2);
    EXPECT_EQ(cleared.openTitle(groupId, member.id, member.identity), std::nullopt);
    EXPECT_EQ(runTask(c.directory()).at(0).accountTitle, cleared);
}

TEST_F(GroupMembershipTest, LeavingHandingOnRemovingAndThePicture)
{
    // Capucine joins first so that the picture commands below have three active members to reach.
    runTask(client(owner).addMember(newcomer.member(), detailsOf(owner), owner.identity));

    // Removing the picture seals the one-byte marker for every active member.
    runTask(client(owner).setIcon(QByteArray("\x89PNG"), detailsOf(owner), owner.identity));
    // Read from Capucine's side, to show that the picture reached a member other than the one who
    // set it.
    EXPECT_EQ(detailsOf(newcomer).avatar, QByteArray("\x89PNG"));
    runTask(client(owner).setIcon(std::nullopt, detailsOf(owner), owner.identity));
    const Json removal = detailsCommands().back();
    EXPECT_EQ(removal.at("action"), "icon");
    ASSERT_EQ(removal.at("packets").size(), 3u);
    for (const auto& device : {owner, member, newcomer}) {
        SCOPED_TRACE(device.name.toStdString());
        // The marker must read back as no picture at all, not as a picture of one byte.
        EXPECT_FALSE(detailsOf(device).avatar.has_value());
    }
    // The two icon commands sent above would otherwise still be in the records. The directory read
    // inside the check adds a request, but not a command.
    relay.clearRecords();
    expectMessagingError(MessagingError::Case::invalidMessage, [&] {
        runTask(client(owner).setIcon(QByteArray(8193, 'p'), detailsOf(owner), owner.identity));
    });
    EXPECT_TRUE(detailsCommands().empty());

    runTask(client(owner).transferAdmin(groupId, member.id));
    // Compares the whole command, so nothing sealed or extra goes with it. The target is Bastien's
    // fixed id in upper case.
    EXPECT_EQ(detailsCommands().back(), Json::parse(R"({"action":"transfer-admin",
        "group":"11111111-2222-4333-8444-555555555555","target":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678"})"));
    EXPECT_EQ(detailsOf(newcomer).admin, member.id);

    // Only the administrator removes; the relay's refusal reaches the caller as it is.
    expectRelayStatus(403, [&] { runTask(client(owner).remove(groupId, newcomer.id)); });
    // The same removal that Odile was just refused, now from the new administrator. It depends on
    // the transfer above having taken place.
    runTask(client(member).remove(groupId, newcomer.id));
    EXPECT_EQ(detailsCommands().back().at("action"), "remove");
    EXPECT_TRUE(runTask(client(newcomer).directory()).empty());

    // Odile leaves after handing the group on, so an administrator remains. With Capucine removed
    // as well, Bastien is the last active member.
    runTask(client(owner).leave(groupId));
    EXPECT_EQ(detailsCommands().back(),
              Json::parse(R"({"action":"leave","group":"11111111-2222-4333-8444-555555555555"})"));
    EXPECT_EQ(relay.seeding().activeMembers(groupId), std::vector<QUuid>{member.id});
}
