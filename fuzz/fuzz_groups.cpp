// The records of groups: packets, the group and its posts, stored messages, calls, thread pages,
// receipts, the account's titles and directory entries; with them the answers of the group
// client's other reads (a call's room access, a shared appearance, the preview receipt).

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Groups/GroupThread.h"
#include "ParlumeCore/Messages/AccountGroupTitle.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Messages/PreviewReceipt.h"

namespace parlume::fuzzing {

namespace {

using Purpose = GroupPacket::Purpose;

const QUuid& groupID()
{
    // The reference points into the object that fixedGroup() returns, so that object has to
    // outlive the callers. Sealing and opening both use this id; a packet sealed for another group
    // would not match what the openers below expect.
    return fixedGroup().id;
}

// A device that joins the group after its creation.
const FixedDevice& newcomer()
{
    // Fixed key bytes and a fixed id give the same device on each run. It appears as the subject
    // of a member detail and as the author named in a history box, not as a sender that senderOf
    // can pick.
    static const FixedDevice device{DeviceIdentity::fromRawRepresentation(QByteArray(32, '\x44')), seedUuid(44),
                                    QString(), QStringLiteral("Inès")};
    return device;
}

GroupPost seedPost()
{
    // The photo is filled in completely because openMessage checks the file of any post it manages
    // to open. A seed without a file would never reach that check.
    MessageFile photo;
    photo.name = QStringLiteral("Sommet.jpg");
    photo.size = 300'000;
    photo.kind = MessageFile::Kind::image;
    photo.imageAspect = 0.75;
    photo.key = QByteArray(32, '\x2a');
    // Designated initialisers must follow the order in which the members are declared, so a new
    // option has to be inserted at its place.
    return GroupPost::make(QStringLiteral("On est en haut !"), {.replyTo = seedUuid(5),
                                                                .mentions = {thisDevice().id},
                                                                .file = photo,
                                                                .replyText = QStringLiteral("Vous êtes où ?")});
}

// The record's id is taken from the packet, so the two agree by construction. The expiry is 86'400
// seconds, one day, after the sending time.
Json messageJson(std::int64_t sequence, const GroupPacket& packet)
{
    Json j = Json::object();
    put(j, "id", packet.id);
    put(j, "sequence", sequence);
    put(j, "sentAt", std::int64_t(1'750'000'000));
    put(j, "expiresAt", std::int64_t(1'750'086'400));
    put(j, "packet", packet);
    return j;
}

Json seedMessage()
{
    // Its packet id, seedUuid(6), is also the one that the extras of the GroupThread seed refer
    // to. Change them together.
    return messageJson(
        12, packetToThisDevice(encodeJson(seedPost()), groupID(), seedUuid(6), Purpose::message, peerDevice()));
}

Json seedHistoryMessage()
{
    // Here the sealing device and the author differ: memberDevice() seals the post again and the
    // last argument names peerDevice(). With seedMessage this gives openMessage both purposes.
    return messageJson(13, packetToThisDevice(encodeJson(seedPost()), groupID(), seedUuid(7), Purpose::history,
                                              memberDevice(), peerDevice().id));
}

Json seedCall()
{
    // The call's id is also its packet's id, and the starter is the device that sealed the key.
    // The sealed payload is 32 bytes long, the size openCall expects.
    Json j = Json::object();
    put(j, "startedAt", std::int64_t(1'750'000'000));
    put(j, "id", seedUuid(8));
    put(j, "starter", memberDevice().id);
    put(j, "packet", packetToThisDevice(QByteArray(32, '\x77'), groupID(), seedUuid(8), Purpose::call, memberDevice()));
    return j;
}

AccountGroupTitle seedTitle()
{
    // Sealed by this device to itself, since the account's title is private to its own devices.
    return {3, packetToThisDevice(encodeJson(AccountGroupTitle::Value{QStringLiteral("Rando du dimanche")}), groupID(),
                                  seedUuid(9), Purpose::accountTitle, thisDevice())};
}

Json entryJson(const GroupPacket& invitation, const std::optional<QUuid>& admin, const Json& details)
{
    // The owner is peerDevice() in every entry built here. What separates an owner's entry from an
    // administrator's is the admin argument together with who sealed the invitation, so callers
    // must keep those two consistent.
    Json j = Json::object();
    put(j, "id", groupID());
    put(j, "owner", peerDevice().id);
    put(j, "accepted", true);
    put(j, "accountTitle", seedTitle());
    put(j, "invitation", invitation);
    putOptional(j, "admin", admin);
    std::map<QString, std::int64_t> temporary{{uuidText(memberDevice().id), 1'760'000'000}};
    put(j, "temporaryMembers", temporary);
    // Assigned directly because it is already a JSON value, unlike the typed values that go
    // through put.
    j["details"] = details;
    return j;
}

Json detailJson(const char* kind, const GroupPacket& packet)
{
    Json j = Json::object();
    put(j, "kind", QString::fromLatin1(kind));
    put(j, "packet", packet);
    return j;
}

Json makeOwnerEntry()
{
    // An invitation uses the group's id as its packet id as well. The InvitationBox decoder seals
    // its own the same way.
    const auto invitation =
        packetToThisDevice(encodeJson(fixedGroup()), groupID(), groupID(), Purpose::invitation, peerDevice());
    // The details come from two senders, the owner and a plain member, each under the purpose that
    // fits its kind and with its own packet id. The icon's length is explicit: four bytes, then
    // the four letters, whose i is no hex digit and so ends the last escape.
    const Json details = Json::array({
        detailJson("member", packetToThisDevice(encodeJson(newcomer().member()), groupID(), seedUuid(10),
                                                Purpose::member, peerDevice())),
        detailJson("icon", packetToThisDevice(QByteArray("\xFF\xD8\xFF\xE0icon", 8), groupID(), seedUuid(11),
                                              Purpose::icon, memberDevice())),
        detailJson("guest", packetToThisDevice("{}", groupID(), seedUuid(12), Purpose::guest, peerDevice())),
    });
    return entryJson(invitation, std::nullopt, details);
}

// Sealed once: the box programs start from it for every input.
const Json& ownerEntry()
{
    // Besides saving the sealing, this gives the seeds and the decoded entry the same boxes.
    static const Json entry = makeOwnerEntry();
    return entry;
}

const GroupDirectoryEntry& decodedOwnerEntry()
{
    // Passing through the text makes this the entry a client would read, not one assembled by
    // hand. If decoding threw, the static would stay uninitialised and the next call would try
    // again. The box decoders copy it before changing anything, so it must stay const.
    static const GroupDirectoryEntry entry = decodeJson<GroupDirectoryEntry>(dumpJson(ownerEntry()));
    return entry;
}

GroupDirectoryEntry::Invite seedInvite()
{
    // An administrator's invitation seals this shorter record where the owner's seals the whole
    // group. It lists this device among the members.
    return {QStringLiteral("Randonnée"),
            peerDevice().id,
            {peerDevice().member(), memberDevice().member(), thisDevice().member()},
            thisDevice().id};
}

Json adminEntry()
{
    // memberDevice() both seals the invitation and is named as admin. The details are empty, so
    // the entry starts from the invitation alone.
    const auto invitation =
        packetToThisDevice(encodeJson(seedInvite()), groupID(), groupID(), Purpose::invitation, memberDevice());
    return entryJson(invitation, memberDevice().id, Json::array());
}

// What the group screen does with every record: open it with this device's keys.
void openMessage(const GroupMessage& message)
{
    (void)message.author();
    (void)message.isFromHistory();
    // author and isFromHistory ran before this, outside tolerating, so they have to cope with any
    // message that decodes. Opening may refuse, and the file is then not checked.
    tolerating([&] {
        const GroupPost post = message.open(fixedGroup(), thisDevice().id, thisDevice().identity);
        if (post.file && !post.file->isValid()) fail("GroupMessage", "an opened post carries an invalid file");
    });
}

void openCall(const GroupCall& call)
{
    // The size is compared only after a successful opening, so a box that is refused is no
    // failure, while one that opens with a key of another length is.
    tolerating([&] {
        if (call.openKey(fixedGroup(), thisDevice().id, thisDevice().identity).size() != GroupCall::keySize)
            fail("GroupCall", "an opened call key is not 32 bytes");
    });
}

void useDetails(const GroupDirectoryEntry::Details& details)
{
    // The active ids and the member records are separate lists. An id without its record would
    // leave the group with a member whose key nobody can look up.
    for (const auto& id : details.active)
        if (!details.group.findMember(id)) fail("GroupDirectoryEntry", "an active member without a record");
    // Each key is validated in its own tolerating call, so one that is refused does not keep the
    // later members from being tried.
    for (const auto& member : details.group.members)
        tolerating([&] { DeviceIdentity::validatePublicKey(member.key); });
    // Ends arrive as 64-bit seconds in the entry and are dates by this point, so an amount a date
    // cannot hold must have been dealt with before the details are returned.
    for (const auto& [id, end] : details.temporaryMembers)
        if (!end.isValid()) fail("GroupDirectoryEntry", "a temporary membership without a valid end");
    expectRoundTrip(details, "GroupDirectoryEntry::Details");
}

void openEntry(const GroupDirectoryEntry& entry)
{
    // The openings are kept in separate calls on purpose: a refused detail would otherwise hide
    // the owner invitation and the title from the input.
    tolerating([&] { useDetails(entry.details(thisDevice().id, thisDevice().identity, fixedContacts())); });
    tolerating([&] { (void)entry.openOwnerInvitation(thisDevice().id, thisDevice().identity, fixedContacts()); });
    // The title is opened under the entry's own id, which a decoded entry may have set to
    // anything. openTitle below always uses the fixed group's id.
    if (entry.accountTitle)
        tolerating([&] { (void)entry.accountTitle->openTitle(entry.id, thisDevice().id, thisDevice().identity); });
}

void openTitle(const AccountGroupTitle& title)
{
    tolerating([&] {
        const auto opened = title.openTitle(groupID(), thisDevice().id, thisDevice().identity);
        // Opening must apply the same rule as isValidTitle: a decrypted title that breaks it has
        // to be refused, not returned.
        if (!AccountGroupTitle::isValidTitle(opened)) fail("AccountGroupTitle", "an opened title that is not valid");
    });
}

// An input's first byte picks the sender of a box sealed over the rest.
const FixedDevice& senderOf(QByteArrayView input)
{
    // Empty input counts as 0 and picks peerDevice(). Otherwise the remainder decides: byte 4
    // gives 1 and picks memberDevice(), byte 5 gives 2 and picks thisDevice(). The unsigned cast
    // keeps negative remainders out of the default case.
    switch (input.isEmpty() ? 0 : static_cast<unsigned char>(input[0]) % 3) {
    case 0:
        return peerDevice();
    case 1:
        return memberDevice();
    default:
        return thisDevice();
    }
}

QByteArrayView plaintextOf(QByteArrayView input)
{
    // Drops the byte that senderOf read, so the selector is never sealed with the plaintext. The
    // empty case is handled first because slicing one byte off an empty view is not allowed. The
    // result still points into the input.
    return input.isEmpty() ? input : input.sliced(1);
}

} // namespace

const std::vector<Decoder>& decoders()
{
    // Two kinds of entry complement each other. The record ones vary the outer JSON, where a
    // changed box rarely opens, and the Box ones seal the input themselves, so that arbitrary
    // plaintext reaches the checks behind the decryption.
    static const std::vector<Decoder> all{
        writtenRecord<GroupPacket>(
            "GroupPacket",
            [] {
                GroupPacket packet =
                    packetToThisDevice(encodeJson(seedPost()), groupID(), seedUuid(6), Purpose::message, peerDevice());
                // Added after the packet exists because the additional data is computed from it.
                // The seed then has something to open for both functions below, one for each box.
                packet.reactionBox = peerDevice().identity.seal(
                    "{\"emojis\":[]}", thisDevice().key(), packet.additionalData(groupID(), Purpose::reactionList));
                return encodedSeeds<GroupPacket>({packet});
            },
            {[](const GroupPacket& packet) {
                 (void)packet.open(groupID(), Purpose::message, thisDevice().id, peerDevice().key(),
                                   thisDevice().identity);
             },
             [](const GroupPacket& packet) {
                 (void)packet.openReactionList(groupID(), thisDevice().id, peerDevice().key(), thisDevice().identity);
             }}),
        writtenRecord<GroupChat>(
            "GroupChat", [] { return encodedSeeds<GroupChat>({fixedGroup()}); }, {[](const GroupChat& group) {
                // The decoded group may differ from what make returns, so the input itself is not
                // compared. What must hold is that a second pass over make's own result changes
                // nothing.
                const GroupChat made = GroupChat::make(group.id, group.owner, group.title, group.members);
                if (!(GroupChat::make(made.id, made.owner, made.title, made.members) == made))
                    fail("GroupChat", "checking a checked group changes it");
                (void)made.member(made.owner);
            }}),
        writtenRecord<GroupPost>("GroupPost", [] { return encodedSeeds<GroupPost>({seedPost()}); }),
        record<GroupMessage>(
            "GroupMessage",
            [] {
                // One post sent directly and one sealed again from the history, so both paths of
                // openMessage start with a box that is meant to open.
                return std::vector<QByteArray>{dumpJson(seedMessage()), dumpJson(seedHistoryMessage())};
            },
            {openMessage}),
        Decoder{
            "PostBox",
            [](QByteArrayView input) {
                // Any plaintext a member may seal as a post (or re-seal from the history).
                const bool history = !input.isEmpty() && (static_cast<unsigned char>(input[0]) & 0x04);
                // Filled in directly, without JSON, so no input is lost to the outer format.
                GroupMessage message;
                message.id = seedUuid(6);
                message.sequence = 12;
                // message.id has to be set before this line, since the packet is sealed under it.
                // The first byte makes two choices at once: 0 is a message from peerDevice(), 4 a
                // history box from memberDevice(), and 5 a history box from thisDevice(). Only a
                // history box names an author, here newcomer().
                message.packet = packetToThisDevice(plaintextOf(input), groupID(), message.id,
                                                    history ? Purpose::history : Purpose::message, senderOf(input),
                                                    history ? std::optional<QUuid>(newcomer().id) : std::nullopt);
                openMessage(message);
            },
            [] {
                return std::vector<QByteArray>{QByteArray(1, '\x00') + encodeJson(seedPost()),
                                               QByteArray(1, '\x05') + encodeJson(seedPost())};
            },
        },
        record<GroupCall>("GroupCall", [] { return std::vector<QByteArray>{dumpJson(seedCall())}; }, {openCall}),
        Decoder{
            "CallKeyBox",
            [](QByteArrayView input) {
                GroupCall call;
                call.id = seedUuid(8);
                // The starter follows the sender, so the box is opened with the key of the device
                // that sealed it.
                call.starter = senderOf(input).id;
                // The plaintext may have any length, which is what gives the size check in
                // openCall something to test; the seed holds the expected 32 bytes.
                call.packet =
                    packetToThisDevice(plaintextOf(input), groupID(), call.id, Purpose::call, senderOf(input));
                openCall(call);
            },
            [] { return std::vector<QByteArray>{QByteArray(1, '\x01') + QByteArray(32, '\x77')}; },
        },
        record<GroupThread>(
            "GroupThread",
            [] {
                // Assembled as JSON from the other seeds, so the thread contains boxes that are
                // really sealed instead of empty lists.
                Json thread = Json::object();
                thread["messages"] = Json::array({seedMessage(), seedHistoryMessage()});
                // seedMessage() runs again here, so the change repeats the id and sequence 12 of
                // the first message but is sealed separately.
                thread["changes"] = Json::array({seedMessage()});
                put(thread, "seconds", MessageLifetime::oneWeek);
                put(thread, "members", std::vector<QUuid>{peerDevice().id, thisDevice().id, memberDevice().id});
                thread["call"] = seedCall();
                put(thread, "hippieVisits",
                    std::vector<HippieVisit>{{14, QStringLiteral("passage"), 1'750'000'000, {}}});
                thread["extras"] = Json::array(
                    {extraJson(3, seedUuid(6), MessageExtra::Kind::reaction, "🔥", memberDevice()),
                     extraJson(4, seedUuid(6), MessageExtra::Kind::edit, "On est au sommet !", peerDevice())});
                // The first receipt leaves the last optional empty and the second sets it,
                // covering both written forms.
                put(thread, "receipts", std::vector<GroupReceipt>{{20, 12, true, std::nullopt}, {21, 12, true, true}});
                put(thread, "previewReceipt", PreviewReceipt{12, PreviewReceipt::Status::read});
                return std::vector<QByteArray>{dumpJson(thread)};
            },
            {[](const GroupThread& thread) {
                // Messages and changes hold the same type and are opened alike. Each opening is
                // tolerated separately, so one unreadable post does not hide the rest of the
                // thread.
                for (const auto& message : thread.messages)
                    openMessage(message);
                for (const auto& message : thread.changes)
                    openMessage(message);
                if (thread.call) openCall(*thread.call);
                // An absent list becomes an empty vector and the loop does not run. value_or
                // returns by value, and the loop keeps that temporary alive to its end.
                for (const auto& extra : thread.extras.value_or(std::vector<MessageExtra>{}))
                    tolerating(
                        [&] { (void)openGroupExtra(extra, fixedGroup(), thisDevice().id, thisDevice().identity); });
            }}),
        record<std::vector<GroupReceipt>>(
            "GroupReceipts",
            [] {
                return encodedSeeds<std::vector<GroupReceipt>>({{{20, 12, true, std::nullopt}}});
            },
            {[](const std::vector<GroupReceipt>& receipts) {
                // Receipts are checked singly, so a failure points to the receipt and not to the
                // list around it.
                for (const auto& receipt : receipts)
                    expectRoundTrip(receipt, "GroupReceipt");
            }}),
        record<GroupClient::Snapshot>("Snapshot",
                                      [] {
                                          Json snapshot = Json::object();
                                          // The same sequence as the message that the snapshot
                                          // carries.
                                          put(snapshot, "sequence", std::int64_t(12));
                                          put(snapshot, "change", std::int64_t(3));
                                          snapshot["messages"] = Json::array({seedMessage()});
                                          return std::vector<QByteArray>{dumpJson(snapshot)};
                                      },
                                      {[](const GroupClient::Snapshot& snapshot) {
                                          for (const auto& message : snapshot.messages)
                                              openMessage(message);
                                      }}),
        writtenRecord<AccountGroupTitle>("AccountGroupTitle",
                                         [] { return encodedSeeds<AccountGroupTitle>({seedTitle()}); }, {openTitle}),
        Decoder{
            "TitleBox",
            [](QByteArrayView input) {
                // Any plaintext a device of the account may seal as the group's title.
                openTitle({1, packetToThisDevice(input, groupID(), seedUuid(9), Purpose::accountTitle, thisDevice())});
            },
            [] {
                // One real title and one object without any. The whole input is the plaintext
                // here: the sender is always thisDevice(), so no selector byte is needed.
                return std::vector<QByteArray>{encodeJson(AccountGroupTitle::Value{QStringLiteral("Rando")}),
                                               QByteArray("{}")};
            },
        },
        writtenRecord<AccountGroupTitle::Value>(
            "AccountGroupTitleValue",
            [] { return encodedSeeds<AccountGroupTitle::Value>({{QStringLiteral("Rando du dimanche")}}); },
            {[](const AccountGroupTitle::Value& value) { (void)AccountGroupTitle::isValidTitle(value.title); }}),
        record<GroupDirectoryEntry>("GroupDirectoryEntry",
                                    [] {
                                        // One entry of each origin, because the owner seals a
                                        // whole group and an administrator an Invite.
                                        return std::vector<QByteArray>{dumpJson(ownerEntry()), dumpJson(adminEntry())};
                                    },
                                    {openEntry}),
        record<std::vector<GroupDirectoryEntry>>(
            "GroupDirectory",
            [] {
                return std::vector<QByteArray>{dumpJson(Json::array({ownerEntry(), adminEntry()}))};
            },
            {[](const std::vector<GroupDirectoryEntry>& entries) {
                // openEntry tolerates its openings one by one, so an entry that cannot be opened
                // does not end the directory.
                for (const auto& entry : entries)
                    openEntry(entry);
            }}),
        Decoder{
            "InvitationBox",
            [](QByteArrayView input) {
                // Any plaintext the owner (a group) or an administrator (an invite) may seal as
                // this device's invitation, with the details of an owner-made entry.
                GroupDirectoryEntry entry = decodedOwnerEntry();
                const FixedDevice& sender = senderOf(input);
                // The addresses are compared, which works only while memberDevice() returns the
                // same object each time. For the other two senders the admin field stays as
                // decoded, so a box sealed by thisDevice() arrives with no administrator to
                // explain it.
                if (&sender == &memberDevice()) entry.admin = memberDevice().id;
                entry.invitation =
                    packetToThisDevice(plaintextOf(input), groupID(), groupID(), Purpose::invitation, sender);
                openEntry(entry);
            },
            [] {
                // The selector bytes match the content: 0 has the owner seal a group, 1 has the
                // administrator seal an invite.
                return std::vector<QByteArray>{QByteArray(1, '\x00') + encodeJson(fixedGroup()),
                                               QByteArray(1, '\x01') + encodeJson(seedInvite())};
            },
        },
        Decoder{
            "MemberDetailBox",
            [](QByteArrayView input) {
                // Any plaintext a member may seal as a member or icon detail of the group.
                GroupDirectoryEntry entry = decodedOwnerEntry();
                const bool icon = !input.isEmpty() && (static_cast<unsigned char>(input[0]) & 0x04);
                // Replaces the details of the copied entry, so the sealed input is the only one
                // left to open. Kind and purpose are both chosen from the same flag and therefore
                // always agree.
                entry.sealedDetails = std::vector<GroupDirectoryEntry::Detail>{
                    {icon ? QStringLiteral("icon") : QStringLiteral("member"),
                     packetToThisDevice(plaintextOf(input), groupID(), seedUuid(10),
                                        icon ? Purpose::icon : Purpose::member, senderOf(input))}};
                // The list names newcomer(), whose record is the seed's plaintext, so the member
                // detail has an id to answer for. An icon changes no membership and keeps the
                // decoded list.
                if (!icon) entry.members = std::vector<QUuid>{peerDevice().id, thisDevice().id, newcomer().id};
                openEntry(entry);
            },
            [] {
                // Byte 0 gives a member detail from peerDevice(). Byte 5 has bit 0x04 set and
                // remainder 2, which gives an icon from thisDevice().
                return std::vector<QByteArray>{QByteArray(1, '\x00') + encodeJson(newcomer().member()),
                                               QByteArray(1, '\x05') + QByteArray("\xFF\xD8\xFF\xE0", 4)};
            },
        },
        writtenRecord<GroupDirectoryEntry::Invite>(
            "Invite", [] { return encodedSeeds<GroupDirectoryEntry::Invite>({seedInvite()}); }),
        writtenRecord<GroupDirectoryEntry::Details>(
            "Details",
            [] {
                // Details are obtained by opening the seed entry, so they are what the code really
                // produces. No tolerating surrounds this: the seed entry must keep opening with
                // this device's keys and fixedContacts().
                return encodedSeeds<GroupDirectoryEntry::Details>(
                    {decodedOwnerEntry().details(thisDevice().id, thisDevice().identity, fixedContacts())});
            }),
        Decoder{
            "AppearanceAnswer",
            [](QByteArrayView input) {
                // The shared appearance's read: {"packet"?} opened from a known member.
                tolerating([&] {
                    const auto packet = optional<GroupPacket>(parseJson(input), "packet");
                    // An answer without a packet is an ordinary one, covered by the empty object
                    // among the seeds.
                    if (!packet) return;
                    // The key comes from the group's own member record, and the packet only says
                    // which member to look up. An unknown sender ends the read before any opening.
                    const auto* sender = fixedGroup().findMember(packet->sender);
                    if (!sender) return;
                    (void)packet->open(groupID(), Purpose::appearance, thisDevice().id, sender->key,
                                       thisDevice().identity);
                });
            },
            [] {
                Json answer = Json::object();
                put(answer, "packet",
                    packetToThisDevice("{\"wallpaper\":\"dunes\"}", groupID(), seedUuid(15), Purpose::appearance,
                                       memberDevice()));
                return std::vector<QByteArray>{dumpJson(answer), QByteArray("{}")};
            },
        },
        writtenRecord<VideoRoomAccess>(
            "VideoRoomAccess",
            [] {
                // The first access fills every field and uses wss; the second has a ws loopback
                // address with a trailing slash and leaves the last four fields empty. Each is
                // then validated with both values of the flag.
                return encodedSeeds<VideoRoomAccess>(
                    {{QStringLiteral("wss://media.parlume.fr"), QStringLiteral("jeton.abc"),
                      VideoRoomAccess::Room{QStringLiteral("salle-1"), QStringLiteral("jeton.salle"),
                                            QStringLiteral("1234"), QStringLiteral("member")},
                      true, uuidText(peerDevice().id), false},
                     {QStringLiteral("ws://127.0.0.1:7880/"), QStringLiteral("t"), {}, {}, {}, {}}});
            },
            {[](const VideoRoomAccess& access) { (void)access.validated(false); },
             [](const VideoRoomAccess& access) { (void)access.validated(true); }}),
        writtenRecord<PreviewReceipt>(
            "PreviewReceipt",
            [] {
                // The thread seed carries the read status, so between them the two seeds cover
                // both names.
                return encodedSeeds<PreviewReceipt>({{12, PreviewReceipt::Status::delivered}});
            }),
    };
    return all;
}

} // namespace parlume::fuzzing
