/*
 * Serves content from memory or from an open descriptor through one set of readers; a null `file_`
 * selects the memory path. Copies of a file-backed value share one FileContent, and with it the
 * descriptor, the size taken at the start and the mapping. Part-wise reading, block comparison and
 * copying out all end in the positioned read, which checks the range first, while view() maps the
 * file once for all copies. Failed system calls surface as filesystem_error carrying the path and
 * errno.
 */
#include "ParlumeCore/Attachments/AttachmentBytes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlume {

namespace {

[[noreturn]] void throwFileError(const char* operation, const QString& path, int error)
{
    throw std::filesystem::filesystem_error(operation, std::filesystem::path(QFile::encodeName(path).toStdString()),
                                            std::error_code(error, std::generic_category()));
}

void checkRange(std::int64_t offset, std::int64_t length, std::int64_t size)
{
    // Subtracting instead of adding `offset + length` keeps huge values from overflowing; the
    // earlier tests make `size - offset` non-negative. With size 10 and offset 4, length 6 passes
    // and 7 throws; offset 10 with length 0 is a valid empty range.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        throw std::out_of_range("attachment bytes: range outside the content");
}

} // namespace

// ----- FileHandle -----------------------------------------------------------------------------

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        // Closes the descriptor held so far, which would otherwise leak once `fd_` is overwritten.
        // The self-assignment test matters here: without it, this would close the very descriptor
        // being moved.
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::release() noexcept
{
    // Leaving -1 behind passes ownership on, so this object's destructor closes nothing.
    return std::exchange(fd_, -1);
}

void FileHandle::reset() noexcept
{
    if (fd_ >= 0) ::close(fd_); // a failure to close a file we only wrote through is not reported
    fd_ = -1;
}

void FileHandle::writeAll(QByteArrayView bytes, const QString& path) const
{
    const char* next = bytes.data();
    std::int64_t left = bytes.size();
    while (left > 0) {
        // One write may take fewer bytes than asked, so the loop advances by what was really
        // written. Each request is capped at 1 GiB.
        const ssize_t written = ::write(fd_, next, static_cast<size_t>(std::min<std::int64_t>(left, 1 << 30)));
        if (written < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            throwFileError("write", path, errno);
        }
        next += written;
        left -= written;
    }
}

// ----- AttachmentBytes ------------------------------------------------------------------------

struct AttachmentBytes::FileContent {
    FileHandle handle;
    std::int64_t size = 0;
    QString path; // only for error messages
    // Copies on several threads may ask for the view at once; the flag lets one of them map.
    std::once_flag mapOnce;
    void* mapping = nullptr;
    // The errno of a failed mapping, kept because the attempt is not repeated and later callers
    // must report it too.
    int mapError = 0;

    ~FileContent()
    {
        if (mapping) ::munmap(mapping, static_cast<size_t>(size));
    }
};

QByteArray readUpTo(int fd, std::int64_t count, const QString& pathForErrors)
{
    QByteArray data(count, Qt::Uninitialized);
    std::int64_t filled = 0;
    while (filled < data.size()) {
        const ssize_t got = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("read", pathForErrors, errno);
        }
        // End of file before `count` bytes: with a count of 100 and 60 bytes left, the result is
        // cut to 60 below.
        if (got == 0) break;
        filled += got;
    }
    data.truncate(filled);
    return data;
}

AttachmentBytes AttachmentBytes::fromFile(FileHandle handle, const QString& pathForErrors)
{
    struct stat info {};
    // On failure the handle, taken by value, still closes the descriptor.
    if (::fstat(handle.get(), &info) != 0) throwFileError("fstat", pathForErrors, errno);
    AttachmentBytes bytes;
    bytes.file_ = std::make_shared<FileContent>();
    bytes.file_->handle = std::move(handle);
    bytes.file_->size = static_cast<std::int64_t>(info.st_size);
    bytes.file_->path = pathForErrors;
    return bytes;
}

