/*
 * Holds the drafts of a send sheet, shows them as rows, prepares photo uploads ahead of time and
 * sends the files one after another. Changes to the list end in update, which rebuilds the rows,
 * borrows or returns pictures and prepares uploads when the order changed. startSending lays out
 * the albums at the first attempt, then transferFiles takes files from the front until none is
 * left or one fails, and the rest can be tried again. A draft's stickerID ties together its row,
 * picture, upload and album place.
 */
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"
#include "ZelvoChat/Attachments/ByteCountText.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Composer/AttachmentSendSheetCaption.h"
#include "ZelvoChat/Composer/AttachmentSendSheetPreview.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Platform/FileChooser.h"

#include <algorithm>

namespace zelvo {

namespace {

using Kind = parlume::MessageFile::Kind;

// A sticker is an image too, but gets no upload ahead and keeps the list from being sent as
// albums, while allImages still counts it.
bool isPhoto(const DraftAttachment& draft)
{
    return draft.kind == Kind::image && !draft.isSticker;
}

// The text of a failure as the user reads it.
QString describe(const std::exception_ptr& failure)
{
    // An exception_ptr can only be examined by throwing it again. The types with a text of their
    // own are caught before the general std::exception.
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::MessagingError& error) {
        return error.description();
    } catch (const SendSheetFailure& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        // A failure that carries no text reads as a file that could not be used.
    }
    return parlume::MessagingError(parlume::MessagingError::Case::invalidFile).description();
}

} // namespace

QVariant AttachmentSendSheetRows::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty value instead of reading outside the
    // vector.
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case nameRole:
        return row.name;
    case sizeRole:
        return row.size;
    case iconRole:
        return row.icon;
    case imageRole:
        return row.image;
    case selectedRole:
        return row.selected;
    case removeNameRole:
        return QStringLiteral("Retirer ") + row.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> AttachmentSendSheetRows::roleNames() const
{
    return {{nameRole, "name"},   {sizeRole, "size"},         {iconRole, "symbol"},
            {imageRole, "image"}, {selectedRole, "selected"}, {removeNameRole, "removeName"}};
}

void AttachmentSendSheetRows::show(std::vector<Row> rows)
{
    applyByKey(
        rows_, std::move(rows), [](const Row& row) { return row.id; }, std::equal_to<Row>());
}

AttachmentSendSheetModel::AttachmentSendSheetModel(std::vector<DraftAttachment> files, QString caption, Actions actions,
                                                   QObject* parent)
    : QObject(parent), actions_(std::move(actions)), rows_(new AttachmentSendSheetRows(this)), files_(std::move(files)),
      caption_(new AttachmentSendSheetCaption(*this, std::move(caption), this)),
      preview_(new AttachmentSendSheetPreview(*this, this))
{
    update();
}

AttachmentSendSheetModel::~AttachmentSendSheetModel()
{
    // Cancelled first: a transfer or a load that resumes later sees it on its own copy of the
    // token and leaves the members alone.
    lifetime_.cancel();
    discardUploads();
    // The rows still exist in this body and tell which pictures are on loan; each one is returned
    // once.
    for (const auto& row : rows_->rows())
        if (!row.image.isEmpty()) AttachmentDraftPictures::shared().takeBack(row.id);
}

bool AttachmentSendSheetModel::allImages() const
{
    // all_of is true for an empty range, so an empty list is ruled out first.
    return !files_.empty() &&
           std::all_of(files_.begin(), files_.end(), [](const DraftAttachment& d) { return d.kind == Kind::image; });
}

// The pointer leads into files_ and holds only until that vector changes. An id that is no longer
// listed falls back to the first draft.
const DraftAttachment* AttachmentSendSheetModel::selectedPhoto() const
{
    if (files_.empty()) return nullptr;
    if (selectedPhotoID_) {
        for (const DraftAttachment& draft : files_)
            if (draft.stickerID == *selectedPhotoID_) return &draft;
    }
    return &files_.front();
}

