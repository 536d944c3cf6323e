/*
 * Turns a group entry listed by the relay into the Details this device works with. The invitation
 * is opened first, as an administrator's Invite or else as the owner's GroupChat, and gives the
 * first members. They go through admitMember into one map, which then supplies the sender keys for
 * the sealed details, and a member detail can add to that same map. Only after this are the active
 * list and the temporary memberships matched against the result. The JSON conversions at the end
 * check form alone; the checks on content happen while opening.
 */
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>

namespace parlume {

namespace {

using Contacts = std::vector<ConversationSettings::Contact>;

[[noreturn]] void invalidGroup()
{
    throw MessagingError(MessagingError::Case::invalidGroup);
}

// Null when the id is no contact. The pointer leads into the caller's vector and is good only
// while that stays unchanged.
const ConversationSettings::Contact* findContact(const Contacts& contacts, const QUuid& id)
{
    const auto found = std::find_if(contacts.begin(), contacts.end(),
                                    [&](const ConversationSettings::Contact& contact) { return contact.id == id; });
    return found == contacts.end() ? nullptr : &*found;
}

// Id and key must match in the same record: a member with the right id and another key counts as
// absent.
bool holdsMember(const std::vector<GroupChat::Member>& members, const QUuid& id, const QString& key)
{
    return std::any_of(members.begin(), members.end(),
                       [&](const GroupChat::Member& member) { return member.id == id && member.key == key; });
}

} // namespace

// Has two ways to say no. An empty result means this is not an administrator's invitation and the
// owner's way should be tried; an exception means it did open as an Invite but contradicts the
// entry, and then nothing else is tried.
std::optional<GroupChat> GroupDirectoryEntry::openAdministratorInvitation(const QUuid& device,
                                                                          const DeviceIdentity& identity,
                                                                          const Contacts& contacts) const
{
    const ConversationSettings::Contact* sender = findContact(contacts, invitation.sender);
    // GroupPacket::open would throw for another recipient. Returning none here leaves the choice
    // of error to openOwnerInvitation.
    if (!sender || invitation.recipient != device) return std::nullopt;
    Invite invite;
    try {
        const QByteArray plaintext =
            invitation.open(id, GroupPacket::Purpose::invitation, device, sender->publicKey, identity);
        // A GroupChat also has a title, an owner and members. What keeps it from being read as an
        // Invite is the missing "invited" key, so that key must stay required.
        invite = decodeJson<Invite>(plaintext);
    } catch (const CryptoError&) {
        // Not the administrator's box: a member invited at creation holds the owner's.
        return std::nullopt;
    } catch (const DecodingError&) {
        // The owner's GroupChat also opens with a contact's key when the owner is that contact.
        return std::nullopt;
    }
    const qsizetype titleBytes = invite.title.toUtf8().size();
    // Ties the sealed content to the entry and to the keys already known: same group, same owner,
    // meant for this device, with this device listed under its own key and the sender under its
    // contact key. Keys of the other members are checked later, by admitMember.
    const bool valid = invitation.id == id && invite.owner == owner && invite.invited == device && titleBytes >= 1 &&
                       titleBytes <= GroupChat::maximumTitleBytes &&
                       invite.members.size() >= GroupChat::minimumMembers &&
                       invite.members.size() <= GroupChat::maximumMembers &&
                       holdsMember(invite.members, device, identity.publicKeyText()) &&
                       holdsMember(invite.members, sender->id, sender->publicKey);
    if (!valid) invalidGroup();
    return GroupChat{id, owner, invite.title, std::move(invite.members)};
}

GroupChat GroupDirectoryEntry::openOwnerInvitation(const QUuid& device, const DeviceIdentity& identity,
                                                   const Contacts& contacts) const
{
    // An invitation from anyone but the owner ends here, since this way opens the box with the
    // owner's key alone.
    if (invitation.sender != owner || invitation.id != id) invalidGroup();
    QString senderKey;
    // An owner opening its own invitation is the sender as well as the recipient, so its own
    // public key takes the place of a contact's.
    if (owner == device) {
        senderKey = identity.publicKeyText();
    } else if (const auto* contact = findContact(contacts, owner)) {
        senderKey = contact->publicKey;
    } else {
        invalidGroup();
    }
    const QByteArray plaintext = invitation.open(id, GroupPacket::Purpose::invitation, device, senderKey, identity);
    const auto sealed = decodeJson<GroupChat>(plaintext);
    // Decoding does not check a group, so the sealed one is built anew through make, which also
    // trims the title and validates each key.
    GroupChat group = GroupChat::make(sealed.id, sealed.owner, sealed.title, sealed.members);

    if (group.id != id || group.owner != owner) invalidGroup();
    // The owner must be listed with the very key that opened the box, and this device with its
    // own.
    if (!holdsMember(group.members, owner, senderKey) || !holdsMember(group.members, device, identity.publicKeyText()))
        invalidGroup();
    // Only members who are also contacts can be compared. For the others the key stands as the
    // owner sealed it.
    for (const auto& member : group.members) {
        const auto* contact = findContact(contacts, member.id);
        if (contact && contact->publicKey != member.key) invalidGroup();
    }
    return group;
}

// All checks come before the insertion, so a member that is refused leaves the map as it was.
void GroupDirectoryEntry::admitMember(const GroupChat::Member& member, MemberMap& into, const Contacts& contacts)
{
    DeviceIdentity::validatePublicKey(member.key);
    if (member.name.toUtf8().size() > GroupChat::maximumNameBytes) invalidGroup();
    const auto known = into.find(member.id);
    if (known != into.end() && known->second.key != member.key) invalidGroup();
    const auto* contact = findContact(contacts, member.id);
    if (contact && contact->publicKey != member.key) invalidGroup();
    // A repeated id with the same key is accepted but changes nothing: after "Ann", a second
    // record named "Anna" leaves "Ann" in place.
    if (known == into.end()) into.emplace(member.id, member);
}

GroupDirectoryEntry::Details GroupDirectoryEntry::details(const QUuid& device, const DeviceIdentity& identity,
                                                          const Contacts& contacts) const
{
    std::optional<GroupChat> opened;
    // A member added after the creation holds an Invite, from the administrator or from any other
    // permanent member (the owner too, when it administers the group itself and the relay names
    // no administrator); a member invited at creation holds the owner's GroupChat, which is no
    // Invite and falls through to the owner's way.
    opened = openAdministratorInvitation(device, identity, contacts);
    // This way throws instead of returning none, so `opened` holds a group from here on.
    if (!opened) opened = openOwnerInvitation(device, identity, contacts);

    MemberMap admitted;
    for (const auto& member : opened->members)
        admitMember(member, admitted, contacts);

    std::optional<QByteArray> avatar;
    // The order counts. A member detail that adds C lets a later icon detail from C apply; the
    // other way round, C is still unknown and the icon is skipped. Of several icon details that
    // open, the last one wins.
    for (const auto& detail : sealedDetails.value_or(std::vector<Detail>{})) {
        const auto sender = admitted.find(detail.packet.sender);
        if (sender == admitted.end()) continue;
        // An unknown kind gives an empty optional, which is unequal to both purposes below, so it
        // is skipped and `*purpose` is read only when set.
        const auto purpose = groupPacketPurposeFromRawValue(detail.kind);
        // Only member and icon details change the result; the others need not be opened.
        if (purpose != GroupPacket::Purpose::member && purpose != GroupPacket::Purpose::icon) continue;
        // Skipped here because open would throw a MessagingError, which the catch below does not
        // take, and the whole entry would fail.
        if (detail.packet.recipient != device) continue;
        QByteArray plaintext;
        try {
            plaintext = detail.packet.open(id, *purpose, device, sender->second.key, identity);
        } catch (const CryptoError&) {
            // One box that does not open costs only that detail, not the entry.
            continue;
        }
        // From here on failures are no longer skipped: a member record that does not decode, or
        // that admitMember refuses, ends the whole opening.
        if (*purpose == GroupPacket::Purpose::member) {
            // May insert into `admitted`; `sender` is not used past this point.
            admitMember(decodeJson<GroupChat::Member>(plaintext), admitted, contacts);
        } else if (plaintext == noIconMarker()) {
            // Drops a picture set by an earlier detail. The marker is one byte long because
            // checkPlaintext refuses to seal an empty payload.
            avatar.reset();
        } else {
            avatar = plaintext;
        }
    }

    std::vector<QUuid> active;
    if (members) {
        active = *members;
    } else {
        for (const auto& member : opened->members)
            active.push_back(member.id);
    }
    // Each active id needs an admitted record, as only that gives a name and a key for it.
    for (const auto& memberID : active) {
        if (!admitted.contains(memberID)) invalidGroup();
    }

    std::vector<GroupChat::Member> sorted;
    sorted.reserve(admitted.size());
    for (const auto& [memberID, member] : admitted)
        sorted.push_back(member);
    // The map runs in QUuid's own order; the result is ordered by the id text instead.
    std::sort(sorted.begin(), sorted.end(),
              [](const GroupChat::Member& a, const GroupChat::Member& b) { return uuidText(a.id) < uuidText(b.id); });

    std::map<QUuid, QDateTime> temporary;
    for (const auto& [name, seconds] : temporaryMembers.value_or(std::map<QString, std::int64_t>{})) {
        const auto memberID = parseUuidStrict(QStringView(name));
        // Unlike an unknown active member, a name that does not parse or is not active is merely
        // dropped.
        if (!memberID || std::find(active.begin(), active.end(), *memberID) == active.end()) continue;
        const QDateTime end = dateFromUnixSeconds(seconds);
        // A date beyond what a calendar can hold would be written back as nothing at all.
        if (!end.isValid()) continue;
        temporary[*memberID] = end;
    }

    // Both ways of opening have already matched id and owner. The list may hold more than
    // GroupChat::maximumMembers, since former members stay in it, so it is not passed through
    // GroupChat::make.
    return Details{GroupChat{id, owner, opened->title, std::move(sorted)}, admin.value_or(owner), std::move(active),
                   std::move(temporary), std::move(avatar)};
}

void from_json(const Json& j, GroupDirectoryEntry::Detail& detail)
{
    detail.kind = required<QString>(j, "kind");
    detail.packet = required<GroupPacket>(j, "packet");
}

void from_json(const Json& j, GroupDirectoryEntry& entry)
{
    entry.id = required<QUuid>(j, "id");
    entry.owner = required<QUuid>(j, "owner");
    entry.accepted = required<bool>(j, "accepted");
    entry.accountTitle = optional<AccountGroupTitle>(j, "accountTitle");
    entry.invitation = required<GroupPacket>(j, "invitation");
    entry.admin = optional<QUuid>(j, "admin");
    entry.members = optional<std::vector<QUuid>>(j, "members");
    entry.temporaryMembers = optional<std::map<QString, std::int64_t>>(j, "temporaryMembers");
    entry.sealedDetails = optional<std::vector<GroupDirectoryEntry::Detail>>(j, "details");
}

void to_json(Json& j, const GroupDirectoryEntry::Invite& invite)
{
    put(j, "title", invite.title);
    put(j, "owner", invite.owner);
    put(j, "members", invite.members);
    put(j, "invited", invite.invited);
}

void from_json(const Json& j, GroupDirectoryEntry::Invite& invite)
{
    invite.title = required<QString>(j, "title");
    invite.owner = required<QUuid>(j, "owner");
    invite.members = required<std::vector<GroupChat::Member>>(j, "members");
    invite.invited = required<QUuid>(j, "invited");
}

void to_json(Json& j, const GroupDirectoryEntry::Details& details)
{
    // Wraps each date in UnixSeconds, the type from_json below reads back.
    std::map<QUuid, UnixSeconds> temporary;
    for (const auto& [memberID, end] : details.temporaryMembers)
        temporary.emplace(memberID, UnixSeconds{end});
    put(j, "group", details.group);
    put(j, "admin", details.admin);
    put(j, "active", details.active);
    put(j, "temporaryMembers", temporary);
    putOptional(j, "avatar", details.avatar);
}

void from_json(const Json& j, GroupDirectoryEntry::Details& details)
{
    details.group = required<GroupChat>(j, "group");
    details.admin = required<QUuid>(j, "admin");
    details.active = required<std::vector<QUuid>>(j, "active");
    // Needed because emplace keeps an existing entry: reading into a used object would otherwise
    // mix old and new dates.
    details.temporaryMembers.clear();
    for (const auto& [memberID, end] : required<std::map<QUuid, UnixSeconds>>(j, "temporaryMembers"))
        details.temporaryMembers.emplace(memberID, end.date);
    details.avatar = optional<QByteArray>(j, "avatar");
}

} // namespace parlume
