#include "ParlumeCore/Attachments/EncryptedImageCache.h"

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/TemporaryPhotoStore.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/ProfileName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlume {

namespace {

constexpr std::int64_t largestTemporaryPhoto = MessageFile::maximumWholeSize - 1;

QDateTime fromTimespec(const timespec& time)
{
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

timespec toTimespec(const QDateTime& date)
{
    const std::int64_t ms = date.toMSecsSinceEpoch();
    std::int64_t seconds = ms / 1000;
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 1'000'000)};
}

bool setModificationDate(int fd, const QDateTime& date)
{
    const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(date)};
    return ::futimens(fd, times) == 0;
}

bool setModificationDate(const QString& path, const QDateTime& date)
{
    const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(date)};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void removeFile(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

bool differsBySecondOrMore(const QDateTime& a, const QDateTime& b)
{
    return std::abs(a.msecsTo(b)) >= 1000;
}

QString& profileName()
{
    static QString profile;
    return profile;
}

} // namespace

bool EncryptedImageCache::setProfile(const QString& profile)
{
    if (!profile.isEmpty() && !isProfileName(profile)) return false;
    profileName() = profile;
    return true;
}

// Beside the offline history, under the XDG data folder.
std::optional<QString> EncryptedImageCache::defaultRoot(const QString& profile)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return std::nullopt;
    if (profile.isEmpty()) return data + QStringLiteral("/fr.parlume.zelvochat/EncryptedImages");
    return data + QStringLiteral("/fr.parlume.zelvochat/Profiles/") + profile + QStringLiteral("/EncryptedImages");
}

QDateTime EncryptedImageCache::distantExpiry()
{
    return QDateTime::fromSecsSinceEpoch(4'102'444'800, Qt::UTC);
}

EncryptedImageCache::Account::Account(const RelayConfiguration& configuration)
{
    QString base;
    try {
        base = relayBaseURL(configuration.address).toString(QUrl::FullyEncoded);
    } catch (const std::exception&) {
        base = configuration.address;
    }
    const QString lines =
        base + QLatin1Char('\n') + configuration.deviceID.toUpper() + QLatin1Char('\n') + configuration.token;
    name = QString::fromLatin1(QCryptographicHash::hash(lines.toUtf8(), QCryptographicHash::Sha256).toHex());
}

EncryptedImageCache& EncryptedImageCache::shared()
{
    static EncryptedImageCache cache(defaultRoot(profileName()), TemporaryPhotoStore::defaultRoot(profileName()));
    return cache;
}

EncryptedImageCache::EncryptedImageCache(std::optional<QString> root, std::optional<QString> temporaryPhotosFolder,
                                         Environment environment)
    : root_(std::move(root)), revision_(QUuid::createUuid()), environment_(std::move(environment))
{
    if (temporaryPhotosFolder) temporaryPhotos_ = std::make_unique<TemporaryPhotoStore>(*temporaryPhotosFolder);
}

EncryptedImageCache::~EncryptedImageCache()
{
    lifetime_.cancel();
    // Taken out first: a download that ends as it is cancelled takes itself out of pending_.
    for (auto& [location, pending] : std::exchange(pending_, {}))
        pending.task.cancel();
}

QDateTime EncryptedImageCache::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

void EncryptedImageCache::setTime(ContinuousClock* clock, std::function<QDateTime()> currentDate)
{
    // The timers sleep on the clock they started on, which may be about to go.
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    if (photoExpiryTask_) photoExpiryTask_->cancel();
    photoExpiryTask_.reset();
    environment_.clock = clock;
    environment_.currentDate = std::move(currentDate);
    if (!shelf_) return;
    pruneAndScheduleExpiry();
    schedulePhotoExpiry(false);
}

ContinuousClock& EncryptedImageCache::clock() const
{
    return environment_.clock ? *environment_.clock : ContinuousClock::system();
}

QString EncryptedImageCache::location(const QUuid& chat, const QUuid& message) const
{
    return *shelf_ + QLatin1Char('/') + uuidText(chat) + QLatin1Char('/') + uuidText(message);
}

// ----- Activation -----------------------------------------------------------------------------

void EncryptedImageCache::activate(const std::optional<RelayConfiguration>& configuration)
{
    if (!root_) return;
    std::optional<Account> account;
    if (configuration) account.emplace(*configuration);
    if (account != account_ || !shelf_) switchAccount(std::move(account));
    schedulePhotoExpiry(true);
    pruneAndScheduleExpiry();
}

void EncryptedImageCache::switchAccount(std::optional<Account> account)
{
    for (auto& [location, pending] : std::exchange(pending_, {}))
        pending.task.cancel();
    revision_ = QUuid::createUuid();
    account_ = std::move(account);
    shelf_.reset();
    try {
        OfflineArchive::createPrivateFolders(*root_);
        OfflineArchive::markExcludedFromBackup(*root_);
    } catch (const std::exception&) {
        return; // half-switched: requests pass through until the next activation retries
    }
    QDir folder(*root_);
    if (!folder.exists()) return;
    const QStringList items = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& item : items) {
        if (account_ && item == account_->name) continue;
        const QString path = folder.filePath(item);
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            QDir(path).removeRecursively();
        else
            removeFile(path);
    }
    if (account_) shelf_ = folder.filePath(account_->name);
}

