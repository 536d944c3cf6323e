/*
 * Seals real invitations and details between test devices, places them in a GroupDirectoryEntry
 * and checks what its details method accepts, refuses and returns. The fixture builds a valid
 * entry for one fixed group id; a test then alters a field or a sealed record and opens the entry,
 * by default as the reader. A bad invitation raises a MessagingError, while member and icon
 * details apply in list order and some of them are passed over. Keys held in the contacts are the
 * reference for keys found inside the sealed records.
 */
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"
#include "ParlumeCore/Codec/Json.h"

#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Purpose = GroupPacket::Purpose;

namespace {

// Odile made a group with Bastien and Capucine; Damien joined later. The tests open entries as
// Bastien, whose contacts are the others.
class GroupDirectoryEntryTest : public ::testing::Test {
protected:
    GroupChat created() const
    {
        return GroupChat{
            groupId, owner.id, QStringLiteral("Projet"), {owner.member(), reader.member(), third.member()}};
    }

    // The group id is the scope of each packet. Sender id and identity both come from `from`,
    // recipient id and key both from `to`, so a packet is consistent until a test changes it.
    GroupPacket seal(const QByteArray& plaintext, const TestDevice& from, const TestDevice& to, Purpose purpose,
                     const QUuid& packetId) const
    {
        return GroupPacket::seal(plaintext, groupId, packetId, from.id, to.id, to.identity.publicKeyText(), purpose,
                                 from.identity);
    }

    // The entry as the relay lists it to `to`, with the owner's invitation of `group`.
    GroupDirectoryEntry ownerEntry(const GroupChat& group, const TestDevice& to) const
    {
        GroupDirectoryEntry entry;
        entry.id = groupId;
        entry.owner = owner.id;
        entry.accepted = true;
        entry.invitation = seal(encodeJson(group), owner, to, Purpose::invitation, groupId);
        return entry;
    }

    // The kind serves twice, as the label beside the packet and as the purpose the box is sealed
    // under. It must be the word of a known purpose, since the lookup's optional is dereferenced;
    // a detail with an unknown or mismatched label is built by hand from another detail's packet.
    GroupDirectoryEntry::Detail detail(const char* kind, const QByteArray& plaintext, const TestDevice& from,
                                       const TestDevice& to) const
    {
        return {
            QString::fromLatin1(kind),
            seal(plaintext, from, to, *groupPacketPurposeFromRawValue(QString::fromLatin1(kind)), QUuid::createUuid())};
    }

    // The reader is left out, so its own listed key is checked against its identity and not
    // against a contact.
    std::vector<ConversationSettings::Contact> contacts() const
    {
        return {owner.contact(), third.contact(), admin.contact()};
    }

    GroupDirectoryEntry::Details open(const GroupDirectoryEntry& entry) const
    {
        return entry.details(reader.id, reader.identity, contacts());
    }

    const TestDevice owner = odile();
    const TestDevice reader = bastien();
    const TestDevice third = capucine();
    const TestDevice admin = damien();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
};

} // namespace

TEST_F(GroupDirectoryEntryTest, TheOwnersInvitationGivesTheTrustedDetails)
{
    auto entry = ownerEntry(created(), reader);
    const auto details = open(entry);
    EXPECT_EQ(details.group.id, groupId);
    EXPECT_EQ(details.group.owner, owner.id);
    EXPECT_EQ(details.group.title, QStringLiteral("Projet"));
    // Sorted by id text (0F1E..., 6F9A..., A1B2...), while active keeps the invitation's order.
    EXPECT_EQ(details.group.members, (std::vector<GroupChat::Member>{third.member(), owner.member(), reader.member()}));
    // The entry carries no active list here, so the invited members all count as active.
    EXPECT_EQ(details.active, (std::vector<QUuid>{owner.id, reader.id, third.id}));
    EXPECT_EQ(details.admin, owner.id);
    EXPECT_FALSE(details.avatar.has_value());
    EXPECT_TRUE(details.temporaryMembers.empty());

    // The owner opens its own entry with its own key; it is no contact of itself.
    const auto own = ownerEntry(created(), owner).details(owner.id, owner.identity, {reader.contact()});
    // Only the reader is a contact here. The third member is unknown to the owner, and that alone
    // does not make the group invalid.
    EXPECT_EQ(own.group, details.group);

    // JSON of the application's own archive, read back whole.
    entry.members = std::vector<QUuid>{reader.id, owner.id};
    // The archive now also holds a shorter active list and a temporary member, given as id text
    // and seconds since the epoch.
    entry.temporaryMembers = std::map<QString, std::int64_t>{{uuidText(reader.id), 1767225600}};
    const auto archived = open(entry);
    EXPECT_EQ(decodeJson<GroupDirectoryEntry::Details>(encodeJson(archived)), archived);
}

