#pragma once

// A group of the account's directory as the relay lists it, and the trusted details this device
// draws from it.
//
// The relay knows only what it must (ids, the acceptance flag, the administrator, the active
// members, the ends of temporary memberships); everything else arrives in packets sealed to this
// device: the invitation that brought it in, later members and pictures, the account's own name
// for the group. Opening an entry checks every member key against the keys this device already
// trusts (its contacts, and its own key), so a relay cannot slip a key of its own into a group.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/AccountGroupTitle.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupPacket.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace parlume {

struct GroupDirectoryEntry {
    // One sealed detail addressed to this device.
    struct Detail {
        // The raw text of the detail's purpose: "member" and "icon" are applied, others ignored.
        QString kind;
        GroupPacket packet;

        bool operator==(const Detail&) const = default;
    };

    // What an administrator seals for a member added after the group was made. The owner's
    // invitation of the first members is the whole GroupChat instead.
    struct Invite {
        QString title;
        QUuid owner;
        // The active members, the new one included (last).
        std::vector<GroupChat::Member> members;
        QUuid invited;

        bool operator==(const Invite&) const = default;
    };

    // The trusted result of opening an entry.
    struct Details {
        // Every admitted member, former members included so that their older messages still open,
        // sorted by the upper-case text of their ids.
        GroupChat group;
        // The administrator, else the owner.
        QUuid admin;
        // The members currently in the group, in the relay's order.
        std::vector<QUuid> active;
        // The end of each temporary membership among the active members.
        std::map<QUuid, QDateTime> temporaryMembers;
        // The group picture; absent when none.
        std::optional<QByteArray> avatar;

        bool operator==(const Details&) const = default;
    };

    // The member map of one opening: a member id enters once and keeps its first record.
    using MemberMap = std::map<QUuid, GroupChat::Member>;

    QUuid id;
    QUuid owner;
    bool accepted = false;
    std::optional<AccountGroupTitle> accountTitle;
    // The invitation addressed to this device.
    GroupPacket invitation;
    // Absent when the owner administers the group.
    std::optional<QUuid> admin;
    // Absent: every member of the opened group is active.
    std::optional<std::vector<QUuid>> members;
    // Member UUID text -> end of membership in Unix seconds, as the relay sent it (a name that is
    // no UUID is dropped when the entry is opened).
    std::optional<std::map<QString, std::int64_t>> temporaryMembers;
    // The member and icon packets addressed to this device, in relay order. JSON key "details".
    std::optional<std::vector<Detail>> sealedDetails;

    bool operator==(const GroupDirectoryEntry&) const = default;

    // The picture payload that removes the group's picture.
    static QByteArray noIconMarker() { return QByteArray(1, '\0'); }

    // Opens the entry for this device (`device`, `identity`) against the account's contacts.
    // Fails as a whole, with MessagingError::invalidGroup, unexpectedParticipants or
    // invalidPublicKey, the key library's error or the decoder's error; nothing partial is kept.
    Details details(const QUuid& device, const DeviceIdentity& identity,
                    const std::vector<ConversationSettings::Contact>& contacts) const;

    // The owner's invitation: the GroupChat the owner sealed at creation, checked.
    GroupChat openOwnerInvitation(const QUuid& device, const DeviceIdentity& identity,
                                  const std::vector<ConversationSettings::Contact>& contacts) const;

    // Checks one member (key, name, agreement with the map and with the contacts) and adds it to
    // the map unless its id is already there.
    static void admitMember(const GroupChat::Member& member, MemberMap& into,
                            const std::vector<ConversationSettings::Contact>& contacts);

private:
    // The administrator's invitation; none when the owner's must be tried instead.
    std::optional<GroupChat>
    openAdministratorInvitation(const QUuid& device, const DeviceIdentity& identity,
                                const std::vector<ConversationSettings::Contact>& contacts) const;
};

void from_json(const Json& j, GroupDirectoryEntry::Detail& detail);
void from_json(const Json& j, GroupDirectoryEntry& entry);
void to_json(Json& j, const GroupDirectoryEntry::Invite& invite);
void from_json(const Json& j, GroupDirectoryEntry::Invite& invite);
// temporaryMembers travels as the codec's UUID map of Unix seconds.
void to_json(Json& j, const GroupDirectoryEntry::Details& details);
void from_json(const Json& j, GroupDirectoryEntry::Details& details);

} // namespace parlume
