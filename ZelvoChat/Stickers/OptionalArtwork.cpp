/*
 * Finds catalogue entries by name, serves their files from the artwork folder once size and digest
 * agree, and fetches the others from the relay. A request first tries the disk through
 * checkedBytes() or downloadedFile(); failing that, data() joins or starts the download for that
 * digest, and download() verifies, writes and records it in checked_. A coroutine may resume after
 * the object is gone, so data() copies the lifetime token before waiting and tests it before
 * touching members again. The maps and sets carry no lock, which ties all of this to one thread.
 */
#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace zelvo {

namespace {

const char* textOf(ArtworkError::Kind kind)
{
    // There is no default label, so compilers that warn about unhandled enumerators point here
    // when a kind is added.
    switch (kind) {
    case ArtworkError::Kind::missingFile:
        return "no such artwork";
    case ArtworkError::Kind::badServerResponse:
        return "the relay's answer is not the artwork";
    case ArtworkError::Kind::corruptFile:
        return "the artwork does not match its digest";
    case ArtworkError::Kind::writeFailed:
        return "the artwork could not be kept";
    }
    return "artwork";
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One malformed entry refuses the whole map, and so does a missing key, since an undefined value
// is not an object. An empty object is accepted as an empty map.
std::optional<OptionalArtwork::Assets> readAssets(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    OptionalArtwork::Assets assets;
    const QJsonObject object = value.toObject();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (!entry->isObject()) return std::nullopt;
        const QJsonObject fields = entry->toObject();
        const QJsonValue sha256 = fields.value(QStringLiteral("sha256"));
        const QJsonValue size = fields.value(QStringLiteral("size"));
        const QJsonValue extension = fields.value(QStringLiteral("fileExtension"));
        // An integer size only: 12.5 bytes, or a size past what a double holds exactly, is no size.
        if (!sha256.isString() || !size.isDouble() || size.toDouble() != double(size.toInteger()) ||
            size.toInteger() < 0)
            return std::nullopt;
        if (!extension.isUndefined() && !extension.isString()) return std::nullopt;
        // The digest's form is not tested here. An entry with a malformed digest stays in the
        // catalogue, but storedName() gives it no name, so it has no file and cannot be fetched.
        OptionalArtwork::Asset asset{.sha256 = sha256.toString(), .size = size.toInteger()};
        if (extension.isString()) asset.fileExtension = extension.toString();
        assets.emplace(entry.key(), std::move(asset));
    }
    return assets;
}

std::optional<std::pair<OptionalArtwork::Assets, OptionalArtwork::Assets>>
readPair(const QByteArray& json, const QString& first, const QString& second)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    auto a = readAssets(document.object().value(first));
    auto b = readAssets(document.object().value(second));
    // Both halves are required: a catalogue with valid stickers but no "icons" object is refused
    // whole.
    if (!a || !b) return std::nullopt;
    return std::pair{std::move(*a), std::move(*b)};
}

QByteArray resource(const QString& path)
{
    QFile file(path);
    // A resource that cannot be opened becomes empty bytes, which are not valid JSON, so the
    // catalogue reads as none.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// No catalogue and an unknown name give the same answer. The entry is returned as a copy, which a
// coroutine can keep across a wait.
std::optional<OptionalArtwork::Asset> lookUp(const OptionalArtwork::Assets* assets, const QString& name)
{
    if (!assets) return std::nullopt;
    const auto found = assets->find(name);
    if (found == assets->end()) return std::nullopt;
    return found->second;
}

} // namespace

ArtworkError::ArtworkError(Kind kind) : std::runtime_error(textOf(kind)), kind_(kind) {}

bool OptionalArtwork::Asset::matches(const QByteArray& bytes) const
{
    // The size is compared first, so bytes of the wrong length are never hashed.
    return bytes.size() == size && sha256Hex(bytes) == sha256;
}

