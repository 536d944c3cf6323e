// The direct pane's stickers: the drawer's sticker sent alone, a sticker dropped on a bubble, a
// placed sticker moved, and the state that decides whether a bubble takes a drop.

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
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
    if (!model) return {};
    const auto& draft = model->draftAttachment();
    return {.open = true,
            .enabled = enabled,
            .stopped = stopped,
            .recording = recording,
            .pending = model->hasPending(),
            .sending = model->sending(),
            .draftTextEmpty = model->composerDraft().text().isEmpty(),
            .hasDraft = draft.has_value(),
            .draftIsSticker = draft && draft->isSticker,
            .sheetSending = sheetSending};
}

} // namespace

std::optional<DraftAttachment> DirectPaneModel::placeableStickerDraft() const
{
    if (!rules(model_.get(), enabled_, stopped_, recorder_->active(), sendSheet_ && sendSheet_->sendBusy()).placeable())
        return std::nullopt;
    return model_->draftAttachment();
}

bool DirectPaneModel::acceptsStickerDrop() const
{
    return rules(model_.get(), enabled_, stopped_, recorder_->active(), sendSheet_ && sendSheet_->sendBusy())
        .acceptsDrop();
}

void DirectPaneModel::recordRecentSticker(const DraftAttachment& draft)
{
    if (model_) zelvo::recordRecentSticker(directory_.settingsStore(), model_->client().door.device(), draft);
}

QCoro::Task<void> DirectPaneModel::dropSticker(QUuid target, DraftAttachment draft, parlume::StickerPosition position,
                                               std::int64_t revision)
{
    if (!model_) co_return;
    const std::shared_ptr<ConversationModel> model = model_;
    const std::optional<DraftAttachment> current = placeableStickerDraft();
    const bool ofCurrent = current && current->stickerID == draft.stickerID;
    // A drop that began before the composer's draft changed, or that is no longer allowed, is
    // silent.
    if (!enabled_ || model->attachmentRevision() != revision) co_return;
    if (!ofCurrent && !acceptsStickerDrop()) co_return;
    const bool wasPositioned = draft.stickerPosition.has_value();
    draft.stickerPosition = position;
    draft.draftStickerLayout = position;
    const std::optional<QUuid> replyTo = model->replyTo();
    const DraftAttachment placed = draft;
    const parlume::CancellationToken lifetime = lifetime_.token();
    co_await model->placeSticker(std::move(draft), target);
    lifetime.throwIfCancelled();
    if (model != model_) co_return;
    recordRecentSticker(placed);
    if (ofCurrent && model->attachmentRevision() == revision) {
        if (wasPositioned && model->replyTo() == replyTo) {
            model->setReplyTo(std::nullopt);
            model->setReplyExcerpt(std::nullopt);
        }
        model->setDraftAttachment(std::nullopt);
        choosingStickerTarget_ = false;
    }
}

QCoro::Task<void> DirectPaneModel::movePlacedSticker(QUuid sticker, parlume::StickerPosition position)
{
    if (!model_) co_return;
    const std::shared_ptr<ConversationModel> model = model_;
    co_await model->sendExtra(sticker, parlume::MessageExtra::Kind::sticker, position.placementText());
}

QCoro::Task<void> DirectPaneModel::sendCatalogSticker(QString id)
{
    if (!model_ || !BuiltInSticker::find(id) || !acceptsStickerDrop()) co_return;
    const std::shared_ptr<ConversationModel> model = model_;
    const DraftAttachment draft = catalogStickerDraft(id);
    const parlume::CancellationToken lifetime = lifetime_.token();
    setError({});
    std::optional<QString> failure;
    try {
        co_await model->sendAttachment(draft);
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    lifetime.throwIfCancelled();
    if (model != model_) co_return;
    if (failure) {
        setError(*failure);
        co_return;
    }
    recordRecentSticker(draft);
}

bool DirectPaneModel::takeStickerDraft(const QString& id, bool startedHere)
{
    if (!CatalogStickerDrag::acceptedId(startedHere, id) || !BuiltInSticker::find(id) || !acceptsStickerDrop())
        return false;
    drawer_->close();
    model_->setDraftAttachment(catalogStickerDraft(id));
    return true;
}

void DirectPaneModel::setChoosingStickerTarget(bool choosing)
{
    const bool wanted = choosing && placeableStickerDraft().has_value();
    if (wanted == choosingStickerTarget_) return;
    choosingStickerTarget_ = wanted;
    updateStickers();
}

bool DirectPaneModel::showsStickerAppearance() const
{
    return model_ && !stopped_ && model_->draftAttachment() && model_->draftAttachment()->isSticker &&
           !model_->sending();
}

void DirectPaneModel::placeStickerDraft(QUuid sticker, parlume::StickerPosition position, QUuid target)
{
    std::optional<DraftAttachment> draft = placeableStickerDraft();
    if (!draft || draft->stickerID != sticker)
        throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
    draft->stickerPosition = position;
    draft->draftStickerLayout = position;
    choosingStickerTarget_ = false;
    model_->setDraftAttachment(std::move(draft));
    model_->setReplyTo(target);
    model_->setReplyExcerpt(std::nullopt);
    updateStickers();
}

QString DirectPaneModel::stickerDraftPicture() const
{
    return draftPicture_ ? draftPicture_->second.toString() : QString();
}

StickerPlacementEditor* DirectPaneModel::editStickerDraft()
{
    if (!showsStickerAppearance()) return nullptr;
    const DraftAttachment& draft = *model_->draftAttachment();
    const QString picture =
        draft.stickerCatalogID ? StickerImageProvider::source(*draft.stickerCatalogID) : stickerDraftPicture();
    const std::weak_ptr<ConversationModel> model = model_;
    return stickerDraftEditor(
        draft, picture,
        [this, model] {
            const std::shared_ptr<ConversationModel> held = model.lock();
            return held && held == model_ ? held->draftAttachment() : std::nullopt;
        },
        [model](DraftAttachment changed) {
            if (const std::shared_ptr<ConversationModel> held = model.lock())
                held->setDraftAttachment(std::move(changed));
        });
}

void DirectPaneModel::updateStickers()
{
    if (choosingStickerTarget_ && !placeableStickerDraft()) choosingStickerTarget_ = false;
    const StickerDraftState draftState =
        StickerDraftState::of(model_ ? model_->draftAttachment() : std::nullopt, placeableStickerDraft().has_value(),
                              choosingStickerTarget_, model_ ? model_->replyTo() : std::nullopt, stickerDraftPicture());
    content_->stickers()->setDraftState(draftState);
    Q_EMIT stickerDraftChanged();
    content_->stickers()->setDropState(acceptsStickerDrop(), model_ ? model_->attachmentRevision() : 0);
    drawer_->setInputs({.canSendSticker = model_ && !stopped_ && enabled_,
                        .hasAttachment = model_ && model_->draftAttachment().has_value(),
                        .sending = model_ && (model_->sending() || model_->hasPending()),
                        .recording = recorder_->active()});
    drawer_->setAccount(model_ ? std::optional(model_->client().door.device()) : std::nullopt,
                        &directory_.settingsStore());
}

} // namespace zelvo