QString AttachmentSendSheetModel::title() const
{
    if (files_.empty()) return emptyTitle;
    const bool photos = allImages();
    // One image and one document together read as "2 fichiers", since a single other kind is
    // enough to lose the photo wording.
    if (files_.size() == 1) return photos ? QStringLiteral("1 photo") : QStringLiteral("1 fichier");
    return QString::number(files_.size()) + (photos ? QStringLiteral(" photos") : QStringLiteral(" fichiers"));
}

AttachmentSendSheetModel::Form AttachmentSendSheetModel::form() const
{
    if (files_.empty()) return Form::empty;
    return allImages() ? Form::photos : Form::list;
}

QString AttachmentSendSheetModel::sendAccessibleName() const
{
    return busy_ ? QStringLiteral("Envoi en cours") : QStringLiteral("Envoyer");
}

void AttachmentSendSheetModel::update()
{
    std::vector<AttachmentSendSheetRows::Row> rows;
    rows.reserve(files_.size());
    const DraftAttachment* selected = selectedPhoto();
    // Pictures already borrowed, by draft. Each one still needed is taken out below, so what
    // remains belongs to drafts that have gone, and no picture is borrowed twice.
    QHash<QUuid, QUrl> lent;
    for (const auto& row : rows_->rows())
        if (!row.image.isEmpty()) lent.insert(row.id, row.image);
    for (const DraftAttachment& draft : files_) {
        AttachmentSendSheetRows::Row row{.id = draft.stickerID,
                                         .name = draft.name,
                                         .size = byteCountText(draft.data.size()),
                                         .icon = draftKindIcon(draft.kind),
                                         .image = {},
                                         .selected = selected == &draft};
        if (draft.kind == Kind::image) {
            row.image = lent.contains(draft.stickerID)
                            ? lent.take(draft.stickerID)
                            : AttachmentDraftPictures::shared().lend(draft.stickerID, draft.data);
        }
        rows.push_back(std::move(row));
    }
    // The pictures of drafts no longer listed go back.
    for (auto it = lent.begin(); it != lent.end(); ++it)
        AttachmentDraftPictures::shared().takeBack(it.key());
    rows_->show(std::move(rows));

    std::vector<QUuid> order;
    order.reserve(files_.size());
    for (const DraftAttachment& draft : files_)
        order.push_back(draft.stickerID);
    // Selecting a photo also comes through here, and an unchanged order then prepares nothing
    // again. An empty list passes each time, but holds no photo to prepare.
    if (order != uploadOrder_ || uploadOrder_.empty()) {
        uploadOrder_ = std::move(order);
        prepareUploads();
    }
    Q_EMIT changed();
}

void AttachmentSendSheetModel::prepareUploads()
{
    if (!actions_.prepare) return;
    std::vector<const DraftAttachment*> photos;
    for (const DraftAttachment& draft : files_) {
        if (!isPhoto(draft)) continue;
        photos.push_back(&draft);
        // The limit counts photos, not files, so documents and stickers in between use up no
        // place.
        if (photos.size() == std::size_t(advanceUploads)) break;
    }
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const DraftAttachment& photo = *photos[i];
        // An upload already there is kept; after the list moves up, only photos new to the range
        // are prepared.
        if (uploads_.contains(photo.stickerID)) continue;
        std::shared_ptr<DraftPhotoUpload> earlier;
        // Each later photo is handed the upload uploadsAtOnce places before it. If that were 2,
        // index 2 would get the upload of index 0 and index 3 that of index 1. It is null when
        // that photo has none.
        if (i >= std::size_t(uploadsAtOnce)) earlier = uploads_.value(photos[i - uploadsAtOnce]->stickerID);
        std::shared_ptr<DraftPhotoUpload> upload = actions_.prepare(photo, std::move(earlier));
        if (upload)
            uploads_.insert(photo.stickerID, std::move(upload));
        else
            uploads_.remove(photo.stickerID);
    }
}

