#pragma once

#include <QCoroTask>
#include <QUuid>

#include <functional>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Reports/LocalAssistantClient.h"
#include "ParlumeCore/Security/ConversationSecurity.h"

namespace zelvo {

class InboxNotifications;
class SoftwareUpdates;

// What the workspace's content asks of models that other parts of the application own. Each empty
// seam means the feature is not there yet: its action fails (or is not offered) rather than
// pretending to succeed.
struct WorkspaceServices {
    // The inbox model whose unread counts and read marking the row menus show; none: no counts.
    InboxNotifications* inbox = nullptr;
    // Marks a conversation read on the relay and in the inbox; throws on failure.
    std::function<QCoro::Task<void>(QUuid)> markConversationRead;
    // Asks a contact's running call to let this device in; throws on failure.
    std::function<QCoro::Task<void>(parlume::RelayConfiguration, QUuid)> requestCallJoin;
    // Reloads the friend status; the directory's own refresh when empty.
    std::function<QCoro::Task<void>()> refreshAccount;
    // Starts a direct call; the call model reports its own failures.
    std::function<QCoro::Task<void>(parlume::ConversationSettings::Contact, bool camera)> startDirectCall;
    // Whether the call service can place calls now.
    std::function<bool()> callsAvailable;
    // The assistant client of the account as it is now, asked afresh at each use; none (or empty):
    // the workspace offers no assistant.
    std::function<std::optional<parlume::LocalAssistantClient>()> assistantClient;
    // The advisory catalogue the security levels rate systems against; none: the protocol
    // library's own, read once from its resource.
    const std::optional<parlume::ConversationSecurity::Catalog>* advisoryCatalog = nullptr;
    // The update facade the preferences' « Mettre à jour… » calls; none: not offered.
    SoftwareUpdates* updates = nullptr;
};

} // namespace zelvo