AttachmentBytes AttachmentBytes::fromFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    FileHandle handle(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (!handle) throwFileError("open", path, errno);
    return fromFile(std::move(handle), path);
}

std::int64_t AttachmentBytes::size() const
{
    return file_ ? file_->size : memory_.size();
}

void AttachmentBytes::read(std::int64_t offset, char* out, std::int64_t length) const
{
    checkRange(offset, length, size());
    if (!file_) {
        std::copy_n(memory_.constData() + offset, length, out);
        return;
    }
    while (length > 0) {
        // pread leaves the shared file position alone, so copies can read independently, and a
        // handle just written through needs no rewind.
        const ssize_t got =
            ::pread(file_->handle.get(), out, static_cast<size_t>(std::min<std::int64_t>(length, 1 << 30)),
                    static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("pread", file_->path, errno);
        }
        // The file is shorter than when it was taken: someone cut it behind our back.
        if (got == 0) throwFileError("pread", file_->path, EIO);
        out += got;
        offset += got;
        length -= got;
    }
}

// An empty memory value still calls `sink` once with an empty view; an empty file never calls it.
void AttachmentBytes::forEachPart(const std::function<void(QByteArrayView)>& sink) const
{
    if (!file_) {
        sink(memory_);
        return;
    }
    const std::int64_t total = size();
    QByteArray part(qsizetype(std::min(copyPartSize, std::max<std::int64_t>(total, 1))), Qt::Uninitialized);
    for (std::int64_t offset = 0; offset < total; offset += part.size()) {
        const std::int64_t length = std::min<std::int64_t>(part.size(), total - offset);
        read(offset, part.data(), length);
        // The view points into a buffer the next round overwrites, so `sink` must copy what it
        // wants to keep. A file of 2.5 MiB arrives as 1, 1 and 0.5 MiB.
        sink(QByteArrayView(part.constData(), qsizetype(length)));
    }
}

QByteArray AttachmentBytes::read(std::int64_t offset, std::int64_t length) const
{
    checkRange(offset, length, size());
    if (!file_) return memory_.mid(offset, length);
    QByteArray out(length, Qt::Uninitialized);
    read(offset, out.data(), length);
    return out;
}

QByteArrayView AttachmentBytes::view() const
{
    if (!file_) return QByteArrayView(memory_);
    // mmap rejects a length of zero, so an empty file gets an empty view without a mapping.
    if (file_->size == 0) return {};
    FileContent& content = *file_;
    std::call_once(content.mapOnce, [&content] {
        void* mapped =
            ::mmap(nullptr, static_cast<size_t>(content.size), PROT_READ, MAP_SHARED, content.handle.get(), 0);
        if (mapped == MAP_FAILED) {
            content.mapError = errno;
        } else {
            content.mapping = mapped;
        }
    });
    // Tested outside the once block, so every later call after a failed mapping throws as well.
    if (!content.mapping) throwFileError("mmap", content.path, content.mapError);
    return QByteArrayView(static_cast<const char*>(content.mapping), content.size);
}

QByteArray AttachmentBytes::toByteArray() const
{
    if (!file_) return memory_;
    return read(0, size());
}

bool AttachmentBytes::operator==(const AttachmentBytes& other) const
{
    // Equal sizes let one offset and length serve both sides in the loop below.
    if (size() != other.size()) return false;
    if (!file_ && !other.file_) return memory_ == other.memory_;
    constexpr std::int64_t block = 1 << 20;
    QByteArray mine(block, Qt::Uninitialized);
    QByteArray theirs(block, Qt::Uninitialized);
    for (std::int64_t offset = 0; offset < size(); offset += block) {
        const std::int64_t length = std::min(block, size() - offset);
        read(offset, mine.data(), length);
        other.read(offset, theirs.data(), length);
        if (!std::equal(mine.constData(), mine.constData() + length, theirs.constData())) return false;
    }
    return true;
}

} // namespace parlume
