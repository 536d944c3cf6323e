#include "ZelvoChat/Composer/DroppedFiles.h"

#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/OffThread.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

namespace {

using Kind = parlume::MessageFile::Kind;

[[noreturn]] void invalidFile()
{
    throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
}

[[noreturn]] void fileError(const char* operation, const QString& path)
{
    throw std::filesystem::filesystem_error(operation, path.toStdString(),
                                            std::error_code(errno, std::generic_category()));
}

// Whether the type is `family` ("image/", "video/") itself or derives from one of its types.
bool conforms(const QMimeType& type, QLatin1StringView family)
{
    if (type.name().startsWith(family)) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [family](const QString& ancestor) { return ancestor.startsWith(family); });
}

// Copies the rest of `from` into the private copy by pieces, refusing as soon as the running
// total passes `limit`; the source may grow while it is read.
void copyByPieces(int from, const parlume::FileHandle& to, std::int64_t limit, const QString& source,
                  const QString& copy, const DraftFileOptions& options)
{
    std::int64_t total = 0;
    while (true) {
        const QByteArray piece = parlume::readUpTo(from, draftCopyChunk, source);
        if (piece.isEmpty()) return;
        options.cancellation.throwIfCancelled();
        total += piece.size();
        if (total > limit) invalidFile();
        to.writeAll(piece, copy);
        if (options.copied) options.copied(total);
    }
}

} // namespace

parlume::MessageFile::Kind draftFileKind(const QString& path)
{
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(path);
    // The database's fallback type means it knows nothing of the file.
    if (!type.isValid() || type.isDefault()) return Kind::document;
    if (conforms(type, QLatin1StringView("image/"))) return Kind::image;
    if (conforms(type, QLatin1StringView("video/"))) return Kind::video;
    return Kind::document;
}

bool areLocalFiles(const QList<QUrl>& urls)
{
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

DraftAttachment prepareDraftAttachment(const QUrl& url, const DraftFileOptions& options)
{
    if (!url.isLocalFile()) invalidFile();
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile()) invalidFile();
    DraftAttachment draft;
    draft.name = info.fileName();
    draft.kind = draftFileKind(path);
    const std::int64_t limit = parlume::MessageFile::maximumSize(draft.kind);
    // The size decides before anything is read.
    if (info.size() <= 0 || info.size() > limit) invalidFile();

    const QByteArray native = QFile::encodeName(path);
    const parlume::FileHandle source(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (!source) fileError("open", path);
    if (info.size() <= largestDirectRead) {
        // Read to the end, one byte past the limit at most: a file that grew since it was
        // measured is refused below rather than sent cut short.
        QByteArray bytes = parlume::readUpTo(source.get(), std::min(limit, largestDirectRead) + 1, path);
        if (bytes.size() > largestDirectRead && limit > largestDirectRead) {
            // It grew past the size read in one go: the rest goes by pieces like a large file.
            parlume::PrivateAttachmentFile staged(QStringLiteral("upload"));
            parlume::FileHandle copy = staged.createFile();
            copy.writeAll(bytes, staged.path());
            copyByPieces(source.get(), copy, limit - bytes.size(), path, staged.path(), options);
            draft.data = parlume::AttachmentBytes::fromFile(std::move(copy), staged.path());
        } else {
            draft.data = std::move(bytes);
        }
    } else {
        // The copy is the user's plaintext: it lies in a private folder, which goes with `staged`
        // once the copy is written; its open descriptor keeps it for the draft's life.
        parlume::PrivateAttachmentFile staged(QStringLiteral("upload"));
        parlume::FileHandle copy = staged.createFile();
        copyByPieces(source.get(), copy, limit, path, staged.path(), options);
        draft.data = parlume::AttachmentBytes::fromFile(std::move(copy), staged.path());
    }
    // A file that shrank to nothing between the measure and the read.
    if (draft.data.size() < 1 || draft.data.size() > limit) invalidFile();
    return draft;
}

QCoro::Task<DroppedAttachments> prepareDraftAttachments(QList<QUrl> urls, parlume::CancellationToken cancellation)
{
    // The batch itself is not cancelled with the caller: a copy half made is not worth stopping
    // for, and its private file goes with it.
    QCoro::Task<std::vector<DraftAttachment>> preparing = runOffThread([urls = std::move(urls)] {
        std::vector<DraftAttachment> drafts;
        for (const QUrl& url : urls)
            drafts.push_back(prepareDraftAttachment(url));
        return drafts;
    });
    std::vector<DraftAttachment> drafts = co_await std::move(preparing);
    cancellation.throwIfCancelled();
    co_return DroppedAttachments{.id = QUuid::createUuid(), .files = std::move(drafts)};
}

} // namespace zelvo
