#include "ParlumeCore/Attachments/AttachmentDraftTransport.h"

#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

RelayRequest AttachmentDraftTransport::uploadRequest() const
{
    RelayRequest copy = request;
    copy.timeout = uploadTimeout;
    if (!copy.url.isEmpty()) copy.url = appendingQueryItems(copy.url, {{QStringLiteral("draft"), QStringLiteral("1")}});
    return copy;
}

RelayRequest AttachmentDraftTransport::deleteRequest() const
{
    RelayRequest copy = request;
    copy.timeout = deleteTimeout;
    copy.method = "DELETE";
    copy.body.clear();
    return copy;
}

QCoro::Task<void> AttachmentDraftTransport::upload(std::shared_ptr<PreparedAttachment> attachment,
                                                   CancellationToken cancellation) const
{
    // Built before the first suspension: the handle may be gone by the time the upload resumes.
    RelayRequest copy = uploadRequest();
    co_await attachment->upload(door, std::move(copy), std::move(cancellation));
}

QCoro::Task<void> AttachmentDraftTransport::remove(CancellationToken cancellation) const
{
    RelayRequest copy = deleteRequest();
    co_await door.sendResending(std::move(copy), std::move(cancellation));
}

} // namespace parlume
