#pragma once

// The relay client of the group endpoints. Every group operation goes through one of two request
// frames: the group frame ("v1/groups" without a group, "v1/group-thread" with one; body a
// Command) and the details frame ("v1/group-details"; body a DetailsCommand). Receipts, attachments,
// the validity query and scheduled sends have their own paths.
//
// A value built from a configuration whenever a caller needs one; it keeps nothing between calls,
// and copies may run any number of operations at once on any task. Each operation copies what it
// needs before its first suspension, so a temporary client may be gone while it runs.
//
// Where an operation takes several ids, the group comes first and then the id of what it acts on
// (a message, a call, a member), as everywhere in the library: scope, id, sender, recipient.
//
// Everything a member sends to the others is sealed once per recipient device (sealPackets): the
// sender's own device is always one of them, so it reads its own messages back the same way as
// the others do.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ParlumeCore/Groups/GroupThread.h"
#include "ParlumeCore/Messages/AccountGroupTitle.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"
#include "ParlumeCore/Messages/GroupPacket.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Relay/RelayURLs.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace parlume {

// What a message carries besides its post, its recipients and its sender.
struct GroupSendOptions {
    // Absent: the message lives as long as the group's timer says.
    std::optional<MessageLifetime> lifetime;
    // The bytes of a file already sealed by the caller.
    std::optional<QByteArray> sealedFile;
    // A file staged for upload; its description must be the post's file.
    std::shared_ptr<PreparedAttachment> attachment;
    // A scheduled send: handed to the relay, which sends it at that date.
    std::optional<QDateTime> sendAt;
    bool wizz = false;
    bool silent = false;
    // The group's current lifetime of messages.
    std::optional<MessageLifetime> groupLifetime;
    // The prepared attachment was uploaded already (a retried send).
    bool skipUpload = false;
};

// The body of the group frame; absent keys are left out.
struct GroupCommand {
    std::optional<bool> silent;
    QString action;
    QUuid id;
    std::optional<std::int64_t> seconds;
    std::optional<std::vector<GroupPacket>> packets;
    std::optional<bool> attachment;
    std::optional<bool> camera;
    // Recipient UUID text -> sealed notification preview (base64).
    std::optional<std::map<QString, QString>> voiceNotifications;

    bool operator==(const GroupCommand&) const = default;
};

// What a request of the group frame carries besides its group.
struct GroupFrameOptions {
    // With a group, after "group" in this order; unused without one.
    QueryItems query;
    // Makes the request a POST of its JSON; without one it is a GET.
    std::optional<GroupCommand> command;
    // Sent as "X-Parlume-Zavidi-After".
    std::optional<std::int64_t> hippieAfter;
    // Sent as "X-ZelvoChat-Wizz: 1".
    bool wizz = false;
};

// What a thread read asks for besides its cursors "after" and "changed"; each only when given.
struct GroupThreadOptions {
    std::optional<std::int64_t> hippieAfter;
    std::optional<std::int64_t> extras;
    std::optional<std::int64_t> receipts;
    bool previewReceipt = false;
};

// The lengths a temporary membership may have; the raw value is the length in seconds.
enum class GroupTemporaryMembership : std::int64_t {
    oneHour = 3600,
    oneDay = 86400,
    oneWeek = 604800,
};

// What an addition brings along besides the member.
struct GroupAddMemberOptions {
    // The history staged for the new member first.
    bool shareHistory = false;
    // A membership that ends after this length; none for a lasting one.
    std::optional<GroupTemporaryMembership> membership;
};

struct GroupClient {
    using Command = GroupCommand;
    using FrameOptions = GroupFrameOptions;
    using ThreadOptions = GroupThreadOptions;

    // The body of the details frame; absent keys are left out.
    struct DetailsCommand {
        QString action;
        QUuid group;
        std::optional<QUuid> target;
        std::optional<GroupPacket> invitation;
        std::optional<std::vector<GroupPacket>> packets;
        std::optional<GroupPacket> icon;
        std::optional<GroupPacket> appearance;
        std::optional<std::vector<QUuid>> known;
        std::optional<QUuid> history;
        std::optional<std::int64_t> through;
        std::optional<std::int64_t> temporarySeconds;
        std::optional<GroupPacket> accountTitle;
        std::optional<bool> onlyIfMissing;

