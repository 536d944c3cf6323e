#pragma once

// The bytes of an attached file, sealed or plain, wherever they are: in memory for a small file, or
// in a file on disk for a large one (a download assembled part by part, a file staged for upload),
// read through an open descriptor. A file of up to 1 GB is thus handed around without ever being
// copied into memory: readers take it part by part with read(), and only a caller that really
// needs one contiguous block asks for view(), which maps the file read-only.
//
// A file-backed value keeps its descriptor, not its name: the private folder the file was written
// in can be removed at once, and the plaintext leaves the disk when the last copy of the value
// goes, or with the process if it crashes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace parlume {

// An open file descriptor, closed when its owner goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    void reset() noexcept;

    // Writes all of `bytes` at the current position. Throws std::filesystem::filesystem_error.
    void writeAll(QByteArrayView bytes, const QString& path) const;

private:
    int fd_ = -1;
};

// Reads from the current position of `fd` until its end or `count` bytes, whichever comes first,
// however short each read of the file system is (a network volume hands a file over in pieces).
// Throws std::filesystem::filesystem_error.
QByteArray readUpTo(int fd, std::int64_t count, const QString& pathForErrors = {});

class AttachmentBytes {
public:
    AttachmentBytes() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a byte string is the common case.
    AttachmentBytes(QByteArray bytes) : memory_(std::move(bytes)) {}

    // The content of an open file, as long as it is at this moment. The file must not change
    // afterwards. Throws std::filesystem::filesystem_error when its size cannot be read.
    static AttachmentBytes fromFile(FileHandle handle, const QString& pathForErrors = {});
    // Opens a file for reading. Throws std::filesystem::filesystem_error.
    static AttachmentBytes fromFile(const QString& path);

    std::int64_t size() const;
    bool isEmpty() const { return size() == 0; }
    bool isFileBacked() const { return file_ != nullptr; }

    // Copies `length` bytes from `offset` into `out`. Throws std::out_of_range for a range outside
    // the bytes and std::filesystem::filesystem_error when the file cannot be read.
    void read(std::int64_t offset, char* out, std::int64_t length) const;
    QByteArray read(std::int64_t offset, std::int64_t length) const;
    // Hands all bytes to `sink` in order: memory as one block, a file in parts of at most
    // copyPartSize, so that saving or exporting a 1 GB file holds one part in memory at a time.
    // What `sink` throws is passed on; std::filesystem::filesystem_error when the file cannot be
    // read.
    void forEachPart(const std::function<void(QByteArrayView)>& sink) const;
    static constexpr std::int64_t copyPartSize = 1 << 20;

    // All bytes as one block, valid while this value (or a copy) lives: memory as it is, a file
    // through a read-only mapping made on first use. Throws std::filesystem::filesystem_error when
    // the file cannot be mapped.
    QByteArrayView view() const;
    // A copy in memory; meant for small files.
    QByteArray toByteArray() const;

    // Equal contents, wherever they are held.
    bool operator==(const AttachmentBytes& other) const;

private:
    struct FileContent;
    QByteArray memory_;
    std::shared_ptr<FileContent> file_;
};

} // namespace parlume
