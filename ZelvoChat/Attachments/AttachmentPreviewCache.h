#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageContent.h"

namespace zelvo {

// The shared cache of attachment previews of the composer and the transcript. Every entry belongs to
// one generation; a reset starts a new one, so work begun for the old account finds its generation
// gone and keeps nothing. Main thread only.
class AttachmentPreviewCache {
public:
    static AttachmentPreviewCache& shared();

    const QUuid& generation() const { return generation_; }
    std::int64_t byteTotal() const { return byteTotal_; }
    std::size_t entryCount() const { return entries_.size(); }

    // Forgets everything: a new generation, the pending task cancelled, no entries.
    void reset();
    // Forgets the preview of one message (keyed by its upper-case id text) and its byte cost; an
    // absent entry changes nothing.
    void removeEntry(const QUuid& message);

    // The preview kept for the message when it was made for this very file and expiry; a stale
    // entry (another file, another expiry) is forgotten and none given.
    std::optional<QImage> image(const QUuid& message, const parlume::MessageFile& file,
                                const std::optional<QDateTime>& expiresAt);
    // Keeps a preview, the least recently used ones leaving once the pixels pass `costLimit` bytes.
    void insert(const QUuid& message, const parlume::MessageFile& file, const std::optional<QDateTime>& expiresAt,
                QImage image);

    static constexpr std::int64_t costLimit = 50'331'648;

private:
    struct Entry {
        parlume::MessageFile file;
        std::optional<QDateTime> expiresAt;
        QImage image;
        std::uint64_t lastUse = 0;
    };

    void erase(std::map<QString, Entry>::iterator entry);

    QUuid generation_ = QUuid::createUuid();
    std::unique_ptr<parlume::CancellationSource> pendingTask_;
    std::map<QString, Entry> entries_;
    std::int64_t byteTotal_ = 0;
    std::uint64_t uses_ = 0;
};

} // namespace zelvo
