/*
 * Splits a message into the text that stays in the bubble and the stickers hanging at its edges,
 * and works out how far such a sticker leans. InlineStickerEdges gives the views this split with
 * the shared artwork and passes on the artwork's revision signal, so bindings ask again when
 * pictures change. StickerMotionEffect needs neither: it is plain arithmetic on a place in the
 * viewport.
 */
#include "ZelvoChat/Bubble/BubbleStickerEdges.h"

#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include <cmath>

namespace zelvo {

BubbleStickerEdges BubbleStickerEdges::of(const QString& text, const OptionalArtwork* artwork)
{
    // Starts as the unsplit answer, so both early returns leave the text unchanged and the sources
    // empty.
    BubbleStickerEdges edges{.text = text};
    const std::vector<InlineSticker::Occurrence> found = InlineSticker::occurrences(text);
    if (found.empty()) return edges;
    const auto split = InlineSticker::bubbleEdges(text, found, [artwork](const InlineSticker::Occurrence& occurrence) {
        return InlineSticker::hasArtwork(occurrence, artwork);
    });
    if (!split) return edges;
    edges.split = true;
    edges.text = split->text;
    if (split->leading) {
        edges.leadingSource = StickerImageProvider::source(split->leading->id);
        edges.leadingName = split->leading->name;
    }
    // The leading sticker is optional, but the trailing one is read without a test: this relies on
    // every split having one.
    edges.trailingSource = StickerImageProvider::source(split->trailing->id);
    edges.trailingName = split->trailing->name;
    return edges;
}

InlineStickerEdges::InlineStickerEdges(QObject* parent) : QObject(parent)
{
    // Without shared artwork there is no signal to follow, and revision() reads 0.
    if (OptionalArtwork* artwork = OptionalArtwork::shared())
        connect(artwork, &OptionalArtwork::stickerRevisionChanged, this, &InlineStickerEdges::revisionChanged);
}

int InlineStickerEdges::revision() const
{
    const OptionalArtwork* artwork = OptionalArtwork::shared();
    return artwork ? artwork->stickerRevision() : 0;
}

int InlineStickerEdges::side() const
{
    return InlineSticker::edgeArtworkSide;
}

BubbleStickerEdges InlineStickerEdges::of(const QString& text, int revision) const
{
    Q_UNUSED(revision);
    return BubbleStickerEdges::of(text, OptionalArtwork::shared());
}

double StickerMotionEffect::displacement(double y, double height)
{
    if (!std::isfinite(y) || !std::isfinite(height) || height <= 0) return 0;
    // Maps the top to −1 and the bottom to 1. For y 101 in a height of 400 this is −0.495, or
    // −39.6 steps, which rounds to −40 and gives −0.5.
    return stepped(2 * y / height - 1);
}

double StickerMotionEffect::stepped(double v)
{
    if (v < -1) return -1;
    // std::round takes halves away from zero: 1/160 is one step, −1/160 minus one.
    return std::round(std::min(v, 1.0) * steps) / steps;
}

} // namespace zelvo

#include "moc_BubbleStickerEdges.cpp"
