#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlume {

namespace {

const QString folderPrefix = QStringLiteral("zelvochat-");

[[noreturn]] void throwFileError(const char* operation, const QString& path, int error)
{
    throw std::filesystem::filesystem_error(operation, std::filesystem::path(QFile::encodeName(path).toStdString()),
                                            std::error_code(error, std::generic_category()));
}

bool isAllowedName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\');
}

bool isPrivateFolderName(const QString& name)
{
    return name.startsWith(folderPrefix) && parseUuidStrict(QStringView(name).mid(folderPrefix.size()));
}

FileHandle openFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return FileHandle(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool tryLock(const FileHandle& folder)
{
    int result = 0;
    do {
        result = ::flock(folder.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void sweepOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            PrivateAttachmentFile::removeStale();
        } catch (const std::exception&) {
            // The sweep only tidies up; making a new folder must not depend on it.
        }
    });
}

} // namespace

QString PrivateAttachmentFile::rootDirectory()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (root.isEmpty()) throwFileError("cache directory", root, ENOENT);
    if (!QDir().mkpath(root)) throwFileError("mkdir", root, errno ? errno : EACCES);
    return root;
}

int PrivateAttachmentFile::removeStale()
{
    const QDir root(rootDirectory());
    int removed = 0;
    const auto names = root.entryList({folderPrefix + QLatin1Char('*')},
                                      QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isPrivateFolderName(name)) continue;
        const QString path = root.filePath(name);
        const FileHandle folder = openFolder(path);
        // A folder its owner still holds is in use; one that is being made right now is locked
        // before anything is written into it.
        if (!folder || !tryLock(folder)) continue;
        if (QDir(path).removeRecursively()) ++removed;
    }
    return removed;
}

PrivateAttachmentFile::PrivateAttachmentFile(const QString& name)
{
    if (!isAllowedName(name)) throw MessagingError(MessagingError::Case::invalidFile);
    sweepOnce();
    const QString root = rootDirectory();

    // A sweep in another process may catch a folder between its making and its locking; the folder
    // is then gone, and a fresh one is made.
    for (int attempt = 0;; ++attempt) {
        const QString directory = root + QLatin1Char('/') + folderPrefix + uuidText(QUuid::createUuid());
        const QByteArray native = QFile::encodeName(directory);
        if (::mkdir(native.constData(), 0700) != 0) throwFileError("mkdir", directory, errno);
        // The mode given to mkdir passes through the umask, which may only take bits away.
        if (::chmod(native.constData(), 0700) != 0) {
            const int error = errno;
            ::rmdir(native.constData());
            throwFileError("chmod", directory, error);
        }
        FileHandle folder = openFolder(directory);
        if (!folder) throwFileError("open", directory, errno);
        struct stat info {};
        if (tryLock(folder) && ::fstat(folder.get(), &info) == 0 && info.st_nlink > 0) {
            directory_ = directory;
            path_ = directory + QLatin1Char('/') + name;
            lock_ = std::move(folder);
            return;
        }
        if (attempt >= 3) throwFileError("flock", directory, EBUSY);
    }
}

PrivateAttachmentFile::~PrivateAttachmentFile()
{
    // Best effort: whatever cannot be removed now is left to the next sweep.
    QDir(directory_).removeRecursively();
}

FileHandle PrivateAttachmentFile::createFile() const
{
    const QByteArray native = QFile::encodeName(path_);
    FileHandle file(::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throwFileError("open", path_, errno);
    if (::fchmod(file.get(), 0600) != 0) throwFileError("fchmod", path_, errno);
    return file;
}

} // namespace parlume
