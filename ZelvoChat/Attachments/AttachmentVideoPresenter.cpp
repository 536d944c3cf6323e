#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"

namespace zelvo {

AttachmentVideoPresenter& AttachmentVideoPresenter::shared()
{
    static AttachmentVideoPresenter presenter;
    return presenter;
}

void AttachmentVideoPresenter::dismiss(const std::optional<QString>& id)
{
    if (id && id != presented_) return;
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    presented_.reset();
}

} // namespace zelvo