void AttachmentSendSheetModel::select(int row)
{
    if (row < 0 || row >= int(files_.size())) return;
    // Kept as an id rather than a row, so the choice follows its draft when earlier files leave
    // the list.
    selectedPhotoID_ = files_[std::size_t(row)].stickerID;
    update();
}

void AttachmentSendSheetModel::removeDraft(const QUuid& id)
{
    if (auto upload = uploads_.take(id)) actions_.discard(upload);
    std::erase_if(files_, [&](const DraftAttachment& draft) { return draft.stickerID == id; });
    // The selection stays: the preview falls back to the first draft.
    update();
}

void AttachmentSendSheetModel::remove(int row)
{
    // After a first attempt the album places and counts are fixed, and a file taken out by hand
    // would leave a gap in them.
    if (attempted_ || row < 0 || row >= int(files_.size())) return;
    removeDraft(files_[std::size_t(row)].stickerID);
}

void AttachmentSendSheetModel::removeSelectedPhoto()
{
    if (!optionsEnabled() || !preview_->showsRemovePhoto()) return;
    removeDraft(selectedPhoto()->stickerID);
}

void AttachmentSendSheetModel::reportPickFailure(const QString& description)
{
    error_ = description;
    Q_EMIT changed();
}

void AttachmentSendSheetModel::addFiles(const QList<QUrl>& urls)
{
    parlume::detach(addFilesNow(urls));
}

// The list is taken by value, because a reference could outlive the caller's list while the
// coroutine is suspended.
QCoro::Task<void> AttachmentSendSheetModel::addFilesNow(QList<QUrl> urls)
{
    // An empty list accepts files even while the options are disabled.
    if (!optionsEnabled() && !files_.empty()) co_return;
    if (loadingFiles_) co_return;
    error_.clear();
    loadingFiles_ = true;
    Q_EMIT changed();
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    try {
        QCoro::Task<DroppedAttachments> preparing = prepareDraftAttachments(std::move(urls));
        QCoro::Task<DroppedAttachments> guarded = parlume::guarded(lifetime, std::move(preparing));
        DroppedAttachments batch = co_await std::move(guarded);
        // Reached only when the whole batch came back, so a failed preparation leaves the drafts
        // as they were.
        for (DraftAttachment& draft : batch.files)
            files_.push_back(std::move(draft));
    } catch (const parlume::CancelledError&) {
        // Two cancellations arrive here. If the sheet is going, the exception leaves before any
        // member is touched; otherwise only the preparation was cancelled, and that is shown as a
        // failure.
        if (lifetime.isCancelled()) throw;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) error_ = describe(failure);
    loadingFiles_ = false;
    update();
}

void AttachmentSendSheetModel::startSending()
{
    if (busy_ || loadingFiles_ || files_.empty()) return;
    // Albums are laid out once. A retry keeps the places, since photos already sent carry the same
    // album id and count.
    if (!attempted_) {
        const bool batch = files_.size() >= 2 && std::all_of(files_.begin(), files_.end(), isPhoto);
        if (batch) {
            photoBatch_ = true;
            for (std::size_t start = 0; start < files_.size(); start += albumSize) {
                // The last album takes what is left: if albumSize were 10, 12 photos would give
                // places 0 to 9 of 10, then 0 and 1 of 2.
                const std::size_t count = std::min<std::size_t>(albumSize, files_.size() - start);
                const QUuid album = QUuid::createUuid();
                for (std::size_t k = 0; k < count; ++k) {
                    const QUuid& id = files_[start + k].stickerID;
                    // When no valid place can be made, the photo has no entry and is sent outside
                    // an album.
                    if (auto placed = parlume::PhotoAlbum::make(album, std::int64_t(k), std::int64_t(count)))
                        albums_.insert(id, *placed);
                    else
                        albums_.remove(id);
                }
            }
        }
    }
    attempted_ = true;
    // Set before the transfer starts, because a QCoro task runs at once up to its first suspension
    // and may already clear busy_ by then.
    busy_ = true;
    error_.clear();
    // Each attempt gets its own source, so cancelling one transfer does not end the sheet's
    // lifetime or a later attempt.
    transfer_ = std::make_unique<parlume::CancellationSource>();
    Q_EMIT changed();
    parlume::detach(transferFiles(parlume::CancellationToken::combined(lifetime_.token(), transfer_->token())));
}