std::optional<QString> OptionalArtwork::Asset::storedName() const
{
    static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // Only an absent extension becomes "png". One given as an empty string fails the pattern, and
    // the entry then names no file.
    const QString extension = fileExtension.value_or(QStringLiteral("png"));
    if (!digest.match(sha256).hasMatch() || !word.match(extension).hasMatch()) return std::nullopt;
    return sha256 + QLatin1Char('.') + extension;
}

std::optional<OptionalArtwork::Catalog> OptionalArtwork::readCatalog(const QByteArray& json)
{
    auto pair = readPair(json, QStringLiteral("stickers"), QStringLiteral("icons"));
    if (!pair) return std::nullopt;
    return Catalog{std::move(pair->first), std::move(pair->second)};
}

std::optional<OptionalArtwork::MobileCatalog> OptionalArtwork::readMobileCatalog(const QByteArray& json)
{
    auto pair = readPair(json, QStringLiteral("wallpapers"), QStringLiteral("sounds"));
    if (!pair) return std::nullopt;
    return MobileCatalog{std::move(pair->first), std::move(pair->second)};
}

std::optional<OptionalArtwork::Catalog> OptionalArtwork::shippedCatalog()
{
    return readCatalog(resource(QStringLiteral(":/zelvochat/artwork/OptionalArtwork.json")));
}

std::optional<OptionalArtwork::MobileCatalog> OptionalArtwork::shippedMobileCatalog()
{
    return readMobileCatalog(resource(QStringLiteral(":/zelvochat/artwork/WallpaperPresets/MobileMedia.json")));
}

QString OptionalArtwork::defaultDirectory()
{
    // This only names the folder; download() creates it before writing.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("zelvochat/artwork"));
}

OptionalArtwork::OptionalArtwork() = default;

// Folder and catalogues stay as given here, while setRelay() may change the relay later. A
// download copies the address before its first wait, so one under way keeps the old address.
OptionalArtwork::OptionalArtwork(Setup setup)
    : directory_(std::move(setup.directory)), relay_(std::move(setup.relay)), catalog_(std::move(setup.catalog)),
      media_(std::move(setup.media))
{}

OptionalArtwork::~OptionalArtwork()
{
    // The lifetime is cancelled before the requests: a caller in data() that resumes during the
    // loop then throws before it can erase from requests_, which is being iterated.
    lifetime_.cancel();
    for (auto& [digest, request] : requests_)
        request.cancel();
    // Another artwork may have been registered since, and its registration must survive this one's
    // end.
    if (shared_ == this) shared_ = nullptr;
}

std::optional<QString> OptionalArtwork::filePath(const Asset& asset) const
{
    const std::optional<QString> name = asset.storedName();
    // Without the test for an empty folder, the name would resolve against the current directory.
    if (!name || directory_.isEmpty()) return std::nullopt;
    return QDir(directory_).filePath(*name);
}

std::optional<OptionalArtwork::Asset> OptionalArtwork::stickerAsset(const QString& id) const
{
    return lookUp(catalog_ ? &catalog_->stickers : nullptr, id);
}

std::optional<QByteArray> OptionalArtwork::checkedBytes(const std::optional<Asset>& asset)
{
    if (!asset) return std::nullopt;
    const std::optional<QString> path = filePath(*asset);
    if (!path) return std::nullopt;
    QFile file(*path);
    // Comparing the size on disk first avoids loading a file that cannot match.
    if (!file.open(QIODevice::ReadOnly) || file.size() != asset->size) return std::nullopt;
    QByteArray bytes = file.readAll();
    // The file may change between the size test and the read, or the read may stop short, so the
    // bytes in hand are measured too.
    if (bytes.size() != asset->size) return std::nullopt;
    // The full hash is computed once per digest and run. A failed check is not recorded, so the
    // next call hashes the file again.
    if (checked_.contains(asset->sha256)) return bytes;
    if (!asset->matches(bytes)) return std::nullopt;
    checked_.insert(asset->sha256);
    return bytes;
}

