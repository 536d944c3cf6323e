// The group screen's stickers on messages: the placed stickers of the shown rows, a sticker of the
// drawer dropped on a bubble or on the composer, the composer's sticker stuck onto a message by a
// click, the keyboard or the message's menu, and the editor of its size and turn. The bubbles use
// the same store and views as the direct pane's.

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Stickers/StickerPlacementEditor.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

namespace zelvo {

// Creates the store and hands it the screen's operations, so that it reaches sending and the alert
// only through these callbacks. It has to run before rowOffersStickerDraft, which uses the store
// without a null check.
void GroupConversationViewModel::setupStickers()
{
    stickers_ = new PlacedStickerStore(this);
    // The store names the target message first while dropSticker takes it last, so the drop
    // callback reorders its arguments.
    stickers_->setOperations(
        {.drop = [this](QUuid target, DraftAttachment draft, parlume::StickerPosition position,
                        std::int64_t revision) { return dropSticker(std::move(draft), position, revision, target); },
         .move = [this](QUuid sticker, parlume::StickerPosition position) { return moveSticker(sticker, position); },
         .report = [this](QString failure) { setError(std::move(failure)); },
         .place = [this](QUuid sticker, parlume::StickerPosition position,
                         QUuid target) { placeSticker(sticker, position, target); }});
}

// Pushes the composer's present state to the store and the drawer. Both receive values, not a live
// view, so this has to run again after a change to the attachment, the reply, the sending state or
// the recording.
void GroupConversationViewModel::updateStickers()
{
    if (!stickers_) return;
    stickers_->setDraftState(StickerDraftState::of(send_.attachment, stickerTargetDraft().has_value(),
                                                   send_.choosingStickerTarget, send_.reply));
    // The revision travels with the permission to drop, and comes back through the drop callback
    // to be compared with the composer's.
    stickers_->setDropState(canSendSticker(), send_.attachmentRevision);
    // A null device id is passed as no account at all, so the drawer never takes it for a real
    // one.
    if (drawer_ && environment_.directory)
        drawer_->setAccount(device().isNull() ? std::nullopt : std::optional(device()),
                            &environment_.directory->settingsStore());
    // A message waiting for its retry counts as sending here, even though no send is running at
    // that moment.
    if (drawer_)
        drawer_->setInputs({.canSendSticker = canSendSticker(),
                            .hasAttachment = send_.attachment.has_value(),
                            .sending = send_.sending || send_.pendingID.has_value(),
                            .recording = recorder_->active()});
}

// Says whether the attached sticker may still be changed: not while a send runs, nor while a
// pending id marks a message that will go out again.
bool GroupConversationViewModel::showsStickerAppearance() const
{
    return send_.attachment && send_.attachment->isSticker && !send_.sending && !send_.pendingID;
}

// Every check comes before the first change, so a refused id returns false with the drawer still
// open and the current attachment untouched. An accepted one replaces the attachment.
bool GroupConversationViewModel::takeStickerDraft(const QString& id, bool startedHere)
{
    if (!CatalogStickerDrag::acceptedId(startedHere, id) || !BuiltInSticker::find(id) || !canSendSticker())
        return false;
    drawer_->close();
    setAttachment(catalogStickerDraft(id));
    return true;
}

// The first test also establishes that an attachment exists, which is what allows the catalogue id
// to be read after it. A sticker without a catalogue id gets no editor.
StickerPlacementEditor* GroupConversationViewModel::editStickerDraft()
{
    if (!showsStickerAppearance() || !send_.attachment->stickerCatalogID) return nullptr;
    // The editor starts from a copy of the draft but asks for the current one through the first
    // callback, which yields nothing once the sticker was removed or its send began. Changes go
    // back through setAttachment like any other attachment.
    return stickerDraftEditor(
        *send_.attachment, StickerImageProvider::source(*send_.attachment->stickerCatalogID),
        [this] { return showsStickerAppearance() ? send_.attachment : std::nullopt; },
        [this](DraftAttachment changed) { setAttachment(std::move(changed)); });
}

// Only rows of the message kind can offer the draft; for those the answer comes from the row's
// sticker view, found under the same key the store uses.
bool GroupConversationViewModel::rowOffersStickerDraft(int row) const
{
    const auto& rows = rows_->rows();
    if (row < 0 || std::size_t(row) >= rows.size() || rows[std::size_t(row)].kind != MessageRow::Kind::message)
        return false;
    return stickers_->stickers(TranscriptRowsModel::key(rows[std::size_t(row)].id))->offersDraft();
}

// Asks again whether the row offers the draft, since rows or composer may have changed since the
// action was shown. That call also checks the index, so the row can be read directly below.
void GroupConversationViewModel::placeStickerDraftOnRow(int row)
{
    if (!rowOffersStickerDraft(row)) return;
    stickers_->stickers(TranscriptRowsModel::key(rows_->rows()[std::size_t(row)].id))->requestDraftEdit();
}

} // namespace zelvo
