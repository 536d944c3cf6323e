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

} // namespace zelvo