QCoro::Task<void> AttachmentSendSheetModel::transferFiles(parlume::CancellationToken cancellation)
{
    // A local copy, so it can still be asked after the sheet has been destroyed.
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    bool done = false;
    try {
        while (!files_.empty()) {
            cancellation.throwIfCancelled();
            // A copy, so that the send does not depend on an element of files_ across the wait.
            DraftAttachment draft = files_.front();
            // The upload leaves the map and goes to the send, so discardUploads no longer reaches
            // it. If the send fails, a retry passes none unless one was prepared again.
            std::shared_ptr<DraftPhotoUpload> upload = uploads_.take(draft.stickerID);
            // sent_ counts across attempts: after one success and one failure, the retry does not
            // repeat the caption.
            const QString text = sent_ == 0 ? caption_->text() : QString();
            std::optional<parlume::PhotoAlbum> album;
            if (auto found = albums_.constFind(draft.stickerID); found != albums_.constEnd()) album = *found;
            // Named before they are awaited (GCC 12 loses the temporaries of an awaited
            // expression).
            QCoro::Task<void> sending = actions_.send(draft, text, album, photoBatch_, std::move(upload));
            QCoro::Task<void> guarded = parlume::guarded(cancellation, std::move(sending));
            co_await std::move(guarded);
            // Erased only after its send succeeded, so a failed file stays at the front and the
            // next attempt begins with it.
            files_.erase(files_.begin());
            ++sent_;
            // The shorter list has a new order, so the range of uploads prepared ahead moves on by
            // one file.
            update();
        }
        done = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet itself went: nothing of it is left to touch.
    if (lifetime.isCancelled()) co_return;
    // A cancelled transfer shows no error; the files not yet sent stay listed.
    if (failure && !cancellation.isCancelled()) error_ = describe(failure);
    busy_ = false;
    // Comes after busy_ is cleared, so whoever resumes finds the sheet idle.
    finishTransfer();
    Q_EMIT changed();
    if (done) {
        if (photoBatch_ && actions_.playUpload) actions_.playUpload();
        Q_EMIT dismissRequested();
    }
}

void AttachmentSendSheetModel::finishTransfer()
{
    // The list is emptied before anyone is resolved, so a waiter that waits again joins a new list
    // and not the one being walked.
    for (auto& waiter : std::exchange(transferWaiters_, {}))
        waiter.resolve();
}

QCoro::Task<void> AttachmentSendSheetModel::transferFinished()
{
    if (!busy_) co_return;
    parlume::Completion<> done;
    transferWaiters_.push_back(done);
    co_await done;
}

void AttachmentSendSheetModel::close()
{
    if (busy_) return;
    Q_EMIT dismissRequested();
}

void AttachmentSendSheetModel::discardUploads()
{
    // No source exists before the first attempt.
    if (transfer_) transfer_->cancel();
    // The map is swapped for an empty one, so a second call discards nothing twice.
    for (const auto& upload : std::exchange(uploads_, {}))
        actions_.discard(upload);
}

void AttachmentSendSheetModel::chooseFiles()
{
    FileChooser::choose(
        this, {.title = QStringLiteral("Ajouter des fichiers…"), .folder = chooserFolder()},
        [this](const QList<QUrl>& files) { addFiles(files); }, [this] { Q_EMIT fileDialogWanted(); });
}

QUrl AttachmentSendSheetModel::chooserFolder() const
{
    // The qualifier is needed: the member of the same name would otherwise hide the free function.
    return zelvo::chooserFolder(documentsFolder());
}

} // namespace zelvo

#include "moc_AttachmentSendSheetModel.cpp"