std::optional<QString> OptionalArtwork::downloadedFile(const Asset& asset)
{
    const std::optional<QString> path = filePath(asset);
    if (!path) return std::nullopt;
    // Once the digest is recorded, a look at the file's size is enough. The first call reads and
    // hashes the whole file on the calling thread.
    if (checked_.contains(asset.sha256)) {
        const QFileInfo info(*path);
        if (!info.isFile() || info.size() != asset.size) return std::nullopt;
        return path;
    }
    if (!checkedBytes(asset)) return std::nullopt;
    return path;
}

bool OptionalArtwork::needsDownload(const Asset& asset)
{
    // Also true for an entry that names no file; trying to fetch that one ends in missingFile.
    return !downloadedFile(asset);
}

std::optional<QByteArray> OptionalArtwork::downloadedStickerData(const QString& id)
{
    return checkedBytes(stickerAsset(id));
}

std::optional<QByteArray> OptionalArtwork::downloadedIconData(const QString& name)
{
    return checkedBytes(lookUp(catalog_ ? &catalog_->icons : nullptr, name));
}

// Touches no member after the wait, so it needs no lifetime test of its own. Unlike stickerData(),
// it has no shipped picture to fall back on, and a failure reaches the caller.
QCoro::Task<QByteArray> OptionalArtwork::iconData(QString name)
{
    QCoro::Task<QByteArray> fetching = data(lookUp(catalog_ ? &catalog_->icons : nullptr, name));
    QByteArray bytes = co_await std::move(fetching);
    co_return bytes;
}

bool OptionalArtwork::offersWallpaper(const QString& name) const
{
    return media_ && media_->wallpapers.contains(name);
}

std::optional<QString> OptionalArtwork::downloadedWallpaperFile(const QString& name)
{
    const std::optional<Asset> asset = lookUp(media_ ? &media_->wallpapers : nullptr, name);
    if (!asset) return std::nullopt;
    return downloadedFile(*asset);
}

QCoro::Task<QString> OptionalArtwork::wallpaperFile(QString name)
{
    // A file already on disk is returned without raising the revision, since nothing changed for
    // the views.
    if (std::optional<QString> kept = downloadedWallpaperFile(name)) co_return *kept;
    const parlume::CancellationToken lifetime = lifetime_.token();
    QCoro::Task<QString> ensuring = ensureFile(lookUp(media_ ? &media_->wallpapers : nullptr, name));
    QString path = co_await parlume::guarded(lifetime, std::move(ensuring));
    // Each caller that waited raises the revision itself: two callers waiting for the same missing
    // wallpaper share one download but raise it by two.
    ++wallpaperRevision_;
    Q_EMIT wallpaperRevisionChanged();
    co_return path;
}

bool OptionalArtwork::offersSound(const QString& name) const
{
    return media_ && media_->sounds.contains(name);
}

std::optional<QString> OptionalArtwork::downloadedSoundFile(const QString& name)
{
    const std::optional<Asset> asset = lookUp(media_ ? &media_->sounds : nullptr, name);
    if (!asset) return std::nullopt;
    return downloadedFile(*asset);
}

// No revision is raised for sounds, so the caller learns of the file only through this result.
QCoro::Task<QString> OptionalArtwork::soundFile(QString name)
{
    QCoro::Task<QString> ensuring = ensureFile(lookUp(media_ ? &media_->sounds : nullptr, name));
    QString path = co_await std::move(ensuring);
    co_return path;
}

QCoro::Task<QByteArray> OptionalArtwork::data(std::optional<Asset> asset)
{
    if (!asset) throw ArtworkError(ArtworkError::Kind::missingFile);
    if (std::optional<QByteArray> kept = checkedBytes(asset)) co_return std::move(*kept);
    const QString digest = asset->sha256;
    parlume::SharedTask<QByteArray> request;
    if (const auto running = requests_.find(digest); running != requests_.end()) {
        request = running->second;
    } else {
        // Not the caller's child: it runs to its end for whoever waits, and fills the folder
        // even when the one who asked first went away.
        request = parlume::SharedTask<QByteArray>::start(
            [this, asset = *asset](parlume::CancellationToken token) { return download(asset, token); });
        requests_[digest] = request;
    }
    // Copied before the wait, because lifetime_ itself may no longer exist when the coroutine
    // resumes.
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::optional<QByteArray> bytes;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> joining = request.join(lifetime);
        bytes.emplace(co_await std::move(joining));
    } catch (...) {
        // The failure is kept rather than thrown at once, so that the entry below is removed in
        // this case too. Otherwise the next call would join the failed task instead of trying
        // again.
        failure = std::current_exception();
    }
    // Must come before requests_ is touched: a cancelled lifetime means the object is being or has
    // been destroyed.
    lifetime.throwIfCancelled();
    // Several callers resume from one download. The first removes the entry, and a new request for
    // the digest may be stored before the next one gets here; the comparison keeps that caller
    // from removing the newer request.
    if (const auto entry = requests_.find(digest); entry != requests_.end() && entry->second == request)
        requests_.erase(entry);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*bytes);
}

