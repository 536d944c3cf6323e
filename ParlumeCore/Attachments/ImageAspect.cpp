/*
 * Finds the width-to-height ratio of a JPEG, PNG, GIF or WebP picture from its header fields,
 * without decoding pixels. imageAspect asks imageProperties, which picks one parser by the leading
 * signature; the parser returns the stored size and an orientation. Except for GIF, the parsers
 * walk length-prefixed segments or chunks, and EXIF blocks go through one shared TIFF reader. All
 * reads pass through a bounds-checked view, so truncated input ends in an empty result or, once
 * the size is known, in the default orientation 1. Nothing is kept between calls.
 */
#include "ParlumeCore/Attachments/ImageAspect.h"

#include <cstring>

namespace parlume {

namespace {

// Bounds-checked reads: every accessor answers none past the end instead of reading it.
class Bytes {
public:
    // Borrows the caller's bytes, which must outlive this view and its slices. The unsigned cast
    // keeps bytes from 0x80 up positive, so comparisons such as with 0xFF hold.
    explicit Bytes(QByteArrayView bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size())
    {}
    Bytes(const unsigned char* data, qsizetype size) : data_(data), size_(size) {}

    qsizetype size() const { return size_; }
    bool has(qsizetype offset, qsizetype length) const
    {
        // Subtracting from size_ rather than adding offset and length keeps a huge length from
        // overflowing the check.
        return offset >= 0 && length >= 0 && offset <= size_ && length <= size_ - offset;
    }
    std::optional<unsigned> u8(qsizetype at) const
    {
        if (!has(at, 1)) return std::nullopt;
        return data_[at];
    }
    // Reads at most four bytes, the width of the result. Bytes 01 02 give 0x0102 big-endian and
    // 0x0201 little-endian.
    std::optional<std::uint32_t> uint(qsizetype at, int length, bool bigEndian) const
    {
        if (!has(at, length)) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < length; ++i) {
            const unsigned byte = data_[at + (bigEndian ? i : length - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }
    bool startsWith(qsizetype at, const char* text, qsizetype length) const
    {
        return has(at, length) && std::memcmp(data_ + at, text, static_cast<size_t>(length)) == 0;
    }
    Bytes slice(qsizetype at, qsizetype length) const
    {
        // A range that does not fit gives an empty view, so later reads in it answer none and
        // callers need no separate check.
        return has(at, length) ? Bytes(data_ + at, length) : Bytes(nullptr, 0);
    }

private:
    const unsigned char* data_;
    qsizetype size_;
};

// The orientation tag (0x0112) of the first image directory of a TIFF block, as EXIF carries it.
int tiffOrientation(const Bytes& tiff)
{
    bool bigEndian = false;
    if (tiff.startsWith(0, "MM\0*", 4)) {
        bigEndian = true;
    } else if (!tiff.startsWith(0, "II*\0", 4)) {
        return 1;
    }
    // Offsets count from the start of the TIFF block, so callers must pass a slice that begins at
    // its byte-order mark.
    const auto directory = tiff.uint(4, 4, bigEndian);
    if (!directory) return 1;
    const auto count = tiff.uint(*directory, 2, bigEndian);
    if (!count) return 1;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The directory is a two-byte count followed by 12-byte entries: with the directory at 8,
        // entry 1 starts at 8 + 2 + 12 = 22.
        const qsizetype entry = static_cast<qsizetype>(*directory) + 2 + 12 * static_cast<qsizetype>(i);
        const auto tag = tiff.uint(entry, 2, bigEndian);
        if (!tag) return 1;
        if (*tag != 0x0112) continue;
        const auto type = tiff.uint(entry + 2, 2, bigEndian);
        // A SHORT sits in the first two bytes of the four-byte value field in either byte order.
        const auto value = tiff.uint(entry + 8, 2, bigEndian);
        if (type != 3u || !value || *value < 1 || *value > 8) return 1; // SHORT, 1 to 8
        return static_cast<int>(*value);
    }
    return 1;
}

bool isStartOfFrame(unsigned marker)
{
    // Baseline, extended, progressive and lossless frames; C4 (DHT), C8 (JPG) and CC (DAC) are not.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageProperties> jpegProperties(const Bytes& bytes)
{
    int orientation = 1;
    bool sawExif = false;
    // Skips the two-byte start-of-image marker already matched by imageProperties.
    qsizetype at = 2;
    while (true) {
        // Markers may be preceded by any number of fill bytes 0xFF.
        if (bytes.u8(at) != 0xFFu) return std::nullopt;
        // Ends at the end of the data too, since an empty read never equals 0xFF.
        while (bytes.u8(at) == 0xFFu)
            ++at;
        const auto marker = bytes.u8(at);
        if (!marker) return std::nullopt;
        ++at;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8)) continue; // no length
        if (*marker == 0xD9 || *marker == 0xDA) return std::nullopt;           // image data before any frame
        // The length counts its own two bytes, hence the minimum of 2. With the field at 4 and a
        // length of 17, the payload is 15 bytes from 6 and the next marker is at 21.
        const auto length = bytes.uint(at, 2, true);
        if (!length || *length < 2 || !bytes.has(at, *length)) return std::nullopt;
        const Bytes segment = bytes.slice(at + 2, *length - 2);
        if (*marker == 0xE1 && !sawExif && segment.startsWith(0, "Exif\0\0", 6)) {
            sawExif = true;
            orientation = tiffOrientation(segment.slice(6, segment.size() - 6));
        } else if (isStartOfFrame(*marker)) {
            // Byte 0 of a frame header is the sample precision; height comes before width.
            const auto height = segment.uint(1, 2, true);
            const auto width = segment.uint(3, 2, true);
            if (!width || !height) return std::nullopt;
            return ImageProperties{*width, *height, orientation};
        }
        at += *length;
    }
}

std::optional<ImageProperties> pngProperties(const Bytes& bytes)
{
    if (!bytes.startsWith(12, "IHDR", 4)) return std::nullopt;
    const auto width = bytes.uint(16, 4, true);
    const auto height = bytes.uint(20, 4, true);
    if (!width || !height) return std::nullopt;
    ImageProperties properties{*width, *height, 1};
    // An eXIf chunk, when present, comes before the image data.
    qsizetype at = 8;
    while (true) {
        const auto length = bytes.uint(at, 4, true);
        // The extra 4 is the checksum after the data. An incomplete chunk ends the search but
        // keeps the size already read.
        if (!length || !bytes.has(at + 8, static_cast<qsizetype>(*length) + 4)) break;
        if (bytes.startsWith(at + 4, "IDAT", 4) || bytes.startsWith(at + 4, "IEND", 4)) break;
        if (bytes.startsWith(at + 4, "eXIf", 4)) {
            properties.orientation = tiffOrientation(bytes.slice(at + 8, *length));
            break;
        }
        // Length, type and checksum take 12 bytes: the 13-byte IHDR at 8 leads to the next chunk
        // at 33.
        at += 12 + static_cast<qsizetype>(*length);
    }
    return properties;
}

std::optional<ImageProperties> gifProperties(const Bytes& bytes)
{
    const auto width = bytes.uint(6, 2, false);
    const auto height = bytes.uint(8, 2, false);
    if (!width || !height) return std::nullopt;
    return ImageProperties{*width, *height, 1};
}

std::optional<ImageProperties> webpProperties(const Bytes& bytes)
{
    const qsizetype first = 12;
    const auto firstLength = bytes.uint(first + 4, 4, false);
    if (!firstLength) return std::nullopt;
    // Empty when the first chunk is cut short, which makes each format below answer none.
    const Bytes chunk = bytes.slice(first + 8, *firstLength);
    if (bytes.startsWith(first, "VP8 ", 4)) {
        if (!chunk.startsWith(3, "\x9D\x01\x2A", 3)) return std::nullopt;
        const auto width = chunk.uint(6, 2, false);
        const auto height = chunk.uint(8, 2, false);
        if (!width || !height) return std::nullopt;
        // The upper two bits of each field are a scaling hint, not part of the size.
        return ImageProperties{*width & 0x3FFF, *height & 0x3FFF, 1};
    }
    if (bytes.startsWith(first, "VP8L", 4)) {
        const auto bits = chunk.uint(1, 4, false);
        if (chunk.u8(0) != 0x2Fu || !bits) return std::nullopt;
        // Two 14-bit fields, each holding the size minus one: 639 stands for 640.
        return ImageProperties{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1, 1};
    }
    if (bytes.startsWith(first, "VP8X", 4)) {
        const auto width = chunk.uint(4, 3, false);
        const auto height = chunk.uint(7, 3, false);
        if (!width || !height) return std::nullopt;
        ImageProperties properties{static_cast<std::int64_t>(*width) + 1, static_cast<std::int64_t>(*height) + 1, 1};
        // Chunks are padded to an even length, so a 5-byte payload takes 8 + 5 + 1 = 14 bytes.
        qsizetype at = first + 8 + *firstLength + (*firstLength & 1);
        while (true) {
            const auto length = bytes.uint(at + 4, 4, false);
            if (!length || !bytes.has(at + 8, *length)) break;
            if (bytes.startsWith(at, "EXIF", 4)) {
                Bytes exif = bytes.slice(at + 8, *length);
                // The TIFF block may come with or without the JPEG-style prefix; both are
                // accepted.
                if (exif.startsWith(0, "Exif\0\0", 6)) exif = exif.slice(6, exif.size() - 6);
                properties.orientation = tiffOrientation(exif);
                break;
            }
            at += 8 + static_cast<qsizetype>(*length) + (*length & 1);
        }
        return properties;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageProperties> imageProperties(QByteArrayView data)
{
    const Bytes bytes(data);
    if (bytes.startsWith(0, "\xFF\xD8", 2)) return jpegProperties(bytes);
    if (bytes.startsWith(0, "\x89PNG\r\n\x1A\n", 8)) return pngProperties(bytes);
    if (bytes.startsWith(0, "GIF87a", 6) || bytes.startsWith(0, "GIF89a", 6)) return gifProperties(bytes);
    if (bytes.startsWith(0, "RIFF", 4) && bytes.startsWith(8, "WEBP", 4)) return webpProperties(bytes);
    return std::nullopt;
}

std::optional<double> imageAspect(QByteArrayView bytes)
{
    const auto properties = imageProperties(bytes);
    // The parsers can return a zero size, which must be refused before the division.
    if (!properties || properties->pixelWidth <= 0 || properties->pixelHeight <= 0) return std::nullopt;
    std::int64_t width = properties->pixelWidth;
    std::int64_t height = properties->pixelHeight;
    // Orientations 5 to 8 turn the picture by a quarter: 4000 x 3000 with orientation 6 is shown
    // as 3000 x 4000, an aspect of 0.75.
    if (properties->orientation >= 5 && properties->orientation <= 8) std::swap(width, height);
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    // Refuses extreme strips: 65535 x 1 yields none.
    if (!(aspect >= 0.001 && aspect <= 1000)) return std::nullopt;
    return aspect;
}

} // namespace parlume
