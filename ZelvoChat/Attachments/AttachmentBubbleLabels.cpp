/*
 * Builds each text when it is read, from the bubble's current input and sticker look, and stores
 * none of them, so the bubble's change signal is enough to refresh them.
 */
#include "ZelvoChat/Attachments/AttachmentBubbleLabels.h"

#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentStickerLook.h"

#include <QLocale>

namespace zelvo {

AttachmentBubbleLabels::AttachmentBubbleLabels(const AttachmentBubbleModel& bubble, QObject* parent)
    : QObject(parent), bubble_(bubble)
{}

QString AttachmentBubbleLabels::name() const
{
    return bubble_.input().file.name;
}

QString AttachmentBubbleLabels::detailText() const
{
    const parlume::MessageFile& file = bubble_.input().file;
    // The size is in powers of 1000 with one decimal, in French whatever the system's language:
    // 1500000 bytes gives "1,5 Mo".
    return file.name + QStringLiteral(" · ") +
           QLocale(QLocale::French).formattedDataSize(file.size, 1, QLocale::DataSizeSIFormat);
}

QString AttachmentBubbleLabels::openLabel() const
{
    // Only a picture's label carries the file's name.
    return bubble_.stickerLook()->isSticker() ? openStickerText : openHelpText + u' ' + name();
}

bool AttachmentBubbleLabels::retryShowsText() const
{
    return !bubble_.input().mosaicTile;
}

} // namespace zelvo

#include "moc_AttachmentBubbleLabels.cpp"
