#pragma once

// Images pasted into the message field become draft attachments: a GIF as it is
// ("Animation.gif"), a PNG of at most 24 MiB as it is, anything else re-encoded as PNG at 3600,
// 1800 or 900 pixels on its longer side, the first that fits ("Capture.png"). Only PNG, JPEG,
// GIF, WebP, BMP and TIFF are read, with the decoder's format fixed by the clipboard's type and
// under an allocation limit, so a crafted image cannot take the memory.

#include <QByteArray>
#include <QCoroTask>

#include <optional>

#include "ZelvoChat/Conversation/DraftAttachment.h"

class QMimeData;

namespace zelvo {

// The image data a clipboard offers, by type.
struct PastedImageSource {
    QByteArray gif;
    QByteArray png;
    // The first other image type offered, and its decoder's format ("jpeg", "webp", "bmp", "tiff").
    QByteArray other;
    QByteArray otherFormat;

    bool operator==(const PastedImageSource&) const = default;
};

// The largest pasted image kept, inclusive.
inline constexpr qsizetype maximumPastedImageBytes = 25'165'824;
// The most the decoder may allocate for one pasted image, in megabytes.
inline constexpr int pastedImageAllocationLimitMegabytes = 256;
inline const QString pastedImageName = QStringLiteral("Capture.png");
inline const QString pastedGIFName = QStringLiteral("Animation.gif");

// None when the clipboard holds no image of the accepted types.
std::optional<PastedImageSource> pastedImageSource(const QMimeData& mime);

// A draft of the bytes when they are a GIF of 1 byte to 24 MiB.
std::optional<DraftAttachment> animatedGIFDraft(const QByteArray& bytes);

// The draft of a pasted image, by the rules above; none when nothing fits. Blocks: run it off the
// GUI thread.
std::optional<DraftAttachment> pastedImageDraft(const PastedImageSource& source);

// The same on a worker thread.
QCoro::Task<std::optional<DraftAttachment>> makePastedImageDraft(PastedImageSource source);

} // namespace zelvo
