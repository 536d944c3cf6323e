#pragma once

// The part of a conversation model that sends images and stickers outside the composer's send,
// places stickers on messages and downloads a received file. It reads and writes the model it
// belongs to, which owns it.

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include <QCoroTask>
#include <QUuid>

#include <optional>

namespace zelvo {

class ConversationModel;

class ConversationAttachments {
public:
    explicit ConversationAttachments(ConversationModel& model) : model_(model) {}
    ConversationAttachments(const ConversationAttachments&) = delete;
    ConversationAttachments& operator=(const ConversationAttachments&) = delete;

    // Places a positioned sticker on a live message; invalidFile while a send runs or is pending.
    QCoro::Task<void> placeSticker(DraftAttachment draft, QUuid message);
    // Sends an image or sticker on its own, or placed on `onMessage`. Failures go to the caller.
    QCoro::Task<void> sendAttachment(DraftAttachment draft, std::optional<parlume::PhotoAlbum> album = std::nullopt,
                                     std::optional<QUuid> onMessage = std::nullopt);
    // The file of a live message of the transcript; invalidFile when the message is gone,
    // expired (also while the bytes travelled) or carries another file.
    QCoro::Task<parlume::AttachmentBytes> downloadAttachment(parlume::MessageFile file, QUuid message);

private:
    ConversationModel& model_;
};

} // namespace zelvo
