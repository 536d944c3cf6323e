/*
 * Identifies a file by device, inode and birth time rather than by its name alone. make and
 * resolve both read that identity through statOf, so stored and present values are comparable.
 * resolve tries the stored path, then scans its parent folder, while encoded and decode carry the
 * four values through JSON.
 */
#include "ZelvoChat/Attachments/FileReference.h"

#include "ParlumeCore/Codec/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zelvo {

namespace {

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born = 0;
};

std::optional<Identity> statOf(const QString& path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) !=
        0)
        return std::nullopt;
    // stx_mask tells whether the birth time was really filled in. 2 s and 5 ns give 2000000005.
    const std::int64_t born =
        info.stx_mask & STATX_BTIME ? std::int64_t(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec : 0;
    return Identity{std::uint64_t(::makedev(info.stx_dev_major, info.stx_dev_minor)), std::uint64_t(info.stx_ino),
                    born};
}

} // namespace

std::optional<FileReference> FileReference::make(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto info = statOf(absolute);
    if (!info) return std::nullopt;
    return FileReference{QDir::cleanPath(absolute), info->device, info->inode, info->born};
}

std::optional<QString> FileReference::resolve() const
{
    if (path.isEmpty()) return std::nullopt;
    const auto same = [this](const Identity& info) {
        // Inode numbers are reused after a deletion, so the birth time must match too, unless
        // either side does not know it.
        return info.device == device && info.inode == inode && (born == 0 || info.born == 0 || info.born == born);
    };
    // Another file now under the old name fails the comparison, and the search goes on in the
    // folder.
    if (const auto info = statOf(path); info && same(*info)) return path;
    // Renamed in its folder: the same inode under another name one level down the parent.
    const QString parent = QFileInfo(path).path();
    DIR* folder = ::opendir(QFile::encodeName(parent).constData());
    if (!folder) return std::nullopt;
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(folder)) {
        // The entry's own inode number is a cheap filter that spares a statx call for the other
        // names; device and birth time are confirmed below.
        if (std::uint64_t(entry->d_ino) != inode) continue;
        const QString candidate = QDir(parent).filePath(QFile::decodeName(entry->d_name));
        if (const auto info = statOf(candidate); info && same(*info)) {
            found = candidate;
            // Leaves the loop instead of returning, so that the folder is still closed.
            break;
        }
    }
    ::closedir(folder);
    return found;
}

QByteArray FileReference::encoded() const
{
    const parlume::Json json{{"path", path.toStdString()}, {"device", device}, {"inode", inode}, {"born", born}};
    return QByteArray::fromStdString(json.dump());
}

std::optional<FileReference> FileReference::decode(const QByteArray& bytes)
{
    // With exceptions off, malformed text gives a discarded value, which the is_object test then
    // refuses.
    const parlume::Json json = parlume::Json::parse(bytes.toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("path") || !json["path"].is_string() || !json.contains("device") ||
        !json["device"].is_number_unsigned() || !json.contains("inode") || !json["inode"].is_number_unsigned())
        return std::nullopt;
    // A missing birth time reads as 0, which resolve treats as unknown.
    const std::int64_t born =
        json.contains("born") && json["born"].is_number_integer() ? json["born"].get<std::int64_t>() : 0;
    return FileReference{QString::fromStdString(json["path"].get<std::string>()), json["device"].get<std::uint64_t>(),
                         json["inode"].get<std::uint64_t>(), born};
}

} // namespace zelvo