TEST_F(GroupDirectoryEntryTest, TheOwnersInvitationIsCheckedAgainstTheKeysThisDeviceTrusts)
{
    struct Row {
        const char* what;
        std::function<GroupDirectoryEntry()> entry;
        std::vector<ConversationSettings::Contact> contacts;
        MessagingError::Case expected;
    };
    // Gives one member of a copied group a fresh, valid key. The owner still seals the result with
    // its real identity, so the box opens and the refusal comes from comparing the listed key.
    const auto withMemberKey = [&](const TestDevice& who, const QString& key) {
        GroupChat group = created();
        for (auto& member : group.members) {
            if (member.id == who.id) member.key = key;
        }
        return group;
    };
    const std::vector<Row> rows = {
        {"owner unknown to this device",
         [&] { return ownerEntry(created(), reader); },
         {third.contact()},
         MessagingError::Case::invalidGroup},
        // The box opens: the relay (or the owner) put another key beside a contact's id.
        {"a member's key differs from the contact's",
         [&] { return ownerEntry(withMemberKey(third, DeviceIdentity().publicKeyText()), reader); }, contacts(),
         MessagingError::Case::invalidGroup},
        {"this device listed with another key",
         [&] { return ownerEntry(withMemberKey(reader, DeviceIdentity().publicKeyText()), reader); }, contacts(),
         MessagingError::Case::invalidGroup},
        {"invitation from another sender",
         [&] {
             auto entry = ownerEntry(created(), reader);
             // The third device is a member and a contact and seals with its own key, so the box
             // is genuine; it is refused because its sender is not the entry's owner.
             entry.invitation = seal(encodeJson(created()), third, reader, Purpose::invitation, groupId);
             return entry;
         },
         contacts(), MessagingError::Case::invalidGroup},
        {"group of another id",
         [&] {
             GroupChat other = created();
             // Only the id inside the JSON changes. The entry's id and the box's scope stay
             // groupId, so the mismatch shows only after opening.
             other.id = QUuid::createUuid();
             return ownerEntry(other, reader);
         },
         contacts(), MessagingError::Case::invalidGroup},
        {"addressed to another device",
         [&] {
             auto entry = ownerEntry(created(), reader);
             // Changed after sealing. The error concerns participants and not cryptography,
             // because the recipient id is checked before the box is opened.
             entry.invitation.recipient = third.id;
             return entry;
         },
         contacts(), MessagingError::Case::unexpectedParticipants},
        {"active ids name someone never admitted",
         [&] {
             auto entry = ownerEntry(created(), reader);
             // Damien is a contact but is not in the owner's invitation: being known to this
             // device does not admit him to the group.
             entry.members = std::vector<QUuid>{owner.id, reader.id, admin.id};
             return entry;
         },
         contacts(), MessagingError::Case::invalidGroup},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Built outside the checked call, so that an error raised while sealing is not taken for
        // the expected refusal.
        const auto entry = row.entry();
        expectMessagingError(row.expected, [&] { entry.details(reader.id, reader.identity, row.contacts); });
    }
}

