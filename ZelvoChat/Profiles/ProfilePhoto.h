#pragma once

// The profile photo as the relay keeps it, made in one place for every feature that makes one
// (the first run, the own profile sheet): the picture with its orientation applied, decoded
// straight to at most 320 pixels on its long side under the reader's allocation limit, and
// encoded as JPEG of quality 75, at most 131,072 bytes. Blocks: run it off the interface thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvo {

inline constexpr int profilePhotoSide = 320;
inline constexpr qsizetype profilePhotoLargestBytes = 131'072;

struct ProfilePhotoJPEG {
    enum class Failure {
        // Not a picture this system reads (HEIC among them), or none was given.
        notAPicture,
        // The encoded photo would be over the byte limit, or could not be encoded.
        notEncoded,
    };
    std::optional<QByteArray> jpeg;
    Failure failure = Failure::notAPicture;
};

// From a picture's bytes; none stands for a file that could not be opened.
ProfilePhotoJPEG profilePhotoJPEG(const std::optional<QByteArray>& picture,
                                  qsizetype largestBytes = profilePhotoLargestBytes);
// From a file the user chose; a file too large to be a photo is not a picture.
ProfilePhotoJPEG profilePhotoJPEG(const QString& path);

// The photo's bytes, none on either failure.
std::optional<QByteArray> profilePhotoData(const QString& path);

} // namespace zelvo
