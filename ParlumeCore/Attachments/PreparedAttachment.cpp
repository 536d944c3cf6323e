#include "ParlumeCore/Attachments/PreparedAttachment.h"

#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QFile>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlume {

namespace {

[[noreturn]] void invalidFile()
{
    throw MessagingError(MessagingError::Case::invalidFile);
}

[[noreturn]] void throwFileError(const char* operation, const QString& path, int error)
{
    throw std::filesystem::filesystem_error(operation, std::filesystem::path(QFile::encodeName(path).toStdString()),
                                            std::error_code(error, std::generic_category()));
}

// The description of a file too large to be sent whole. Only videos and documents may be chunked,
// and a chunked file is never a sticker; an album is dropped, as no album holds such a file.
MessageFile chunkedDescription(const QString& name, std::int64_t size, MessageFile::Kind kind, bool sticker,
                               const std::optional<StickerPosition>& stickerPosition,
                               std::optional<QByteArray> videoPoster, std::optional<std::int64_t> videoDurationMS)
{
    MessageFile file;
    file.name = name;
    file.size = size;
    file.kind = kind;
    file.chunked = true;
    file.videoPoster = std::move(videoPoster);
    file.videoDurationMS = videoDurationMS;
    file.key = QByteArray(32, Qt::Uninitialized);
    if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(file.key.data()), static_cast<int>(file.key.size())) != 1)
        throw CryptoError(CryptoError::Kind::library, "RAND_priv_bytes");
    if (!file.isValid() || sticker || stickerPosition) invalidFile();
    return file;
}

// Reads a whole file of at most `limit` bytes; a file that grew past it is refused.
QByteArray readSmallFile(int fd, std::int64_t limit, const QString& path)
{
    QByteArray data = readUpTo(fd, limit + 1, path);
    if (data.size() > limit) invalidFile();
    return data;
}

// Copies the rest of `from` into `to`; returns the number of bytes copied. The kernel copies
// without passing the bytes through this process where it can.
std::int64_t copyFile(int from, const FileHandle& to, const QString& sourcePath, const QString& stagedPath)
{
    std::int64_t copied = 0;
    bool kernelCopy = true;
    QByteArray buffer;
    while (true) {
        if (kernelCopy) {
            const ssize_t got = ::copy_file_range(from, nullptr, to.get(), nullptr, 1 << 30, 0);
            if (got > 0) {
                copied += got;
                continue;
            }
            if (got == 0) return copied;
            if (errno == EINTR) continue;
            if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP)
                throwFileError("copy_file_range", stagedPath, errno);
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        const ssize_t got = ::read(from, buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("read", sourcePath, errno);
        }
        if (got == 0) return copied;
        to.writeAll(QByteArrayView(buffer.constData(), got), stagedPath);
        copied += got;
    }
}

} // namespace

PreparedAttachment::PreparedAttachment(Private, MessageFile file, AttachmentBytes data)
    : file_(std::move(file)), data_(std::move(data))
{}

std::shared_ptr<PreparedAttachment>
PreparedAttachment::create(AttachmentBytes data, const QString& name, MessageFile::Kind kind, bool sticker,
                           std::optional<StickerPosition> stickerPosition, std::optional<PhotoAlbum> album,
                           std::optional<QByteArray> videoPoster, std::optional<std::int64_t> videoDurationMS)
{
    if (data.size() <= MessageFile::maximumWholeSize) {
        auto whole = sealed(data.toByteArray(), name, kind, sticker, std::move(stickerPosition), std::move(album),
                            std::move(videoPoster), videoDurationMS, false);
        return std::make_shared<PreparedAttachment>(Private{}, std::move(whole.file), std::move(whole.body));
    }
    MessageFile file =
        chunkedDescription(name, data.size(), kind, sticker, stickerPosition, std::move(videoPoster), videoDurationMS);
    return std::make_shared<PreparedAttachment>(Private{}, std::move(file), std::move(data));
}

