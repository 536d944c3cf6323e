#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"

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

} // namespace zelvo
