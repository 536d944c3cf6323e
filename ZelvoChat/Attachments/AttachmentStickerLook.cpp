/*
 * Works out a sticker's size, turn and label from the bubble at each call and keeps no copy, so
 * the answers follow the bubble's current input.
 */
#include "ZelvoChat/Attachments/AttachmentStickerLook.h"

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"

namespace zelvo {

// Held by reference: the bubble must outlive this object.
AttachmentStickerLook::AttachmentStickerLook(const AttachmentBubbleModel& bubble, QObject* parent)
    : QObject(parent), bubble_(bubble)
{}

bool AttachmentStickerLook::isSticker() const
{
    const parlume::MessageFile& file = bubble_.input().file;
    return file.kind == parlume::MessageFile::Kind::image && file.sticker.value_or(false);
}

QSizeF AttachmentStickerLook::size() const
{
    const AttachmentBubbleInput& input = bubble_.input();
    // The input's own layout comes before the position stored in the file. rotation() chooses the
    // same way, so size and turn belong to one placement.
    const auto placement = input.stickerLayout ? input.stickerLayout : input.file.stickerPosition;
    if (placement) {
        const double side = double(placement->effectiveSize());
        return {side, side};
    }
    // Fitted within the box, never enlarged past it.
    const double ratio = bubble_.aspect();
    // The longer side fills the box: a ratio of 1.5 gives 144 × 96, a ratio of 0.5 gives 72 × 144.
    return ratio >= 1 ? QSizeF(box, box / ratio) : QSizeF(box * ratio, box);
}

double AttachmentStickerLook::rotation() const
{
    const AttachmentBubbleInput& input = bubble_.input();
    const auto placement = input.stickerLayout ? input.stickerLayout : input.file.stickerPosition;
    return placement ? double(placement->rotationDegrees()) : 0;
}

bool AttachmentStickerLook::showsLabel() const
{
    return bubble_.isImage() && bubble_.previewState() == AttachmentBubbleModel::PreviewState::stickerMissing;
}

} // namespace zelvo

#include "moc_AttachmentStickerLook.cpp"
