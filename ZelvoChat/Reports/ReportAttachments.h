#pragma once

// What a problem report carries besides its text: a picture the user pasted or chose, turned into
// a PNG small enough to travel inside the report, and a video file checked for its container and
// size. Both are synchronous and hold no shared state: the form runs them off the main thread.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace zelvo {

// Why a picture cannot be attached. The form shows one text for both.
class ReportImageError : public std::runtime_error {
public:
    enum class Code {
        fileReadCorruptFile, // not a picture, or more than 50 MiB of it
        fileReadTooLarge,    // too many pixels to decode, or no PNG of 2 MiB at 159 pixels
    };

    ReportImageError(Code code, const char* detail) : std::runtime_error(detail), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// PNG bytes of at most 2,097,152, the picture's longer side at most 1,600 pixels and smaller by a
// quarter each time the PNG is still too large; never the given bytes or their metadata. The
// picture's declared size is read before anything is decoded: one over 100 megapixels is refused
// as too large, so a small file declaring a huge picture cannot exhaust memory.
QByteArray reportPNGData(const QByteArray& image);

// A video file chosen for a report: an MP4/QuickTime file of an accepted major brand, or WebM, of
// at most 24 MiB.
struct ReportVideoAttachment {
    enum class ReadError {
        format, // empty, shorter than 16 bytes, or not an accepted container
        size,   // larger than 25,165,824 bytes
    };

    // A refusal of the file's contents.
    class Refused : public std::runtime_error {
    public:
        explicit Refused(ReadError error);
        ReadError error() const noexcept { return error_; }

    private:
        ReadError error_;
    };

    // The file does not open or does not read.
    class FileFailure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr qint64 maximumBytes = 25'165'824;

    QString name; // the file's last path component
    QByteArray data;

    // Reads at most one byte beyond the limit; throws Refused (size before format) or FileFailure.
    static ReportVideoAttachment read(const QString& path);
    // The container test on the first bytes (at most 128 are looked at).
    static bool isAcceptedContainer(const QByteArray& head);
};

} // namespace zelvo
