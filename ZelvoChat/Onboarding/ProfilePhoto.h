#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvo {

// The profile photo a person picks, as the relay keeps it: the picture read from the file with its
// orientation applied, scaled to at most 320 pixels on its long side and encoded as JPEG of
// quality 75, at most 131,072 bytes. None when the file cannot be read as a picture (a size its
// header lies about included) or the encoded photo would be larger. Blocks: run it off the
// interface thread.
std::optional<QByteArray> profilePhotoData(const QString& path);

inline constexpr int profilePhotoSide = 320;
inline constexpr qsizetype profilePhotoLargestBytes = 131'072;

} // namespace zelvo
