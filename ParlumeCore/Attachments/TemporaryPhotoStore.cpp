/*
 * Writes photos into a folder on a local disk and deletes them once their expiry has passed. Each
 * file carries its own record as JSON in an extended attribute, and photos_ mirrors those records
 * by path. reload() rebuilds photos_ from the folder, while save(), updateExpiry() and remove()
 * change file and entry together. removeExpired() looks only at photos_, so files of an earlier
 * run must be taken in by reload() first. A file is unlinked only while its identity on disk
 * matches the known one. No method here takes a lock, so calls on one object must not overlap.
 */
#include "ParlumeCore/Attachments/TemporaryPhotoStore.h"

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Codec/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace parlume {

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The identity of a file: device, inode and birth time where the file system keeps one.
QString identityOf(const struct statx& status)
{
    // Device 8:1 becomes makedev(8, 1) = 2049, so inode 77 born at 1000 s and 5 ns gives
    // "2049:77:1000:5", or "2049:77" without a birth time. The text is stored in records and
    // compared as a whole, so a changed format would disown every file already saved.
    const auto device = static_cast<std::int32_t>(makedev(status.stx_dev_major, status.stx_dev_minor));
    QString text = QString::number(device) + QLatin1Char(':') + QString::number(status.stx_ino);
    if (status.stx_mask & STATX_BTIME)
        text += QLatin1Char(':') + QString::number(status.stx_btime.tv_sec) + QLatin1Char(':') +
                QString::number(status.stx_btime.tv_nsec);
    return text;
}

std::optional<struct statx> statusOfPath(const QString& path)
{
    struct statx status {};
    // A symbolic link is described itself, not its target, so the type checks of the callers
    // refuse it.
    if (::statx(AT_FDCWD, encoded(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
                &status) != 0)
        return std::nullopt;
    return status;
}

std::optional<struct statx> statusOfDescriptor(int fd)
{
    struct statx status {};
    // The empty path with AT_EMPTY_PATH asks about the open file itself, whatever its name leads
    // to by now.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE, &status) != 0)
        return std::nullopt;
    return status;
}

// Network file systems: another machine may change what lies behind a name at any time.
bool isLocalVolume(const QString& path)
{
    struct statfs volume {};
    // A volume that cannot be examined counts as not local.
    if (::statfs(encoded(path).constData(), &volume) != 0) return false;
    // The cast lets the constants above 0x7FFFFFFF match where f_type is a signed 32-bit number.
    // Types not listed count as local.
    switch (static_cast<unsigned long>(volume.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case 0x00C36400UL: // Ceph
    case V9FS_MAGIC:
    case FUSE_SUPER_MAGIC:
        return false;
    default:
        return true;
    }
}

bool isRealLocalFolder(const QString& path)
{
    const std::optional<struct statx> status = statusOfPath(path);
    return status && S_ISDIR(status->stx_mode) && isLocalVolume(path);
}

void to_json(Json& j, const TemporaryPhotoStore::Record& record)
{
    j = Json::object();
    j["account"] = record.account.toStdString();
    j["chat"] = uuidText(record.chat).toStdString();
    j["message"] = uuidText(record.message).toStdString();
    j["identity"] = record.identity.toStdString();
    j["size"] = record.size;
    j["expiry"] = referenceSecondsFromDate(record.expiry);
}

std::optional<TemporaryPhotoStore::Record> recordFrom(const QByteArray& bytes)
{
    // With exceptions turned off, damaged JSON yields a discarded value, which the object test
    // below refuses.
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // Each key is tested before it is read, because operator[] on a const object must not be given
    // a missing key.
    for (const char* key : {"account", "chat", "message", "identity"})
        if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    if (!j.contains("size") || !j["size"].is_number_integer() || !j.contains("expiry") || !j["expiry"].is_number())
        return std::nullopt;
    const auto chat = parseUuidStrict(j["chat"].get<std::string>());
    const auto message = parseUuidStrict(j["message"].get<std::string>());
    if (!chat || !message) return std::nullopt;
    const QDateTime expiry = dateFromReferenceSeconds(j["expiry"].get<double>());
    if (!expiry.isValid()) return std::nullopt;
    return TemporaryPhotoStore::Record{QString::fromStdString(j["account"].get<std::string>()),
                                       *chat,
                                       *message,
                                       QString::fromStdString(j["identity"].get<std::string>()),
                                       j["size"].get<std::int64_t>(),
                                       expiry};
}

QByteArray recordBytes(const TemporaryPhotoStore::Record& record)
{
    Json j;
    to_json(j, record);
    return QByteArray::fromStdString(j.dump());
}

[[noreturn]] void throwPosix(int error)
{
    throw std::system_error(error, std::generic_category());
}

} // namespace

// The last two folders are the ones prepareFolder() can make: profile "test" gives
// "ZelvoChat-test/Temporaires" under the pictures folder, which itself must already exist.
std::optional<QString> TemporaryPhotoStore::defaultRoot(const QString& profile)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) return std::nullopt;
    if (profile.isEmpty()) return pictures + QStringLiteral("/ZelvoChat/Temporaires");
    return pictures + QStringLiteral("/ZelvoChat-") + profile + QStringLiteral("/Temporaires");
}