TEST_F(GroupDirectoryEntryTest, AnAdministratorsInvitationOrTheFallbackToTheOwners)
{
    // Damien administers the group now and invited Bastien after the creation.
    const GroupDirectoryEntry::Invite invite{
        QStringLiteral("Projet relancé"), owner.id, {owner.member(), admin.member(), reader.member()}, reader.id};
    GroupDirectoryEntry entry = ownerEntry(created(), reader);
    entry.admin = admin.id;
    // Replaces the owner's box. The entry still names its owner, and the administrator is a
    // separate field that says whose invitation to expect.
    entry.invitation = seal(encodeJson(invite), admin, reader, Purpose::invitation, groupId);
    const auto details = open(entry);
    EXPECT_EQ(details.admin, admin.id);
    EXPECT_EQ(details.group.title, QStringLiteral("Projet relancé"));
    EXPECT_EQ(details.active, (std::vector<QUuid>{owner.id, admin.id, reader.id}));

    // Added later by an owner who still administers the group: the relay names no administrator,
    // and the owner's Invite opens all the same.
    GroupDirectoryEntry addedByOwner = ownerEntry(created(), reader);
    const GroupDirectoryEntry::Invite ownersInvite{
        QStringLiteral("Projet"), owner.id, {owner.member(), third.member(), reader.member()}, reader.id};
    addedByOwner.invitation = seal(encodeJson(ownersInvite), owner, reader, Purpose::invitation, groupId);
    EXPECT_EQ(open(addedByOwner).active, (std::vector<QUuid>{owner.id, third.id, reader.id}));

    // Invited at creation, before the administration moved: the owner's GroupChat opens through
    // the fallback, for a member and for the owner itself.
    GroupDirectoryEntry early = ownerEntry(created(), reader);
    early.admin = admin.id;
    EXPECT_EQ(open(early).group.title, QStringLiteral("Projet"));
    GroupDirectoryEntry ownersOwn = ownerEntry(created(), owner);
    ownersOwn.admin = reader.id;
    // The administrator reported is the one the entry names, even when the details came from the
    // owner's box.
    EXPECT_EQ(ownersOwn.details(owner.id, owner.identity, {reader.contact()}).admin, reader.id);

    struct Row {
        const char* what;
        GroupDirectoryEntry::Invite invite;
        std::vector<ConversationSettings::Contact> contacts;
    };
    auto otherInvited = invite;
    otherInvited.invited = third.id;
    auto otherOwner = invite;
    otherOwner.owner = third.id;
    auto withoutSender = invite;
    // The members are owner, administrator and reader at indexes 0, 1 and 2. This removes the
    // administrator, who is also the sender; the key change at index 2 below concerns the reader.
    withoutSender.members.erase(withoutSender.members.begin() + 1);
    auto readerWithOtherKey = invite;
    readerWithOtherKey.members[2].key = DeviceIdentity().publicKeyText();
    auto untrimmedEmptyTitle = invite;
    untrimmedEmptyTitle.title = QString();
    const std::vector<Row> rows = {
        // No fallback once the administrator's box opened.
        {"invitation for another device", otherInvited, contacts()},
        {"another owner", otherOwner, contacts()},
        {"the administrator not among the members", withoutSender, contacts()},
        {"this device with another key", readerWithOtherKey, contacts()},
        {"empty title", untrimmedEmptyTitle, contacts()},
        // From a device that is no contact: the owner's path refuses a sender who is not the owner.
        {"administrator unknown to this device", invite, {owner.contact(), third.contact()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GroupDirectoryEntry changed = entry;
        // Sealed anew by the real administrator, so in the rows where he is a contact the box
        // opens and its content causes the refusal.
        changed.invitation = seal(encodeJson(row.invite), admin, reader, Purpose::invitation, groupId);
        expectMessagingError(MessagingError::Case::invalidGroup,
                             [&] { changed.details(reader.id, reader.identity, row.contacts); });
    }
}

TEST_F(GroupDirectoryEntryTest, MemberAndIconDetailsInRelayOrder)
{
    const QByteArray picture = "\x89PNG image";
    struct Row {
        const char* what;
        std::vector<GroupDirectoryEntry::Detail> details;
        std::optional<QByteArray> avatar;
        std::optional<MessagingError::Case> error;
    };
    const auto memberJson = [](GroupChat::Member member) { return encodeJson(member); };
    // Both copies keep Damien's id. One differs by name only, which is tolerated, the other by key
    // only, which is a conflict.
    auto renamed = admin.member();
    renamed.name = QStringLiteral("Autre nom");
    auto rekeyed = admin.member();
    rekeyed.key = DeviceIdentity().publicKeyText();
    auto elsewhere = detail("icon", picture, owner, reader);
    // Sealed for the reader, then readdressed. A detail for someone else is passed over, whereas
    // an invitation for someone else raises an error.
    elsewhere.packet.recipient = third.id;
    // Damien is a contact but not a member of the created group, so his picture is ignored until a
    // member detail admits him.
    auto unknownSender = detail("icon", picture, admin, reader);
    // Details apply one after another, and the latest picture or removal wins. A removal is one
    // zero byte, built with an explicit length because a plain string literal would end at the
    // zero and give an empty plaintext, which sealing refuses. In the last row a member packet is
    // labelled icon: its box is bound to another purpose and does not open.
    const std::vector<Row> rows = {
        {"picture then removal",
         {detail("icon", picture, owner, reader), detail("icon", QByteArray(1, '\0'), owner, reader)},
         std::nullopt,
         std::nullopt},
        {"removal then picture",
         {detail("icon", QByteArray(1, '\0'), owner, reader), detail("icon", picture, owner, reader)},
         picture,
         std::nullopt},
        {"unknown kind, other recipient, unknown sender",
         {{QStringLiteral("banner"), detail("icon", picture, owner, reader).packet}, elsewhere, unknownSender},
         std::nullopt,
         std::nullopt},
        // A member admitted by a detail may send the next ones.
        {"new member then its picture",
         {detail("member", memberJson(admin.member()), owner, reader), detail("icon", picture, admin, reader)},
         picture,
         std::nullopt},
        {"same member renamed",
         {detail("member", memberJson(admin.member()), owner, reader),
          detail("member", memberJson(renamed), third, reader)},
         std::nullopt,
         std::nullopt},
        {"same member with another key",
         {detail("member", memberJson(admin.member()), owner, reader),
          detail("member", memberJson(rekeyed), third, reader)},
         std::nullopt,
         MessagingError::Case::invalidGroup},
        // Damien is a contact: a member detail cannot give him another key than the one trusted.
        {"a new member whose key differs from the contact's",
         {detail("member", memberJson(rekeyed), owner, reader)},
         std::nullopt,
         MessagingError::Case::invalidGroup},
        {"a box that does not open is skipped",
         {{QStringLiteral("icon"), detail("member", memberJson(admin.member()), owner, reader).packet}},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto entry = ownerEntry(created(), reader);
        entry.sealedDetails = row.details;
        if (row.error) {
            // A conflicting key fails the whole opening, unlike the details that are merely
            // skipped.
            expectMessagingError(*row.error, [&] { open(entry); });
            continue;
        }
        const auto details = open(entry);
        EXPECT_EQ(details.avatar, row.avatar);
        // Null in the rows that admit nobody. Where Damien was admitted twice, the later name must
        // not replace the earlier one.
        const auto* added = details.group.findMember(admin.id);
        if (added) {
            EXPECT_EQ(added->name, QStringLiteral("Damien")); // the first record is kept
        }
    }
}

TEST_F(GroupDirectoryEntryTest, TemporaryMembersAreKeptOnlyForActiveIds)
{
    auto entry = ownerEntry(created(), reader);
    entry.members = std::vector<QUuid>{owner.id, reader.id};
    // The reader's lower-case key is read, and its time 0 is a real value, not an absent one. The
    // last key is the owner's id in braces: the owner is active, so it is dropped for its form,
    // although QUuid itself can parse it. Unusable keys are dropped one by one and do not make the
    // entry fail.
    entry.temporaryMembers = std::map<QString, std::int64_t>{
        {uuidText(reader.id).toLower(), 0},
        {uuidText(third.id), 1767225600}, // no longer active
        {QStringLiteral("pas-un-uuid"), 1767225600},
        {QStringLiteral("{6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161}"), 1767225600},
    };
    const auto details = open(entry);
    // Ends the test if the count is wrong, before at() looks up the reader's key.
    ASSERT_EQ(details.temporaryMembers.size(), 1u);
    EXPECT_EQ(details.temporaryMembers.at(reader.id), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(details.active, (std::vector<QUuid>{owner.id, reader.id}));
    // Former members stay, so their older messages still open.
    EXPECT_NE(details.group.findMember(third.id), nullptr);
}
