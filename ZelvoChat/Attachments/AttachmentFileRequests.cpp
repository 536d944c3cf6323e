/*
 * Runs an attachment row's work as detached coroutines: open or save and open, export through a
 * dialog, and an automatic save. A click goes through perform, which lets one request run at a
 * time, and run then opens the file, downloads it, or raises a flag that makes the view show a
 * dialog. The view's answer comes back through folderChosen or exportFinished and continues the
 * work. Each coroutine carries a token derived from lifetime_ and must check it after a wait
 * before it touches the row, because the object may be gone by then.
 */
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/ByteCountText.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Build/OffThread.h"

namespace zelvo {

using parlume::MessageFile;
using parlume::MessagingError;

AttachmentFileRequests::AttachmentFileRequests(QObject* parent) : QObject(parent)
{
    connect(this, &AttachmentFileRequests::changed, this, [this] {
        if (dialogsMade_ || !(choosingFolder_ || exporting_ || !error_.isEmpty())) return;
        // Set before the signal: the nested changed() runs this same handler again, which then
        // stops at the first test. The flag is not lowered again.
        dialogsMade_ = true;
        Q_EMIT changed();
    });
}

AttachmentFileRequests::~AttachmentFileRequests()
{
    // The tokens of request_ and automatic_ derive from this source, so coroutines still waiting
    // see the cancellation and leave the destroyed object alone.
    lifetime_.cancel();
}

// May return null when neither an own store nor the application's exists, so callers test the
// result.
AttachmentDownloads* AttachmentFileRequests::store() const
{
    return downloads_ ? downloads_ : AttachmentDownloads::attachments();
}

void AttachmentFileRequests::setAttachment(QUuid id, MessageFile file, Download download)
{
    // The same attachment set again still takes the new download function, but keeps autoReady_
    // and sends no signal.
    const bool same = id == id_ && file == file_;
    id_ = id;
    file_ = std::move(file);
    download_ = std::move(download);
    if (same) return;
    autoReady_ = false;
    restartAutomatic();
    Q_EMIT changed();
}

void AttachmentFileRequests::setDownloads(AttachmentDownloads* downloads)
{
    if (downloads_) disconnect(downloads_, nullptr, this, nullptr);
    downloads_ = downloads;
    // Goes through store(), so a null argument watches the application's store instead.
    if (AttachmentDownloads* watched = store())
        connect(watched, &AttachmentDownloads::changed, this, [this] {
            restartAutomatic();
            Q_EMIT changed();
        });
    restartAutomatic();
    Q_EMIT changed();
}

void AttachmentFileRequests::setVisible(bool visible)
{
    // Repeated calls with the same value must not cancel or restart anything.
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible) {
        // Off screen: the request and the automatic save stop; the bytes for the dialog go.
        if (request_) request_->cancel();
        request_.reset();
        // Freed here because run leaves busy_ alone once its token is cancelled; without this line
        // the row would stay busy.
        busy_ = false;
        exportBytes_ = {};
        exporting_ = false;
    }
    restartAutomatic();
    Q_EMIT changed();
}

bool AttachmentFileRequests::available() const
{
    AttachmentDownloads* downloads = store();
    // autoReady_ answers for a copy the automatic save has just written, without asking the store.
    return autoReady_ || (downloads && downloads->isAvailable(id_));
}

QString AttachmentFileRequests::help() const
{
    // A file that can be prefetched already reads as "open", since a click downloads it and opens
    // it in one go.
    return available() || file_.canPrefetch() ? openHelpText : downloadHelpText;
}

QString AttachmentFileRequests::sizeText() const
{
    return byteCountText(file_.size);
}

QUrl AttachmentFileRequests::dialogFolder() const
{
    return chooserFolder(file_.kind == MessageFile::Kind::image ? picturesFolder() : downloadsFolder());
}

QUrl AttachmentFileRequests::exportTarget() const
{
    return QUrl::fromLocalFile(
        QDir(dialogFolder().toLocalFile()).filePath(AttachmentDownloads::safeFileName(file_.name)));
}

// Saves first only when the store has no copy and the file cannot be prefetched. With no folder
// known, it just asks for one and starts no request, so busy_ stays false and folderChosen can
// start the save afterwards.
void AttachmentFileRequests::rowClicked()
{
    AttachmentDownloads* downloads = store();
    if (!(downloads && downloads->isAvailable(id_)) && !file_.canPrefetch()) {
        if (!downloads || !downloads->folderName()) {
            choosingFolder_ = true;
            Q_EMIT changed();
            return;
        }
        perform(Request::saveAndOpen);
        return;
    }
    perform(Request::open);
}

void AttachmentFileRequests::perform(Request request)
{
    // A second click while a request runs is dropped, not queued.
    if (busy_) return;
    // Set before run is called, because a QCoro task starts at once and may even finish inside
    // that call, clearing busy_ again.
    busy_ = true;
    request_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    Q_EMIT changed();
    parlume::detach(run(request, request_->token()));
}

