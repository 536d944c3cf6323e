/*
 * Keeps the caption's text and asks the sheet before each change, so typing and the emoji palette
 * stop together.
 */
#include "ZelvoChat/Composer/AttachmentSendSheetCaption.h"

#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ComposerEmojiPalette.h"

namespace zelvo {

AttachmentSendSheetCaption::AttachmentSendSheetCaption(const AttachmentSendSheetModel& sheet, QString text,
                                                       QObject* parent)
    : QObject(parent), sheet_(sheet), text_(std::move(text))
{}

void AttachmentSendSheetCaption::setText(const QString& text)
{
    // An equal text emits nothing, so a field that writes back what it was just given starts no
    // further round of signals.
    if (text == text_ || !sheet_.captionEnabled()) return;
    text_ = text;
    Q_EMIT changed();
}

QStringList AttachmentSendSheetCaption::emojis() const
{
    return composerEmojiPalette();
}

void AttachmentSendSheetCaption::appendEmoji(const QString& emoji)
{
    if (!sheet_.captionEnabled()) return;
    setText(text_ + emoji);
}

} // namespace zelvo

#include "moc_AttachmentSendSheetCaption.cpp"
