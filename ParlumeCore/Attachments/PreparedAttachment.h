#pragma once

// One file staged for upload, with its resumable upload state.
//
// A file of at most 24 MiB is sealed whole at once; a larger video or document is kept as
// plaintext (in memory, or for fromFile() in a private staged copy on disk) and sealed one part at
// a time while it is sent. An upload resumes at the first part the relay has not acknowledged and
// sends the very part it sealed for the failed attempt, so a part never travels under two nonces.
//
// Always held by a std::shared_ptr (withAlbum() may hand back the same object). The description is
// fixed and readable at any time; the upload state is changed by one upload at a time, under a
// lock that is never held across a network exchange. A running upload keeps its object alive.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace parlume {

class PreparedAttachment : public std::enable_shared_from_this<PreparedAttachment> {
public:
    // Stages a file given as bytes (in memory or in a file): at most 25,165,824 bytes are sealed whole (the meeting-notes
    // flag never set); more become a chunked video or document, whose sticker flag and sticker
    // position are refused and whose album is dropped. Throws MessagingError::invalidFile for a
    // description that is not valid (MessageFile::isValid), CryptoError for a failure of the
    // cryptography library.
    static std::shared_ptr<PreparedAttachment> create(AttachmentBytes data, const QString& name, MessageFile::Kind kind,
                                                      bool sticker,
                                                      std::optional<StickerPosition> stickerPosition = std::nullopt,
                                                      std::optional<PhotoAlbum> album = std::nullopt,
                                                      std::optional<QByteArray> videoPoster = std::nullopt,
                                                      std::optional<std::int64_t> videoDurationMS = std::nullopt);

    // Stages a file on disk by the same rules. A file sent whole is read into memory and sealed; a
    // larger one is first copied into a private file named "upload", so a later change to the
    // original cannot mix two versions into one upload, and sealed from there part by part (its
    // plaintext is never wholly in memory). The limits are checked before anything is copied.
    // Synchronous and as slow as the copy: call it off the main thread for a large file. Throws as
    // create(), and std::filesystem::filesystem_error when the file cannot be read or copied.
    static std::shared_ptr<PreparedAttachment> fromFile(const QString& path, const QString& name,
                                                        MessageFile::Kind kind, bool sticker,
                                                        std::optional<StickerPosition> stickerPosition = std::nullopt,
                                                        std::optional<PhotoAlbum> album = std::nullopt,
                                                        std::optional<QByteArray> videoPoster = std::nullopt,
                                                        std::optional<std::int64_t> videoDurationMS = std::nullopt);

    PreparedAttachment(const PreparedAttachment&) = delete;
    PreparedAttachment& operator=(const PreparedAttachment&) = delete;

    // The description to send; fixed at creation.
    const MessageFile& file() const { return file_; }
    bool isChunked() const { return file_.chunked.value_or(false); }
    // The sealed whole-file body, or the plaintext of a chunked file.
    const AttachmentBytes& data() const { return data_; }

    bool uploading() const;
    // The first part the relay has not acknowledged.
    std::int64_t nextPart() const;
    // The sealed form of part nextPart(), kept from a failed attempt for the next one.
    std::optional<QByteArray> stagedPart() const;

    // This attachment with another album: the same object for no album or the same one; otherwise a
    // new one with the same data and a fresh upload state. Throws MessagingError::invalidFile when
    // the description with that album is not valid.
    std::shared_ptr<PreparedAttachment> withAlbum(const std::optional<PhotoAlbum>& album);

    // Sends the file through `door` with `request` (the attachment address of the message as the
    // door built it, with its time-out) as PUT "application/octet-stream": whole, or part by part
    // with the query items "part" and "parts" added to the request's own address. Each request
    // goes out with the door's one resend (RelayDoor::sendResending), so every part has its own
    // second chance. A failure leaves the state for the next call to resume; a completed chunked
    // upload returns at once. Fails at once with MessagingError::invalidFile while another upload
    // of this object runs, with the relay's errors, or with CancelledError (tested before every
    // part and every resend).
    QCoro::Task<void> upload(RelayDoor door, RelayRequest request, CancellationToken token = {});

    // The address of part `number` of `parts`: the request's own query items, then "part" and
    // "parts". An empty address stays empty.
    static QUrl partURL(const QUrl& url, std::int64_t number, std::int64_t parts);

private:
    struct Private {};

public:
    PreparedAttachment(Private, MessageFile file, AttachmentBytes data);

private:
    QCoro::Task<void> uploadWhole(RelayDoor door, RelayRequest request, CancellationToken token);
    QCoro::Task<void> uploadParts(RelayDoor door, RelayRequest request, CancellationToken token);

    const MessageFile file_;
    const AttachmentBytes data_;

    mutable std::mutex mutex_;
    bool uploading_ = false;
    std::int64_t nextPart_ = 0;
    std::optional<QByteArray> stagedPart_;
};

} // namespace parlume