// ----- Downloads ------------------------------------------------------------------------------

QCoro::Task<AttachmentBytes> EncryptedImageCache::cachedFile(MessageFile file, QUuid chat, QUuid message,
                                                             QString account, std::optional<QDateTime> expiresAt,
                                                             Fetch fetch, bool keepTemporaryPhoto,
                                                             CancellationToken token)
{
    const QDateTime expires = expiresAt.value_or(distantExpiry());
    if (!fitsDownloadLimit(file) || !account_ || account_->name != account || !shelf_) {
        const AttachmentBytes sealedBytes = co_await fetch();
        QCoro::Task<AttachmentBytes> opening = open(file, sealedBytes, token);
        AttachmentBytes opened = co_await std::move(opening);
        co_return opened;
    }
    const QString at = location(chat, message);
    SharedTask<AttachmentBytes> task;
    QUuid startedId;
    QUuid startedRevision = revision_;
    const auto joined = pending_.find(at);
    if (joined != pending_.end() && joined->second.file == file && joined->second.expires == expires) {
        task = joined->second.task;
        startedRevision = joined->second.revision;
    } else {
        // The download's own frame keeps copies of what it needs; `this` is the process's cache or
        // a test's, which outlives its downloads (its destructor cancels them).
        task = SharedTask<AttachmentBytes>::start(
            [this, file, chat, message, account, expiresAt, fetch](CancellationToken cancelled) {
                return load(file, chat, message, account, expiresAt, fetch, cancelled);
            });
        startedId = QUuid::createUuid();
        pending_[at] = Pending{startedId, file, expires, task, revision_};
    }
    // Only the request that started the download removes it, and only while it is still the one
    // filed there: a newer download for the same place may have replaced it.
    const auto finish = [this, at, startedId] {
        if (startedId.isNull()) return;
        const auto current = pending_.find(at);
        if (current != pending_.end() && current->second.id == startedId) pending_.erase(current);
    };
    std::optional<AttachmentBytes> bytes;
    std::exception_ptr failure;
    try {
        AttachmentBytes result = co_await task.join(token);
        bytes.emplace(std::move(result));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        finish();
        std::rethrow_exception(failure);
    }
    const bool keepsPhoto = keepTemporaryPhoto && file.kind == MessageFile::Kind::image && !file.isSticker() &&
                            !file.catalogStickerID && file.isValid() && !file.chunked.value_or(false) &&
                            file.size <= largestTemporaryPhoto && expiresAt && startedRevision == revision_ &&
                            !token.isCancelled() && temporaryPhotos_ && account_;
    if (keepsPhoto) {
        const QByteArray photo = bytes->toByteArray();
        bool decodes = true;
        if (environment_.decodesAsImage) {
            // Peer bytes: decoded (bounded) on the worker, never on the event loop.
            QCoro::Task<bool> decoding = worker_.run([check = environment_.decodesAsImage, photo] {
                try {
                    return check(photo);
                } catch (...) {
                    return false;
                }
            });
            decodes = co_await std::move(decoding);
        }
        // The account may have changed while the photo was decoded.
        if (decodes && startedRevision == revision_ && !token.isCancelled() && temporaryPhotos_ && account_) {
            try {
                temporaryPhotos_->save(photo, file, message, chat, account_->name, *expiresAt, now());
            } catch (const std::exception&) {
                // The photo stays in the cache; only its readable copy is missing.
            }
            schedulePhotoExpiry(false);
        }
    }
    finish();
    co_return *bytes;
}

