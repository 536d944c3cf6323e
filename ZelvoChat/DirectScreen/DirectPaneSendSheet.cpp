/*
 * Turns dropped files into drafts and sends them through the conversation's own composer objects.
 * A drop is prepared asynchronously, then either fills the draft attachment or opens a sheet whose
 * callbacks lead back into `sendDraft`. Those callbacks hold the conversation model itself, so a
 * send stays tied to the conversation the sheet was opened for. At most one sheet is current, and
 * opening another closes it first.
 */
#include "ZelvoChat/DirectScreen/DirectPaneSendSheet.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Composer/AttachmentSendSheetModel.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneStickers.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

DirectPaneSendSheet::DirectPaneSendSheet(DirectPaneModel& pane) : QObject(&pane), pane_(pane) {}

bool DirectPaneSendSheet::busy() const
{
    return sheet_ && sheet_->sendBusy();
}

QCoro::Task<void> DirectPaneSendSheet::attachDroppedFiles(QList<QUrl> urls)
{
    // The files belong to the conversation they were dropped on.
    const std::shared_ptr<ConversationModel> model = pane_.model_;
    const parlume::CancellationToken lifetime = pane_.lifetime_.token();
    try {
        std::vector<DraftAttachment> drafts =
            (co_await parlume::guarded(lifetime, prepareDraftAttachments(urls))).files;
        // The pane may have switched conversation during the wait, in which case the files are
        // dropped. Holding the shared pointer keeps the old model alive, so its address cannot be
        // reused and the comparison stays reliable. One draft then becomes the attachment; three
        // open a sheet.
        if (model != pane_.model_ || drafts.empty()) co_return;
        if (drafts.size() == 1)
            model->composerAttachment().set(std::move(drafts.front()));
        else
            open(std::move(drafts));
    } catch (const parlume::MessagingError& error) {
        if (model == pane_.model_) pane_.setError(error.description());
    }
}

void DirectPaneSendSheet::open(std::vector<DraftAttachment> files)
{
    if (!pane_.model_) return;
    close();
    const std::shared_ptr<ConversationModel> model = pane_.model_;
    AttachmentSendSheetModel::Actions actions;
    actions.prepare = [model](const DraftAttachment& draft, std::shared_ptr<DraftPhotoUpload> earlier) {
        return model->composerAttachment().makeUpload(draft, std::move(earlier));
    };
    actions.send = [this, model](DraftAttachment draft, QString text, std::optional<parlume::PhotoAlbum> album,
                                 bool photoBatch, std::shared_ptr<DraftPhotoUpload> upload) {
        return sendDraft(model, std::move(draft), std::move(text), std::move(album), photoBatch, std::move(upload));
    };
    actions.playUpload = [model] { model->playUploadSound(); };
    sheet_ = new AttachmentSendSheetModel(std::move(files), model->composerDraft().text(), std::move(actions), this);
    connect(sheet_, &AttachmentSendSheetModel::dismissRequested, this, &DirectPaneSendSheet::close);
    connect(sheet_, &AttachmentSendSheetModel::changed, this, [this] { pane_.stickers_->update(); });
    Q_EMIT changed();
}

void DirectPaneSendSheet::close()
{
    if (!sheet_) return;
    // The member is cleared first, so a nested call returns at once and receivers of `changed`
    // already see no sheet. Deletion is deferred because the sheet's own `dismissRequested` can
    // lead here, while its code is still on the stack.
    AttachmentSendSheetModel* sheet = std::exchange(sheet_, nullptr);
    sheet->discardUploads();
    Q_EMIT changed();
    sheet->deleteLater();
}

QCoro::Task<void> DirectPaneSendSheet::sendDraft(std::shared_ptr<ConversationModel> model, DraftAttachment draft,
                                                 QString text, std::optional<parlume::PhotoAlbum> album,
                                                 bool photoBatch, std::shared_ptr<DraftPhotoUpload> upload)
{
    // Checked before the composer is touched, since the steps below replace its attachment and
    // text.
    if (model->composerSender().pending().has_value() || model->composerSender().sending()) {
        // A message of the composer waits to go out: this file stays in the sheet, which says why,
        // and the waiting message is left as it is.
        discardDraftPhotoUpload(upload);
        throw SendSheetFailure(pendingMessageText);
    }
    // The file goes out as the composer's own draft, so attachment and caption must both be in
    // place before `canSend` is asked.
    model->composerAttachment().set(std::move(draft), std::move(album), std::move(upload));
    model->composerDraft().setText(text);
    if (!model->composerSender().canSend())
        throw parlume::MessagingError(parlume::MessagingError::Case::invalidMessage);
    const parlume::CancellationToken lifetime = pane_.lifetime_.token();
    QCoro::Task<void> sending =
        model->composerSender().send({.quietly = photoBatch, .events = &pane_.directory_.context().relayEvents()});
    QCoro::Task<void> guarded = parlume::guarded(lifetime, std::move(sending));
    co_await std::move(guarded);
    // A failed send is read from the sender's state after the wait; no error means the file is
    // done.
    if (!model->composerSender().sendError()) co_return;
    // Copied before the pending send is discarded, so the text thrown below does not depend on the
    // sender's state.
    const QString failure = *model->composerSender().sendError();
    // The sheet keeps the draft and sends it again itself.
    model->composerSender().discardPending();
    model->composerAttachment().set(std::nullopt);
    model->composerDraft().setText({});
    throw SendSheetFailure(failure);
}
} // namespace zelvo

#include "moc_DirectPaneSendSheet.cpp"
