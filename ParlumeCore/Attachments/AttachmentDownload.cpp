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
        QByteArray body = co_await door.send(std::move(partRequest), token);
        if (body.size() != partRange(file, number).length + sealedBoxOverhead)
            throw MessagingError(MessagingError::Case::invalidFile);
        // Opened in the buffer it came in: one part in memory, never two.
        if (!keepSealed) openPartInPlace(file, body, number);
        out.writeAll(body, download.path());
    }
    co_return AttachmentBytes::fromFile(std::move(out), download.path());
}

} // namespace parlume
