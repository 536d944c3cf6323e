/*
 * Turns the inputs of a page's attachments into models that load, check and publish their
 * previews. The store hands each input to the model of its key; a new request, the bubble coming
 * on screen or a retry leads to `restart()`, which detaches one `loadPreview()` under a token of
 * its own. The result goes into `loaded_`, tagged with the request and cache session it was made
 * for, and is checked against both at each read. `refresh()` then publishes the picture and tells
 * the views, so a change of state has to end there to be seen.
 */
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Attachments/AttachmentBubbleLabels.h"
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentStickerLook.h"
#include "ZelvoChat/Attachments/AttachmentVideoModel.h"
#include "ZelvoChat/Attachments/ConversationMedia.h"
#include "ZelvoChat/Attachments/QuotedPhotoPreviewModel.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesLink.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include <QFileInfo>

namespace zelvo {

using parlume::MessageFile;

namespace {

// The parameters are taken by value because they must live in the coroutine's frame: the store may
// replace its download function while this one is suspended.
QCoro::Task<QByteArray> readWhole(decltype(AttachmentBubbleStore::Environment::download) download, MessageFile file,
                                  QUuid id, parlume::CancellationToken token)
{
    QCoro::Task<parlume::AttachmentBytes> downloading = download(std::move(file), id, std::move(token));
    const parlume::AttachmentBytes bytes = co_await downloading;
    co_return bytes.toByteArray();
}

} // namespace

VoiceTranscriptViewModel::Download AttachmentBubbleStore::inMemory(decltype(Environment::download) download)
{
    // An absent download stays an empty function instead of a wrapper around nothing, so whoever
    // receives it can still test for it.
    if (!download) return {};
    return [download = std::move(download)](MessageFile file, QUuid id, parlume::CancellationToken token) {
        return readWhole(download, std::move(file), id, std::move(token));
    };
}

// `key_` is declared before `published_` and `video_`, so both are built from the member, after
// the parameter was moved into it.
AttachmentBubbleModel::AttachmentBubbleModel(AttachmentBubbleStore& store, QString key, QObject* parent)
    : QObject(parent), store_(store), key_(std::move(key)), published_(std::make_unique<PublishedImage>(key_)),
      files_(new AttachmentFileRequests(this)), video_(new AttachmentVideoModel(
                                                    key_, [owner = &store] { return owner->now(); }, this))
{
    stickerLook_ = new AttachmentStickerLook(*this, this);
    connect(this, &AttachmentBubbleModel::changed, stickerLook_, &AttachmentStickerLook::changed);
    labels_ = new AttachmentBubbleLabels(*this, this);
    connect(this, &AttachmentBubbleModel::changed, labels_, &AttachmentBubbleLabels::changed);
    files_->setDownloads(store_.downloads());
}

AttachmentBubbleModel::~AttachmentBubbleModel()
{
    // The running load's source is made from this one's token. The detached coroutine outlives the
    // bubble, and this cancellation is what makes it return without touching a member.
    lifetime_.cancel();
}

void AttachmentBubbleModel::setInput(AttachmentBubbleInput input)
{
    // A page update repeats the inputs that did not change; those stop here, with no rebinding,
    // reload or signal.
    if (input == input_) return;
    // Both comparisons need the old input, so they come before the move. A change of album or
    // sticker placement alone is no new request: it redraws without loading.
    const bool newFile = input.file != input_.file;
    const bool newRequest = newFile || input.expiresAt != input_.expiresAt;
    input_ = std::move(input);
    if (content() == Content::meetingNotes && !meetingNotes_)
        meetingNotes_ = new SharedMeetingNotesLink([owner = &store_] { return owner->now(); }, store_.clock(), this);
    // Runs before a voice part is made: an existing one gets its download here, a new one receives
    // it below in its environment.
    bindDownloads(newFile);
    if (input_.file.kind == parlume::MessageFile::Kind::voice) {
        if (!voice_) {
            VoiceTranscriptViewModel::Environment voice = store_.voice();
            voice.download = AttachmentBubbleStore::inMemory(store_.download());
            voice_ = new VoiceTranscriptViewModel(std::move(voice), this);
        }
        voice_->setInput({input_.id, input_.file, input_.expiresAt});
    }
    if (newRequest && visible_) restart();
    refresh();
}

// Each closure holds its own copy of the download, file and id, so a part that calls it later
// still asks for the attachment it was bound to, even if `input_` has changed since.
void AttachmentBubbleModel::bindDownloads(bool newFile)
{
    const VoiceTranscriptViewModel::Download whole = AttachmentBubbleStore::inMemory(store_.download());
    if (voice_) voice_->setDownload(whole);
    if (meetingNotes_)
        meetingNotes_->setAttachment(
            input_.expiresAt,
            [whole, file = input_.file, id = input_.id](parlume::CancellationToken token) {
                return whole(file, id, std::move(token));
            },
            !newFile);
    // Handed over unwrapped, unlike `whole`, so a large file can stay on disk instead of being
    // read into memory.
    files_->setAttachment(input_.id, input_.file,
                          [download = store_.download(), file = input_.file, id = input_.id](
                              parlume::CancellationToken token) { return download(file, id, std::move(token)); });
    if (content() == Content::video)
        video_->setAttachment(input_.id, input_.file, input_.expiresAt,
                              [download = store_.download(), file = input_.file, id = input_.id](
                                  parlume::CancellationToken token) { return download(file, id, std::move(token)); });
}

void AttachmentBubbleModel::sourceChanged()
{
    // The bytes come from elsewhere now: what this bubble loaded from the old source goes; its
    // input stays.
    bindDownloads(false);
    // Also clears `running_`; otherwise `resume()` would take the unchanged request for one still
    // loading and start nothing.
    stop();
    loaded_.reset();
    failed_ = false;
    refresh();
}

void AttachmentBubbleModel::resume()
{
    if (visible_) restart();
}

bool AttachmentBubbleModel::expired() const
{
    // The instant of expiry already counts as expired; a message without one never expires.
    return input_.expiresAt && *input_.expiresAt <= store_.now();
}

bool AttachmentBubbleModel::isGIF() const
{
    // The name decides, not the bytes: "cat.GIF" counts, while a GIF named "cat.png" is shown as a
    // still.
    return QFileInfo(input_.file.name).suffix().toLower() == QLatin1String("gif");
}

AttachmentBubbleModel::Content AttachmentBubbleModel::content() const
{
    switch (input_.file.kind) {
    case MessageFile::Kind::image:
        return Content::image;
    case MessageFile::Kind::video:
        return Content::video;
    case MessageFile::Kind::voice:
        return Content::voice;
    case MessageFile::Kind::document:
        break;
    }
    return input_.file.temporaryMeetingNotes.value_or(false) ? Content::meetingNotes : Content::document;
}

// A result counts only for the exact request and session it was loaded in. One loaded at attempt 0
// stops counting once `retry()` makes the attempt 1, without being erased. The pointer leads into
// `loaded_` and must not be kept across a change of it.
const AttachmentBubbleModel::Loaded* AttachmentBubbleModel::validLoaded() const
{
    if (!loaded_ || loaded_->request != request() || loaded_->session != store_.cache().session() || expired())
        return nullptr;
    return &*loaded_;
}

std::optional<QImage> AttachmentBubbleModel::previewImage() const
{
    // Expiry comes first, so it hides a catalogue sticker too. Such a sticker then never falls
    // back to the loaded picture or the cache.
    if (expired()) return std::nullopt;
    if (input_.file.catalogStickerID) {
        OptionalArtwork* artwork = store_.artwork();
        return artwork ? artwork->stickerPreviewImage(*input_.file.catalogStickerID) : std::nullopt;
    }
    if (const Loaded* loaded = validLoaded()) return loaded->thumbnail;
    return store_.cache().image(input_.id, input_.file, input_.expiresAt);
}

AttachmentBubbleModel::PreviewState AttachmentBubbleModel::previewState() const
{
    // Looks at what `refresh()` last published, not at `previewImage()`. A picture wins over a
    // failure: a GIF whose download fails keeps showing its cached still, without the retry
    // button.
    if (!preview().isEmpty()) return PreviewState::shown;
    if (input_.file.catalogStickerID) return PreviewState::stickerMissing;
    return failed_ ? PreviewState::failed : PreviewState::loading;
}

double AttachmentBubbleModel::aspect() const
{
    return preview().isEmpty() ? 1 : publishedAspect_;
}

bool AttachmentBubbleModel::animates() const
{
    const Loaded* loaded = validLoaded();
    return loaded && loaded->gif;
}

QByteArray AttachmentBubbleModel::gifData() const
{
    const Loaded* loaded = validLoaded();
    return loaded && loaded->gif ? *loaded->gif : QByteArray();
}

bool AttachmentBubbleModel::sticker() const
{
    return stickerLook_->isSticker();
}

QSizeF AttachmentBubbleModel::mediaSize(double proposedWidth) const
{
    return ConversationMedia{.aspect = aspect(), .heightLimit = heightLimit}.size(
        proposedWidth >= 0 ? std::optional(proposedWidth) : std::nullopt);
}

void AttachmentBubbleModel::setVisible(bool visible)
{
    if (visible == visible_) return;
    visible_ = visible;
    Q_EMIT visibleChanged();
    files_->setVisible(visible);
    video_->setVisible(visible && content() == Content::video);
    if (visible) {
        restart();
    } else {
        // Off screen: the load stops and the bubble's own preview (and GIF bytes) go; the cache
        // keeps the still.
        stop();
        loaded_.reset();
    }
    // With `loaded_` gone, this publishes the cache's still if there is one, or no picture.
    refresh();
}

void AttachmentBubbleModel::retry()
{
    // The new number makes the request differ from `running_`, so `restart()` does not return
    // early. Off screen it is only counted, and the load starts when the bubble shows again.
    ++attempt_;
    if (visible_) restart();
    refresh();
}

void AttachmentBubbleModel::open()
{
    const std::optional<QImage> shown = previewImage();
    if (input_.mosaicTile) {
        // Every photo of the album, each with the preview it shows now.
        AttachmentAlbum album;
        int index = 0;
        for (AttachmentBubbleModel* photo : store_.albumOf(input_)) {
            // The index counts the photos found, not the ids of the input: with ids A, B, C and no
            // model for B, a click on C gives 1.
            if (photo == this) album.index = index;
            // A reference, but the closure below captures it by value, so the download keeps its
            // own input and does not depend on this model. It runs with a default token, so the
            // bubble leaving the screen does not cancel it.
            const AttachmentBubbleInput& item = photo->input();
            album.items.push_back({
                .id = item.id,
                .name = item.file.name,
                .thumbnail = photo == this ? shown : photo->previewImage(),
                .expiresAt = item.expiresAt,
                .download = [download = AttachmentBubbleStore::inMemory(store_.download()),
                             item] { return download(item.file, item.id, {}); },
            });
            ++index;
        }
        AttachmentImagePresenter::shared().present(std::move(album));
        return;
    }
    if (expired()) return;
    const AttachmentBubbleInput& item = input_;
    AttachmentImagePresenter::shared().present(
        {.items = {{
             .id = item.id,
             .name = item.file.name,
             .thumbnail = shown,
             .expiresAt = item.expiresAt,
             .download = [download = AttachmentBubbleStore::inMemory(store_.download()),
                          item] { return download(item.file, item.id, {}); },
         }},
         .index = 0});
}

void AttachmentBubbleModel::refresh()
{
    // Other kinds publish no picture, which also clears the one left when a file changes from an
    // image to something else.
    const std::optional<QImage> image = content() == Content::image ? previewImage() : std::nullopt;
    const qint64 key = image ? image->cacheKey() : 0;
    // The same cache key means the same pixels, so repeated refreshes do not publish the picture
    // again. A 1200 by 800 picture gives an aspect of 1.5; a height of 0 gives 1 instead of a
    // division by zero.
    if (key != publishedKey_) {
        publishedKey_ = key;
        published_->show(image);
        if (image) publishedAspect_ = image->height() > 0 ? double(image->width()) / image->height() : 1;
    }
    // Sent even when the picture is the same, since the failure state, the input or the GIF bytes
    // may have changed.
    Q_EMIT changed();
}

void AttachmentBubbleModel::stop()
{
    if (load_) load_->cancel();
    load_.reset();
    running_.reset();
}

void AttachmentBubbleModel::restart()
{
    if (content() != Content::image) return;
    const Request current = request();
    // A load that failed leaves `running_` set, so the same request is not tried again by itself:
    // it takes a retry, another file or expiry, or a `stop()` first.
    if (running_ == current) return;
    stop();
    // Set before the call below, because the coroutine runs at once up to its first suspension and
    // may already clear it.
    running_ = current;
    load_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(loadPreview(current, load_->token()));
}

void AttachmentBubbleModel::setFailed(bool failed)
{
    failed_ = failed;
    refresh();
}

// Each suspension is followed by a look at the token before any member is used, since the bubble
// may have been destroyed or given another request meanwhile. The token belongs to the coroutine's
// frame, so it can be read even then.
QCoro::Task<void> AttachmentBubbleModel::loadPreview(Request request, parlume::CancellationToken token)
{
    if (input_.file.catalogStickerID || expired()) co_return;
    setFailed(false);
    AttachmentPreviewCache& cache = store_.cache();
    // Taken before the first suspension: if the cache is reset during the download, the comparison
    // below fails and the old bytes do not enter the new session.
    const QUuid session = cache.session();
    const bool gif = isGIF();
    const std::optional<QImage> cached = cache.image(input_.id, input_.file, input_.expiresAt);
    if (cached) {
        // Shows the still right away. For a GIF the download goes on behind it, and the missing
        // bytes keep `animates()` false until it ends.
        loaded_ = Loaded{request, session, *cached, std::nullopt};
        refresh();
        if (!gif) co_return;
    }
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> downloading = readWhole(store_.download(), input_.file, input_.id, token);
        bytes = co_await downloading;
    } catch (...) {
        // A cancelled load ends silently: its failure is not the current request's, and `this` may
        // be gone.
        if (!token.isCancelled()) setFailed(true);
        co_return;
    }
    if (token.isCancelled()) co_return;
    // A cached still is used again, so a GIF downloaded only for its animation is not decoded a
    // second time here.
    std::optional<QImage> image = cached;
    if (!image) {
        // A named task: the compiler mishandles a temporary lambda awaited in place.
        QCoro::Task<std::optional<QImage>> decoding =
            runOffThread([bytes] { return thumbnailImage(bytes, previewPixelSize); });
        image = co_await std::move(decoding);
    }
    if (token.isCancelled()) co_return;
    // Expiry is asked again because it may have passed during the download or the decoding.
    if (!image || cache.session() != session || expired()) {
        setFailed(true);
        co_return;
    }
    // A GIF whose still came from the cache is stored again: its discard time starts anew.
    cache.insert(*image, input_.id, input_.file, input_.expiresAt, session);
    // The bytes are kept for a GIF only; those of another picture are released when the coroutine
    // ends.
    loaded_ = Loaded{request, session, *image, gif ? std::optional(bytes) : std::nullopt};
    running_.reset();
    refresh();
}

