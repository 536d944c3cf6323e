#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"

namespace zelvo {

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
    const auto entry = entries_.find(message.toString(QUuid::WithoutBraces).toUpper());
    if (entry == entries_.end()) return;
    byteTotal_ -= entry->second.size();
    entries_.erase(entry);
}

} // namespace zelvo
