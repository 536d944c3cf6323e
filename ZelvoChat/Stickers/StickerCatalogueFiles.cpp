/*
 * Decides which catalogue stickers must be fetched and runs the fetch. prepareStickers() asks
 * stickerNeedsDownload() about each entry, hands those that need it to the given download and
 * raises the revision if any arrived. A file that passes its hash is remembered in checked_, so
 * later calls compare only its size.
 */
#include "ZelvoChat/Stickers/StickerCatalogueFiles.h"

#include "ZelvoChat/Stickers/CatalogStickerDrag.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zelvo {

std::optional<QString> StickerCatalogueFiles::path(const CatalogStickerEntry& entry) const
{
    // Neither pattern admits a slash or a dot, so the name cannot climb out of the folder:
    // "Sticker-a" with "png" gives "Sticker-a.png".
    static const QRegularExpression safeId(QStringLiteral("^Sticker-[A-Za-z0-9_-]+$"));
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    if (!CatalogStickerDrag::acceptedId(true, entry.id) || !safeId.match(entry.id).hasMatch()) return std::nullopt;
    if (entry.extension && !word.match(*entry.extension).hasMatch()) return std::nullopt;
    const QString name = entry.extension ? entry.id + QLatin1Char('.') + *entry.extension : entry.id;
    return QDir(folder_).filePath(name);
}

bool StickerCatalogueFiles::stickerNeedsDownload(const CatalogStickerEntry& entry)
{
    const std::optional<QString> file = path(entry);
    if (!file) return true;
    if (checked_.contains(entry.id)) {
        const QFileInfo info(*file);
        return !info.isFile() || info.size() != entry.size;
    }
    QFile read(*file);
    if (!read.open(QIODevice::ReadOnly) || read.size() != entry.size) return true;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&read) || read.error() != QFileDevice::NoError) return true;
    // toHex() writes lowercase, while a catalogue may spell the hash in capitals.
    if (QString::fromLatin1(hash.result().toHex()).compare(entry.sha256, Qt::CaseInsensitive) != 0) return true;
    checked_.insert(entry.id);
    return false;
}

QCoro::Task<void> StickerCatalogueFiles::prepareStickers(std::optional<std::vector<CatalogStickerEntry>> catalogue,
                                                         Download download)
{
    if (preparing_ || !catalogue) co_return;
    std::vector<CatalogStickerEntry> needed;
    for (const CatalogStickerEntry& entry : *catalogue)
        if (stickerNeedsDownload(entry)) needed.push_back(entry);
    if (needed.empty()) co_return;
    // Set before the first suspension, so a call made while the download is awaited returns at
    // once.
    preparing_ = true;
    int arrived = 0;
    try {
        QCoro::Task<int> downloading = download(std::move(needed));
        arrived = co_await std::move(downloading);
    } catch (...) {
        // Without this reset a failed download would block every later run.
        preparing_ = false;
        throw;
    }
    if (arrived > 0) ++revision_;
    preparing_ = false;
}

} // namespace zelvo
