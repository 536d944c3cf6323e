#pragma once

// The records of a group as the sealing and reading sides need them: the group and its members,
// the plaintext of one group message, one stored group message, and a group call in progress.
//
// They are plain values copied freely; none holds a client or a key. A group read from JSON is
// not validated by the reading: where one is accepted from outside or built anew, it goes through
// GroupChat::make, which checks it.
//
// Opening a stored message or a call key follows one rule: the packet must be the one expected
// (its id, its sender a member), addressed to this device, and its box must open under the
// group's scope, the packet's own ids and the purpose implied by where it was found. Every check
// on the packet comes before a key is touched.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Messages/MessageContent.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace parlume {

struct GroupChat {
    // One member: the device a packet names as recipient, and the key its boxes are sealed to.
    // Built from its fields as given; GroupChat::make checks them.
    struct Member {
        QUuid id;
        // The name whoever added the member gave it; sealing never reads it.
        QString name;
        // Standard base64 of the member's 32-byte public key.
        QString key;

        bool operator==(const Member&) const = default;
    };

    QUuid id;
    QUuid owner;
    QString title;
    // In the order the producer gave them.
    std::vector<Member> members;

    bool operator==(const GroupChat&) const = default;

    static constexpr qsizetype maximumTitleBytes = 120;
    static constexpr std::size_t minimumMembers = 2;
    static constexpr std::size_t maximumMembers = 8;
    static constexpr qsizetype maximumNameBytes = 255;

    // The checked group: the title trimmed of white space at both ends (1 to 120 UTF-8 bytes),
    // 2 to 8 members with distinct ids, the owner among them, names of at most 255 UTF-8 bytes
    // (MessagingError::invalidGroup for any of these), then every key, in member order, strict
    // base64 of 32 bytes (invalidPublicKey) that the key library accepts (its CryptoError).
    static GroupChat make(const QUuid& id, const QUuid& owner, const QString& title, std::vector<Member> members);

    // The first member with this id, or none.
    std::optional<Member> member(const QUuid& memberID) const;
    // The same without a copy; null when absent. Valid while the group is.
    const Member* findMember(const QUuid& memberID) const;
};

void to_json(Json& j, const GroupChat::Member& member);
void from_json(const Json& j, GroupChat::Member& member);
void to_json(Json& j, const GroupChat& group);
void from_json(const Json& j, GroupChat& group);

// The plaintext of one group message. Its JSON is sealed once per recipient: 1 to 8,192 bytes as
// a message, at most 65,536 bytes when re-sealed from the history.
// What a post holds besides its text, as GroupPost::make takes it.
struct GroupPostOptions {
    std::optional<QUuid> replyTo;
    std::vector<QUuid> mentions;
    std::optional<MessageFile> file;
    std::optional<QString> sharedAuthor;
    // The text of the message answered; made an excerpt only with replyTo.
    std::optional<QString> replyText;
    // A voice file's transcript; made an excerpt only for a voice file sent without text.
    std::optional<QString> voiceTranscript;
    std::optional<QString> forwardedAuthor;
};

struct GroupPost {
    using Options = GroupPostOptions;

    // May be empty, for a file alone.
    QString text;
    std::optional<QUuid> replyTo;
    // Always written, possibly empty; a post without the key does not read.
    std::vector<QUuid> mentions;
    // The file's description, its key included.
    std::optional<MessageFile> file;
    // Set when an older message is re-sealed for a member who joined later: its author's name.
    std::optional<QString> sharedAuthor;
    std::optional<QString> replyExcerpt;
    std::optional<QString> voiceExcerpt;
    std::optional<QString> forwardedAuthor;

    bool operator==(const GroupPost&) const = default;

    // The post of what the composer holds. The reply excerpt is made only for a post that answers
    // a message; the voice excerpt only for a voice file sent without text; the forwarded author's
    // words are joined by single spaces and cut like an excerpt. Never fails.
    static GroupPost make(const QString& text, Options options = {});
};

void to_json(Json& j, const GroupPost& post);
void from_json(const Json& j, GroupPost& post);

// One stored group message as the relay lists it; read only.
struct GroupMessage {
    // Equal to the id of every packet of the message.
    QUuid id;
    std::int64_t sequence = 0;
    // Set on a message changed after it was stored.
    std::optional<std::int64_t> change;
    // Unix seconds on the relay's clock.
    std::int64_t sentAt = 0;
    std::optional<std::int64_t> expiresAt;
    // This device's sealed copy; absent when the relay holds none for it.
    std::optional<GroupPacket> packet;

    bool operator==(const GroupMessage&) const = default;

    // Who wrote the message: the forwarded-from author of a post re-sealed from the history, else
    // the sender; none without a packet.
    std::optional<QUuid> author() const;
    // True when the message was re-sealed from the group history for a member who joined later.
    bool isFromHistory() const;

    // Opens this device's (`recipient`) copy of the post in `group`. MessagingError::invalidGroup
    // without a packet, for a packet of another id or from a device that is no member of the
    // group; unexpectedParticipants for a packet addressed elsewhere; invalidPublicKey for a
    // member key that is no key; CryptoError for a box that does not open; DecodingError for a
    // plaintext that is no post; invalidFile for a file description that is not valid.
    GroupPost open(const GroupChat& group, const QUuid& recipient, const DeviceIdentity& identity) const;
};

void from_json(const Json& j, GroupMessage& message);

// A group call in progress as the relay reports it.
struct GroupCall {
    std::optional<std::int64_t> startedAt;
    QUuid id;
    QUuid starter;
    // This device's sealed copy of the call's 32-byte media key.
    GroupPacket packet;

    bool operator==(const GroupCall&) const = default;

    static constexpr qsizetype keySize = 32;

    // The call key, opened as in GroupMessage::open with the purpose call: invalidGroup for a
    // packet of another id or sender than the call's, a starter who is no member, or a key that is
    // not 32 bytes; unexpectedParticipants for a packet addressed elsewhere.
    QByteArray openKey(const GroupChat& group, const QUuid& recipient, const DeviceIdentity& identity) const;
};

void from_json(const Json& j, GroupCall& call);

} // namespace parlume