std::shared_ptr<PreparedAttachment>
PreparedAttachment::fromFile(const QString& path, const QString& name, MessageFile::Kind kind, bool sticker,
                             std::optional<StickerPosition> stickerPosition, std::optional<PhotoAlbum> album,
                             std::optional<QByteArray> videoPoster, std::optional<std::int64_t> videoDurationMS)
{
    const QByteArray native = QFile::encodeName(path);
    const FileHandle source(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (!source) throwFileError("open", path, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) throwFileError("fstat", path, errno);
    if (!S_ISREG(info.st_mode)) invalidFile();
    const std::int64_t size = info.st_size;

    if (size <= MessageFile::maximumWholeSize) {
        return create(readSmallFile(source.get(), MessageFile::maximumWholeSize, path), name, kind, sticker,
                      std::move(stickerPosition), std::move(album), std::move(videoPoster), videoDurationMS);
    }
    MessageFile file =
        chunkedDescription(name, size, kind, sticker, stickerPosition, std::move(videoPoster), videoDurationMS);
    // The staged copy is plaintext: it goes into a private folder, owner-only, and its name goes
    // with the folder as soon as it is written; the open descriptor alone keeps it for the upload.
    PrivateAttachmentFile staged(QStringLiteral("upload"));
    FileHandle copy = staged.createFile();
    // A file that changed size while it was copied would not match its description.
    if (copyFile(source.get(), copy, path, staged.path()) != size) invalidFile();
    return std::make_shared<PreparedAttachment>(Private{}, std::move(file),
                                                AttachmentBytes::fromFile(std::move(copy), staged.path()));
}

bool PreparedAttachment::uploading() const
{
    std::lock_guard lock(mutex_);
    return uploading_;
}

std::int64_t PreparedAttachment::nextPart() const
{
    std::lock_guard lock(mutex_);
    return nextPart_;
}

std::optional<QByteArray> PreparedAttachment::stagedPart() const
{
    std::lock_guard lock(mutex_);
    return stagedPart_;
}

std::shared_ptr<PreparedAttachment> PreparedAttachment::withAlbum(const std::optional<PhotoAlbum>& album)
{
    if (!album || album == file_.album) return shared_from_this();
    MessageFile file = file_;
    file.album = album;
    if (!file.isValid()) invalidFile();
    // The album is not bound into the sealed body, which therefore serves as it is.
    return std::make_shared<PreparedAttachment>(Private{}, std::move(file), data_);
}

QUrl PreparedAttachment::partURL(const QUrl& url, std::int64_t number, std::int64_t parts)
{
    if (url.isEmpty()) return url;
    return appendingQueryItems(
        url, {{QStringLiteral("part"), QString::number(number)}, {QStringLiteral("parts"), QString::number(parts)}});
}

QCoro::Task<void> PreparedAttachment::upload(RelayDoor door, RelayRequest request, CancellationToken token)
{
    // The object stays alive until its upload ends, whoever else lets it go meanwhile.
    const auto self = shared_from_this();
    {
        std::lock_guard lock(mutex_);
        if (uploading_) invalidFile();
        uploading_ = true;
    }
    struct EndUpload {
        PreparedAttachment* owner;
        ~EndUpload()
        {
            std::lock_guard lock(owner->mutex_);
            owner->uploading_ = false;
        }
    } endUpload{this};

    request.method = "PUT";
    request.setHeader("Content-Type", "application/octet-stream");
    if (isChunked()) {
        co_await uploadParts(std::move(door), std::move(request), std::move(token));
    } else {
        co_await uploadWhole(std::move(door), std::move(request), std::move(token));
    }
}

QCoro::Task<void> PreparedAttachment::uploadWhole(RelayDoor door, RelayRequest request, CancellationToken token)
{
    // Nothing records a finished whole upload: another call sends the body again.
    request.body = data_.toByteArray();
    co_await door.sendResending(std::move(request), std::move(token));
}

QCoro::Task<void> PreparedAttachment::uploadParts(RelayDoor door, RelayRequest request, CancellationToken token)
{
    const std::int64_t parts = partCount(file_);
    while (true) {
        std::int64_t number = 0;
        std::optional<QByteArray> sealedPart;
        {
            std::lock_guard lock(mutex_);
            number = nextPart_;
            sealedPart = stagedPart_;
        }
        if (number >= parts) co_return;
        token.throwIfCancelled();
        if (!sealedPart) {
            sealedPart = sealPart(file_, data_, number);
            std::lock_guard lock(mutex_);
            stagedPart_ = sealedPart;
        }
        // Each part's address starts from the caller's request, so the items of one part never
        // carry over to the next.
        RelayRequest partRequest = request;
        partRequest.url = partURL(request.url, number, parts);
        partRequest.body = *std::exchange(sealedPart, std::nullopt);
        // Each part has its own resend; the part sealed for a failed attempt stays staged above,
        // so a resumed upload sends those very bytes again.
        co_await door.sendResending(std::move(partRequest), token);
        std::lock_guard lock(mutex_);
        stagedPart_.reset();
        nextPart_ = number + 1;
    }
}

} // namespace parlume
