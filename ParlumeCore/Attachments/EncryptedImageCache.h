#pragma once

// The process-wide cache of received attachments, in its first form: it fetches and opens a file on
// every call and keeps nothing. The store of sealed files per account, peer and message, and the
// sharing of a download already running, come later behind this same interface; callers already
// hand it everything it will need for that.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace parlume {

class EncryptedImageCache {
public:
    // The cache account of one relay account: files are kept apart per relay, device and token.
    struct Account {
        // Lower-case hexadecimal SHA-256 of three lines joined by "\n": the relay base URL (the
        // configured address as it stands when it is no valid relay address), the device id in
        // upper case, and the bearer token. It names the account without revealing the token.
        QString name;

        Account() = default;
        explicit Account(const RelayConfiguration& configuration);
        bool operator==(const Account&) const = default;
    };

    // Returns the file's sealed bytes as stored on the relay (one box, or a chunked file's parts
    // back to back).
    using Fetch = std::function<QCoro::Task<AttachmentBytes>()>;

    // The one cache of the process, made on first use.
    static EncryptedImageCache& shared();

    // The decrypted bytes of the file of message `message` from `peer` (a device or a group; the
    // scope comes first, as in every pair of ids), fetched with `fetch` and opened with the file's
    // key (decrypt()). Failures of the fetch step and of the decryption pass through unchanged. The
    // account, expiry and automatic flag decide what the store keeps, once there is one.
    QCoro::Task<AttachmentBytes> cachedFile(MessageFile file, QUuid peer, QUuid message, QString account,
                                            std::optional<QDateTime> expiresAt, Fetch fetch, bool automatic,
                                            CancellationToken token = {});

    // Drops what the cache holds of one conversation (a peer or a group) of the account of
    // `configuration`: its photos and cached images. Never fails.
    QCoro::Task<void> forgetConversation(QUuid conversation, RelayConfiguration configuration);

    // A message of the account of `configuration` (of `group`, or direct without one) was deleted or
    // given a new expiry: its cached images follow. Another account's change does nothing. Never
    // fails.
    QCoro::Task<void> applyChange(QUuid message, std::optional<QUuid> group, RelayConfiguration configuration,
                                  bool removed, std::optional<QDateTime> expiresAt);

    // Lets what the cache keeps of one message go: at once with `immediately`, else at
    // `expiresAt` (the message's new lifetime). The message id comes first, then its conversation
    // (a peer or a group). Never fails.
    QCoro::Task<void> expireImages(QUuid message, QUuid conversation, RelayConfiguration configuration,
                                   bool immediately, std::optional<QDateTime> expiresAt = std::nullopt);
};

} // namespace parlume
