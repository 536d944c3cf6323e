#pragma once

// The download of a file's sealed body. A chunked file comes part by part: one part request after
// the other, each answer checked for its exact length and appended (sealed, or opened) to a private
// file, so only one part is ever held in memory. Every answer is read only up to the length its
// description gives: a relay that sends more cannot make this device hold more.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QCoroTask>

#include <cstdint>

namespace parlume {

// Fetches every part of a chunked file through `door` with `request` (the attachment address of
// the message as the door built it, with its time-out), each with the query item "part" added to
// the request's own address.
// With `keepSealed` the result is the chunked body (the sealed parts back to back, as decrypt()
// and the attachment cache take it); otherwise the plaintext. The result is file-backed. No
// retries. Throws MessagingError::invalidFile for a description that is not valid or not chunked,
// an answer of the wrong length or a private file that cannot be created; the relay's errors;
// CryptoError for a part that does not open; std::filesystem::filesystem_error; CancelledError
// (tested before each part). The partial file goes with its private folder in every case.
QCoro::Task<AttachmentBytes> downloadParts(RelayDoor door, MessageFile file, RelayRequest request, bool keepSealed,
                                           CancellationToken token = {});

// The sealed body of `file` as the attachment cache takes it: a chunked file with downloadParts
// (keepSealed), a file sent whole in one answer of exactly its sealed size (invalidFile otherwise,
// and for a description that is not valid); the relay's errors; CancelledError.
QCoro::Task<AttachmentBytes> downloadSealed(RelayDoor door, MessageFile file, RelayRequest request,
                                            CancellationToken token = {});

// The address of part `number`: the request's own query items, then "part". An empty address
// stays empty.
QUrl downloadPartURL(const QUrl& url, std::int64_t number);

} // namespace parlume
