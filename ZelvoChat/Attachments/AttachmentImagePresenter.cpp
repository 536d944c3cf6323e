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

} // namespace zelvo
