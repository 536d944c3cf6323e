/*
 * Reads the reply strip's texts and symbol from the bar's reply preview, giving an empty value
 * when there is none. The photo is the exception: it is set from outside, held here as a pointer,
 * and announced by its own signal.
 */
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"

#include "ZelvoChat/Build/SymbolIcon.h"

namespace zelvo {

QString ComposerReplyStripModel::title() const
{
    return bar_.inputs().replyPreview ? bar_.inputs().replyPreview->title() : QString();
}

QString ComposerReplyStripModel::excerpt() const
{
    return bar_.inputs().replyPreview ? bar_.inputs().replyPreview->shownExcerpt() : QString();
}

QString ComposerReplyStripModel::accessibleExcerpt() const
{
    // Takes the preview's excerpt field itself, where excerpt() goes through shownExcerpt().
    return bar_.inputs().replyPreview ? bar_.inputs().replyPreview->excerpt : QString();
}

QString ComposerReplyStripModel::cancelName() const
{
    return bar_.inputs().replyPreview ? bar_.inputs().replyPreview->cancelName() : QString();
}

void ComposerReplyStripModel::setPhoto(QuotedPhotoPreviewModel* photo)
{
    // Compares pointers only, so changes inside the same photo model do not emit photoChanged
    // here.
    if (photo == photo_) return;
    photo_ = photo;
    Q_EMIT photoChanged();
}

QUrl ComposerReplyStripModel::icon() const
{
    return bar_.inputs().replyPreview ? symbolIcon(bar_.inputs().replyPreview->symbol()) : QUrl();
}

} // namespace zelvo

#include "moc_ComposerReplyStripModel.cpp"
