#pragma once

// One attachment of a message in the transcript, as its bubble shows it: what the file is (a
// picture, a video, a document, a voice message, a shared meeting-notes link), and for a picture
// where its preview comes from. The preview is the catalogue's for a catalogue sticker, else the
// one this bubble loaded for its current request (attempt, expiry, file) in the cache's current
// session, else the shared cache's. Loading runs while the bubble is on screen: a cached still is
// shown without a download (a GIF still downloads, to animate), bytes are decoded off the GUI
// thread at 1400 pixels at most, and a failed download, bytes that are no safe picture, a reset or
// the message expiring meanwhile end in the retry button. The store keeps one model per message
// id for the rows of the page, so a reused delegate finds its attachment's state. Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ZelvoChat/Attachments/QuotedPhotoPreviewModel.h")
Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentFileRequests.h")
Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentVideoModel.h")
Q_MOC_INCLUDE("ZelvoChat/Attachments/SharedMeetingNotesLink.h")
Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentStickerLook.h")
Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentBubbleLabels.h")

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Voice/VoiceTranscriptViewModel.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AttachmentBubbleLabels;
class AttachmentBubbleStore;
class AttachmentDownloads;
class AttachmentFileRequests;
class AttachmentVideoModel;
class AttachmentPreviewCache;
class AttachmentStickerLook;
class QuotedPhotoPreviewModel;
class SharedMeetingNotesLink;
struct QuotedPhotoInput;
class OptionalArtwork;

// What a bubble is given of its attachment.
struct AttachmentBubbleInput {
    QUuid id;
    parlume::MessageFile file;
    std::optional<QDateTime> expiresAt;
    // A tile of a photo mosaic: the album it opens, in album order, and its place in it.
    bool mosaicTile = false;
    std::vector<QUuid> album;
    // A sticker placement that overrides the file's own.
    std::optional<parlume::StickerPosition> stickerLayout;

    bool operator==(const AttachmentBubbleInput&) const = default;
};

class AttachmentBubbleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the attachment store")
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(PreviewState previewState READ previewState NOTIFY changed)
    // What the view draws: a picture (and which of its states), or the file's row.
    Q_PROPERTY(bool isImage READ isImage NOTIFY changed)
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed)
    Q_PROPERTY(bool showsLoading READ showsLoading NOTIFY changed)
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY changed)
    // An ordinary picture laid out by its aspect (not a sticker, not a tile).
    Q_PROPERTY(bool framed READ framed NOTIFY changed)
    // The picture to draw ("image://attachments/…"); empty without one.
    Q_PROPERTY(QUrl preview READ preview NOTIFY changed)
    // The preview's width / height; 1 without a preview.
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
    // The whole GIF this bubble downloaded: it animates over the still.
    Q_PROPERTY(bool animates READ animates NOTIFY changed)
    Q_PROPERTY(QByteArray gifData READ gifData NOTIFY changed)
    Q_PROPERTY(bool mosaicTile READ mosaicTile NOTIFY changed)
    // The corners the picture is cut to, in points: a tile's 8, an ordinary picture's 12, none for
    // a sticker, which keeps its own outline.
    Q_PROPERTY(double cornerRadius READ cornerRadius NOTIFY changed)
    // How the attachment draws as a sticker: its size, turn and missing-artwork label.
    Q_PROPERTY(zelvo::AttachmentStickerLook* stickerLook READ stickerLook CONSTANT)
    // The file's name, the document row's detail, the picture's button and the loading and retry
    // labels.
    Q_PROPERTY(zelvo::AttachmentBubbleLabels* labels READ labels CONSTANT)
    // A voice message's player and transcript; none for another kind.
    Q_PROPERTY(zelvo::VoiceTranscriptViewModel* voice READ voice NOTIFY changed)
    // The document row's requests, the export and the folder chooser.
    Q_PROPERTY(zelvo::AttachmentFileRequests* files READ files CONSTANT)
    Q_PROPERTY(bool isDocument READ isDocument NOTIFY changed)
    // A video: its box, poster, muted preview and enlargement.
    Q_PROPERTY(zelvo::AttachmentVideoModel* video READ video CONSTANT)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY changed)
    // A call's exported notes: their link row; none for another file.
    Q_PROPERTY(zelvo::SharedMeetingNotesLink* meetingNotes READ meetingNotes NOTIFY changed)
    // Set by the view: the bubble is on screen.
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