        bool operator==(const DetailsCommand&) const = default;
    };

    using TemporaryMembership = GroupTemporaryMembership;
    using AddMemberOptions = GroupAddMemberOptions;

    using Receipt = GroupReceipt;

    // The conversation's high-water marks, with the messages the relay returns with them.
    struct Snapshot {
        // 0 or less for a conversation without messages.
        std::int64_t sequence = 0;
        std::int64_t change = 0;
        std::vector<GroupMessage> messages;

        bool operator==(const Snapshot&) const = default;
    };

    using SendOptions = GroupSendOptions;

    // This device's way in: its id (the sender of every packet the client seals), its token, the
    // relay base URL and the clock of the pause before a resend (tests hand in a manual one). The
    // clients of other paths are built from it.
    RelayDoor door;
    // The attachment cache's name of this account.
    EncryptedImageCache::Account imageAccount;

    // Throws what RelayConnection throws for the address, device id or token.
    explicit GroupClient(const RelayConfiguration& configuration, ContinuousClock& clock = ContinuousClock::system());

    static constexpr auto requestTimeout = std::chrono::seconds(10);
    static constexpr auto attachmentTimeout = std::chrono::seconds(120);
    // History is shared in batches of at most this many packets and plaintext bytes.
    static constexpr std::size_t historyBatchPackets = 8;
    static constexpr qsizetype historyBatchBytes = 70'000;
    // A page of at least this many extras may be followed by another.
    static constexpr std::size_t extrasPageSize = 100;

    // ----- Frames ------------------------------------------------------------------------------

    // The group frame. Without a group: "v1/groups", the query items unused. With one:
    // "v1/group-thread" with "group" first and then `query` in order. A command makes it a POST
    // of its JSON, otherwise a GET. A "send" goes out with the door's one resend
    // (RelayDoor::sendResending); nothing else is ever resent.
    QCoro::Task<QByteArray> request(std::optional<QUuid> group, FrameOptions options = {},
                                    CancellationToken cancellation = {}) const;
    // The details frame: a POST of the command, or a GET without one. Sent once.
    QCoro::Task<QByteArray> details(std::optional<DetailsCommand> command, CancellationToken cancellation = {}) const;

    // The requests of both frames, built in full before anything is sent. The group frame always
    // carries "X-Zelvochat-Sticker-Placement: 1", "X-Parlume-Zavidi-After" with a hippie-after
    // value and "X-ZelvoChat-Wizz: 1" for a wizz; the details frame only the token.
    RelayRequest frameRequest(const std::optional<QUuid>& group, const FrameOptions& options = {}) const;
    RelayRequest detailsRequest(const std::optional<DetailsCommand>& command) const;

    // ----- Fan-out -----------------------------------------------------------------------------

    // One packet of `plaintext` for each recipient, in order, all with the packet id `id`, sealed
    // by this device under the scope of `group` and `purpose`. MessagingError::invalidGroup for an
    // empty list, a duplicate, a list without this device or a recipient who is no member;
    // invalidMessage for a plaintext outside the purpose's limits; sealing errors. All or nothing.
    std::vector<GroupPacket> sealPackets(const QByteArray& plaintext, const GroupChat& group, const QUuid& id,
                                         const std::vector<QUuid>& recipients, const DeviceIdentity& identity,
                                         GroupPacket::Purpose purpose) const;

    // ----- Directory, creation, invitations ----------------------------------------------------

    // The account's groups: "v1/group-details", or "v1/groups" on a relay that answers 404 there.
    QCoro::Task<std::vector<GroupDirectoryEntry>> directory(CancellationToken cancellation = {}) const;
    // Seals the whole group to each member as its invitation and posts "create". Nothing is sent
    // when the sealing fails (this device no member: invalidGroup; too large: invalidMessage).
    QCoro::Task<void> create(GroupChat group, DeviceIdentity identity, CancellationToken cancellation = {}) const;
    QCoro::Task<void> respondToInvitation(QUuid group, bool accept, CancellationToken cancellation = {}) const;

    // ----- Membership and details --------------------------------------------------------------

