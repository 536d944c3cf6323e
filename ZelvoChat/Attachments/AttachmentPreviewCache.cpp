#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"

#include <algorithm>

namespace zelvo {

namespace {

QString keyOf(const QUuid& message)
{
    return message.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

AttachmentPreviewCache& AttachmentPreviewCache::shared()
{
    static AttachmentPreviewCache cache;
    return cache;
}

void AttachmentPreviewCache::reset()
{
    generation_ = QUuid::createUuid();
    if (pendingTask_) pendingTask_->cancel();
    pendingTask_.reset();
    entries_.clear();
    byteTotal_ = 0;
}

void AttachmentPreviewCache::removeEntry(const QUuid& message)
{
    const auto entry = entries_.find(keyOf(message));
    if (entry != entries_.end()) erase(entry);
}

void AttachmentPreviewCache::erase(std::map<QString, Entry>::iterator entry)
{
    byteTotal_ -= entry->second.image.sizeInBytes();
    entries_.erase(entry);
}

std::optional<QImage> AttachmentPreviewCache::image(const QUuid& message, const parlume::MessageFile& file,
                                                    const std::optional<QDateTime>& expiresAt)
{
    const auto entry = entries_.find(keyOf(message));
    if (entry == entries_.end()) return std::nullopt;
    if (entry->second.file != file || entry->second.expiresAt != expiresAt) {
        erase(entry);
        return std::nullopt;
    }
    entry->second.lastUse = ++uses_;
    return entry->second.image;
}

void AttachmentPreviewCache::insert(const QUuid& message, const parlume::MessageFile& file,
                                    const std::optional<QDateTime>& expiresAt, QImage image)
{
    removeEntry(message);
    byteTotal_ += image.sizeInBytes();
    entries_.emplace(keyOf(message), Entry{file, expiresAt, std::move(image), ++uses_});
    while (byteTotal_ > costLimit && entries_.size() > 1) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        erase(oldest);
    }
}

} // namespace zelvo
