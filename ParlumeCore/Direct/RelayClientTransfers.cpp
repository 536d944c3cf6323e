// Receipts, missed calls and attachment transfers of the direct-conversation client.

#include "ParlumeCore/Direct/RelayClient.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/AttachmentDownload.h"
#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

// The body of a batch of receipts: {"sequences":[...]}, in the caller's order, duplicates kept.
Json receiptBody(const std::vector<std::int64_t>& sequences)
{
    Json body;
    put(body, "sequences", sequences);
    return body;
}

} // namespace

RelayRequest RelayClient::receiptsRequest(std::int64_t after, bool read) const
{
    const QUrl& url = read ? readEndpoint : receiptEndpoint;
    return door.request(appendingQueryItems(url, {{QStringLiteral("after"), QString::number(after)}}));
}

RelayRequest RelayClient::sendReceiptsRequest(const std::vector<std::int64_t>& sequences, bool read) const
{
    return door.jsonRequest(read ? readEndpoint : receiptEndpoint, dumpJson(receiptBody(sequences)));
}

RelayRequest RelayClient::missedCallsRequest() const
{
    return door.request(missedCallsEndpoint);
}

RelayRequest RelayClient::attachmentRequest(const QUuid& message) const
{
    return door.request(appendingQueryItems(attachmentsEndpoint, {{QStringLiteral("id"), uuidText(message)}}));
}

RelayRequest RelayClient::transferRequest(const QUuid& message) const
{
    auto request = attachmentRequest(message);
    request.timeout = 120s;
    return request;
}

QCoro::Task<std::vector<DeliveryReceipt>> RelayClient::receipts(std::int64_t after, bool read,
                                                                CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(receiptsRequest(after, read), std::move(cancellation));
    co_return decodeJson<std::vector<DeliveryReceipt>>(body);
}

QCoro::Task<void> RelayClient::sendReceipts(std::vector<std::int64_t> sequences, bool read,
                                            CancellationToken cancellation) const
{
    if (sequences.empty()) co_return;
    co_await door.send(sendReceiptsRequest(sequences, read), std::move(cancellation));
}

QCoro::Task<std::vector<MissedCall>> RelayClient::missedCalls(CancellationToken cancellation) const
{
    const QByteArray body = co_await door.send(missedCallsRequest(), std::move(cancellation));
    co_return decodeJson<std::vector<MissedCall>>(body);
}

// Transfers build their requests before they first suspend and never read the client afterwards,
// like every other operation of the client.

QCoro::Task<void> RelayClient::uploadAttachmentData(QByteArray sealed, QUuid message,
                                                    CancellationToken cancellation) const
{
    auto request = transferRequest(message);
    request.method = "PUT";
    request.setHeader("Content-Type", "application/octet-stream");
    request.body = std::move(sealed);
    co_await door.send(std::move(request), std::move(cancellation));
}

QCoro::Task<void> RelayClient::uploadAttachment(std::shared_ptr<PreparedAttachment> attachment, QUuid message,
                                                CancellationToken cancellation) const
{
    // The staged file sets its own method, content type, part items and body.
    co_await attachment->upload(door, transferRequest(message), std::move(cancellation));
}

QCoro::Task<AttachmentBytes> RelayClient::fetchAttachmentBody(MessageFile file, QUuid message,
                                                              CancellationToken cancellation) const
{
    AttachmentBytes bytes =
        co_await downloadSealed(door, std::move(file), transferRequest(message), std::move(cancellation));
    co_return bytes;
}

QCoro::Task<AttachmentBytes> RelayClient::downloadAttachment(MessageFile file, QUuid message,
                                                             std::optional<QDateTime> expiresAt, bool automatic,
                                                             CancellationToken cancellation) const
{
    if (file.chunked.value_or(false) && !fitsDownloadLimit(file)) {
        // Too large for the cache: fetched and opened part by part, straight to a private file.
        AttachmentBytes bytes =
            co_await downloadParts(door, std::move(file), transferRequest(message), false, std::move(cancellation));
        co_return bytes;
    }
    // The fetch step holds a copy of the client: the cache may run it after this call has moved
    // on, or never.
    EncryptedImageCache::Fetch fetch = [client = *this, file, message, cancellation]() {
        return client.fetchAttachmentBody(file, message, cancellation);
    };
    const QUuid peerDevice = peer;
    const QString account = imageAccount.name;
    AttachmentBytes bytes = co_await EncryptedImageCache::shared().cachedFile(
        std::move(file), peerDevice, message, account, std::move(expiresAt), std::move(fetch), automatic,
        std::move(cancellation));
    co_return bytes;
}

} // namespace parlume
