#pragma once

// The composer's attachment and the photo uploaded ahead of its send.
//
// A draft photo goes up to the relay while the user is still writing, into the attachment slot
// of the message id that will carry it (marked as a draft), so the send usually needs no second
// upload. The upload is shared by reference between the model and the pane; it is prepared and
// uploaded once, and anyone may wait for its outcome. Everything here runs on the GUI thread;
// sealing runs off it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentDraftTransport.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/StickerPosition.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelvo {

struct DraftAttachment {
    // Identifies the draft: two drafts with the same id are the same draft.
    QUuid stickerID = QUuid::createUuid();
    parlume::MessageFile::Kind kind = parlume::MessageFile::Kind::image;
    QString name;
    // In memory for a small file; a large one stays in a private copy on disk, read through its
    // descriptor and mapped when needed, so a 1 GB document costs no heap of its size.
    parlume::AttachmentBytes data;
    bool isSticker = false;
    std::optional<QString> stickerCatalogID;
    // Where the sticker sits on the message it is placed on.
    std::optional<parlume::StickerPosition> stickerPosition;
    // The size and turn last chosen for the sticker in the composer, kept while it is placed
    // nowhere yet; a placement takes them.
    parlume::StickerPosition draftStickerLayout;

    bool operator==(const DraftAttachment&) const = default;
};

// What travels with a video in its description: a poster of at most 2,200 JPEG bytes and the
// length in whole milliseconds (at least 1). Other kinds carry neither.
struct VideoPreviewMetadata {
    std::optional<QByteArray> poster;
    std::optional<std::int64_t> durationMS;

    bool operator==(const VideoPreviewMetadata&) const = default;
};

// The poster tries, largest first, until one fits in 2,200 bytes: (side in pixels, JPEG quality).
inline constexpr std::array<std::pair<int, int>, 3> videoPosterAttempts{{{152, 52}, {108, 42}, {72, 32}}};
// The message text, as one JSON string with its slashes escaped, past which the video's facts are
// left out (they would not fit beside it), and past which the poster is.
inline constexpr qsizetype videoFactsTextLimit = 7600;
inline constexpr qsizetype videoPosterTextLimit = 4100;

// The bytes of `text` written as one JSON string value: quotes, escapes and an escaped "/".
qsizetype messageTextJSONBytes(const QString& text);
// A length in whole milliseconds: none unless finite, above 0 and at most a day; at least 1.
std::optional<std::int64_t> videoDurationMS(double seconds);
// The first of the poster tries whose JPEG fits; `encode` makes the JPEG of a try (none when the
// encoding fails).
std::optional<QByteArray> videoPoster(const std::function<std::optional<QByteArray>(int side, int quality)>& encode);
// The poster and length of a video draft, read from a private copy of its bytes; nothing for
// other kinds, nothing that cannot be read. Blocks: run it off the GUI thread.
VideoPreviewMetadata videoPreviewMetadata(const DraftAttachment& draft, const QString& text);

// Stages the draft for sending (sealed off the GUI thread): its sticker position only when the
// message answers another one. Throws what PreparedAttachment::create throws, or CancelledError
// when the token fires first.
QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>>
prepareAttachment(QString text, std::optional<QUuid> replyTo, std::optional<parlume::PhotoAlbum> album,
                  DraftAttachment draft, parlume::CancellationToken cancellation = {});

// Withdraws an uploaded draft from the relay; true when that failed.
QCoro::Task<bool> deleteDraftUpload(parlume::AttachmentDraftTransport transport);

class DraftPhotoUpload;
// Abandons an advance upload: marked discarded, its preparation cancelled and its file withdrawn
// from the relay in the background, once; nothing for none or one already discarded.
void discardDraftPhotoUpload(const std::shared_ptr<DraftPhotoUpload>& upload);

class DraftPhotoUpload {
public:
    // Uploads younger than this are still on the relay when the send posts its message.
    static constexpr std::chrono::seconds freshness{1500};

    // What the preparation ends with: the staged file and when its upload started, none when the
    // upload failed.
    struct Prepared {
        std::shared_ptr<parlume::PreparedAttachment> attachment;
        std::optional<parlume::ContinuousClock::Instant> started;
    };

    DraftPhotoUpload(QUuid id, parlume::AttachmentDraftTransport transport, parlume::ContinuousClock& clock);
    DraftPhotoUpload(const DraftPhotoUpload&) = delete;
    DraftPhotoUpload& operator=(const DraftPhotoUpload&) = delete;

    // The message id the file goes up under, and that the message carrying it gets.
    const QUuid& id() const { return id_; }
    const parlume::AttachmentDraftTransport& transport() const { return transport_; }
    bool discarded() const { return discarded_; }
    bool finished() const { return outcome_.has_value(); }

    // Starts the preparation of `draft`, after the preparation of `after` (when given) ended.
    static void start(std::shared_ptr<DraftPhotoUpload> upload, DraftAttachment draft,
                      std::shared_ptr<DraftPhotoUpload> after = nullptr);
    // The body of the preparation: waits for `after`, stages the draft (no text, no reply, no
    // album), notes the start instant and uploads it as a draft.
    static QCoro::Task<Prepared> runPreparation(DraftAttachment draft, parlume::AttachmentDraftTransport transport,
                                                std::shared_ptr<DraftPhotoUpload> after,
                                                parlume::ContinuousClock& clock,
                                                parlume::CancellationToken cancellation);

    // Waits for the preparation and hands its file placed in `album`, with whether the draft
    // upload went through less than 1500 s ago. Fails with the preparation's failure, or with
    // CancelledError when the caller is cancelled or the upload was discarded.
    QCoro::Task<std::pair<std::shared_ptr<parlume::PreparedAttachment>, bool>>
    preparedAttachment(std::optional<parlume::PhotoAlbum> album, parlume::CancellationToken cancellation = {});

    // Waits for the preparation to end, whatever its outcome.
    QCoro::Task<void> waitFinished();

    // Marks the upload abandoned and cancels its preparation; true the first time only (the
    // caller then withdraws the file from the relay).
    bool discard();

private:
    void finish(std::optional<Prepared> prepared, std::exception_ptr failure);

    QUuid id_;
    parlume::AttachmentDraftTransport transport_;
    parlume::ContinuousClock& clock_;
    parlume::CancellationSource preparation_;
    bool discarded_ = false;
    // Set once the preparation ended: its result, or its failure.
    std::optional<std::pair<std::optional<Prepared>, std::exception_ptr>> outcome_;
    std::vector<parlume::Completion<>> waiters_;
};

} // namespace zelvo
