/*
 * Derives the name an account's history is stored under, maps that name to a folder and erases
 * such a folder as a whole. Erasing passes two tests: remove() checks the name before building a
 * path from it, then checks the shape of the finished path before anything is deleted. It also
 * holds the logging helper for history failures.
 */
#include "ZelvoChat/Conversation/OfflineHistoryStorage.h"

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ZelvoChat/Build/Logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zelvo {

using parlume::OfflineArchive;

namespace {

// Used both to build names and to recognise them; with another value, folders already on disk
// would be neither found nor erased.
constexpr const char* keyNamePrefix = "offline-history-v1-";
constexpr const char* historyFolderName = "OfflineHistory";

} // namespace

QString OfflineHistoryStorage::keyName(const parlume::RelayConfiguration& account,
                                       const parlume::DeviceIdentity& identity)
{
    // The order, the letter case and the line feeds all enter the digest. A new token alone gives
    // another name, and so another folder.
    const QStringList lines{parlume::relayAddressAlias(account.address), account.deviceID.toUpper(), account.token,
                            identity.publicKeyText()};
    const QByteArray digest =
        QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
    return QLatin1String(keyNamePrefix) + QString::fromLatin1(digest.toHex());
}

bool OfflineHistoryStorage::isKeyName(const QString& name)
{
    const QLatin1String prefix(keyNamePrefix);
    // 64 is the length of a SHA-256 digest in hex. Since only 0-9 and a-f may follow the prefix,
    // an accepted name holds no slash or dot and stays a single path component.
    if (name.size() != prefix.size() + 64 || !name.startsWith(prefix)) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

QString OfflineHistoryStorage::folder(const QString& keyName)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Going on with an empty location would give a path starting at the file system's root.
    if (data.isEmpty())
        throw OfflineArchive::FileError(OfflineArchive::FileError::Code::fileNoSuchFile, 0,
                                        "the user's data folder cannot be determined");
    return data + QStringLiteral("/fr.parlume.zelvochat/") + QLatin1String(historyFolderName) + QLatin1Char('/') +
           keyName;
}

bool OfflineHistoryStorage::isErasableFolder(const QString& folder)
{
    // Cleaning drops a trailing slash, which would leave the file name empty, and resolves "..": a
    // key folder followed by "/.." is judged as its parent and refused.
    const QFileInfo info(QDir::cleanPath(folder));
    return isKeyName(info.fileName()) && QFileInfo(info.path()).fileName() == QLatin1String(historyFolderName);
}

void OfflineHistoryStorage::remove(const QString& keyName)
{
    if (!isKeyName(keyName)) {
        qCWarning(lcOfflineHistory, "Refused to remove the storage of a malformed key name");
        return;
    }
    QString path;
    try {
        path = folder(keyName);
    } catch (const std::exception&) {
        return;
    }
    if (!isErasableFolder(path)) return;
    // With an error code, remove_all() reports a file system failure there instead of throwing, so
    // a folder may remain in part without notice.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

void logOfflineHistoryFailure(const char* what, const std::exception& error)
{
    // Only the code's name is logged, as the exception's own text might contain a path.
    if (const auto* file = dynamic_cast<const OfflineArchive::FileError*>(&error))
        qCWarning(lcOfflineHistory, "%s failed: %s", what, OfflineArchive::FileError::codeName(file->code()));
    else
        qCWarning(lcOfflineHistory, "%s failed", what);
}

} // namespace zelvo
