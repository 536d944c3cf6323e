#pragma once

// The photo viewer: one window for the whole application, showing one album at a time (a single
// photo, or every photo of a mosaic starting at the one clicked). A photo shows the preview the
// transcript already decoded while its full file is downloaded and decoded off the GUI thread, at
// most 4096 pixels on its longer side; a GIF plays. Each photo starts unzoomed; the zoom goes in
// steps from the menu, by pinching, by the wheel, and the zoomed picture moves by dragging. A
// failed load can be tried again. A photo leaves when its message expires, checked against the
// wall clock at least every minute, so a machine that slept past the expiry drops it at once.
// Main thread only.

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
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentImageZoom.h"

#include <QPointF>
#include <QRect>
#include <QSizeF>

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
    // The last load failed: the header offers to load it again.
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The photo's file when it is a GIF (its name ends in ".gif", in any case), for the animation.
    Q_PROPERTY(QByteArray gifData READ gifData NOTIFY changed)
    Q_PROPERTY(bool animated READ animated NOTIFY changed)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    // The photo's zoom, from the menu, the double click, the pinch, the drag and the wheel.
    Q_PROPERTY(zelvo::AttachmentImageZoom* zoom READ zoom CONSTANT)
    // A save runs: its controls are off and say so.
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // Why the last save failed, until the alert is dismissed; empty otherwise.
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)

public:
    static inline const QString titleText = QStringLiteral("Photo");
    // The viewer decodes the full file at most this size on its longer side.
    static constexpr int viewerPixelSize = 4096;
    // The longest the expiry watch sleeps before it looks at the wall clock again.
    static constexpr std::chrono::seconds expiryCheck{60};
    static inline const QString saveTitle = QStringLiteral("Enregistrer l’image…");
    static inline const QString downloadFailure = QStringLiteral("La photo n’a pas pu être téléchargée.");
    static inline const QString writeFailure = QStringLiteral("Le fichier n’a pas pu être écrit.");

    // The name a save offers: the last component of the sender's name without control or
    // direction characters nor leading dots, at most 255 bytes; "Photo" for an empty one.
    static QString suggestedName(const QString& name);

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
    QByteArray gifData() const { return gifData_; }
    bool animated() const { return !gifData_.isEmpty(); }
    bool hasPrevious() const { return open_ && index_ > 0; }
    bool hasNext() const { return open_ && index_ + 1 < count(); }
    AttachmentImageZoom* zoom() const { return zoom_; }
    // The file's bytes once downloaded, for saving them as they came.
    const std::optional<QByteArray>& original() const { return original_; }

    // The clock the expiry watch sleeps on and the present date; none: the system's.
    void setClock(parlume::ContinuousClock* clock, std::function<QDateTime()> currentDate);
    // What a save that wrote its file plays (the download sound).
    void setPlayDownloadSound(std::function<void()> play) { playDownloadSound_ = std::move(play); }
    bool saving() const { return saving_; }
    QString saveError() const { return saveError_; }

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    // Loads the photo on show again, after a failure.
    Q_INVOKABLE void reload();
    // Saves the photo's file as it came to a file the user chooses; nothing while a save runs or
    // once the photo expired. Without the desktop's chooser, saveDialogRequested() asks the
    // window's own dialog, which answers through saveTo() or cancelSave().
    Q_INVOKABLE void save();
    Q_INVOKABLE void saveTo(const QUrl& file);
    Q_INVOKABLE void cancelSave();
    Q_INVOKABLE void dismissSaveError();
    // Where the window opens: the available part of the screen of the window in front (else the
    // primary one); 950 × 620 without any screen.
    Q_INVOKABLE static QRect windowFrame();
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
    void saveDialogRequested(const QUrl& folder, const QUrl& file);
    // The window is to come to the front.
    void raiseRequested();

private:
    explicit AttachmentImagePresenter(QObject* parent = nullptr);
    ~AttachmentImagePresenter() override;
    void showCurrent();
    void startLoad();
    void watchExpiry();
    QDateTime now() const;
    QCoro::Task<void> loadCurrent(AttachmentImage item, parlume::CancellationToken token);
    bool expired(const AttachmentImage& item) const;
    QCoro::Task<void> saveCurrent(AttachmentImage item, std::optional<QByteArray> original,
                                  parlume::CancellationToken token);
    void finishSave(const QUrl& file);
    QCoro::Task<void> expireCurrent(QUuid id, QDateTime expiresAt, parlume::CancellationToken token);
    void setImage(const std::optional<QImage>& image);

    std::vector<AttachmentImage> items_;
    QStringList album_;
    int index_ = 0;
    bool open_ = false;
    bool loading_ = false;
    bool failed_ = false;
    QByteArray gifData_;
    std::optional<QByteArray> original_;
    AttachmentImageZoom* zoom_;
    parlume::ContinuousClock* clock_ = nullptr;
    std::function<QDateTime()> currentDate_;
    std::unique_ptr<parlume::CancellationSource> expiry_;
    std::function<void()> playDownloadSound_;
    bool saving_ = false;
    QString saveError_;
    // The photo and the bytes of the save waiting for the window's own dialog.
    std::optional<AttachmentImage> savingItem_;
    QByteArray savingBytes_;
    std::unique_ptr<PublishedImage> image_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> load_;
};

} // namespace zelvo