AttachmentBubbleStore::AttachmentBubbleStore(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{}

AttachmentBubbleStore::~AttachmentBubbleStore() = default;

QString AttachmentBubbleStore::key(const QUuid& id)
{
    // The form matters: lookups compare the whole string, case included, and `toString()` alone
    // gives lower case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

AttachmentPreviewCache& AttachmentBubbleStore::cache() const
{
    return environment_.cache ? *environment_.cache : AttachmentPreviewCache::shared();
}

OptionalArtwork* AttachmentBubbleStore::artwork() const
{
    return environment_.artwork ? environment_.artwork : OptionalArtwork::shared();
}

QDateTime AttachmentBubbleStore::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

namespace {

// The model kept under a key, made on first ask.
template <typename Model>
Model* modelOf(QHash<QString, Model*>& models, const QString& key, AttachmentBubbleStore& store, QObject& parent)
{
    auto found = models.constFind(key);
    if (found != models.cend()) return *found;
    auto* model = new Model(store, key, &parent);
    models.insert(key, model);
    return model;
}

// Each key's model takes its input; the models of keys no longer given go.
template <typename Model, typename Input>
void keepInputs(QHash<QString, Model*>& models, const std::vector<std::pair<QString, Input>>& inputs,
                AttachmentBubbleStore& store, QObject& parent)
{
    // A key given twice keeps one model, which ends with the later input. An empty list removes
    // all the models.
    std::set<QString> keys;
    for (const auto& [key, input] : inputs) {
        keys.insert(key);
        modelOf(models, key, store, parent)->setInput(input);
    }
    for (auto it = models.begin(); it != models.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        (*it)->deleteLater();
        // The model is out of the table at once, but its deletion waits for the event loop, so a
        // view still holding it in this turn does not lose it under its hands.
        it = models.erase(it);
    }
}

} // namespace

AttachmentBubbleModel* AttachmentBubbleStore::bubble(const QString& key)
{
    // A delegate may ask before the page's inputs arrive: it gets a model with an empty input,
    // which the next `update()` fills, or drops if the key is not in it.
    return modelOf(bubbles_, key, *this, held_);
}

void AttachmentBubbleStore::update(const std::vector<std::pair<QString, AttachmentBubbleInput>>& inputs)
{
    keepInputs(bubbles_, inputs, *this, held_);
}

QuotedPhotoPreviewModel* AttachmentBubbleStore::quotedPhoto(const QString& key)
{
    return modelOf(quotes_, key, *this, held_);
}

void AttachmentBubbleStore::updateQuotes(const std::vector<std::pair<QString, QuotedPhotoInput>>& inputs)
{
    keepInputs(quotes_, inputs, *this, held_);
}

void AttachmentBubbleStore::setDownload(decltype(Environment::download) download)
{
    environment_.download = std::move(download);
    // The models stay, with their inputs, so the delegates holding them keep working. They load
    // again on the next turn of the event loop, after the caller's update has dropped those the
    // new source does not serve, so no request reaches it for a message it does not hold.
    for (AttachmentBubbleModel* model : std::as_const(bubbles_))
        model->sourceChanged();
    for (QuotedPhotoPreviewModel* model : std::as_const(quotes_))
        model->sourceChanged();
    // Walks the tables as they are when it runs, not as they are now, and does not run if the
    // store is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (AttachmentBubbleModel* model : std::as_const(bubbles_))
                model->resume();
            for (QuotedPhotoPreviewModel* model : std::as_const(quotes_))
                model->resume();
        },
        Qt::QueuedConnection);
}

std::vector<AttachmentBubbleModel*> AttachmentBubbleStore::albumOf(const AttachmentBubbleInput& input) const
{
    std::vector<AttachmentBubbleModel*> album;
    // An id without a model is skipped and none is made for it, so the album may be shorter than
    // the input's list.
    for (const QUuid& id : input.album)
        if (AttachmentBubbleModel* photo = find(key(id))) album.push_back(photo);
    return album;
}

} // namespace zelvo

#include "moc_AttachmentBubbleModel.cpp"
