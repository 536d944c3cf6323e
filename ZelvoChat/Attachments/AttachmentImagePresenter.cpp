#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"

#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"

namespace zelvo {

AttachmentImagePresenter& AttachmentImagePresenter::shared()
{
    static AttachmentImagePresenter presenter;
    return presenter;
}

void AttachmentImagePresenter::close()
{
    open_ = false;
    album_.clear();
}

void AttachmentImagePresenter::discard(const QUuid& attachment)
{
    if (!album_.removeAll(attachment.toString(QUuid::WithoutBraces).toUpper())) return;
    if (album_.isEmpty()) close();
}

void AttachmentImagePresenter::applyMessageChange(const QUuid& message, bool removed,
                                                  const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    AttachmentPreviewCache::shared().applyMessageChange(message, removed, expiresAt);
    if (!removed && !(expiresAt && *expiresAt <= now)) return;
    discard(message);
}

} // namespace zelvo
