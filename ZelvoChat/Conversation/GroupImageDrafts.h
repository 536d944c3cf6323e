#pragma once

// One image draft sent into a group as one message, outside the composer's send: a sticker stuck
// onto a message of the group (the draft's position goes with it, as an answer to that message),
// a sticker or picture sent on its own, an in-call screenshot. A catalogue sticker travels as a
// reference in the text; anything else is sealed and uploaded as an image. Nothing goes out while
// the identity review of a member reports a changed or compromised key.

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

#include <QCoroTask>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace zelvo {

struct GroupImageDraftOptions {
    // The album the image belongs to; none for every caller so far.
    std::optional<parlume::PhotoAlbum> album;
    // The group's current members when the caller knows them; none asks the relay (an empty list
    // is used as it is).
    std::optional<std::vector<QUuid>> members;
    // The message the new one answers or is stuck onto.
    std::optional<QUuid> target;
    // Whether the identity review of a member reports a changed or compromised key.
    std::function<bool()> identityRejected;
    // Plays a sound slot ("sent" after a reference, "upload" after an image outside an album).
    std::function<void(const QString& slot)> playSound;
};

// Throws MessagingError conversationIdentityRejected before anything when the review rejects,
// and what the member fetch, the sealing (invalidFile) or the relay throws.
QCoro::Task<void> sendGroupAttachmentDrafts(DraftAttachment draft, VerifiedGroup group, parlume::GroupClient client,
                                            parlume::DeviceIdentity identity, GroupImageDraftOptions options = {});

} // namespace zelvo
