#pragma once

// A GStreamer element of our own that hands each buffer (one encoded frame) to a transformation
// and pushes what it gives back, with the frame's times and flags; a frame the transformation
// refuses is dropped and counted. It sits between an encoder and its payloader to seal frames,
// and between a depayloader and its decoder to open them, so only sealed frames cross the network.
// The transformation runs on the element's streaming thread.

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

using GstElement = struct _GstElement;

namespace zelvo {

using FrameTransform = std::function<std::optional<QByteArray>(QByteArrayView frame)>;

struct FrameCounts {
    std::atomic<quint64> passed{0};
    std::atomic<quint64> dropped{0};
    // Whether the newest frame went through: what a publication's encryption state says.
    std::atomic<bool> lastPassed{false};
};

// A new element (floating reference) named `name`, applying `transform`; `counts` is shared with
// whoever reads them.
GstElement* makeFrameCipherElement(const char* name, FrameTransform transform, std::shared_ptr<FrameCounts> counts);

// A sealed VP8 frame in the form a VP8 payloader accepts: the payloader reads the frame's first
// partition to split it, which sealed bytes do not hold. The frame's uncompressed header (10 bytes
// for a key frame, 3 otherwise) is kept in clear in front, followed by bytes that read as a
// one-partition frame, then the sealed frame. `fromVp8PayloaderForm` gives the sealed frame back,
// nothing for bytes not in that form.
QByteArray toVp8PayloaderForm(QByteArrayView frame, QByteArrayView sealed);
std::optional<QByteArray> fromVp8PayloaderForm(QByteArrayView payload);

} // namespace zelvo
