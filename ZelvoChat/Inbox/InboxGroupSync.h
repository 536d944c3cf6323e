#pragma once

// The group pass of each inbox cycle: every accepted group caught up from its stored cursor (a
// first snapshot per group and loop run, then the thread pages after the cursor), with previews,
// unread entries and notifications, the offline history, calls in progress and the delivery
// receipts of what arrived. It works on the inbox model's parts; made with the model and gone with
// it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>

namespace parlume {
struct GroupClient;
} // namespace parlume

namespace zelvo {

class ConversationDirectory;
class InboxNotifications;

struct InboxGroupPassResult {
    // A thread page was full: the next cycle runs at once.
    bool prompt = false;
    // A group request failed or a page waits for its sender: the 15 s fallback must fire.
    bool forceTimer = false;

    bool operator==(const InboxGroupPassResult&) const = default;
};

class InboxGroupSync {
public:
    explicit InboxGroupSync(InboxNotifications& model) : model_(model) {}

    // One pass over the account's groups; a pass whose model, token or directory went ends with
    // nothing, and the next one finds it again.
    QCoro::Task<InboxGroupPassResult> sync(parlume::GroupClient client, parlume::RelayConfiguration configuration,
                                           ConversationDirectory& directory, std::set<QUuid>& checkedGroups,
                                           std::optional<std::map<QString, QString>> syncRevisions,
                                           std::map<QUuid, QString>& groupRevisions, parlume::CancellationToken token);

private:
    struct Pass;

    InboxNotifications& model_;
};

} // namespace zelvo
