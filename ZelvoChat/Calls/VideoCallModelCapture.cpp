// In-call captures sent into the conversation with the person on the other side of the call.

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

QCoro::Task<void> VideoCallModel::sendCapture(DraftAttachment attachment, QPointer<ConversationDirectory> directory,
                                              Contact contact)
{
    const auto refuse = [] { throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration); };
    if (!directory) refuse();
    if (directory->context().stoppedStatus(contact.id)) refuse();
    const std::shared_ptr<ConversationModel> model = directory->conversationModels().model(contact);
    if (!model) refuse();
    // One file on its own: never in an album, never a sticker on a message.
    auto sending = model->attachments().sendAttachment(std::move(attachment), std::nullopt, std::nullopt);
    co_await std::move(sending);
}

ConversationDirectory* VideoCallModel::guestDirectory() const
{
    return context_.guestDirectory.data();
}

VideoCallModel::CaptureDestination VideoCallModel::captureInto(ConversationDirectory& directory, const Contact& contact)
{
    return [directory = QPointer<ConversationDirectory>(&directory), contact](DraftAttachment attachment) {
        return sendCapture(std::move(attachment), directory, contact);
    };
}

} // namespace zelvo
