/*
 * Keeps named records as encrypted files in one folder. A write checks the name, seals the
 * plaintext with AES-256-GCM, puts the box in a temporary file, flushes it and renames it over the
 * record; a read goes the other way and hands out plaintext only after the tag has matched.
 * Sealing and opening must build the same additional data from folder and name, or the record does
 * not open. The prefix of temporary files ties three places together: names that start with it are
 * refused, left out of listings and deleted when an archive is constructed. Failing system calls
 * become FileError through one errno mapping.
 */
#include "ParlumeCore/Archive/OfflineArchive.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Errors/CryptoError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace parlume {

namespace {

using Code = OfflineArchive::FileError::Code;

// Which family of file error codes a failing call reports under.
enum class Access {
    read,
    write,
    remove
};

// The same errno maps differently by access: ENOENT gives fileReadNoSuchFile (260) for a read but
// fileNoSuchFile (4) for a write or removal, and EACCES gives 257 or 513. An errno without a case
// of its own falls to the unknown code of its family.
Code codeFor(Access access, int error)
{
    switch (access) {
    case Access::read:
        if (error == ENOENT) return Code::fileReadNoSuchFile;
        if (error == EACCES || error == EPERM) return Code::fileReadNoPermission;
        return Code::fileReadUnknown;
    case Access::write:
    case Access::remove:
        if (error == ENOENT) return Code::fileNoSuchFile;
        if (error == EACCES || error == EPERM) return Code::fileWriteNoPermission;
        if (error == ENOSPC || error == EDQUOT || error == EFBIG) return Code::fileWriteOutOfSpace;
        if (error == EROFS) return Code::fileWriteVolumeReadOnly;
        return Code::fileWriteUnknown;
    }
    return Code::fileWriteUnknown;
}

// Takes errno as an argument, so its value is fixed at the call, before building the message can
// change it.
[[noreturn]] void throwFileError(Access access, const char* operation, const QByteArray& path, int error)
{
    throw OfflineArchive::FileError(codeFor(access, error), error,
                                    std::string(operation) + " " + path.toStdString() + ": " + std::strerror(error));
}

// Closes a descriptor on every path out of a scope; close() errors that matter are checked where
// they can still change the outcome.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and the second close could hit a file opened
    // since under that number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the destructor then does nothing, and the caller must close the returned
    // descriptor.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// unique_ptr calls its deleter only for a non-null pointer, so a failed opendir never reaches
// closedir.
struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using FolderStream = std::unique_ptr<DIR, CloseFolder>;

// Repeats the open only when a signal interrupted it. For other failures it returns a negative
// value with errno still set for the caller to read.
int retryingOpen(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// ----- AES-256-GCM ----------------------------------------------------------------------------

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) throw CryptoError(CryptoError::Kind::library, "EVP_CIPHER_CTX_new");
    return context;
}

// A view into the array, valid only while `data` lives and is not modified.
const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// EVP lengths are int: feed long inputs in slices.
constexpr qsizetype cipherSlice = 1 << 30;

// The box is nonce, ciphertext, tag in one allocation, and GCM ciphertext is as long as its
// plaintext: 100 bytes of plaintext give a box of 12 + 100 + 16 = 128 bytes, with the tag at
// offset 112.
QByteArray sealRecord(const QByteArray& key, const QByteArray& plaintext, const QByteArray& additionalData)
{
    QByteArray box(OfflineArchive::nonceLength + plaintext.size() + OfflineArchive::tagLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // Every box needs a fresh nonce, because GCM loses its protection when one repeats under the
    // same key. It is drawn straight into the head of the box, where the cipher setup reads it and
    // where openRecord finds it again.
    if (RAND_bytes(out, OfflineArchive::nonceLength) != 1) throw CryptoError(CryptoError::Kind::library, "RAND_bytes");

    auto context = newContext();
    int written = 0;
    // A null output pointer tells OpenSSL that the bytes are additional data: authenticated but
    // not stored in the box. They have to go in before the first plaintext byte.
    if (EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), bytes(key), out, nullptr) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &written, bytes(additionalData),
                          static_cast<int>(additionalData.size())) != 1)
        throw CryptoError(CryptoError::Kind::library, "AES-256-GCM seal setup");
    unsigned char* cursor = out + OfflineArchive::nonceLength;
    // An empty plaintext skips the loop and still yields a valid box of 28 bytes, nonce and tag
    // alone.
    for (qsizetype done = 0; done < plaintext.size();) {
        // A slice is at most 1 GiB, so the cast to int cannot overflow; 2.5 GiB would go in as 1,
        // 1 and 0.5 GiB.
        const int take = static_cast<int>(std::min(cipherSlice, plaintext.size() - done));
        if (EVP_EncryptUpdate(context.get(), cursor, &written, bytes(plaintext) + done, take) != 1)
            throw CryptoError(CryptoError::Kind::library, "AES-256-GCM seal");
        cursor += written;
        done += take;
    }
    // GCM adds no bytes at the end, but the tag can be read only after the final call.
    if (EVP_EncryptFinal_ex(context.get(), cursor, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, OfflineArchive::tagLength,
                            out + OfflineArchive::nonceLength + plaintext.size()) != 1)
        throw CryptoError(CryptoError::Kind::library, "AES-256-GCM seal final");
    return box;
}