QCoro::Task<AttachmentBytes> EncryptedImageCache::load(MessageFile file, QUuid chat, QUuid message, QString account,
                                                       std::optional<QDateTime> expiresAt, Fetch fetch,
                                                       CancellationToken token)
{
    const QDateTime expires = expiresAt.value_or(distantExpiry());
    if (!account_ || account_->name != account || !shelf_) {
        const AttachmentBytes sealedBytes = co_await fetch();
        QCoro::Task<AttachmentBytes> opening = open(file, sealedBytes, token);
        AttachmentBytes opened = co_await std::move(opening);
        co_return opened;
    }
    const QString at = location(chat, message);
    if (expires <= now()) throw MessagingError(MessagingError::Case::invalidFile);

    if (const std::optional<Entry> cached = entry(at); cached && cached->expires > now() &&
                                                       !differsBySecondOrMore(cached->expires, expires) &&
                                                       cached->size == sealedSize(file)) {
        std::optional<AttachmentBytes> fromDisk;
        try {
            QCoro::Task<AttachmentBytes> reading =
                worker_.run([file, at, token] { return decrypt(file, AttachmentBytes::fromFile(at), token); });
            fromDisk.emplace(co_await std::move(reading));
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception&) {
            // A file that does not open any more is fetched again below.
        }
        if (fromDisk) {
            AttachmentBytes opened = std::move(*fromDisk);
            co_return opened;
        }
    }
    token.throwIfCancelled();
    removeFile(at);
    const QUuid revision = revision_;
    const AttachmentBytes sealedBytes = co_await fetch();
    token.throwIfCancelled();
    QCoro::Task<AttachmentBytes> opening = open(file, sealedBytes, token);
    AttachmentBytes opened = co_await std::move(opening);
    if (expires <= now()) throw MessagingError(MessagingError::Case::invalidFile);
    const auto current = [&] { return revision == revision_ && account_ && account_->name == account && shelf_; };
    if (current()) {
        QCoro::Task<bool> storing = worker_.run([at, sealedBytes, expires] { return store(at, sealedBytes, expires); });
        const bool stored = co_await std::move(storing);
        // An activation or a removal that ran while the file was written wins: it goes again.
        if (stored && current())
            pruneAndScheduleExpiry();
        else if (stored)
            removeFile(at);
    }
    co_return opened;
}

QCoro::Task<AttachmentBytes> EncryptedImageCache::open(MessageFile file, AttachmentBytes sealed,
                                                       CancellationToken token)
{
    return worker_.run([file = std::move(file), sealed = std::move(sealed), token = std::move(token)] {
        return decrypt(file, sealed, token);
    });
}

bool EncryptedImageCache::store(const QString& at, const AttachmentBytes& sealed, const QDateTime& expires)
{
    const QString folder = QFileInfo(at).path();
    const QString temporary = folder + QStringLiteral("/.~") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        OfflineArchive::createPrivateFolders(folder);
        FileHandle file(::open(QFile::encodeName(temporary).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) return false;
        constexpr std::int64_t block = 1 << 20;
        QByteArray buffer;
        for (std::int64_t offset = 0; offset < sealed.size(); offset += block) {
            buffer = sealed.read(offset, std::min(block, sealed.size() - offset));
            file.writeAll(buffer, temporary);
        }
        if (::fchmod(file.get(), 0600) != 0 || !setModificationDate(file.get(), expires) ||
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(at).constData()) != 0) {
            removeFile(temporary);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        removeFile(temporary);
        return false;
    }
}

std::optional<EncryptedImageCache::Entry> EncryptedImageCache::entry(const QString& location)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(location).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Entry{location, fromTimespec(info.st_mtim), static_cast<std::int64_t>(info.st_size)};
}

// ----- Expiry and eviction --------------------------------------------------------------------

QCoro::Task<void> EncryptedImageCache::expiryTimer(QDateTime at, bool photos, CancellationToken token)
{
    const ContinuousClock::Duration wait = ContinuousClock::durationUntil(now(), at);
    const bool due = co_await clock().trySleep(wait, token);
    if (!due) co_return;
    if (photos)
        schedulePhotoExpiry(true);
    else
        pruneAndScheduleExpiry();
}