// Turns a caught failure into the alert's text. Cancellation, seen from the token or from the
// exception, is not an error for the user and leaves error_ as it was.
void AttachmentFileRequests::show(const std::exception_ptr& failure, const parlume::CancellationToken& token)
{
    if (token.isCancelled()) return;
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::CancelledError&) {
        return;
    } catch (const std::exception& error) {
        error_ = QString::fromUtf8(error.what());
    } catch (...) {
        error_ = MessagingError(MessagingError::Case::invalidFile).description();
    }
    Q_EMIT changed();
}

QCoro::Task<void> AttachmentFileRequests::downloadAndSave(parlume::CancellationToken token)
{
    AttachmentDownloads* downloads = store();
    // Throws before anything is downloaded when there is no store to save into or no function to
    // download with.
    if (!downloads || !download_) throw MessagingError(MessagingError::Case::invalidFile);
    QCoro::Task<parlume::AttachmentBytes> downloading = download_(token);
    parlume::AttachmentBytes bytes = co_await downloading;
    // The download may finish although it was cancelled; its bytes must not be saved then.
    token.throwIfCancelled();
    QCoro::Task<QString> saving = downloads->save(std::move(bytes), file_.name, id_, false);
    co_await saving;
}

QCoro::Task<void> AttachmentFileRequests::run(Request request, parlume::CancellationToken token)
{
    // Every way out leaves the row free again (unless the bubble went, which the token tells).
    struct Free {
        AttachmentFileRequests* self;
        parlume::CancellationToken token;
        ~Free()
        {
            // Checked before self is used, since a cancelled token can mean the object no longer
            // exists. Otherwise this destructor runs last, so its changed() also announces
            // choosingFolder_, exporting_ or error_ set on the way out.
            if (token.isCancelled()) return;
            self->busy_ = false;
            Q_EMIT self->changed();
        }
    } free{this, token};
    AttachmentDownloads* downloads = store();
    std::exception_ptr failure;
    switch (request) {
    case Request::open:
    case Request::saveAndOpen:
        try {
            // Only open tries the existing copy; saveAndOpen always downloads. A copy that does
            // not open falls through to the download below.
            const bool opened = request == Request::open && downloads && downloads->openSavedFile(id_);
            if (opened) co_return;
            // Asked before downloading, so that no bytes are fetched without a place to put them.
            // folderChosen then carries on with saveAndOpen.
            if (request == Request::open && !(downloads && downloads->hasDestination())) {
                choosingFolder_ = true;
                co_return;
            }
            QCoro::Task<void> saving = downloadAndSave(token);
            co_await saving;
            // The row went off screen during the save: the copy stays, but no file opens by
            // surprise.
            if (token.isCancelled()) co_return;
            // The store is not null here, as downloadAndSave throws without one.
            downloads->openSavedFile(id_);
        } catch (...) {
            failure = std::current_exception();
        }
        break;
    case Request::exportFile:
        try {
            std::optional<parlume::AttachmentBytes> saved;
            try {
                if (downloads) saved = downloads->savedData(id_);
            } catch (...) {
                // An unreadable copy counts as none: the bytes come again.
            }
            // A copy already saved spares the download.
            if (!saved) {
                if (!download_) throw MessagingError(MessagingError::Case::invalidFile);
                QCoro::Task<parlume::AttachmentBytes> downloading = download_(token);
                saved = co_await downloading;
            }
            if (token.isCancelled()) co_return;
            // Held until the save dialog answers or the row goes off screen. exporting_ is what
            // makes the view show that dialog.
            exportBytes_ = std::move(*saved);
            exporting_ = true;
        } catch (...) {
            failure = std::current_exception();
        }
        break;
    }
    if (failure) show(failure, token);
}