// The plaintext, or none when the box is too short or does not authenticate.
std::optional<QByteArray> openRecord(const QByteArray& key, const QByteArray& box, const QByteArray& additionalData)
{
    constexpr int overhead = OfflineArchive::nonceLength + OfflineArchive::tagLength;
    // 27 bytes cannot hold a nonce and a tag; 28 bytes are the box of an empty plaintext and go on
    // to authentication.
    if (box.size() < overhead) return std::nullopt;
    const qsizetype length = box.size() - overhead;
    const unsigned char* nonce = bytes(box);
    const unsigned char* ciphertext = nonce + OfflineArchive::nonceLength;
    // Copied out because OpenSSL takes the tag through a non-const pointer.
    QByteArray tag = box.right(OfflineArchive::tagLength);

    auto context = newContext();
    int written = 0;
    if (EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), bytes(key), nonce, nullptr) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &written, bytes(additionalData),
                          static_cast<int>(additionalData.size())) != 1)
        throw CryptoError(CryptoError::Kind::library, "AES-256-GCM open setup");
    // Decryption fills this buffer before the tag is checked, so its content must not leave the
    // function until the final call succeeds.
    QByteArray plaintext(length, Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(plaintext.data());
    for (qsizetype done = 0; done < length;) {
        const int take = static_cast<int>(std::min(cipherSlice, length - done));
        if (EVP_DecryptUpdate(context.get(), cursor, &written, ciphertext + done, take) != 1)
            throw CryptoError(CryptoError::Kind::library, "AES-256-GCM open");
        cursor += written;
        done += take;
    }
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, OfflineArchive::tagLength, tag.data()) != 1)
        throw CryptoError(CryptoError::Kind::library, "AES-256-GCM tag");
    // The tag is compared here. A wrong key, changed bytes or other additional data all end as
    // none, whereas failures of the library itself throw.
    if (EVP_DecryptFinal_ex(context.get(), cursor, &written) != 1) return std::nullopt;
    return plaintext;
}

// ----- Folders --------------------------------------------------------------------------------

// Creates `path` and any missing parents, each created one 0700 whatever the umask.
void createFolders(const QByteArray& path)
{
    // Tries the full path first and climbs only on ENOENT. With only "/a" present, "/a/b/c" fails,
    // the recursion creates "/a/b", and the second mkdir then creates "c".
    if (::mkdir(path.constData(), 0700) == 0) {
        // The umask can take bits away from the mode given to mkdir; chmod sets it exactly.
        if (::chmod(path.constData(), 0700) != 0) throwFileError(Access::write, "chmod", path, errno);
        return;
    }
    const int error = errno;
    // A folder that already exists keeps its mode. stat follows symbolic links, so a link to a
    // folder is accepted too, while anything else is reported as ENOTDIR.
    if (error == EEXIST) {
        struct stat info {};
        if (::stat(path.constData(), &info) != 0) throwFileError(Access::write, "stat", path, errno);
        if (!S_ISDIR(info.st_mode)) throwFileError(Access::write, "mkdir", path, ENOTDIR);
        return;
    }
    if (error != ENOENT) throwFileError(Access::write, "mkdir", path, error);
    const qsizetype slash = path.lastIndexOf('/');
    // No parent is left to create: the path has no slash, or its only slash is the leading one.
    if (slash <= 0) throwFileError(Access::write, "mkdir", path, error);
    createFolders(path.left(slash));
    // The recursion may already have made this very folder: for "/a/b/" the part before the last
    // slash is "/a/b", so EEXIST is no failure here.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) throwFileError(Access::write, "mkdir", path, errno);
    if (::chmod(path.constData(), 0700) != 0) throwFileError(Access::write, "chmod", path, errno);
}