void EncryptedImageCache::pruneAndScheduleExpiry()
{
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    if (!shelf_) return;
    const QDateTime current = now();
    std::vector<Entry> entries;
    QDirIterator items(*shelf_, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QString path = items.next();
        const std::optional<Entry> found = entry(path);
        if (!found) continue;
        if (found->expires > current)
            entries.push_back(*found);
        else
            removeFile(path);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.expires > b.expires; });
    int count = 0;
    std::int64_t total = 0;
    std::optional<QDateTime> next;
    for (const Entry& cached : entries) {
        if (count < maximumFiles && total + cached.size <= maximumBytes) {
            ++count;
            total += cached.size;
            next = cached.expires;
        } else {
            removeFile(cached.location);
        }
    }
    if (!next) return;
    expiryTask_ = std::make_unique<CancellationSource>(lifetime_.token());
    expiryTimer(*next, false, expiryTask_->token());
}

void EncryptedImageCache::schedulePhotoExpiry(bool pruning)
{
    if (photoExpiryTask_) photoExpiryTask_->cancel();
    photoExpiryTask_.reset();
    if (!temporaryPhotos_) return;
    if (pruning) temporaryPhotos_->reload(account_ ? std::optional<QString>(account_->name) : std::nullopt);
    const std::optional<QDateTime> next = temporaryPhotos_->removeExpired(now());
    if (!next) return;
    photoExpiryTask_ = std::make_unique<CancellationSource>(lifetime_.token());
    expiryTimer(*next, true, photoExpiryTask_->token());
}

// ----- Message and conversation changes -------------------------------------------------------

void EncryptedImageCache::cancelPending(const QString& at)
{
    const auto found = pending_.find(at);
    if (found == pending_.end()) return;
    found->second.task.cancel();
    pending_.erase(found);
}

void EncryptedImageCache::updateMessage(QUuid message, std::optional<QUuid> chat,
                                        const RelayConfiguration& configuration, bool removed,
                                        std::optional<QDateTime> expiresAt)
{
    if (!account_ || Account(configuration) != *account_) return;
    if (temporaryPhotos_)
        temporaryPhotos_->updateExpiry(message, chat, account_->name, removed ? std::nullopt : expiresAt, now());
    schedulePhotoExpiry(false);
    if (!shelf_) return;
    const QDateTime expires = expiresAt.value_or(distantExpiry());
    QStringList candidates;
    if (chat) {
        candidates << location(*chat, message);
    } else {
        const QStringList chats =
            QDir(*shelf_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& item : chats)
            candidates << *shelf_ + QLatin1Char('/') + item + QLatin1Char('/') + uuidText(message);
    }
    revision_ = QUuid::createUuid();
    const QDateTime current = now();
    for (const QString& candidate : candidates) {
        if (removed || expires <= current) {
            cancelPending(candidate);
            removeFile(candidate);
        } else if (const std::optional<Entry> cached = entry(candidate);
                   cached && differsBySecondOrMore(cached->expires, expires)) {
            setModificationDate(candidate, expires);
        }
    }
    pruneAndScheduleExpiry();
}

void EncryptedImageCache::removeChat(QUuid chat, const RelayConfiguration& configuration)
{
    if (!account_ || Account(configuration) != *account_) return;
    if (temporaryPhotos_) temporaryPhotos_->removeChat(chat, account_->name);
    schedulePhotoExpiry(false);
    if (!shelf_) return;
    revision_ = QUuid::createUuid();
    QDir(*shelf_ + QLatin1Char('/') + uuidText(chat)).removeRecursively();
    pruneAndScheduleExpiry();
}

QCoro::Task<void> EncryptedImageCache::forgetConversation(QUuid conversation, RelayConfiguration configuration)
{
    removeChat(conversation, configuration);
    co_return;
}

QCoro::Task<void> EncryptedImageCache::applyChange(QUuid message, std::optional<QUuid> group,
                                                   RelayConfiguration configuration, bool removed,
                                                   std::optional<QDateTime> expiresAt)
{
    updateMessage(message, group, configuration, removed, expiresAt);
    co_return;
}

QCoro::Task<void> EncryptedImageCache::expireImages(QUuid message, QUuid conversation, RelayConfiguration configuration,
                                                    bool immediately, std::optional<QDateTime> expiresAt)
{
    updateMessage(message, conversation, configuration, immediately, expiresAt);
    co_return;
}

} // namespace parlume