QCoro::Task<QByteArray> OptionalArtwork::download(Asset asset, parlume::CancellationToken token)
{
    const std::optional<QString> name = asset.storedName();
    const std::optional<QString> path = filePath(asset);
    // An empty artwork folder also ends here, before anything is sent.
    if (!name || !path) throw ArtworkError(ArtworkError::Kind::missingFile);
    QUrl address = relay_;
    // Only over TLS, or from this machine's own relay: a file of the catalogue is never fetched in
    // the clear from elsewhere, even though its digest would catch a changed one.
    const bool loopback = address.scheme() == QLatin1String("http") && address.host() == QLatin1String("127.0.0.1");
    if (address.scheme() != QLatin1String("https") && !loopback)
        throw ArtworkError(ArtworkError::Kind::badServerResponse);
    // Drops one trailing slash to avoid a double one: "/v1/" and "/v1" both lead to "/v1/artwork/"
    // and the name.
    address.setPath(address.path().chopped(address.path().endsWith(QLatin1Char('/')) ? 1 : 0) +
                    QStringLiteral("/artwork/") + *name);
    parlume::RelayRequest request{.url = address, .timeout = std::chrono::seconds(15), .reloadIgnoringCache = true};
    // A faulty or hostile server cannot fill memory or the disk: the answer stops as soon as it
    // passes the entry's size, whatever length it announced.
    request.maxBodyBytes = asset.size;
    QByteArray body;
    try {
        QCoro::Task<QByteArray> sending = parlume::sendRelayRequest(request, token);
        body = co_await std::move(sending);
    } catch (const parlume::MessagingError& error) {
        // A redirect (never followed), another status, or a body past the size.
        if (error.is(parlume::MessagingError::Case::relayStatus) ||
            error.is(parlume::MessagingError::Case::invalidResponse))
            throw ArtworkError(ArtworkError::Kind::badServerResponse);
        // Other errors pass through unchanged, so callers can tell a transport failure from a
        // wrong answer.
        throw;
    }
    // The limit above stops only a body that is too long; this also refuses one that is too short.
    if (body.size() != asset.size) throw ArtworkError(ArtworkError::Kind::badServerResponse);
    // The lambda owns its copies of the body and the entry, so the hashing thread depends on
    // neither this coroutine nor the object. Hashing there keeps a large file from blocking the
    // interface.
    QCoro::Task<bool> hashing = runOffThread([body, asset] { return asset.matches(body); });
    const bool matches = co_await parlume::guarded(token, std::move(hashing));
    if (!matches) throw ArtworkError(ArtworkError::Kind::corruptFile);
    // The file is replaced whole or not at all: a failed write leaves the previous one as it was.
    if (!QDir().mkpath(directory_)) throw ArtworkError(ArtworkError::Kind::writeFailed);
    QSaveFile file(*path);
    // The conditions run in order: commit() is reached only after every byte was accepted, and
    // until then nothing appears under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        throw ArtworkError(ArtworkError::Kind::writeFailed);
    // Recorded only after the commit, so a digest whose write failed is not taken as checked.
    // Later reads can then skip the hash.
    checked_.insert(asset.sha256);
    co_return body;
}

