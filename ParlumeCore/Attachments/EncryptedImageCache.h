#pragma once

// The process-wide cache of received attachments: every file the active account downloads is kept
// on disk exactly as the relay served it, still sealed under the file's own key, until its
// message expires, so that a picture, video or document already fetched opens from disk. Requests
// for the same file that arrive while it downloads share one download.
//
// Layout: <root>/<account name>/<chat UUID>/<message UUID>, folders 0700, files 0600, the root
// (the XDG data folder + "fr.parlume.zelvochat/EncryptedImages", beside the offline history)
// marked as excluded from backups. There is no index: a file's modification date is its expiry
// and its size tells whether it is whole. The cache holds no key and never re-seals anything; it
// opens a file only with the description the caller hands it on every read.
//
// A serialised object on the event-loop thread: its operations touch its state only between two
// waits, and a download re-checks the account and the revision after its fetch before it stores
// anything, and again after the write, since an activation or a removal may have run in the
// meantime. Reading a cached file, decrypting, writing a fetched one and checking that an expiring
// photo decodes run on the cache's own worker thread, one at a time, never on the event loop.
//
// Bounds, applied at every pruning: at most 512 files and 256 MiB of sealed bytes per account,
// the files that expire last kept first; expired files go, and a timer on the continuous clock
// wakes for the next expiry.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SharedTask.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace parlume {

class TemporaryPhotoStore;

// What the image cache depends on besides its folders. Empty parts take the machine's.
struct EncryptedImageCacheEnvironment {
    ContinuousClock* clock = nullptr;
    std::function<QDateTime()> currentDate;
    // Whether an expiring photo's bytes decode as a picture (bounded), so that only those are kept
    // readable; run on the cache's worker. None: the bytes' signature alone decides.
    std::function<bool(const QByteArray&)> decodesAsImage;
};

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

    // One cached file as the file system reports it.
    struct Entry {
        QString location;
        QDateTime expires; // the file's modification date
        std::int64_t size = 0;
        bool operator==(const Entry&) const = default;
    };

    using Environment = EncryptedImageCacheEnvironment;

    // Returns the file's sealed bytes as stored on the relay (one box, or a chunked file's parts
    // back to back).
    using Fetch = std::function<QCoro::Task<AttachmentBytes>()>;

    static constexpr int maximumFiles = 512;
    static constexpr std::int64_t maximumBytes = 268'435'456; // 256 MiB
    // The expiry of a request that carries none: 2100-01-01 00:00:00 UTC.
    static QDateTime distantExpiry();

    // The one cache of the process, made on first use, inactive until the first activation, in
    // the folders of the application's profile.
    static EncryptedImageCache& shared();
    // Names the application's profile before the first use of shared(); empty: the default one.
    // Profiles run side by side, and a cache that takes an account removes the files of every
    // other account under its root: so each profile keeps its files apart. Only a name the
    // application accepts for a profile (1 to 32 letters, digits, "_" or "-") is taken; whether
    // it was.
    static bool setProfile(const QString& profile);
    // The root of a profile's cache: the XDG data folder followed by
    // "fr.parlume.zelvochat/EncryptedImages" for the default profile, and by
    // "fr.parlume.zelvochat/Profiles/<profile>/EncryptedImages" for another; none when the system
    // names no data folder.
    static std::optional<QString> defaultRoot(const QString& profile);

    // A cache with no account. Without a root it stays inactive and only passes downloads
    // through; without a photo folder it keeps no readable copies of expiring photos. Nothing is
    // made on disk before the first activation.
    EncryptedImageCache(std::optional<QString> root, std::optional<QString> temporaryPhotosFolder,
                        Environment environment = {});
    ~EncryptedImageCache();
    EncryptedImageCache(const EncryptedImageCache&) = delete;
    EncryptedImageCache& operator=(const EncryptedImageCache&) = delete;

    // Serves the account of `configuration` from now on, or none. Another account (or none)
    // cancels the downloads in flight and removes every other account's folder under the root
    // (with none, the root is emptied); the same account only prunes. Never fails: a root that
    // cannot be prepared leaves the cache passing downloads through until the next activation.
    void activate(const std::optional<RelayConfiguration>& configuration);
    // The picture check of expiring photos (the composition's decoder); see the environment.
    void setImageCheck(std::function<bool(const QByteArray&)> decodesAsImage)
    {
        environment_.decodesAsImage = std::move(decodesAsImage);
    }
    // The clock and date the expiries are kept on (the composition's; none: the machine's). The
    // expiry timers wait on the new clock from then on, and what expired at the new date goes.
    void setTime(ContinuousClock* clock, std::function<QDateTime()> currentDate);
    ContinuousClock* timeClock() const { return environment_.clock; }

    // The decrypted bytes of the file of message `message` in conversation `chat` (a peer or a
    // group; the scope comes first, as in every pair of ids), from the cache when the account
    // `account` is the active one, else fetched with `fetch` and opened with the file's key.
    // Identical requests (location, description and expiry) share one download; a waiting
    // request's cancellation ends only its own wait. `expiresAt` is the message's expiry (none
    // for a message that does not expire). With `keepTemporaryPhoto`, the photo of an expiring
    // message is also kept readable in the temporary photo folder until it expires. Throws what
    // the fetch or the decryption throws, MessagingError::invalidFile for a cached request whose
    // expiry has passed, and CancelledError.
    QCoro::Task<AttachmentBytes> cachedFile(MessageFile file, QUuid chat, QUuid message, QString account,
                                            std::optional<QDateTime> expiresAt, Fetch fetch, bool keepTemporaryPhoto,
                                            CancellationToken token = {});

    // A message of the account of `configuration` was removed or given a new expiry (none: it
    // no longer expires): its file in `chat`, or in every conversation without one, goes or is
    // re-dated, and its temporary photos follow. Another account's change does nothing.
    void updateMessage(QUuid message, std::optional<QUuid> chat, const RelayConfiguration& configuration, bool removed,
                       std::optional<QDateTime> expiresAt);
    // Drops everything held for one conversation of the account of `configuration`.
    void removeChat(QUuid chat, const RelayConfiguration& configuration);

    // The same changes for callers that await them. Never fail.
    QCoro::Task<void> forgetConversation(QUuid conversation, RelayConfiguration configuration);
    QCoro::Task<void> applyChange(QUuid message, std::optional<QUuid> group, RelayConfiguration configuration,
                                  bool removed, std::optional<QDateTime> expiresAt);
    // `immediately`: the message is gone; else it takes the expiry `expiresAt`.
    QCoro::Task<void> expireImages(QUuid message, QUuid conversation, RelayConfiguration configuration,
                                   bool immediately, std::optional<QDateTime> expiresAt = std::nullopt);

    // Deletes the expired files of the active account, evicts beyond the bounds (the files that
    // expire first go first) and arms the timer of the next expiry.
    void pruneAndScheduleExpiry();
    // The same for the temporary photos; `pruning` first reloads their folder for the active
    // account (deleting other accounts' photos).
    void schedulePhotoExpiry(bool pruning);

    // A regular file at `location` (links are not followed), with its date and size.
    static std::optional<Entry> entry(const QString& location);

    // Inspection, for tests and the composition.
    std::optional<QString> shelf() const { return shelf_; }
    std::optional<Account> account() const { return account_; }
    std::size_t pendingDownloads() const { return pending_.size(); }

