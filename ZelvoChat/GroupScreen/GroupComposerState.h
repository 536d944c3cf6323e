#pragma once

// What the group screen's composer holds besides its text: the message being sent or waiting
// for its retry (its id, date, silent flag, prepared file and voice excerpt are kept so the retry
// is the same message), the optimistic previews, the reply and the mentions, the attachment and
// its advance upload, the messages waiting for the deletion's confirmation and the group's call.

#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Groups/GroupThread.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Directory/ParticipantNames.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

// How one composer send goes out.
struct GroupComposerSendOptions {
    // A scheduled send: the relay delivers it at that date.
    std::optional<QDateTime> scheduledAt;
    bool silent = false;
    // No "upload" sound (each photo of a batch sent from the sheet).
    bool quietly = false;
};

// What a group call starts with: the thread's cursors and the camera.
struct GroupCallStart {
    std::int64_t sequence = 0;
    std::int64_t changed = 0;
    bool camera = false;
};

struct GroupComposerState {
    // The message being sent, or waiting for its retry after a failure.
    std::optional<QUuid> pendingID;
    std::optional<QDateTime> pendingDate;
    bool pendingSilent = false;
    std::shared_ptr<parlume::PreparedAttachment> pendingFile;
    std::optional<QString> pendingVoiceExcerpt;
    bool sending = false;
    std::optional<QString> error;
    std::vector<OutgoingTextPreview> outgoingText;
    // The last message sent from here; the transcript follows it.
    std::optional<QUuid> transcriptLocalSend;
    std::int64_t scheduleRevision = 0;
    std::optional<QUuid> reply;
    std::optional<QString> replyExcerpt;
    std::map<QUuid, ComposerMention> mentions;
    std::optional<parlume::MessageLifetime> draftLifetime;
    std::optional<DraftAttachment> attachment;
    std::optional<parlume::PhotoAlbum> draftAlbum;
    std::shared_ptr<DraftPhotoUpload> draftPhotoUpload;
    std::int64_t attachmentRevision = 0;
    // The last file sent from the sheet belonged to a batch of photos; false once it closes.
    bool transferringPhotoBatch = false;
    bool stickerDraftTextIsEmpty = true;
    bool choosingStickerTarget = false;
    // The messages waiting for the deletion's confirmation.
    std::optional<std::vector<QUuid>> deleting;
};

} // namespace zelvo
