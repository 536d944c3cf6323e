/*
 * Drives the image viewer over an album of photos: present fills it, next and previous move
 * through it, and discard drops one photo. Each move goes through showCurrent, which shows the
 * thumbnail, starts a cancellable load of the full picture and watches the photo's expiry. items_
 * and album_ run in parallel, the second holding the text keys by which photos are found again
 * after a wait. Saving is a separate chain from save through saveCurrent to finishSave, with the
 * item and its bytes kept in members while a dialog is open.
 */
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Platform/FileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSaveFile>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace zelvo {

namespace {

// Upper case without braces, so a hex pair "ab" becomes "AB". Lookups in album_ compare text, so
// keys must be built the same way everywhere.
QString keyOf(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

const QString viewerOwner = QStringLiteral("viewer");

} // namespace

AttachmentImagePresenter::AttachmentImagePresenter(QObject* parent)
    : QObject(parent), zoom_(new AttachmentImageZoom(this)), image_(std::make_unique<PublishedImage>(viewerOwner))
{}

AttachmentImagePresenter::~AttachmentImagePresenter() = default;

AttachmentImagePresenter& AttachmentImagePresenter::shared()
{
    // Created on first use and never deleted, so it is not torn down with the static objects at
    // exit.
    static auto* presenter = new AttachmentImagePresenter;
    return *presenter;
}

AttachmentImagePresenter* AttachmentImagePresenter::create(QQmlEngine*, QJSEngine*)
{
    AttachmentImagePresenter* presenter = &shared();
    // Without this the QML engine could take ownership and delete the object that C++ code still
    // reaches through shared().
    QQmlEngine::setObjectOwnership(presenter, QQmlEngine::CppOwnership);
    return presenter;
}

// A null clock means the system's, an empty function the current UTC time. A running expiry watch
// keeps using the clock it started with, so that clock must outlive the watch.
void AttachmentImagePresenter::setClock(parlume::ContinuousClock* clock, std::function<QDateTime()> currentDate)
{
    clock_ = clock;
    currentDate_ = std::move(currentDate);
}

QDateTime AttachmentImagePresenter::now() const
{
    return currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc();
}

QString AttachmentImagePresenter::name() const
{
    return index_ >= 0 && std::size_t(index_) < items_.size() ? items_[std::size_t(index_)].name : QString();
}

void AttachmentImagePresenter::present(AttachmentAlbum album)
{
    // An empty album changes nothing, and the clamp below can rely on at least one item.
    if (album.items.empty()) return;
    items_ = std::move(album.items);
    album_.clear();
    for (const AttachmentImage& item : items_)
        album_.append(keyOf(item.id));
    // An index outside the album lands on its nearest end: with 3 photos, 7 becomes 2 and -1
    // becomes 0.
    index_ = std::clamp(album.index, 0, int(items_.size()) - 1);
    open_ = true;
    showCurrent();
    Q_EMIT raiseRequested();
}

void AttachmentImagePresenter::next()
{
    if (!hasNext()) return;
    ++index_;
    showCurrent();
}

void AttachmentImagePresenter::previous()
{
    if (!open_ || index_ <= 0) return;
    --index_;
    showCurrent();
}

// Stops the load and the expiry watch and drops the pictures and bytes held. It also runs when
// discard removes the last photo.
void AttachmentImagePresenter::close()
{
    if (load_) load_->cancel();
    load_.reset();
    if (expiry_) expiry_->cancel();
    expiry_.reset();
    // With the pending save forgotten, a dialog answered after closing finds nothing to write in
    // finishSave.
    savingItem_.reset();
    savingBytes_.clear();
    saving_ = false;
    gifData_.clear();
    original_.reset();
    zoom_->reset();
    open_ = false;
    loading_ = false;
    failed_ = false;
    items_.clear();
    album_.clear();
    index_ = 0;
    image_->show(std::nullopt);
    Q_EMIT changed();
}

void AttachmentImagePresenter::discard(const QUuid& attachment)
{
    const qsizetype at = album_.indexOf(keyOf(attachment));
    if (at < 0) return;
    // Both lists lose the same position, or keys and photos would no longer match.
    album_.removeAt(at);
    items_.erase(items_.begin() + at);
    if (items_.empty()) {
        close();
        return;
    }
    // Taken before index_ moves, since the comparison would be wrong afterwards.
    const bool current = at == index_;
    // With 3 photos and the last shown (index 2), removing the first gives index 1, the same
    // photo. Removing the shown last one also gives 1, its neighbour. Removing the middle one
    // while it is shown keeps 1, now the photo that followed.
    if (at < index_ || index_ >= count()) index_ = std::max(0, index_ - 1);
    if (current)
        showCurrent();
    else
        Q_EMIT changed();
}

void AttachmentImagePresenter::applyMessageChange(const QUuid& message, bool removed,
                                                  const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    // The preview cache and the video presenter hear of each change, even when the message has no
    // photo in this album.
    AttachmentPreviewCache::shared().applyMessageChange(message, removed, expiresAt);
    AttachmentVideoPresenter::shared().applyMessageChange(message, removed, expiresAt);
    if (!removed && !(expiresAt && *expiresAt <= now)) {
        // A new expiry, later: the photo stays until then.
        const qsizetype at = album_.indexOf(keyOf(message));
        if (at < 0) return;
        items_[std::size_t(at)].expiresAt = expiresAt;
        // Only the photo on screen has a running watch; the others get theirs from showCurrent
        // when they are reached.
        if (at == index_) watchExpiry();
        return;
    }
    discard(message);
}

void AttachmentImagePresenter::reload()
{
    // Only a failed load can be repeated, so a running one is not restarted.
    if (!open_ || !failed_) return;
    startLoad();
    Q_EMIT changed();
}

void AttachmentImagePresenter::setImage(const std::optional<QImage>& image)
{
    image_->show(image);
}

void AttachmentImagePresenter::showCurrent()
{
    // Every photo starts afresh: its own zoom, its own load, its own expiry.
    const AttachmentImage& item = items_[std::size_t(index_)];
    gifData_.clear();
    original_.reset();
    zoom_->reset();
    // The thumbnail stands in until the full picture arrives, and stays if the load fails.
    setImage(item.thumbnail);
    startLoad();
    watchExpiry();
    Q_EMIT changed();
}

void AttachmentImagePresenter::startLoad()
{
    // One load at a time: the one for the photo left behind must not deliver its picture over the
    // new photo.
    if (load_) load_->cancel();
    const AttachmentImage& item = items_[std::size_t(index_)];
    failed_ = false;
    loading_ = true;
    load_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(loadCurrent(item, load_->token()));
}

// Takes the item by value, because items_ may change or be emptied while the download waits.
QCoro::Task<void> AttachmentImagePresenter::loadCurrent(AttachmentImage item, parlume::CancellationToken token)
{
    std::optional<QImage> image;
    std::optional<QByteArray> original;
    try {
        if (!item.download) throw std::runtime_error("no download");
        QCoro::Task<QByteArray> downloading = item.download();
        const QByteArray bytes = co_await std::move(downloading);
        token.throwIfCancelled();
        // Kept before decoding, so that save can write the file even when it cannot be shown as a
        // picture.
        original = bytes;
        // A named task: the compiler mishandles a temporary lambda awaited in place.
        QCoro::Task<std::optional<QImage>> decoding =
            runOffThread([bytes] { return thumbnailImage(bytes, viewerPixelSize); });
        image = co_await std::move(decoding);
    } catch (...) {
        // No picture: the header offers to load it again, over the preview if there is one.
    }
    // A cancelled load touches nothing: loading_ and failed_ may already describe the load that
    // replaced it.
    if (token.isCancelled()) co_return;
    loading_ = false;
    original_ = std::move(original);
    failed_ = !image;
    if (image) {
        // Only the name decides, in any case: "Party.GIF" counts as well. The original bytes go
        // along because the decoded image is a single still.
        if (original_ && QFileInfo(item.name).suffix().toLower() == QLatin1String("gif")) gifData_ = *original_;
        setImage(image);
    }
    Q_EMIT changed();
}

// Replaces the previous watch, so there is at most one, for the photo on screen. A photo without
// an expiry gets none.
void AttachmentImagePresenter::watchExpiry()
{
    if (expiry_) expiry_->cancel();
    expiry_.reset();
    const AttachmentImage& item = items_[std::size_t(index_)];
    if (!item.expiresAt) return;
    expiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(expireCurrent(item.id, *item.expiresAt, expiry_->token()));
}

QCoro::Task<void> AttachmentImagePresenter::expireCurrent(QUuid id, QDateTime expiresAt,
                                                          parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = clock_ ? *clock_ : parlume::ContinuousClock::system();
    // The wall clock decides: short sleeps, each followed by a look at the date, so that a machine
    // that slept, or a date set forward, never leaves an expired photo on screen for long.
    while (now() < expiresAt) {
        // Sleeps for the time left or for expiryCheck, whichever is shorter, so the last sleep
        // ends close to the expiry.
        const auto wait = std::min<parlume::ContinuousClock::Duration>(
            parlume::ContinuousClock::durationUntil(now(), expiresAt), expiryCheck);
        QCoro::Task<bool> sleeping = clock.trySleep(wait, token);
        const bool slept = co_await std::move(sleeping);
        // An interrupted sleep means the watch was replaced or the viewer closed.
        if (!slept) co_return;
    }
    if (token.isCancelled()) co_return;
    // Removes the photo by its id, not its position, which may have shifted during the sleeps.
    discard(id);
}

QRect AttachmentImagePresenter::windowFrame()
{
    // Prefers the screen of the window in use, then the primary one; without a usable screen a
    // fixed 950 by 620 frame serves.
    const QWindow* front = QGuiApplication::focusWindow();
    const QScreen* screen = front && front->screen() ? front->screen() : QGuiApplication::primaryScreen();
    if (!screen || screen->availableGeometry().isEmpty()) return {0, 0, 950, 620};
    return screen->availableGeometry();
}

QString AttachmentImagePresenter::suggestedName(const QString& name)
{
    // Keeps what follows the last slash: "a/b/photo.jpg" gives "photo.jpg". Without a slash
    // lastIndexOf is -1, so mid starts at 0 and keeps the whole name.
    const QString last = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.trimmed().isEmpty()) return titleText;
    return AttachmentDownloads::candidateName(AttachmentDownloads::safeFileName(last), 1);
}

bool AttachmentImagePresenter::expired(const AttachmentImage& item) const
{
    // The exact moment of expiry already counts as expired; a photo without a date does not
    // expire.
    return item.expiresAt && *item.expiresAt <= now();
}

void AttachmentImagePresenter::save()
{
    // One save at a time: saving_ stays true while the dialog is open, until finishSave or close
    // clears it.
    if (saving_ || !open_) return;
    const AttachmentImage& item = items_[std::size_t(index_)];
    if (expired(item)) return;
    saving_ = true;
    Q_EMIT changed();
    // Works on copies and on the lifetime token, so moving to another photo does not stop the save
    // or change what it writes.
    parlume::detach(saveCurrent(item, original_, lifetime_.token()));
}

QCoro::Task<void> AttachmentImagePresenter::saveCurrent(AttachmentImage item, std::optional<QByteArray> original,
                                                        parlume::CancellationToken token)
{
    QByteArray bytes;
    if (original) {
        bytes = *original;
    } else {
        // Downloaded again for this save only: the view's failed load keeps nothing.
        bool downloaded = false;
        try {
            if (item.download) {
                QCoro::Task<QByteArray> downloading = item.download();
                bytes = co_await std::move(downloading);
                downloaded = true;
            }
        } catch (...) {
            // The save then says it failed; the cause goes to the log.
            if (!token.isCancelled())
                qCInfo(lcConversation) << "An image to save was not downloaded again:"
                                       << failureSummary(std::current_exception());
        }
        // Checked before any member is written, as the presenter may be gone after the wait.
        token.throwIfCancelled();
        if (!downloaded) {
            saving_ = false;
            saveError_ = downloadFailure;
            Q_EMIT changed();
            co_return;
        }
    }
    // Gone while it downloaded: the save ends without a word.
    const qsizetype at = album_.indexOf(item.id.toString(QUuid::WithoutBraces).toUpper());
    // The copy was made before the download; the expiry may have changed since, so the album's
    // current one counts.
    if (at >= 0) item.expiresAt = items_[std::size_t(at)].expiresAt;
    if (at < 0 || expired(item)) {
        saving_ = false;
        Q_EMIT changed();
        co_return;
    }
    // Stored before any dialog is asked for, because finishSave reads both members when the answer
    // comes.
    savingItem_ = item;
    savingBytes_ = bytes;
    const QString name = suggestedName(item.name);
    const QUrl folder = chooserFolder(picturesFolder());
    const QUrl suggested = QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
    FileChooser* chooser = FileChooser::shared();
    if (!chooser) {
        // The coroutine ends here; the window's dialog answers later through saveTo or cancelSave.
        Q_EMIT saveDialogRequested(folder, suggested);
        co_return;
    }
    QCoro::Task<std::optional<QList<QUrl>>> choosing =
        chooser->chooseFiles({.title = saveTitle, .folder = folder, .multiple = false, .saveAs = name});
    const std::optional<QList<QUrl>> chosen = co_await std::move(choosing);
    token.throwIfCancelled();
    if (!chosen) {
        // No desktop chooser after all: the window's own dialog asks.
        Q_EMIT saveDialogRequested(folder, suggested);
        co_return;
    }
    // An empty choice means the user cancelled, and an empty URL tells finishSave so.
    finishSave(chosen->isEmpty() ? QUrl() : chosen->constFirst());
}

void AttachmentImagePresenter::saveTo(const QUrl& file)
{
    finishSave(file);
}

void AttachmentImagePresenter::cancelSave()
{
    finishSave(QUrl());
}

// The common end of each dialog. An empty URL writes nothing and only frees the viewer for the
// next save.
void AttachmentImagePresenter::finishSave(const QUrl& file)
{
    // A second answer, or one after close, finds no pending item and is ignored.
    if (!saving_ || !savingItem_) return;
    AttachmentImage item = std::move(*savingItem_);
    const QByteArray bytes = std::exchange(savingBytes_, {});
    savingItem_.reset();
    saving_ = false;
    // The photo may have expired, or left, while the dialog was open: nothing is written then.
    const qsizetype at = album_.indexOf(item.id.toString(QUuid::WithoutBraces).toUpper());
    if (at >= 0) item.expiresAt = items_[std::size_t(at)].expiresAt;
    if (file.isLocalFile() && at >= 0 && !expired(item)) {
        // Written whole or not at all: a failure leaves whatever was there before.
        QSaveFile out(file.toLocalFile());
        // The order matters: commit is reached only when all bytes were written, and without it
        // QSaveFile discards its temporary file.
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) {
            if (playDownloadSound_) playDownloadSound_();
        } else {
            saveError_ = writeFailure;
        }
    }
    Q_EMIT changed();
}

void AttachmentImagePresenter::dismissSaveError()
{
    if (saveError_.isEmpty()) return;
    saveError_.clear();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_AttachmentImagePresenter.cpp"