    // Adds `member` to the group of `details`: its invitation, the member packet for every active
    // member, the picture and the shared appearance for it, and, when asked, the history staged
    // for it first. MessagingError::invalidGroup, before anything is sealed or sent, when the
    // member is already active, an active id has no member record or this device is not active.
    QCoro::Task<void> addMember(GroupChat::Member member, GroupDirectoryEntry::Details details, DeviceIdentity identity,
                                AddMemberOptions options = {}, CancellationToken cancellation = {}) const;
    // Stores the account's private name for the group, sealed to this device itself; returns the
    // title as the relay now holds it. MessagingError::invalidGroup for a title that
    // AccountGroupTitle::isValidTitle refuses.
    QCoro::Task<AccountGroupTitle> setAccountTitle(std::optional<QString> title, QUuid group, DeviceIdentity identity,
                                                   bool onlyIfMissing, CancellationToken cancellation = {}) const;
    QCoro::Task<void> leave(QUuid group, CancellationToken cancellation = {}) const;
    QCoro::Task<void> transferAdmin(QUuid group, QUuid to, CancellationToken cancellation = {}) const;
    QCoro::Task<void> remove(QUuid group, QUuid member, CancellationToken cancellation = {}) const;
    // Seals the picture (or, without one, the no-picture marker) for every active member.
    // MessagingError::invalidMessage for a picture over 8,192 bytes.
    QCoro::Task<void> setIcon(std::optional<QByteArray> icon, GroupDirectoryEntry::Details details,
                              DeviceIdentity identity, CancellationToken cancellation = {}) const;

    // ----- Thread and history ------------------------------------------------------------------

    QCoro::Task<Snapshot> snapshot(QUuid group, CancellationToken cancellation = {}) const;
    // One page after the cursors; the optional cursors are sent only when given.
    QCoro::Task<GroupThread> thread(QUuid group, std::int64_t after, std::int64_t changed, ThreadOptions options = {},
                                    CancellationToken cancellation = {}) const;
    // Re-seals every stored message up to the snapshot's sequence for `member`, with its author's
    // latest own edit applied, and hands them to the relay in batches under the staging id `id`.
    // Returns the sequence the shared history reaches. Fails with the first error of any step
    // (a stored message this device cannot open included); MessagingError::invalidResponse when a
    // page of extras or messages does not move its cursor forward.
    QCoro::Task<std::int64_t> stageHistory(GroupDirectoryEntry::Details details, GroupChat::Member member,
                                           DeviceIdentity identity, QUuid id,
                                           CancellationToken cancellation = {}) const;

    // ----- Sending, validity, attachments, lifetimes -------------------------------------------

    // Seals the post for the recipients, checks it against its attachment, makes the notification
    // previews, uploads the file and sends the message (or schedules it). Any failure ends it;
    // nothing is sent after a failed upload.
    QCoro::Task<void> send(GroupPost post, QUuid id, GroupChat group, std::vector<QUuid> recipients,
                           DeviceIdentity identity, SendOptions options = {},
                           CancellationToken cancellation = {}) const;
    // The ids among `ids` that the relay no longer holds, in batches of 100; empty on a relay that
    // lacks the query.
    QCoro::Task<QSet<QUuid>> unavailableMessages(QSet<QUuid> ids, QUuid group,
                                                 CancellationToken cancellation = {}) const;
    // The same in one request; none on a relay that lacks the query.
    QCoro::Task<std::optional<QSet<QUuid>>> unavailableMessagesIn(QList<QUuid> ids, QUuid group,
                                                                  CancellationToken cancellation = {}) const;
    // "v1/attachments" with "group" and "id"; GET, 120 seconds, the token.
    RelayRequest attachmentRequest(const QUuid& group, const QUuid& message) const;
    QCoro::Task<void> uploadAttachmentData(QByteArray sealed, QUuid group, QUuid message,
                                           CancellationToken cancellation = {}) const;
    ScheduledMessageClient scheduledMessages(const QUuid& group) const;
    // The decrypted file: a chunked file too large for the attachment cache part by part, every
    // other one through the shared cache, which fetches it with fetchSealedAttachment().
    QCoro::Task<AttachmentBytes> downloadAttachment(MessageFile file, QUuid group, QUuid message,
                                                    std::optional<QDateTime> expiresAt, bool keepTemporaryPhoto,
                                                    CancellationToken cancellation = {}) const;
    // The sealed body as stored: one box, or a chunked file's sealed parts back to back.
    QCoro::Task<AttachmentBytes> fetchSealedAttachment(MessageFile file, QUuid group, QUuid message,
                                                       CancellationToken cancellation = {}) const;
    // A new lifetime for one message ("duration"), or, without one, its deletion ("delete").
    QCoro::Task<void> setLifetime(std::optional<MessageLifetime> lifetime, QUuid group, QUuid message,
                                  CancellationToken cancellation = {}) const;
    QCoro::Task<void> setTimer(MessageLifetime timer, QUuid group, CancellationToken cancellation = {}) const;