std::optional<QString> TemporaryPhotoStore::imageExtension(QByteArrayView data)
{
    // The length is tested before slicing, so short input simply fails to match: "WEBP" at offset
    // 8 needs at least 12 bytes.
    const auto starts = [&](QByteArrayView magic, qsizetype at = 0) {
        return data.size() >= at + magic.size() && data.sliced(at, magic.size()) == magic;
    };
    if (starts("\xFF\xD8\xFF")) return QStringLiteral("jpg");
    if (starts("\x89PNG\r\n\x1A\n")) return QStringLiteral("png");
    if (starts("GIF87a") || starts("GIF89a")) return QStringLiteral("gif");
    if (starts("RIFF") && starts("WEBP", 8)) return QStringLiteral("webp");
    // The box size fills the first four bytes, so "ftyp" stands at offset 4 and the brand at 8.
    if (starts("ftyp", 4) && (starts("heic", 8) || starts("heix", 8) || starts("mif1", 8)))
        return QStringLiteral("heic");
    return std::nullopt;
}

// Yields a record only for a regular file that is the very one the record was written for. A copy
// made together with its attributes has another inode, so its identity differs and it is left
// alone; a renamed file keeps its identity and is still recognised.
std::optional<TemporaryPhotoStore::Record> TemporaryPhotoStore::readRecord(const QString& path)
{
    const std::optional<struct statx> status = statusOfPath(path);
    if (!status || !S_ISREG(status->stx_mode)) return std::nullopt;
    QByteArray buffer(maximumRecordBytes, Qt::Uninitialized);
    const ssize_t length = ::lgetxattr(encoded(path).constData(), attributeName, buffer.data(), buffer.size());
    if (length < 1) return std::nullopt; // missing, or longer than the buffer (ERANGE)
    buffer.truncate(length);
    std::optional<Record> record = recordFrom(buffer);
    if (!record || record->identity != identityOf(*status)) return std::nullopt;
    return record;
}

// Tests three levels, for example Pictures, ZelvoChat and Temporaires, as a link or network mount
// at any of them would lead elsewhere.
bool TemporaryPhotoStore::hasLocalFolders() const
{
    const QString parent = QFileInfo(root_).path();
    return isRealLocalFolder(QFileInfo(parent).path()) && isRealLocalFolder(parent) && isRealLocalFolder(root_);
}

void TemporaryPhotoStore::prepareFolder() const
{
    const QString parent = QFileInfo(root_).path();
    if (!isRealLocalFolder(QFileInfo(parent).path())) throwPosix(EACCES);
    // The parent comes first, since mkdir makes one level only. A link or plain file already in
    // the place makes mkdir fail with EEXIST, so it is never used as the folder.
    for (const QString& folder : {parent, root_}) {
        if (isRealLocalFolder(folder)) continue;
        if (::mkdir(encoded(folder).constData(), 0700) != 0) throwPosix(errno);
        if (!isRealLocalFolder(folder)) throwPosix(EACCES);
    }
    OfflineArchive::markExcludedFromBackup(root_);
}

void TemporaryPhotoStore::remove(const QString& path)
{
    const auto found = photos_.find(path);
    if (found == photos_.end()) return;
    // Copied because erasing the entry destroys the original. For the same reason callers pass a
    // path of their own, not a reference to a key of photos_.
    const Record record = found->second;
    photos_.erase(found);
    if (!hasLocalFolders()) return;
    const std::optional<Record> onDisk = readRecord(path);
    if (!onDisk || onDisk->identity != record.identity) return;
    // A file that is already gone counts as removed. After any other failure the entry returns, so
    // a later removeExpired() tries again.
    if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT) photos_[path] = record;
}

