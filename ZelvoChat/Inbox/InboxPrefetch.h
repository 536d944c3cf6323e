#pragma once

// The attachments of new messages fetched without the user asking: handed to the prefetcher,
// which downloads them through the conversation's client (filling the image cache); videos and
// documents are then saved into the download folder the user chose. Follows the user's switch as
// it stands when the fetch starts.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Inbox/InboxContext.h"

namespace parlume {
struct MessageEnvelope;
}

namespace zelvo {

class ConversationDirectory;

class InboxPrefetch : public QObject {
    Q_OBJECT

public:
    explicit InboxPrefetch(InboxContext& context, QObject* parent = nullptr);
    ~InboxPrefetch() override;

    // Whether an attachment is fetched without asking (images with a future expiry), by the user's
    // switch as it stands now.
    bool shouldDownloadAutomatically(const parlume::MessageFile& file, const std::optional<QDateTime>& expiresAt) const;
    // Whether an attachment of a new message is fetched in the background (direct or group).
    bool shouldPrefetch(const parlume::MessageFile& file, const std::optional<QDateTime>& expiresAt) const;
    // Hands the file of a new direct message from `contact` to the prefetcher when it is fetched in
    // the background.
    void prefetchDirect(const parlume::MessageFile& file, const parlume::MessageEnvelope& message,
                        const parlume::ConversationSettings::Contact& contact, const ConversationDirectory& directory,
                        std::optional<QDateTime> expiresAt);
    // Hands the file of a new group message to the prefetcher when it is fetched in the background.
    void prefetchGroup(const parlume::MessageFile& file, const parlume::GroupMessage& message, const QUuid& group,
                       const ConversationDirectory& directory, std::optional<QDateTime> expiresAt);

private:
    // Queues the prefetch of a file that `download` fetches (told whether to keep a temporary
    // photo).
    using Download = std::function<QCoro::Task<parlume::AttachmentBytes>(bool keepPhoto, parlume::CancellationToken)>;
    void enqueue(const parlume::MessageFile& file, const QUuid& message, const QUuid& chat,
                 const parlume::RelayConfiguration& configuration, Download download,
                 std::optional<QDateTime> expiresAt);

    InboxContext& context_;
    // A queued fetch that starts after the inbox went does nothing.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
