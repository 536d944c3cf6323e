#pragma once

// The sealed forms of an attached file. Every file travels under a fresh 256-bit key of its own
// (MessageFile::key, carried inside the sealed message content), sealed with ChaCha20-Poly1305;
// every box is nonce (12 bytes) | ciphertext | tag (16 bytes).
//
// - A file of at most 24 MiB is one box over the whole plaintext, without additional data.
// - A larger video or document is a sequence of parts of 8 MiB of plaintext (only the last one
//   shorter), each its own box with a fresh nonce and additional data that binds it to the file's
//   size and to its position: the file-part label, the size in decimal, ':' and the part number in
//   decimal. A part moved to another place, or into a file of another size, never opens. The
//   chunked body is the sealed parts back to back.
//
// These functions extend MessageFile (a record of the message content), which is why they are
// free functions that take it first.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Attachments/ImageAspect.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/StickerPosition.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace parlume {

inline constexpr std::int64_t attachmentPartSize = 8'388'608; // 8 MiB of plaintext
inline constexpr std::int64_t sealedBoxOverhead = 28;         // nonce and tag
inline constexpr qsizetype attachmentNonceSize = 12;
inline constexpr qsizetype attachmentTagSize = 16;
// The largest sealed file the attachment cache takes; larger chunked files are fetched part by
// part outside it.
inline constexpr std::int64_t attachmentDownloadLimit = 268'435'456; // 256 MiB

// ceil(size / 8 MiB): the number of parts of a chunked file; 0 for a size below 1.
std::int64_t partCount(const MessageFile& file);
// The plaintext range of part `number`: its first byte and its length.
struct PartRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator==(const PartRange&) const = default;
};
// Throws MessagingError::invalidFile for a part number outside 0 ... partCount - 1.
PartRange partRange(const MessageFile& file, std::int64_t number);

// The length of the body as it travels: size + 28, or for a chunked file size + 28 per part.
std::int64_t sealedSize(const MessageFile& file);

// Valid, and sealed at most 256 MiB long: the files the attachment cache may hold.
bool fitsDownloadLimit(const MessageFile& file);

// The description of a file and its sealed whole-file body.
struct SealedMessageFile {
    MessageFile file;
    QByteArray body;
    bool operator==(const SealedMessageFile&) const = default;
};

// Seals a file as one box under a fresh key and describes it: size, kind, sticker flag (true or
// absent), the given sticker position, album, video still and duration, the image aspect of an
// image that is not a sticker, the meeting-notes flag (true or absent). Throws
// MessagingError::invalidFile when the description is not valid (MessageFile::isValid), and
// CryptoError for a failure of the cryptography library.
SealedMessageFile sealed(const QByteArray& data, const QString& name, MessageFile::Kind kind, bool sticker,
                         std::optional<StickerPosition> stickerPosition = std::nullopt,
                         std::optional<PhotoAlbum> album = std::nullopt,
                         std::optional<QByteArray> videoPoster = std::nullopt,
                         std::optional<std::int64_t> videoDurationMS = std::nullopt,
                         bool temporaryMeetingNotes = false);

// The additional data of part `number` of this file: label, size, ':' and number.
QByteArray partAdditionalData(const MessageFile& file, std::int64_t number);

// Seals one part of plaintext (exactly the part's length) with a fresh nonce. Throws
// MessagingError::invalidFile for a part number or length that does not fit the file, CryptoError
// otherwise.
QByteArray sealPart(const MessageFile& file, QByteArrayView plaintext, std::int64_t number);
// The same with the plaintext read from `source` at the part's place, straight into the sealed
// buffer (the form that holds one part in memory, never two).
QByteArray sealPart(const MessageFile& file, const AttachmentBytes& source, std::int64_t number);

// Opens sealed part `number`. Throws MessagingError::invalidFile when the part number is outside
// the file or the sealed part is not exactly the part's length + 28 bytes, and CryptoError
// (authenticationFailure for a wrong key, changed bytes or another position or file size).
QByteArray openPart(const MessageFile& file, QByteArrayView sealedPart, std::int64_t number);
// The same, opening in place: `sealedPart` (exactly one sealed part) becomes the plaintext.
void openPartInPlace(const MessageFile& file, QByteArray& sealedPart, std::int64_t number);

// Opens a whole-file body. Throws MessagingError::invalidFile unless the description is valid, not
// chunked and the body exactly size + 28 bytes long (tested before any opening), and CryptoError
// when the box does not open.
QByteArray openWhole(const MessageFile& file, QByteArrayView body);

// Opens a body as it was received or cached: a whole-file box, or a chunked body opened part by
// part into a private file, which is returned file-backed so the plaintext of a 1 GB file never
// sits in memory. Throws MessagingError::invalidFile (invalid description, a body of the wrong
// length, a private file that cannot be created), CryptoError, std::filesystem::filesystem_error,
// or CancelledError (tested before each part). Nothing unauthenticated is ever written to disk,
// and the private folder is gone when it returns or throws.
AttachmentBytes decrypt(const MessageFile& file, const AttachmentBytes& body, CancellationToken token = {});

} // namespace parlume