private:
    struct Pending {
        QUuid id;
        MessageFile file;
        QDateTime expires;
        SharedTask<AttachmentBytes> task;
        QUuid revision;
    };

    QDateTime now() const;
    ContinuousClock& clock() const;
    QString location(const QUuid& chat, const QUuid& message) const;
    QCoro::Task<AttachmentBytes> load(MessageFile file, QUuid chat, QUuid message, QString account,
                                      std::optional<QDateTime> expiresAt, Fetch fetch, CancellationToken token);
    // Opens the sealed bytes with the file's key, on the worker.
    QCoro::Task<AttachmentBytes> open(MessageFile file, AttachmentBytes sealed, CancellationToken token);
    // Writes the sealed bytes beside their place and renames them into it; any thread.
    static bool store(const QString& location, const AttachmentBytes& sealed, const QDateTime& expires);
    void switchAccount(std::optional<Account> account);
    void cancelPending(const QString& location);
    QCoro::Task<void> expiryTimer(QDateTime at, bool photos, CancellationToken token);

    std::optional<QString> root_;
    std::optional<Account> account_;
    std::optional<QString> shelf_;
    QUuid revision_;
    std::unique_ptr<CancellationSource> expiryTask_;
    std::map<QString, Pending> pending_;
    std::unique_ptr<TemporaryPhotoStore> temporaryPhotos_;
    std::unique_ptr<CancellationSource> photoExpiryTask_;
    Environment environment_;
    // Every timer takes this token; the destructor cancels it first.
    CancellationSource lifetime_;
    // Last, so it goes first: the piece of work on it ends before the rest of the cache goes.
    SerialWorker worker_;
};

} // namespace parlume
