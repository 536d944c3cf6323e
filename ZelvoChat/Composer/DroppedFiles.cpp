#include "ZelvoChat/Composer/DroppedFiles.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/OffThread.h"

#include <QFile>
#include <QFileInfo>

namespace zelvo {

namespace {

[[noreturn]] void invalidFile()
{
    throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
}

} // namespace

parlume::MessageFile::Kind droppedFileKind(const QString& fileName)
{
    using Kind = parlume::MessageFile::Kind;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    static const QStringList images{"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "tif", "tiff"};
    static const QStringList videos{"mp4", "mov", "m4v", "webm", "mkv"};
    static const QStringList voices{"m4a", "aac", "opus", "ogg", "mp3", "wav"};
    if (images.contains(suffix)) return Kind::image;
    if (videos.contains(suffix)) return Kind::video;
    if (voices.contains(suffix)) return Kind::voice;
    return Kind::document;
}

bool areLocalFiles(const QList<QUrl>& urls)
{
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

std::vector<DraftAttachment> readDroppedFiles(const QList<QUrl>& urls)
{
    std::vector<DraftAttachment> drafts;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) invalidFile();
        const QFileInfo info(url.toLocalFile());
        DraftAttachment draft;
        draft.name = info.fileName();
        draft.kind = droppedFileKind(draft.name);
        const qint64 limit = parlume::MessageFile::maximumSize(draft.kind);
        // The size is checked before anything is read.
        if (!info.isFile() || info.size() <= 0 || info.size() > limit) invalidFile();
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) invalidFile();
        // A file that grew since it was measured is still read no further than its limit.
        draft.data = file.read(limit + 1);
        if (draft.data.isEmpty() || draft.data.size() > limit) invalidFile();
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

QCoro::Task<std::vector<DraftAttachment>> prepareDraftAttachments(QList<QUrl> urls)
{
    return runOffThread([urls = std::move(urls)] { return readDroppedFiles(urls); });
}

} // namespace zelvo
