#pragma once

// The relay client of one direct conversation: the exchanges between this device and one peer
// device. A value built once from a configuration; each operation is one authenticated request
// (two when a send probes or resends) decoded into the conversation records. Cursors, timers and
// results belong to the caller: the client keeps nothing between calls, and copies may be used
// from any task at the same time.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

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
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace parlume {

// What a direct send carries besides its envelope.
struct DirectSendOptions {
    std::optional<MessageLifetime> lifetime;
    // A scheduled send: handed to the relay, which sends it at that date.
    std::optional<QDateTime> sendAt;
    bool wizz = false;
    bool silent = false;
};

// How a thread poll asks: held until something happens (`wait`) or answered at once.
struct ThreadPageOptions {
    // The timer the caller knows, sent with a held request.
    std::optional<ConversationTimer> timer;
    bool wait = false;
};

struct RelayClient {
    using SendOptions = DirectSendOptions;
    using DeliveryReceipt = parlume::DeliveryReceipt;
    using ThreadPage = parlume::ThreadPage;
    using Action = MessageAction;
    using Settings = ConversationTimerSettings;

    // This device's way in: its id, its token and the clock of the pause before a resend (tests
    // hand in a manual one).
    RelayDoor door;
    QUuid peer;
    QString peerKey; // as configured: standard base64 of the peer's 32-byte X25519 key
    ScheduledMessageClient scheduled;
    QUrl endpoint;       // "v1/messages"; "peer" is added per request
    QUrl threadEndpoint; // "v1/thread-poll"; likewise
    // The other paths carry "peer" as their first query item.
    QUrl conversationEndpoint;
    QUrl missedCallsEndpoint;
    QUrl changesEndpoint;
    QUrl validityEndpoint;
    QUrl attachmentsEndpoint;
    QUrl receiptEndpoint;
    QUrl readEndpoint;
    EncryptedImageCache::Account imageAccount;

    // Throws what RelayConnection throws for the relay address, device id or token (checked first),
    // MessagingError::invalidConfiguration for a peer id that is no UUID or is this device's own,
    // invalidPublicKey for a peer key that is not strict standard base64 of 32 bytes, and the
    // cryptography library's error for 32 bytes that are no X25519 key.
    explicit RelayClient(const RelayConfiguration& configuration, ContinuousClock& clock = ContinuousClock::system());

    // The largest cursor: asking for changes after it returns nothing and only shows that the relay
    // understands changes (the capability probe of a send).
    static constexpr std::int64_t probeCursor = std::numeric_limits<std::int64_t>::max();

    // ----- Messages ---------------------------------------------------------------------------

    // Posts the envelope (its silenced() copy when `silent`), or, with a send date, hands it to
    // the scheduled-messages client. A lifetime or a reply target first probes the relay's
    // changes; a post that fails with a retryable error is sent once more after 0.35 s.
    QCoro::Task<void> send(MessageEnvelope envelope, SendOptions options = {},
                           CancellationToken cancellation = {}) const;

    // Everything new after the cursors in one answer. With `wait` the relay may hold the request
    // until something happens (and the timer, when given, is the one the caller knows).
    QCoro::Task<ThreadPage> threadPage(ThreadCursors cursors, ThreadPageOptions options = {},
                                       CancellationToken cancellation = {}) const;

    QCoro::Task<ConversationPage> page(std::int64_t after, std::int64_t hippiesAfter,
                                       CancellationToken cancellation = {}) const;
    QCoro::Task<std::vector<StoredMessage>> messages(std::int64_t after, CancellationToken cancellation = {}) const;
    QCoro::Task<std::vector<MessageChange>> changes(std::int64_t after, CancellationToken cancellation = {}) const;

    // Deletes one of this device's sent messages (no lifetime) or gives it a new lifetime.
    QCoro::Task<void> changeMessage(QUuid id, std::optional<MessageLifetime> lifetime = std::nullopt,
                                    CancellationToken cancellation = {}) const;

    // The ids the relay no longer holds, in one request; none when the relay lacks the query.
    QCoro::Task<std::optional<QSet<QUuid>>> unavailableMessagesIn(QList<QUuid> ids,
                                                                  CancellationToken cancellation = {}) const;
    // The same for any number of ids, in batches; empty when the relay lacks the query.
    QCoro::Task<QSet<QUuid>> unavailableMessages(QSet<QUuid> ids, CancellationToken cancellation = {}) const;

    QCoro::Task<ConversationTimer> conversationTimer(CancellationToken cancellation = {}) const;
    // The timer as the relay confirms it.
    QCoro::Task<ConversationTimer> setConversationTimer(ConversationTimer timer,
                                                        CancellationToken cancellation = {}) const;

    // ----- Receipts, missed calls and attachments ------------------------------------------

    // Delivery receipts (or, with `read`, read receipts) of the peer for this device's messages.
    QCoro::Task<std::vector<DeliveryReceipt>> receipts(std::int64_t after, bool read,
                                                       CancellationToken cancellation = {}) const;
    // Acknowledges the peer's messages of these sequences; an empty list sends nothing.
    QCoro::Task<void> sendReceipts(std::vector<std::int64_t> sequences, bool read,
                                   CancellationToken cancellation = {}) const;
    QCoro::Task<std::vector<MissedCall>> missedCalls(CancellationToken cancellation = {}) const;

    // Stores an already sealed file body under the message id.
    QCoro::Task<void> uploadAttachmentData(QByteArray sealed, QUuid message, CancellationToken cancellation = {}) const;
    // Hands the attachment request of the message to the staged file, which sends itself whole or
    // part by part (and resumes where a failed call stopped), resending on this client's clock.
    QCoro::Task<void> uploadAttachment(std::shared_ptr<PreparedAttachment> attachment, QUuid message,
                                       CancellationToken cancellation = {}) const;
    // The decrypted file: a chunked file too large for the attachment cache part by part, every
    // other file through the shared cache (which fetches it with fetchAttachmentBody). A large
    // file comes back file-backed, never whole in memory.
    QCoro::Task<AttachmentBytes> downloadAttachment(MessageFile file, QUuid message, std::optional<QDateTime> expiresAt,
                                                    bool automatic, CancellationToken cancellation = {}) const;
    // The sealed body as stored: one box, or a chunked file's sealed parts back to back.
    QCoro::Task<AttachmentBytes> fetchAttachmentBody(MessageFile file, QUuid message,
                                                     CancellationToken cancellation = {}) const;
    // The attachment address of a message, GET, no body, 10 seconds: the template of draft moves.
    RelayRequest attachmentRequest(const QUuid& message) const;

    // ----- Requests, built in full before anything is sent ---------------------------------

    RelayRequest postRequest(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime, bool wizz) const;
    ScheduledMessageClient::Submission
    submission(const MessageEnvelope& envelope, std::optional<MessageLifetime> lifetime, const QDateTime& sendAt) const;
    RelayRequest threadPageRequest(const ThreadCursors& cursors, const ThreadPageOptions& options = {}) const;
    RelayRequest pageRequest(std::int64_t after, std::optional<std::int64_t> hippiesAfter) const;
    RelayRequest changesRequest(std::int64_t after) const;
    RelayRequest changeMessageRequest(const QUuid& id, std::optional<MessageLifetime> lifetime) const;
    RelayRequest conversationTimerRequest(std::optional<ConversationTimer> newTimer) const;
    RelayRequest receiptsRequest(std::int64_t after, bool read) const;
    RelayRequest sendReceiptsRequest(const std::vector<std::int64_t>& sequences, bool read) const;
    RelayRequest missedCallsRequest() const;
    // The attachment address with the 120-second timeout of every transfer.
    RelayRequest transferRequest(const QUuid& message) const;
};

} // namespace parlume