// Linux has no backup flag of its own: the freedesktop extended attribute that backup tools read
// says "do not back up". A file system without user attributes has nowhere to keep the mark, and
// refusing to write records there would lose the offline history for no gain.
constexpr const char* backupAttribute = "user.xdg.robots.backup";
constexpr char backupExcluded[] = "false";

void markExcludedFromBackup(const QByteArray& path)
{
    // Six bytes for the five of "false". A longer stored value makes getxattr fail with ERANGE,
    // and a failure or a different value leads on to the write below.
    char current[sizeof backupExcluded] = {};
    const ssize_t length = ::getxattr(path.constData(), backupAttribute, current, sizeof current);
    if (length == static_cast<ssize_t>(sizeof backupExcluded - 1) &&
        std::memcmp(current, backupExcluded, sizeof backupExcluded - 1) == 0)
        return;
    // Flag 0 creates the attribute or replaces its value. The length leaves out the terminating
    // NUL, matching the comparison above.
    if (::setxattr(path.constData(), backupAttribute, backupExcluded, sizeof backupExcluded - 1, 0) == 0) return;
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return;
    throwFileError(Access::write, "setxattr", path, errno);
}

// Flushing a file does not flush the folder entry that names it; that takes an fsync on the folder
// itself.
void syncFolder(const QByteArray& path)
{
    Descriptor folder(retryingOpen(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throwFileError(Access::write, "open", path, errno);
    if (::fsync(folder.get()) != 0) throwFileError(Access::write, "fsync", path, errno);
}

bool isTemporaryName(const char* name)
{
    return std::strncmp(name, OfflineArchive::temporaryPrefix, std::strlen(OfflineArchive::temporaryPrefix)) == 0;
}

// write() may accept fewer bytes than offered, so the loop moves on by what was taken and repeats
// an interrupted call.
void writeAll(int fd, const QByteArray& data, const QByteArray& path)
{
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            throwFileError(Access::write, "write", path, errno);
        }
        cursor += written;
        left -= written;
    }
}

// The size from fstat only reserves memory, and its failure is ignored; the data ends where read()
// returns 0.
QByteArray readAll(int fd, const QByteArray& path)
{
    QByteArray data;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) data.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError(Access::read, "read", path, errno);
        }
        if (got == 0) return data;
        data.append(buffer, got);
    }
}

} // namespace

// ----- Errors ---------------------------------------------------------------------------------

OfflineArchive::FileError::FileError(Code code, int posixError, const std::string& detail)
    : std::runtime_error(std::string(codeName(code)) + " (" + std::to_string(static_cast<int>(code)) + "): " + detail),
      code_(code), posixError_(posixError)
{}

const char* OfflineArchive::FileError::codeName(Code code)
{
    switch (code) {
    case Code::fileNoSuchFile:
        return "fileNoSuchFile";
    case Code::fileReadUnknown:
        return "fileReadUnknown";
    case Code::fileReadNoPermission:
        return "fileReadNoPermission";
    case Code::fileReadCorruptFile:
        return "fileReadCorruptFile";
    case Code::fileReadNoSuchFile:
        return "fileReadNoSuchFile";
    case Code::fileWriteUnknown:
        return "fileWriteUnknown";
    case Code::fileWriteNoPermission:
        return "fileWriteNoPermission";
    case Code::fileWriteOutOfSpace:
        return "fileWriteOutOfSpace";
    case Code::fileWriteVolumeReadOnly:
        return "fileWriteVolumeReadOnly";
    }
    return "?";
}

QString OfflineArchive::InvalidRecord::description() const
{
    return QStringLiteral("Un enregistrement de l’historique hors ligne est illisible.");
}

