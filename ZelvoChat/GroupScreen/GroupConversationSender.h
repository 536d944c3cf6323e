#pragma once

// The sending part of the group screen: the composer's send through the stages every
// conversation's send goes through (SendPipeline.h), and every other send of the screen (the send
// sheet's file, dropped files, the voice recording, wizz, extras, stickers, the deletion for
// everyone), each asking the identity reviews first. It works on the screen's composer state,
// which the screen owns and shows; made with the screen and gone with it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/GroupScreen/GroupComposerState.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

class GroupConversationViewModel;

class GroupConversationSender {
public:
    explicit GroupConversationSender(GroupConversationViewModel& screen) : screen_(screen) {}

    // Throws conversationIdentityRejected while a member's key changed since it was verified, or
    // is marked compromised: every send of the screen asks it before anything leaves.
    void checkIdentity() const;

    // Sends what the composer holds (or, after a failure, the pending message again under its id,
    // date and silent flag). Never throws: a failure shows in the screen's alert.
    QCoro::Task<void> send(GroupComposerSendOptions options = {});
    // The composer's send, silent send and scheduled send: the identity check first, then the send.
    void submitComposer(std::optional<QDateTime> scheduledAt, bool silent);
    // The advance upload of a photo draft; none for anything else or while a key is in doubt.
    std::shared_ptr<DraftPhotoUpload> prepareUpload(const DraftAttachment& draft,
                                                    std::shared_ptr<DraftPhotoUpload> after = nullptr);
    void discardUpload(const std::shared_ptr<DraftPhotoUpload>& upload);
    // The send sheet's send of one prepared file with its caption; throws what the sheet shows.
    QCoro::Task<void> sendSheetDraft(DraftAttachment draft, QString caption, std::optional<parlume::PhotoAlbum> album,
                                     bool photoBatch, std::shared_ptr<DraftPhotoUpload> upload);
    // Files dropped on the field, read off the GUI thread: one becomes the composer's attachment,
    // several open the send sheet; a file that cannot be taken shows in the screen's alert.
    QCoro::Task<void> attachDroppedFiles(QList<QUrl> urls);
    // The recording ends and goes out as a voice message through the composer's send; one without
    // audio shows in the screen's alert.
    void sendVoiceRecording();
    // Forgets the message being sent or waiting for its retry, with the composer's choices.
    void resetComposer();
    // One wizz into the group, for a minute; throws what failed.
    QCoro::Task<void> sendWizz();
    // An extra (edit, reaction, sticker move) on one of the group's messages; throws what failed.
    QCoro::Task<void> sendExtra(QString payload, parlume::MessageExtra::Kind kind, QUuid message);
    // The extras after the cursor, fetched, opened off the GUI thread and merged.
    QCoro::Task<void> fetchExtras();
    QCoro::Task<void> sendDraft(DraftAttachment draft, std::optional<QUuid> replyTo);
    // A sticker dragged onto a message goes out at once, answering it; nothing when the composer
    // changed since the row was drawn (`revision`), is busy, or the message is gone or expired.
    QCoro::Task<void> dropSticker(DraftAttachment draft, parlume::StickerPosition position, std::int64_t revision,
                                  QUuid message);
    // A sticker already on a message moved: a sticker extra.
    QCoro::Task<void> moveSticker(QUuid message, parlume::StickerPosition position);
    // A sticker picked in the drawer, sent on its own.
    void sendSticker(DraftAttachment draft);
    // Deletes the messages for the whole group, one after the other; a failure shows and the next
    // one goes on.
    QCoro::Task<void> deleteForEveryone(std::vector<QUuid> messages);
    // This device's boxes of the extras opened off the GUI thread, in their order.
    static QCoro::Task<std::vector<std::optional<QString>>> openExtras(std::vector<parlume::MessageExtra> extras,
                                                                       parlume::GroupChat chat, QUuid device,
                                                                       parlume::DeviceIdentity identity,
                                                                       parlume::CancellationToken cancellation);

private:
    class Send;

    // The end of a send: a preview that did not go is taken back, its text given back to the draft.
    void finishSend(bool restoring, const QUuid& id, const QString& text);
    // Seals the post for the members the last page named and sends it.
    QCoro::Task<void> postToGroup(parlume::GroupPost post, QUuid id, parlume::GroupSendOptions options);

    GroupConversationViewModel& screen_;
};

} // namespace zelvo
