/*
 * Finds the user's standard folders, picks where a chooser opens and converts a saved location to
 * and from JSON. A folder is looked up on the first call, and the answer, even none, is kept until
 * the program ends. The chooser's folder is instead checked on disk at each call.
 */
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelvo {

namespace {

std::optional<QString> firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList found = QStandardPaths::standardLocations(location);
    // Qt lists the locations by priority, so the front one is preferred.
    if (found.isEmpty() || found.front().isEmpty()) return std::nullopt;
    return found.front();
}

} // namespace

const std::optional<QString>& picturesFolder()
{
    static const std::optional<QString> folder = firstLocation(QStandardPaths::PicturesLocation);
    return folder;
}

const std::optional<QString>& downloadsFolder()
{
    static const std::optional<QString> folder = firstLocation(QStandardPaths::DownloadLocation);
    return folder;
}

const std::optional<QString>& documentsFolder()
{
    static const std::optional<QString> folder = firstLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

QUrl chooserFolder(const std::optional<QString>& folder)
{
    // isDir is also false for a path that no longer exists, so a deleted folder falls back to
    // home.
    if (folder && !folder->isEmpty() && QFileInfo(*folder).isDir()) return QUrl::fromLocalFile(*folder);
    return QUrl::fromLocalFile(QDir::homePath());
}

void to_json(parlume::Json& j, const AttachmentSaveLocation& location)
{
    parlume::put(j, "bookmark", location.bookmark);
    parlume::putOptional(j, "child", location.child);
}

void from_json(const parlume::Json& j, AttachmentSaveLocation& location)
{
    location.bookmark = parlume::required<QByteArray>(j, "bookmark");
    location.child = parlume::optional<QString>(j, "child");
}

} // namespace zelvo