QCoro::Task<QString> OptionalArtwork::ensureFile(std::optional<Asset> asset)
{
    if (!asset) throw ArtworkError(ArtworkError::Kind::missingFile);
    if (std::optional<QString> kept = downloadedFile(*asset)) co_return *kept;
    QCoro::Task<QByteArray> fetching = data(asset);
    // Only the file matters here: data() returns once the bytes have passed their check and are on
    // disk, so the path can be given out.
    const QByteArray bytes = co_await std::move(fetching);
    Q_UNUSED(bytes);
    const std::optional<QString> path = filePath(*asset);
    if (!path) throw ArtworkError(ArtworkError::Kind::missingFile);
    co_return *path;
}

QCoro::Task<QByteArray> OptionalArtwork::stickerData(QString id)
{
    if (std::optional<QByteArray> kept = downloadedStickerData(id)) co_return std::move(*kept);
    const parlume::CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> fetching = data(stickerAsset(id));
        bytes = co_await std::move(fetching);
    } catch (const parlume::CancelledError&) {
        // Cancellation is kept apart from other failures, so that an artwork being destroyed does
        // not answer with a preview.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // raiseStickerRevision() below changes a member, so the object must still be alive at this
    // point.
    lifetime.throwIfCancelled();
    if (!failure) {
        raiseStickerRevision();
        co_return bytes;
    }
    // The shipped preview stands in for a drawing the relay could not give.
    QByteArray preview = BuiltInSticker::data(id);
    // The error reaches the caller only when there is no preview either. An artwork without a
    // catalogue takes this way too: data() throws missingFile and the preview answers.
    if (!preview.isEmpty()) co_return preview;
    std::rethrow_exception(failure);
}

QCoro::Task<int> OptionalArtwork::prepareSome(std::vector<Asset> assets, std::size_t first, std::size_t step)
{
    int arrived = 0;
    // Workers take every step-th entry, so no two share an index. With 10 entries and 4 workers,
    // the worker starting at 1 takes 1, 5 and 9.
    for (std::size_t i = first; i < assets.size(); i += step) {
        lifetime_.token().throwIfCancelled();
        try {
            QCoro::Task<QByteArray> fetching = data(assets[i]);
            const QByteArray bytes = co_await std::move(fetching);
            Q_UNUSED(bytes);
            ++arrived;
        } catch (const parlume::CancelledError&) {
            // Cancellation ends the worker, while any other failure costs only the one entry.
            throw;
        } catch (...) {
            // This one is collected again on the next preparation.
        }
    }
    co_return arrived;
}

QCoro::Task<void> OptionalArtwork::prepareStickers()
{
    // A call during a run returns at once and does not wait for that run to finish.
    if (preparing_ || !catalog_) co_return;
    std::vector<Asset> needed;
    // On the first run this reads and hashes each sticker file present with the right size, before
    // any download starts.
    for (const auto& [id, asset] : catalog_->stickers)
        if (needsDownload(asset)) needed.push_back(asset);
    if (needed.empty()) co_return;
    preparing_ = true;
    // The list is not empty here, so there is at least one worker and the step is never 0, which
    // would keep prepareSome() on one index. Three entries get three workers.
    const std::size_t workers = std::min<std::size_t>(needed.size(), 4);
    std::vector<QCoro::Task<int>> running;
    for (std::size_t k = 0; k < workers; ++k)
        running.push_back(prepareSome(needed, k, workers));
    int arrived = 0;
    std::exception_ptr failure;
    for (QCoro::Task<int>& worker : running) {
        try {
            const int count = co_await std::move(worker);
            arrived += count;
        } catch (...) {
            // The loop goes on after a failure, so that every worker has ended before this
            // coroutine does.
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    preparing_ = false;
    if (arrived > 0) raiseStickerRevision();
}

void OptionalArtwork::raiseStickerRevision()
{
    // The count rises before the signal, so a slot that reads stickerRevision() sees the new
    // value.
    ++stickerRevision_;
    Q_EMIT stickerRevisionChanged();
}

} // namespace zelvo

#include "moc_OptionalArtwork.cpp"