// A string literal needs no allocation, which suits noexcept. The text has to be kept equal to
// that of description().
const char* OfflineArchive::InvalidRecord::what() const noexcept
{
    return "Un enregistrement de l’historique hors ligne est illisible.";
}

OfflineArchive::InvalidRecordName::InvalidRecordName(const std::string& reason)
    : std::invalid_argument("invalid offline archive record name: " + reason)
{}

QString OfflineArchive::InvalidRecordName::description() const
{
    return QStringLiteral("Ce nom ne peut pas désigner un enregistrement de l’historique hors ligne.");
}

// ----- The archive ----------------------------------------------------------------------------

namespace {

// Why `name` cannot be a record name, or nullptr when it can.
const char* recordNameProblem(const QString& name)
{
    if (name.isEmpty()) return "empty";
    if (name == QLatin1String(".") || name == QLatin1String("..")) return "\".\" and \"..\" name folders";
    // A record under this prefix would be missing from recordNames() and deleted by the next
    // constructor.
    if (name.startsWith(QLatin1String(OfflineArchive::temporaryPrefix))) return "reserved for temporary files";
    for (const QChar c : name) {
        if (c == QLatin1Char('/')) return "holds \"/\"";
        // This includes NUL, at which the system calls would end the path, so that a name "a",
        // NUL, "b" would reach the file "a".
        if (c.category() == QChar::Other_Control) return "holds a control character";
    }
    // A lone surrogate would be written as a replacement character, so two names could share one
    // file.
    if (QString::fromUtf8(name.toUtf8()) != name) return "not valid Unicode";
    return nullptr;
}

void checkRecordName(const QString& name)
{
    if (const char* problem = recordNameProblem(name)) throw OfflineArchive::InvalidRecordName(problem);
}

} // namespace

void OfflineArchive::createPrivateFolders(const QString& path)
{
    createFolders(QFile::encodeName(path));
}

void OfflineArchive::markExcludedFromBackup(const QString& path)
{
    // Unqualified, the name would find this member instead of the helper above.
    parlume::markExcludedFromBackup(QFile::encodeName(path));
}

bool OfflineArchive::isValidRecordName(const QString& name)
{
    return recordNameProblem(name) == nullptr;
}

// The path is cleaned because its last component is authenticated: "/x/acc/" taken as it stands
// has an empty file name, so records written through "/x/acc" would not open through it.
OfflineArchive::OfflineArchive(const QString& folder, const QByteArray& key)
    : folder_(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), key_(key)
{
    // OpenSSL reads 32 bytes from the key pointer without knowing the array's size, so a shorter
    // key would be read past its end.
    if (key_.size() != keyLength)
        throw FileError(FileError::Code::fileReadCorruptFile, 0, "the archive key is not 32 bytes long");
    removeLeftoverTemporaryFiles();
}

// Does not check `name` itself: writing, reading and removing call checkRecordName first, which
// keeps the path inside the folder.
QByteArray OfflineArchive::recordPath(const QString& name) const
{
    return QFile::encodeName(folder_ + QLatin1Char('/') + name);
}

// For the folder "/x/acc" and the record "chat" this is the label followed by "acc/chat". Renaming
// the folder or a record file therefore makes it unreadable, while moving the folder under another
// parent does not.
QByteArray OfflineArchive::additionalData(const QString& name) const
{
    return QByteArray(build::offlineArchiveLabel) + QFileInfo(folder_).fileName().toUtf8() + '/' + name.toUtf8();
}

