/*
 * Every getter reads the sheet afresh and nothing is kept here, so passing the sheet's change
 * signal on as its own is enough to make the view ask again. Without a selected photo the picture,
 * icon and name are empty.
 */
#include "ZelvoChat/Composer/AttachmentSendSheetPreview.h"

#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"

namespace zelvo {

AttachmentSendSheetPreview::AttachmentSendSheetPreview(const AttachmentSendSheetModel& sheet, QObject* parent)
    : QObject(parent), sheet_(sheet)
{
    connect(&sheet_, &AttachmentSendSheetModel::changed, this, &AttachmentSendSheetPreview::changed);
}

QUrl AttachmentSendSheetPreview::image() const
{
    const DraftAttachment* photo = sheet_.selectedPhoto();
    if (!photo) return {};
    // The row whose id equals the draft's stickerID carries the picture's URL; no such row gives
    // an empty URL.
    for (const auto& row : sheet_.rows()->rows())
        if (row.id == photo->stickerID) return row.image;
    return {};
}

QUrl AttachmentSendSheetPreview::icon() const
{
    const DraftAttachment* photo = sheet_.selectedPhoto();
    return photo ? draftKindIcon(photo->kind) : QUrl();
}

QString AttachmentSendSheetPreview::name() const
{
    const DraftAttachment* photo = sheet_.selectedPhoto();
    return photo ? photo->name : QString();
}

bool AttachmentSendSheetPreview::showsStrip() const
{
    // One photo shows no strip, two do.
    return sheet_.form() == AttachmentSendSheetModel::Form::photos && sheet_.files().size() >= 2;
}

bool AttachmentSendSheetPreview::showsRemovePhoto() const
{
    return sheet_.allImages() && sheet_.selectedPhoto();
}

} // namespace zelvo

#include "moc_AttachmentSendSheetPreview.cpp"
