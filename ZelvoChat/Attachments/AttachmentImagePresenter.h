#pragma once

// The photo viewer: one window for the whole application, showing one album at a time (a single
// photo, or every photo of a mosaic starting at the one clicked). A photo shows the preview the
// transcript already decoded; one without a preview is downloaded and decoded off the GUI thread at
// the viewer's size. Main thread only.

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"

class QQmlEngine;
class QJSEngine;

namespace zelvo {

// One photo of the viewer.
struct AttachmentImage {
    QUuid id;
    QString name;
    std::optional<QImage> thumbnail;
    std::optional<QDateTime> expiresAt;
    // The decrypted bytes of the photo.
    std::function<QCoro::Task<QByteArray>()> download;
};

struct AttachmentAlbum {
    std::vector<AttachmentImage> items;
    // The photo shown first.
    int index = 0;
};

class AttachmentImagePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    // The photo shown: its picture (empty while it loads), its name, its place in the album.
    Q_PROPERTY(QUrl image READ image NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText CONSTANT)

public:
    static inline const QString titleText = QStringLiteral("Photo");
    static inline const QString failureMessage = QStringLiteral("Impossible d’afficher cette photo.");
    // The viewer decodes a photo without a preview at this size.
    static constexpr int viewerPixelSize = 2048;

    static AttachmentImagePresenter& shared();
    static AttachmentImagePresenter* create(QQmlEngine*, QJSEngine*);

    // Shows the album in the viewer window, from its index (clamped into the album); an empty
    // album shows nothing.
    void present(AttachmentAlbum album);

    const QStringList& presentedAlbum() const { return album_; }
    bool isOpen() const { return open_; }
    QString title() const { return titleText; }
    QUrl image() const { return image_->url(); }
    QString name() const;
    int index() const { return index_; }
    int count() const { return int(items_.size()); }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    QString failureText() const { return failureMessage; }

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    // Closes the window and forgets the album.
    Q_INVOKABLE void close();
    // A message left the transcript: its photo leaves the album (ids as upper-case text), and the
    // window closes when no photo is left. An id not shown changes nothing.
    void discard(const QUuid& attachment);
    // A message was deleted or given a new expiry: its cached preview goes unless the expiry is
    // the same, and its photo leaves the viewer when it is deleted or its expiry has come by `now`.
    void applyMessageChange(const QUuid& message, bool removed, const std::optional<QDateTime>& expiresAt,
                            const QDateTime& now);

Q_SIGNALS:
    void changed();
    // The window is to come to the front.
    void raiseRequested();

private:
    explicit AttachmentImagePresenter(QObject* parent = nullptr);
    ~AttachmentImagePresenter() override;
    void showCurrent();
    QCoro::Task<void> loadCurrent(AttachmentImage item, parlume::CancellationToken token);
    void setImage(const std::optional<QImage>& image);

    std::vector<AttachmentImage> items_;
    QStringList album_;
    int index_ = 0;
    bool open_ = false;
    bool loading_ = false;
    bool failed_ = false;
    std::unique_ptr<PublishedImage> image_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> load_;
};

} // namespace zelvo