// Continues the click that rowClicked or run interrupted to ask for a folder. If the store refuses
// the folder, the error is shown and no download starts.
void AttachmentFileRequests::folderChosen(const QUrl& folder)
{
    choosingFolder_ = false;
    try {
        AttachmentDownloads* downloads = store();
        if (!downloads) throw MessagingError(MessagingError::Case::invalidFile);
        downloads->chooseFolder(folder.toLocalFile());
    } catch (...) {
        show(std::current_exception(), lifetime_.token());
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    perform(Request::saveAndOpen);
}

void AttachmentFileRequests::folderCancelled()
{
    // A dialog closed by the model itself answers too: nothing more to do then.
    if (!choosingFolder_) return;
    choosingFolder_ = false;
    Q_EMIT changed();
}

void AttachmentFileRequests::exportFinished(const QUrl& file)
{
    exporting_ = false;
    // Moves the bytes out and leaves the member empty, so that the row no longer holds them while
    // the file is written.
    parlume::AttachmentBytes bytes = std::exchange(exportBytes_, {});
    Q_EMIT changed();
    // Uses the lifetime token, not the request's: scrolling the row off screen does not interrupt
    // a file the user has already placed.
    parlume::detach(writeExport(std::move(bytes), file.toLocalFile(), lifetime_.token()));
}

QCoro::Task<void> AttachmentFileRequests::writeExport(parlume::AttachmentBytes bytes, QString path,
                                                      parlume::CancellationToken token)
{
    std::exception_ptr failure;
    try {
        // The user picked this place in the dialog and agreed to replace what was there. Written
        // off the main thread, part by part: a 1 GB document neither freezes the window nor
        // fills the memory.
        QCoro::Task<bool> writing = runOffThread([bytes = std::move(bytes), path] {
            // QSaveFile writes to a temporary file and replaces the target only on commit; each
            // return before that leaves the old file untouched.
            QSaveFile out(path);
            // A URL that is not local gives an empty path and counts as a failed write.
            if (path.isEmpty() || !out.open(QIODevice::WriteOnly)) return false;
            bool written = true;
            try {
                bytes.forEachPart([&](QByteArrayView part) {
                    // After one short write the remaining parts are skipped and written stays
                    // false, so the file is not committed.
                    written = written && out.write(part.data(), part.size()) == part.size();
                });
            } catch (const std::exception&) {
                // The downloaded copy went unreadable: nothing replaces what was there.
                written = false;
            }
            if (!written || !out.commit()) return false;
            // Only the owner may read and write the exported file. Done after the commit, when the
            // path names the new file.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return true;
        });
        const bool written = co_await writing;
        if (token.isCancelled()) co_return;
        if (!written) throw MessagingError(MessagingError::Case::invalidFile);
        if (AttachmentDownloads* downloads = store()) {
            downloads->recordFile(path, id_);
            downloads->playSound();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The bubble went meanwhile: the file stays as written, nothing is shown.
    if (token.isCancelled()) co_return;
    if (failure) show(failure, token);
    Q_EMIT changed();
}

void AttachmentFileRequests::exportCancelled()
{
    // Ignores an answer that arrives after the export was already finished or dropped.
    if (!exporting_) return;
    exporting_ = false;
    exportBytes_ = {};
    Q_EMIT changed();
}

void AttachmentFileRequests::clearError()
{
    error_.clear();
    Q_EMIT changed();
}

// Brings the automatic save in line with the current conditions. It is called after changes of
// visibility, store or attachment, and must be cheap when nothing needs to change.
void AttachmentFileRequests::restartAutomatic()
{
    AttachmentDownloads* downloads = store();
    // Saved without a click: only small files that are neither pictures nor voice, while the
    // bubble shows, into a folder the user chose.
    const bool wanted = visible_ && downloads && downloads->automaticDownloadsEnabled() &&
                        downloads->hasChosenDestination() && file_.kind != MessageFile::Kind::image &&
                        file_.kind != MessageFile::Kind::voice && file_.canPrefetch() &&
                        !file_.temporaryMeetingNotes.value_or(false) && download_;
    // automatic_ stays set after the save has ended, well or badly, so the store's repeated
    // signals do not start it again. Going off screen clears it, and the next showing tries once
    // more.
    if (wanted == (automatic_ != nullptr)) return;
    if (automatic_) automatic_->cancel();
    automatic_.reset();
    // A cancelled saveAutomatically returns without clearing this flag, so it is cleared here.
    automaticRunning_ = false;
    if (!wanted) return;
    automatic_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(saveAutomatically(automatic_->token()));
}

QCoro::Task<void> AttachmentFileRequests::saveAutomatically(parlume::CancellationToken token)
{
    bool saved = false;
    automaticRunning_ = true;
    Q_EMIT changed();
    try {
        AttachmentDownloads* downloads = store();
        // Looks for an existing copy first, so that a file already saved is not downloaded again
        // each time the bubble appears.
        QCoro::Task<bool> checking = downloads->refreshAvailability(id_);
        const bool present = co_await checking;
        token.throwIfCancelled();
        if (!present) {
            QCoro::Task<parlume::AttachmentBytes> downloading = download_(token);
            parlume::AttachmentBytes bytes = co_await downloading;
            token.throwIfCancelled();
            QCoro::Task<QString> saving = downloads->save(std::move(bytes), file_.name, id_, true);
            co_await saving;
            saved = true;
        }
    } catch (...) {
        // An automatic save that fails is not shown: the row still offers the download.
    }
    // After cancellation the flags belong to restartAutomatic, perhaps already to a newer run, or
    // the object is gone.
    if (token.isCancelled()) co_return;
    automaticRunning_ = false;
    // Set only when this run wrote the file; it lasts until setAttachment brings a different
    // attachment.
    if (saved) autoReady_ = true;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_AttachmentFileRequests.cpp"
