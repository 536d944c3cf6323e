#pragma once

// A video attachment in the transcript: a 16:9 black box with the file's poster. While the box is
// on screen a short video (under a minute, or without a known duration at most 8 MiB) plays in it
// once without sound, unless motion is reduced or an enlarged video shows; a click enlarges it
// with sound through the shared presenter, handing over the decrypted copy. A box scrolled mostly
// out of its view (under 35 % of it inside) pauses the preview and drops a preparation; leaving the
// screen altogether stops the preview and lets the copy go. Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentVideoPlayback.h"
#include "ZelvoChat/Attachments/VideoFrameView.h"
#include "ZelvoChat/Platform/linux/GStreamerVideoPreview.h"

namespace zelvo {

class AttachmentVideoModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by an attachment")
    Q_PROPERTY(QUrl poster READ poster NOTIFY changed)
    // The poster shows while no preview plays.
    Q_PROPERTY(bool showsPoster READ showsPoster NOTIFY changed)
    // The muted preview shows (in place of the poster) from its first frame on.
    Q_PROPERTY(bool previewing READ previewing NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(QString expandText READ expandText CONSTANT)
    Q_PROPERTY(QString exportText READ exportText CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    // The share of the box inside the visible region of its scroll view, from 0 to 1 (1 outside
    // of any scroll view).
    Q_PROPERTY(double visibleFraction READ visibleFraction WRITE setVisibleFraction NOTIFY changed)
    // Where the box draws the preview's frames while both live.
    Q_PROPERTY(VideoFrameView* surface READ surface WRITE setSurface NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)

public:
    using Download = AttachmentVideoPlayback::Download;

    static constexpr std::int64_t previewDurationLimitMS = 60'000;
    static constexpr std::int64_t previewSizeLimit = 8'388'608;
    static constexpr double onScreenFraction = 0.35;
    static constexpr int posterPixels = 240;
    static constexpr int generatedPosterPixels = 420;
    static inline const QString expandLabel = QStringLiteral("Agrandir la vidéo avec le son");
    static inline const QString exportLabel = QStringLiteral("Télécharger la vidéo…");

    // `now`: the present date, for the message's expiry.
    AttachmentVideoModel(QString key, std::function<QDateTime()> now, QObject* parent = nullptr);
    ~AttachmentVideoModel() override;

    void setAttachment(QUuid id, parlume::MessageFile file, std::optional<QDateTime> expiresAt, Download download);

    QUrl poster() const { return poster_.url(); }
    bool showsPoster() const { return !previewing() && !poster_.url().isEmpty(); }
    bool previewing() const { return preview_ && previewStarted_ && !preview_->frame().isNull(); }
    bool preparing() const { return preparing_ != nullptr; }
    QString expandText() const { return expandLabel; }
    QString exportText() const { return exportLabel; }
    VideoFrameView* surface() const { return surface_; }
    void setSurface(VideoFrameView* surface);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    double visibleFraction() const { return fraction_; }
    void setVisibleFraction(double fraction);
    // Shown and enough of it inside its scroll view for the preview to play.
    bool onScreen() const { return visible_ && fraction_ >= onScreenFraction; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    // The muted preview's player, once the video has been opened.
    GStreamerVideoPreview* preview() const { return preview_.get(); }
    // The decrypted copy, once the video has been opened.
    const std::shared_ptr<parlume::PrivateAttachmentFile>& temporary() const { return temporary_; }

    // Whether the file is short enough to preview in place.
    static bool previewsInPlace(const parlume::MessageFile& file);

    // The click: enlarges the video with sound (nothing once its message expired).
    Q_INVOKABLE void expand();

Q_SIGNALS:
    void changed();
    void visibleChanged();

private:
    void startPreview();
    void cancelPreparing();
    void pausePreview();
    void presenterChanged();
    QCoro::Task<void> preparePreview(parlume::CancellationToken token);

    QUuid id_;
    parlume::MessageFile file_;
    std::optional<QDateTime> expiresAt_;
    Download download_;
    std::function<QDateTime()> now_;
    bool visible_ = false;
    double fraction_ = 1;
    bool reduceMotion_ = false;
    PublishedImage poster_;
    // Its player never holds up the GUI thread, not even as it goes.
    std::unique_ptr<GStreamerVideoPreview> preview_;
    std::shared_ptr<parlume::PrivateAttachmentFile> temporary_;
    double seconds_ = 0;
    void dropPreview();
    // The preview was started in the box (a long one is only kept for its copy).
    bool previewStarted_ = false;
    QPointer<VideoFrameView> surface_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> preparing_;
};

} // namespace zelvo