void TemporaryPhotoStore::save(const QByteArray& data, const MessageFile& file, const QUuid& message, const QUuid& chat,
                               const QString& account, const QDateTime& expiry, const QDateTime& now)
{
    Q_UNUSED(file); // the sender's name is never a file name here
    if (expiry <= now || data.isEmpty()) return;
    const std::optional<QString> extension = imageExtension(data);
    if (!extension) return;
    prepareFolder();

    // Paths are gathered first because remove() erases from photos_, which would break the running
    // loop.
    std::vector<QString> same;
    for (const auto& [path, record] : photos_)
        if (record.message == message && record.chat == chat && record.account == account) same.push_back(path);
    for (const QString& path : same) {
        const Record known = photos_.at(path);
        const std::optional<Record> onDisk = readRecord(path);
        const std::optional<struct statx> status = statusOfPath(path);
        if (onDisk && onDisk->identity == known.identity && status && std::int64_t(status->stx_size) == known.size &&
            known.size == data.size())
            return;
        remove(path);
    }

    const QString path = root_ + QLatin1Char('/') + uuidText(message) + QLatin1Char('.') + *extension;
    FileHandle created(::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created) {
        // O_EXCL refuses any existing name, links included; what stands there is neither
        // overwritten nor recorded.
        if (errno == EEXIST) return;
        throwPosix(EIO);
    }
    // Whatever fails from here, the file just made goes, but only if the name still leads to it.
    const auto discard = [&](const std::optional<struct statx>& mine) {
        const std::optional<struct statx> named = statusOfPath(path);
        if (mine && named && identityOf(*mine) == identityOf(*named)) ::unlink(encoded(path).constData());
    };
    const std::optional<struct statx> status = statusOfDescriptor(created.get());
    if (!status) {
        discard(status);
        throwPosix(EIO);
    }
    const Record record{account, chat, message, identityOf(*status), data.size(), expiry};
    const QByteArray value = recordBytes(record);
    // The record goes on before the picture bytes, so a file cut short by a crash can still be
    // found by reload() and expire.
    if (::fsetxattr(created.get(), attributeName, value.constData(), value.size(), 0) != 0) {
        discard(status);
        throwPosix(EIO);
    }
    try {
        created.writeAll(data, path);
    } catch (...) {
        discard(status);
        throw;
    }
    // Closed by hand because a delayed write error may show only here; release() keeps the handle
    // from closing the descriptor again.
    if (::close(created.release()) != 0) {
        discard(status);
        throwPosix(EIO);
    }
    photos_[path] = record;
}

void TemporaryPhotoStore::reload(const std::optional<QString>& account)
{
    photos_.clear();
    if (!hasLocalFolders()) return;
    const QStringList names =
        QDir(root_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = root_ + QLatin1Char('/') + name;
        const std::optional<Record> record = readRecord(path);
        if (!record) continue;
        // The entry must exist before remove(), which ignores unknown paths. Without an account
        // every recognised photo is removed; files without a valid record stay untouched.
        photos_[path] = *record;
        if (!account || record->account != *account) remove(path);
    }
}

void TemporaryPhotoStore::removeChat(const QUuid& chat, const QString& account)
{
    // Finds photos on disk that photos_ does not know yet; it also removes those of other
    // accounts.
    reload(account);
    std::vector<QString> paths;
    for (const auto& [path, record] : photos_)
        if (record.account == account && record.chat == chat) paths.push_back(path);
    for (const QString& path : paths)
        remove(path);
}

void TemporaryPhotoStore::updateExpiry(const QUuid& message, const std::optional<QUuid>& chat, const QString& account,
                                       const std::optional<QDateTime>& expiry, const QDateTime& now)
{
    // A missing record may mean that the user renamed the file, so the folder is read again to
    // find its new path. The loop must end there, as reload() clears the map it walks.
    for (const auto& [path, record] : photos_) {
        if (record.message == message && !readRecord(path)) {
            reload(account);
            break;
        }
    }
    std::vector<QString> paths;
    for (const auto& [path, record] : photos_)
        if (record.account == account && record.message == message && (!chat || record.chat == *chat))
            paths.push_back(path);
    for (const QString& path : paths) {
        const Record known = photos_.at(path);
        if (!expiry || *expiry <= now) {
            remove(path);
            continue;
        }
        if (*expiry == known.expiry) continue;
        const std::optional<Record> onDisk = hasLocalFolders() ? readRecord(path) : std::nullopt;
        if (!onDisk || onDisk->identity != known.identity) {
            // Another file now has this name, or none can be read, so only the entry goes.
            photos_.erase(path);
            continue;
        }
        Record changed = known;
        changed.expiry = *expiry;
        const QByteArray value = recordBytes(changed);
        // If the new expiry cannot be stored, the photo is removed, as the next reload() would
        // otherwise bring back the old one.
        if (::lsetxattr(encoded(path).constData(), attributeName, value.constData(), value.size(), 0) != 0)
            remove(path);
        else
            photos_[path] = changed;
    }
}

std::optional<QDateTime> TemporaryPhotoStore::removeExpired(const QDateTime& now)
{
    std::vector<QString> expired;
    for (const auto& [path, record] : photos_)
        if (record.expiry <= now) expired.push_back(path);
    for (const QString& path : expired)
        remove(path);
    std::optional<QDateTime> earliest;
    for (const auto& [path, record] : photos_)
        if (!earliest || record.expiry < *earliest) earliest = record.expiry;
    if (!earliest) return std::nullopt;
    // Only a photo whose removal failed can still be due, so the next try comes a minute later: at
    // 12:00:00 the answer is 12:01:00, which avoids a loop of immediate retries.
    if (*earliest <= now) return now.addSecs(60);
    return earliest;
}

} // namespace parlume