public:
    enum class Content {
        image,
        video,
        document,
        voice,
        meetingNotes,
    };
    Q_ENUM(Content)
    enum class PreviewState {
        loading,
        shown,
        failed,
        // A catalogue sticker whose artwork is not there: « Autocollant ».
        stickerMissing,
    };
    Q_ENUM(PreviewState)

    static constexpr int previewPixelSize = 1400;
    static constexpr double heightLimit = 430;

    AttachmentBubbleModel(AttachmentBubbleStore& store, QString key, QObject* parent);
    ~AttachmentBubbleModel() override;

    const AttachmentBubbleInput& input() const { return input_; }
    void setInput(AttachmentBubbleInput input);

    Content content() const;
    PreviewState previewState() const;
    QUrl preview() const { return published_->url(); }
    bool isImage() const { return content() == Content::image; }
    bool isDocument() const { return content() == Content::document; }
    AttachmentFileRequests* files() const { return files_; }
    bool isVideo() const { return content() == Content::video; }
    AttachmentVideoModel* video() const { return video_; }
    SharedMeetingNotesLink* meetingNotes() const { return meetingNotes_; }
    bool showsPreview() const { return isImage() && previewState() == PreviewState::shown; }
    bool showsLoading() const { return isImage() && previewState() == PreviewState::loading; }
    bool showsRetry() const { return isImage() && previewState() == PreviewState::failed; }
    bool framed() const { return showsPreview() && !sticker() && !input_.mosaicTile; }
    double aspect() const;
    bool animates() const;
    QByteArray gifData() const;
    bool mosaicTile() const { return input_.mosaicTile; }
    double cornerRadius() const { return sticker() ? 0 : input_.mosaicTile ? 8 : 12; }
    AttachmentStickerLook* stickerLook() const { return stickerLook_; }
    AttachmentBubbleLabels* labels() const { return labels_; }
    VoiceTranscriptViewModel* voice() const { return voice_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    int previewAttempt() const { return attempt_; }
    // The picture shown now, if any.
    std::optional<QImage> previewImage() const;
    // The size of an ordinary picture for the width its row offers (a negative width: none).
    Q_INVOKABLE QSizeF mediaSize(double proposedWidth) const;

    // The retry button: a new attempt, which loads again.
    Q_INVOKABLE void retry();
    // A click on the picture: a tile opens its album at itself; an ordinary picture opens alone,
    // unless its message expired.
    Q_INVOKABLE void open();
    // Draws anew: the cache or the catalogue may hold another picture now.
    void refresh();
    // The store's source of bytes changed: what was loaded from the old one goes, the input stays.
    void sourceChanged();
    // Loads again if on screen and not loading already.
    void resume();

Q_SIGNALS:
    void changed();
    void visibleChanged();

private:
    struct Request {
        int attempt = 0;
        std::optional<QDateTime> expiresAt;
        parlume::MessageFile file;
        bool operator==(const Request&) const = default;
    };
    struct Loaded {
        Request request;
        QUuid session;
        QImage thumbnail;
        std::optional<QByteArray> gif;
    };

    Request request() const { return {attempt_, input_.expiresAt, input_.file}; }
    bool sticker() const;
    bool expired() const;
    bool isGIF() const;
    const Loaded* validLoaded() const;
    void restart();
    void stop();
    // Hands the store's current source of bytes to the voice, notes, file and video parts; a new
    // file closes the notes read from the old one.
    void bindDownloads(bool newFile);
    QCoro::Task<void> loadPreview(Request request, parlume::CancellationToken token);
    void setFailed(bool failed);

    AttachmentBubbleStore& store_;
    QString key_;
    AttachmentBubbleInput input_;
    bool visible_ = false;
    int attempt_ = 0;
    bool failed_ = false;
    std::optional<Loaded> loaded_;
    std::unique_ptr<PublishedImage> published_;
    AttachmentFileRequests* files_ = nullptr;
    AttachmentVideoModel* video_ = nullptr;
    AttachmentStickerLook* stickerLook_ = nullptr;
    AttachmentBubbleLabels* labels_ = nullptr;
    qint64 publishedKey_ = 0;
    double publishedAspect_ = 1;
    std::optional<Request> running_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> load_;
    VoiceTranscriptViewModel* voice_ = nullptr;
    SharedMeetingNotesLink* meetingNotes_ = nullptr;
};

class AttachmentBubbleStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transcript")

public:
    struct Environment {
        // The decrypted bytes of a message's file, on disk for a large one; throws when it cannot
        // be had.
        std::function<QCoro::Task<parlume::AttachmentBytes>(parlume::MessageFile, QUuid, parlume::CancellationToken)>
            download;
        // None: the shared ones.
        AttachmentPreviewCache* cache = nullptr;
        OptionalArtwork* artwork = nullptr;
        std::function<QDateTime()> currentDate;
        // What waits for a message's expiry; none: the machine's clock.
        parlume::ContinuousClock* clock = nullptr;
        // The services of voice messages; none: the application's (the download is the above).
        VoiceTranscriptViewModel::Environment voice;
        // Where saved copies go; none: the application's store.
        AttachmentDownloads* downloads = nullptr;
    };

    explicit AttachmentBubbleStore(Environment environment, QObject* parent = nullptr);
    ~AttachmentBubbleStore() override;

    // The model of a message's attachment (by its row key), made on first ask.
    Q_INVOKABLE zelvo::AttachmentBubbleModel* bubble(const QString& key);
    AttachmentBubbleModel* find(const QString& key) const { return bubbles_.value(key); }
    // The view of a voice message while it shows in the transcript; none for another message.
    VoiceTranscriptViewModel* voice(const QUuid& message) const
    {
        const AttachmentBubbleModel* bubble = find(key(message));
        return bubble ? bubble->voice() : nullptr;
    }
    // The attachments of the page: each one's input; the others go.
    void update(const std::vector<std::pair<QString, AttachmentBubbleInput>>& inputs);
    // The quoted photos of the page's replies, likewise.
    Q_INVOKABLE zelvo::QuotedPhotoPreviewModel* quotedPhoto(const QString& key);
    QuotedPhotoPreviewModel* findQuote(const QString& key) const { return quotes_.value(key); }
    void updateQuotes(const std::vector<std::pair<QString, QuotedPhotoInput>>& inputs);
    // Another source of bytes (another conversation): every model keeps its input and loads anew.
    void setDownload(decltype(Environment::download) download);

    AttachmentPreviewCache& cache() const;
    OptionalArtwork* artwork() const;
    QDateTime now() const;
    parlume::ContinuousClock* clock() const { return environment_.clock; }
    AttachmentDownloads* downloads() const { return environment_.downloads; }
    const decltype(Environment::download)& download() const { return environment_.download; }
    // The same bytes in memory, for the parts that take a small file whole (pictures, voice
    // messages, meeting notes, the video player); none without a download.
    static VoiceTranscriptViewModel::Download inMemory(decltype(Environment::download) download);
    const VoiceTranscriptViewModel::Environment& voice() const { return environment_.voice; }
    // The album a tile opens: the photos' models, in album order.
    std::vector<AttachmentBubbleModel*> albumOf(const AttachmentBubbleInput& input) const;
    static QString key(const QUuid& id);

private:
    Environment environment_;
    QHash<QString, AttachmentBubbleModel*> bubbles_;
    QHash<QString, QuotedPhotoPreviewModel*> quotes_;
    // The parent of the models, which the views never hold: the script engine's collections walk
    // every descendant of each parentless object the views hold, and models kept under the store
    // would be walked at each one. Last, so the models go first.
    QObject held_;
};

} // namespace zelvo
