#include "ParlumeCore/Attachments/AttachmentDownload.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <filesystem>

namespace parlume {

QUrl downloadPartURL(const QUrl& url, std::int64_t number)
{
    if (url.isEmpty()) return url;
    return appendingQueryItems(url, {{QStringLiteral("part"), QString::number(number)}});
}

namespace {

// One answer that must be exactly `length` bytes long. The sender stops reading as soon as the
// answer passes that length; an answer too long or too short is a file of the wrong size.
QCoro::Task<QByteArray> fetchExactly(RelayDoor door, RelayRequest request, std::int64_t length, CancellationToken token)
{
    request.maxBodyBytes = length;
    QByteArray body;
    try {
        body = co_await door.send(std::move(request), std::move(token));
    } catch (const MessagingError& error) {
        if (!error.is(MessagingError::Case::invalidResponse)) throw;
        throw MessagingError(MessagingError::Case::invalidFile);
    }
    if (body.size() != length) throw MessagingError(MessagingError::Case::invalidFile);
    co_return body;
}

} // namespace

QCoro::Task<AttachmentBytes> downloadParts(RelayDoor door, MessageFile file, RelayRequest request, bool keepSealed,
                                           CancellationToken token)
{
    if (!file.isValid() || !file.chunked.value_or(false)) throw MessagingError(MessagingError::Case::invalidFile);

    PrivateAttachmentFile download(QStringLiteral("download"));
    FileHandle out;
    try {
        out = download.createFile();
    } catch (const std::filesystem::filesystem_error&) {
        throw MessagingError(MessagingError::Case::invalidFile);
    }

    const std::int64_t parts = partCount(file);
    for (std::int64_t number = 0; number < parts; ++number) {
        token.throwIfCancelled();
        RelayRequest partRequest = request;
        partRequest.url = downloadPartURL(request.url, number);
        QByteArray body = co_await fetchExactly(door, std::move(partRequest),
                                                partRange(file, number).length + sealedBoxOverhead, token);
        // Opened in the buffer it came in: one part in memory, never two.
        if (!keepSealed) openPartInPlace(file, body, number);
        out.writeAll(body, download.path());
    }
    co_return AttachmentBytes::fromFile(std::move(out), download.path());
}

QCoro::Task<AttachmentBytes> downloadSealed(RelayDoor door, MessageFile file, RelayRequest request,
                                            CancellationToken token)
{
    if (file.chunked.value_or(false)) {
        AttachmentBytes bytes = co_await downloadParts(door, std::move(file), std::move(request), true, token);
        co_return bytes;
    }
    if (!file.isValid()) throw MessagingError(MessagingError::Case::invalidFile);
    QByteArray sealed = co_await fetchExactly(door, std::move(request), sealedSize(file), std::move(token));
    co_return AttachmentBytes(std::move(sealed));
}

} // namespace parlume
