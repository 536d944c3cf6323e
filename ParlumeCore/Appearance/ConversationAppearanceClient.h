#pragma once

// The shared look of one conversation as the relay keeps it ("v1/chat-appearance"): only the
// latest revision, sealed once per participant device (the author's own included) in the
// group-packet form, so the relay never sees what it holds. A revision is a UUID the writer draws
// each time it stores an appearance; every box of that revision carries it as its packet id.
//
// Each box is bound to the conversation's scope, the revision, its sender and recipient and the
// purpose (appearance for a group, directAppearance for a direct conversation). A box is opened
// only when its sender is this device or one of the known members, and only when it is addressed
// to this device; a sender need not be active any more.
//
// The client is a plain value that keeps nothing between calls; nothing here retries (the
// directory model's poller tries again on its next pass).

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Appearance/SharedAppearance.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Relay/RelayURLs.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace parlume {

struct ConversationAppearanceClient {
    // One revision as this device opened it: the appearance's JSON, undecoded.
    struct Revision {
        QUuid id;
        QByteArray data;

        bool operator==(const Revision&) const = default;
    };

    // One revision, decoded.
    struct Fetched {
        QUuid revision;
        SharedAppearance appearance;

        bool operator==(const Fetched&) const = default;
    };

    // The answer of a read: this device's box of the current revision, if the relay holds one.
    struct Response {
        std::optional<GroupPacket> packet;

        bool operator==(const Response&) const = default;
    };

    // This device's way in: its id, its token and the relay base URL.
    RelayDoor door;
    // The query item that names the conversation on the relay: "group" = the group's id, or
    // "peer" = the contact's id.
    std::pair<QString, QString> target;
    // The conversation id bound into every box.
    QUuid scope;
    // appearance for a group, directAppearance for a direct conversation.
    GroupPacket::Purpose purpose = GroupPacket::Purpose::appearance;
    // Members whose keys are accepted as the sender of a revision.
    std::vector<GroupChat::Member> known;
    // The members a revision is sealed for.
    QSet<QUuid> active;

    static constexpr std::chrono::seconds timeout{35};

    // The client of a group: its id as target and scope, its members as known, the details' active
    // ids as active. Throws what RelayConnection throws.
    static ConversationAppearanceClient forGroup(const RelayConfiguration& configuration,
                                                 const GroupDirectoryEntry::Details& group);
    // The client of a direct conversation with `contact`. Its scope is whichever of this device's
    // id and the contact's id has the smaller upper-case text, so both sides agree on it; the
    // contact is the one known member, and the two devices are active. Throws what
    // RelayConnection throws.
    static ConversationAppearanceClient forContact(const RelayConfiguration& configuration,
                                                   const ConversationSettings::Contact& contact);

    // Seals `appearance` for every recipient under a fresh revision, stores it and returns the
    // revision. The recipients are the known members other than this device that are active, in
    // their order, then this device itself (always, active or not). MessagingError::invalidMessage
    // for JSON over 1,050,000 bytes and any sealing error end the call before anything is sent;
    // then the relay's errors.
    QCoro::Task<QUuid> store(SharedAppearance appearance, DeviceIdentity identity,
                             CancellationToken cancellation = {}) const;

    // This device's box of the current revision, opened and decoded; none when the relay holds
    // none for this device (a 404 included) or has nothing after `after`. Fails as fetchData(), and
    // with DecodingError for a plaintext that is no appearance.
    QCoro::Task<std::optional<Fetched>> fetch(std::optional<QUuid> after, DeviceIdentity identity,
                                              CancellationToken cancellation = {}) const;

    // The same with the plaintext undecoded. MessagingError::unexpectedParticipants for a box from
    // a device that is neither this one nor a known member, or addressed to another device, before
    // any key is used; the relay's errors but 404; DecodingError for an answer that is not a
    // Response; the sealing layer's errors for a box that does not open.
    QCoro::Task<std::optional<Revision>> fetchData(std::optional<QUuid> after, DeviceIdentity identity,
                                                   CancellationToken cancellation = {}) const;

    // The current revision sealed anew for `member`, under the revision that was read; none when
    // the relay holds none. Fails as fetchData() and seal().
    QCoro::Task<std::optional<GroupPacket>> packet(GroupChat::Member member, DeviceIdentity identity,
                                                   CancellationToken cancellation = {}) const;

    // Seals appearance JSON for one member as one packet of `revision` from this device.
    // MessagingError::invalidMessage for 0 or more than 1,050,000 bytes; invalidPublicKey for a
    // member key that is no key text; the sealing layer's errors.
    GroupPacket seal(const QByteArray& json, const QUuid& revision, const GroupChat::Member& member,
                     const DeviceIdentity& identity) const;

    // The one request of the client: "v1/chat-appearance" with the target and then, when given,
    // "after"; 35 seconds; the bearer token. With packets a PUT of their JSON array, without a GET.
    RelayRequest request(const std::optional<QUuid>& after,
                         const std::optional<std::vector<GroupPacket>>& packets = std::nullopt) const;

private:
    QCoro::Task<QByteArray> send(std::optional<QUuid> after, std::optional<std::vector<GroupPacket>> packets,
                                 CancellationToken cancellation) const;
};

void from_json(const Json& j, ConversationAppearanceClient::Response& response);

} // namespace parlume