void OfflineArchive::writeJson(const QByteArray& plaintext, const QString& name) const
{
    // The name check and the sealing come before any disk access, so a failure in either leaves
    // the folder as it was.
    checkRecordName(name);
    const QByteArray box = sealRecord(key_, plaintext, additionalData(name));

    const QByteArray folderPath = QFile::encodeName(folder_);
    // Done on each write, since the constructor does not create the folder and removeAll() may
    // have deleted it.
    createFolders(folderPath);
    const QString parent = QFileInfo(folder_).path();
    // The mark sits on the parent, so it outlives removeAll(), which deletes only the folder
    // itself. The two paths are equal only when the folder is the root.
    if (parent != folder_) markExcludedFromBackup(QFile::encodeName(parent));

    // Born 0600 beside the record, so the sealed bytes are never readable by others, not even
    // for an instant, and the rename below replaces the record in one step.
    QByteArray temporary;
    int fd = -1;
    // O_EXCL makes a name that is already taken fail with EEXIST instead of reusing that file. Up
    // to nine random names are tried; any other error ends the loop at once.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary =
            folderPath + '/' + temporaryPrefix + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        fd = retryingOpen(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt >= 8)) throwFileError(Access::write, "open", temporary, errno);
    }
    Descriptor file(fd);
    try {
        // Restores owner bits that the umask may have removed at creation.
        if (::fchmod(file.get(), 0600) != 0) throwFileError(Access::write, "fchmod", temporary, errno);
        writeAll(file.get(), box, temporary);
        // The content must be on disk before the rename, or a crash could leave the record's name
        // on incomplete data.
        if (::fsync(file.get()) != 0) throwFileError(Access::write, "fsync", temporary, errno);
        // Released first so that the destructor does not close it again. This is the last point at
        // which a delayed write error can still keep the old record in place.
        if (::close(file.release()) != 0) throwFileError(Access::write, "close", temporary, errno);
        const QByteArray target = recordPath(name);
        if (::rename(temporary.constData(), target.constData()) != 0)
            throwFileError(Access::write, "rename", target, errno);
    } catch (...) {
        ::unlink(temporary.constData());
        // Whatever failed up to here, an existing record is untouched, as the rename is the last
        // step in the block. If the folder flush below throws, the new record is already in place.
        throw;
    }
    // The rename itself must reach the disk, or a power cut could bring the old record back after
    // the caller was told the new one was saved.
    syncFolder(folderPath);
}

std::optional<QByteArray> OfflineArchive::readRecord(const QString& name) const
{
    checkRecordName(name);
    const QByteArray path = recordPath(name);
    Descriptor file(retryingOpen(path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        // Covers a missing folder as well as a missing file, so reading before the first write
        // gives none.
        if (errno == ENOENT) return std::nullopt;
        throwFileError(Access::read, "open", path, errno);
    }
    const QByteArray box = readAll(file.get(), path);
    std::optional<QByteArray> plaintext = openRecord(key_, box, additionalData(name));
    if (!plaintext) throw InvalidRecord();
    return plaintext;
}

void OfflineArchive::remove(const QString& name) const
{
    checkRecordName(name);
    const QByteArray path = recordPath(name);
    if (::unlink(path.constData()) != 0 && errno != ENOENT) throwFileError(Access::remove, "unlink", path, errno);
}

// The error_code overload keeps std::filesystem from throwing its own exception, so callers meet
// only FileError for file system failures.
void OfflineArchive::removeAll() const
{
    const std::filesystem::path path(QFile::encodeName(folder_).toStdString());
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throwFileError(Access::remove, "remove", QFile::encodeName(folder_), error.value());
}

QStringList OfflineArchive::recordNames() const
{
    const QByteArray path = QFile::encodeName(folder_);
    FolderStream folder(::opendir(path.constData()));
    if (!folder) {
        if (errno == ENOENT) return {};
        throwFileError(Access::read, "opendir", path, errno);
    }
    QStringList names;
    for (;;) {
        // readdir() returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry) {
            if (errno != 0) throwFileError(Access::read, "readdir", path, errno);
            return names;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (isTemporaryName(entry->d_name)) continue;
        // Entries are not tested for type or against the record name rules, so a foreign file or
        // subfolder would be listed too.
        names.append(QFile::decodeName(entry->d_name));
    }
}

// Every file with the prefix counts as a leftover. An archive must not be constructed while
// another one writes to the same folder, or that write loses its temporary file and its rename
// fails.
void OfflineArchive::removeLeftoverTemporaryFiles() const
{
    const QByteArray path = QFile::encodeName(folder_);
    FolderStream folder(::opendir(path.constData()));
    // The folder does not exist before the first write, and other failures to open it are ignored
    // as well.
    if (!folder) return;
    // The descriptor belongs to the stream and is closed with it. Deleting relative to it needs no
    // full path for each entry.
    const int folderFd = ::dirfd(folder.get());
    while (const dirent* entry = ::readdir(folder.get())) {
        if (isTemporaryName(entry->d_name)) ::unlinkat(folderFd, entry->d_name, 0);
    }
}

} // namespace parlume