    // ----- Calls -------------------------------------------------------------------------------

    // A fresh call id and media key, the key sealed for every chosen member, and "call-start".
    // MessagingError::invalidGroup, before anything is sent, when the members are unusable.
    QCoro::Task<GroupCall> startCall(GroupChat group, std::vector<QUuid> members, DeviceIdentity identity, bool camera,
                                     CancellationToken cancellation = {}) const;
    // The room access, checked (a "ws" room only through a relay on 127.0.0.1 over plain HTTP).
    // Relay statuses 503, 410 and 409 become VideoCallError unavailable, ended and busy.
    QCoro::Task<VideoRoomAccess> joinCall(QUuid group, QUuid call, CancellationToken cancellation = {}) const;
    QCoro::Task<void> callHeartbeat(QUuid group, QUuid call, bool camera, CancellationToken cancellation = {}) const;
    QCoro::Task<void> leaveCall(QUuid group, QUuid call, CancellationToken cancellation = {}) const;
    QCoro::Task<void> endCall(QUuid group, QUuid call, CancellationToken cancellation = {}) const;

    // ----- Receipts ----------------------------------------------------------------------------

    QCoro::Task<std::vector<Receipt>> receipts(QUuid group, std::int64_t after,
                                               CancellationToken cancellation = {}) const;
    // Reports messages received (or, with `read`, read) in one request; an empty list sends nothing.
    QCoro::Task<void> sendReceipts(std::vector<std::int64_t> sequences, QUuid group, bool read,
                                   CancellationToken cancellation = {}) const;
    // "v1/group-receipt" with "group" and then `query`; GET, 10 seconds, the token.
    RelayRequest receiptRequest(const QUuid& group, const std::pair<QString, QString>& query) const;

private:
    RelayRequest authorized(const QUrl& url) const;
    // The "send" command of a message, with its previews.
    Command sendCommand(const QUuid& id, std::vector<GroupPacket> packets, const SendOptions& options,
                        std::optional<std::map<QString, QString>> previews) const;
    // Notification previews for the recipients other than this device; none when nothing is made.
    std::optional<std::map<QString, QString>> notificationPreviews(const GroupPost& post, const QUuid& id,
                                                                   const GroupChat& group,
                                                                   const std::vector<QUuid>& recipients,
                                                                   const DeviceIdentity& identity,
                                                                   const SendOptions& options) const;
    // A packet sealed to one member outside a fan-out (the added member's invitation and picture).
    GroupPacket sealFor(const QByteArray& plaintext, const QUuid& group, const QUuid& id,
                        const GroupChat::Member& recipient, const DeviceIdentity& identity,
                        GroupPacket::Purpose purpose) const;
};

// The French label of a temporary membership: "1 heure", "1 jour", "7 jours".
QString label(GroupClient::TemporaryMembership membership);
constexpr std::int64_t rawValue(GroupClient::TemporaryMembership membership)
{
    return static_cast<std::int64_t>(membership);
}
// None for any number of seconds other than the three lengths.
std::optional<GroupClient::TemporaryMembership> temporaryMembershipFromRawValue(std::int64_t seconds);

void to_json(Json& j, const GroupClient::Command& command);
void to_json(Json& j, const GroupClient::DetailsCommand& command);
void from_json(const Json& j, GroupClient::Snapshot& snapshot);

} // namespace parlume
