#pragma once

// The one in-memory store of decoded attachment previews, keyed by the id of the message that
// carries the attachment. A photo scrolling back into view, the album opened in the viewer and a
// reply quoting the photo reuse the picture instead of downloading it again. Three bounds: the
// bytes of decoded pixels (48 MiB), 300 seconds after each store however often it is read, and the
// message's own expiry. Nothing reaches the disk; a reset of the account empties it and starts a
// new session, so a load begun for the old account stores nothing. Main thread only.

#include <QDateTime>
#include <QImage>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Messages/MessageContent.h"

namespace zelvo {

class AttachmentPreviewCache {
public:
    struct Environment {
        // The discard times run on it; none: the machine's.
        parlume::ContinuousClock* clock = nullptr;
        // What message expiries are compared with; none: the machine's date.
        std::function<QDateTime()> currentDate;
    };

    static constexpr std::int64_t limit = 50'331'648;
    static constexpr std::chrono::seconds lifetime{300};

    AttachmentPreviewCache();
    explicit AttachmentPreviewCache(Environment environment);
    ~AttachmentPreviewCache();
    AttachmentPreviewCache(const AttachmentPreviewCache&) = delete;
    AttachmentPreviewCache& operator=(const AttachmentPreviewCache&) = delete;

    static AttachmentPreviewCache& shared();
    // Another clock and date for the shared cache (the tests' manual clock); forgets everything.
    void setEnvironment(Environment environment);

    // Read by a loader before it starts and handed back to `insert`.
    const QUuid& session() const { return session_; }
    std::int64_t cost() const { return cost_; }
    std::size_t entryCount() const { return entries_.size(); }
    // A discard pass is waiting for the earliest discard time.
    bool discardArmed() const { return expiryTask_ != nullptr; }

    // The preview stored for this very file and expiry while its discard time has not come; any
    // other entry under the id is stale and removed.
    std::optional<QImage> image(const QUuid& id, const parlume::MessageFile& file,
                                const std::optional<QDateTime>& expiresAt);
    // Keeps a preview unless the session changed since the load began, the picture alone passes
    // the limit or the message has already expired. The least recently used entries (and the
    // lapsed ones before them) make room.
    void insert(QImage image, const QUuid& id, const parlume::MessageFile& file,
                const std::optional<QDateTime>& expiresAt, const QUuid& session);
    void removeEntry(const QUuid& id);
    // A message was removed or given another expiry: its preview goes.
    void applyMessageChange(const QUuid& id, bool removed, const std::optional<QDateTime>& expiresAt);
    // A new session, no entries, no discard pass.
    void reset();

    // Bytes per row × height.
    static std::int64_t costOf(const QImage& image);

private:
    using Instant = parlume::ContinuousClock::Instant;
    struct Entry {
        parlume::MessageFile file;
        QImage image;
        std::optional<QDateTime> messageExpiry;
        Instant discardAt{};
        std::int64_t cost = 0;
        Instant lastAccess{};
        // Orders accesses made at the same instant.
        std::uint64_t access = 0;
    };

    parlume::ContinuousClock& clock() const;
    QDateTime currentDate() const;
    void scheduleExpiry();
    void discardExpired();

    Environment environment_;
    QUuid session_ = QUuid::createUuid();
    std::map<QUuid, Entry> entries_;
    std::int64_t cost_ = 0;
    std::uint64_t accesses_ = 0;
    // Cancelled first when the cache goes.
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> expiryTask_;
};

} // namespace zelvo
