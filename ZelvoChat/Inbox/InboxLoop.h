#pragma once

// The synchronisation loop of the account inbox: the model rebuilt from what this device stored,
// then one cycle per relay answer (direct messages, reactions, missed calls, changes, unread lists,
// receipts, groups), each followed by a wait on the event topics. It works on the inbox model's
// parts; made with the model and gone with it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QCoroTask>

namespace zelvo {

class ConversationDirectory;
class InboxNotifications;

class InboxLoop {
public:
    explicit InboxLoop(InboxNotifications& model) : model_(model) {}

    // Follows the account inbox and every group thread until cancelled.
    QCoro::Task<void> run(parlume::RelayConfiguration configuration, ConversationDirectory& directory,
                          parlume::CancellationToken token);

private:
    struct Run;

    InboxNotifications& model_;
};

} // namespace zelvo
