/*
 * Carries stickers between the drawer, the composer's draft and the messages they are stuck on.
 * The rules() snapshot, built anew from the pane's conversation, composer area, recorder and send
 * sheet at each question, decides whether a sticker may be placed or dropped. The drop and the
 * catalogue send hold the conversation's model across their suspension and compare it with the
 * pane's afterwards, so a late result leaves a newly opened conversation alone. update() pushes
 * the resulting state to the transcript's stickers and the drawer, and hands out the draft
 * revision that dropSticker later checks.
 */
#include "ZelvoChat/DirectScreen/DirectPaneStickers.h"
#include "ZelvoChat/DirectScreen/DirectPaneComposerArea.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneSendSheet.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Stickers/StickerPlacementEditor.h"
#include "ZelvoChat/Transcript/PlacedStickerStore.h"

#include <QQmlEngine>

namespace zelvo {

namespace {

StickerDropRules rules(const ConversationModel* model, bool enabled, bool stopped, bool recording, bool sheetSending)
{
    // Callers use pane_.model_ without a test after a positive answer, so the value returned here
    // must answer no to both placeable() and acceptsDrop().
    if (!model) return {};
    const auto& draft = model->composerAttachment().draft();
    return {.open = true,
            .enabled = enabled,
            .stopped = stopped,
            .recording = recording,
            .pending = model->composerSender().pending().has_value(),
            .sending = model->composerSender().sending(),
            .draftTextEmpty = model->composerDraft().text().isEmpty(),
            .hasDraft = draft.has_value(),
            .draftIsSticker = draft && draft->isSticker,
            .sheetSending = sheetSending};
}

} // namespace

DirectPaneStickers::DirectPaneStickers(DirectPaneModel& pane) : QObject(&pane), pane_(pane)
{
    // Nobody awaits this task, so sendCatalogSticker turns a failed send into the pane's error
    // text itself.
    pane_.drawer_->setSendSticker([this](QString id) { parlume::detach(sendCatalogSticker(std::move(id))); });
    // The drop and the move return tasks, so their exceptions reach whoever awaits them; `place`
    // runs at once and throws straight to its caller.
    pane_.content_->stickers()->setOperations(
        {.drop = [this](QUuid target, DraftAttachment draft, parlume::StickerPosition position,
                        std::int64_t revision) { return dropSticker(target, std::move(draft), position, revision); },
         .move = [this](QUuid sticker,
                        parlume::StickerPosition position) { return movePlacedSticker(sticker, position); },
         .report = [this](QString failure) { pane_.setError(failure); },
         .place = [this](QUuid sticker, parlume::StickerPosition position,
                         QUuid target) { placeStickerDraft(sticker, position, target); }});
}

std::optional<DraftAttachment> DirectPaneStickers::placeableStickerDraft() const
{
    // Same five inputs as acceptsStickerDrop, with the other question asked: this one is about a
    // sticker already in the composer, that one about a new sticker coming in.
    if (!rules(pane_.model_.get(), pane_.enabled_, pane_.area_->stopped(), pane_.recorder_->active(),
               pane_.sendSheet_->busy())
             .placeable())
        return std::nullopt;
    return pane_.model_->composerAttachment().draft();
}

bool DirectPaneStickers::acceptsStickerDrop() const
{
    return rules(pane_.model_.get(), pane_.enabled_, pane_.area_->stopped(), pane_.recorder_->active(),
                 pane_.sendSheet_->busy())
        .acceptsDrop();
}

void DirectPaneStickers::recordRecentSticker(const DraftAttachment& draft)
{
    // The qualified call picks the free function; the bare name would find this member again.
    if (pane_.model_)
        zelvo::recordRecentSticker(pane_.directory_.context().settingsStore(), pane_.model_->client().door.device(),
                                   draft);
}

QCoro::Task<void> DirectPaneStickers::dropSticker(QUuid target, DraftAttachment draft,
                                                  parlume::StickerPosition position, std::int64_t revision)
{
    if (!pane_.model_) co_return;
    // The pane may switch conversation while the sticker is being placed; this copy keeps the
    // model alive until the task ends.
    const std::shared_ptr<ConversationModel> model = pane_.model_;
    const std::optional<DraftAttachment> current = placeableStickerDraft();
    // True when the dropped sticker is the composer's own draft, false when it comes from the
    // drawer.
    const bool ofCurrent = current && current->stickerID == draft.stickerID;
    // A drop that began before the composer's draft changed, or that is no longer allowed, is
    // silent.
    if (!pane_.enabled_ || model->composerAttachment().revision() != revision) co_return;
    // The composer's own draft skips the second test, which asks for an empty composer and would
    // refuse it because of itself.
    if (!ofCurrent && !acceptsStickerDrop()) co_return;
    // Read before the next line overwrites it. A position already there means the draft was stuck
    // onto a message earlier, and placeStickerDraft then also set the reply.
    const bool wasPositioned = draft.stickerPosition.has_value();
    draft.stickerPosition = position;
    draft.draftStickerLayout = position;
    // Kept from before the suspension, so that a reply the user chooses meanwhile can be told from
    // the one that came with the sticker.
    const std::optional<QUuid> replyTo = model->state().replyTo;
    // `draft` is moved away below; the recent list still needs its content.
    const DraftAttachment placed = draft;
    const parlume::CancellationToken lifetime = pane_.lifetime_.token();
    co_await model->attachments().placeSticker(std::move(draft), target);
    // Tested through a local token before anything of the pane is touched again after the
    // suspension.
    lifetime.throwIfCancelled();
    if (model != pane_.model_) co_return;
    recordRecentSticker(placed);
    // Clears the composer if it still holds what was dropped. With a drop at revision 7 and a new
    // draft at revision 8 chosen during the placing, the new draft stays.
    if (ofCurrent && model->composerAttachment().revision() == revision) {
        // The reply goes with the sticker when the sticker brought it and it has not changed
        // since; a reply the user set for other content is kept.
        if (wasPositioned && model->state().replyTo == replyTo) {
            model->setReplyTo(std::nullopt);
            model->setReplyExcerpt(std::nullopt);
        }
        model->composerAttachment().set(std::nullopt);
        choosingStickerTarget_ = false;
    }
}

QCoro::Task<void> DirectPaneStickers::movePlacedSticker(QUuid sticker, parlume::StickerPosition position)
{
    if (!pane_.model_) co_return;
    const std::shared_ptr<ConversationModel> model = pane_.model_;
    // The move is written as an extra on the sticker's own id, with the position as its text.
    // Nothing is caught, so a failure goes to the awaiting caller.
    co_await model->sendExtra(sticker, parlume::MessageExtra::Kind::sticker, position.placementText());
}

QCoro::Task<void> DirectPaneStickers::sendCatalogSticker(QString id)
{
    // An id that is not a built-in sticker ends here without an error, as does a moment when the
    // composer is not free.
    if (!pane_.model_ || !BuiltInSticker::find(id) || !acceptsStickerDrop()) co_return;
    const std::shared_ptr<ConversationModel> model = pane_.model_;
    const DraftAttachment draft = catalogStickerDraft(id);
    const parlume::CancellationToken lifetime = pane_.lifetime_.token();
    pane_.setError({});
    // The text waits here until the lifetime and the conversation are checked, so a send that
    // fails after a switch writes no error into the other conversation's pane.
    std::optional<QString> failure;
    try {
        co_await model->attachments().sendAttachment(draft);
    } catch (const parlume::CancelledError&) {
        // Cancellation is not a failure to show. This handler stands first so that the broader
        // ones below cannot turn it into error text.
        throw;
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    lifetime.throwIfCancelled();
    if (model != pane_.model_) co_return;
    if (failure) {
        pane_.setError(*failure);
        co_return;
    }
    // Reached after a successful send, so a sticker that failed to go out does not enter the
    // recent list.
    recordRecentSticker(draft);
}

bool DirectPaneStickers::takeStickerDraft(const QString& id, bool startedHere)
{
    // A refusal comes before any change: the drawer stays open and the draft is untouched.
    if (!CatalogStickerDrag::acceptedId(startedHere, id) || !BuiltInSticker::find(id) || !acceptsStickerDrop())
        return false;
    pane_.drawer_->close();
    pane_.model_->composerAttachment().set(catalogStickerDraft(id));
    return true;
}

void DirectPaneStickers::setChoosingStickerTarget(bool choosing)
{
    // Asking to start without a placeable draft counts as false. If the flag is already false, the
    // next line returns and no update is sent.
    const bool wanted = choosing && placeableStickerDraft().has_value();
    if (wanted == choosingStickerTarget_) return;
    choosingStickerTarget_ = wanted;
    update();
}

bool DirectPaneStickers::showsStickerAppearance() const
{
    // Looser than placeable: a recording, a pending send or a busy send sheet does not hide the
    // appearance controls.
    return pane_.model_ && !pane_.area_->stopped() && pane_.model_->composerAttachment().draft() &&
           pane_.model_->composerAttachment().draft()->isSticker && !pane_.model_->composerSender().sending();
}

void DirectPaneStickers::placeStickerDraft(QUuid sticker, parlume::StickerPosition position, QUuid target)
{
    // A copy, compared and changed aside; the composer sees nothing until set() below, so the
    // throw leaves it as it was.
    std::optional<DraftAttachment> draft = placeableStickerDraft();
    if (!draft || draft->stickerID != sticker)
        throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
    draft->stickerPosition = position;
    draft->draftStickerLayout = position;
    choosingStickerTarget_ = false;
    pane_.model_->composerAttachment().set(std::move(draft));
    pane_.model_->setReplyTo(target);
    // An excerpt taken for an earlier reply must not stay with the new target.
    pane_.model_->setReplyExcerpt(std::nullopt);
    update();
}

QString DirectPaneStickers::stickerDraftPicture() const
{
    return pane_.draftPicture_ ? pane_.draftPicture_->second.toString() : QString();
}

StickerPlacementEditor* DirectPaneStickers::editStickerDraft()
{
    // This test also guarantees a model and a draft, which the next line dereferences.
    if (!showsStickerAppearance()) return nullptr;
    const DraftAttachment& draft = *pane_.model_->composerAttachment().draft();
    const QString picture =
        draft.stickerCatalogID ? StickerImageProvider::source(*draft.stickerCatalogID) : stickerDraftPicture();
    // Weak, so an editor left open does not keep a closed conversation alive.
    const std::weak_ptr<ConversationModel> model = pane_.model_;
    return stickerDraftEditor(
        draft, picture,
        [this, model] {
            // Reads nothing once the pane shows another conversation, even if the old model still
            // lives.
            const std::shared_ptr<ConversationModel> held = model.lock();
            return held && held == pane_.model_ ? held->composerAttachment().draft() : std::nullopt;
        },
        [model](DraftAttachment changed) {
            // Writes to the conversation the editor was opened for; if that model is gone the
            // change is dropped.
            if (const std::shared_ptr<ConversationModel> held = model.lock())
                held->composerAttachment().set(std::move(changed));
        });
}

void DirectPaneStickers::update()
{
    // Ends the choice when its draft is gone or no longer placeable, before the flag is read for
    // the state below.
    if (choosingStickerTarget_ && !placeableStickerDraft()) choosingStickerTarget_ = false;
    const StickerDraftState draftState = StickerDraftState::of(
        pane_.model_ ? pane_.model_->composerAttachment().draft() : std::nullopt, placeableStickerDraft().has_value(),
        choosingStickerTarget_, pane_.model_ ? pane_.model_->state().replyTo : std::nullopt, stickerDraftPicture());
    pane_.content_->stickers()->setDraftState(draftState);
    Q_EMIT changed();
    // The revision given here comes back with a drop; dropSticker ignores the drop if the composer
    // has moved on since. Without a conversation it is 0 and needs no model.
    pane_.content_->stickers()->setDropState(acceptsStickerDrop(),
                                             pane_.model_ ? pane_.model_->composerAttachment().revision() : 0);
    pane_.drawer_->setInputs({.canSendSticker = pane_.model_ && !pane_.area_->stopped() && pane_.enabled_,
                              .hasAttachment = pane_.model_ && pane_.model_->composerAttachment().draft().has_value(),
                              .sending = pane_.model_ && (pane_.model_->composerSender().sending() ||
                                                          pane_.model_->composerSender().pending().has_value()),
                              .recording = pane_.recorder_->active()});
    pane_.drawer_->setAccount(pane_.model_ ? std::optional(pane_.model_->client().door.device()) : std::nullopt,
                              &pane_.directory_.context().settingsStore());
}

} // namespace zelvo

#include "moc_DirectPaneStickers.cpp"
