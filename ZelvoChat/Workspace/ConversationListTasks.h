#pragma once

// The long-running tasks of the workspace root, each bound to its identity. Private to the root.

#include "ParlumeCore/Async/RestartableTask.h"
#include "ZelvoChat/Workspace/ConversationList.h"

namespace zelvo {

struct ConversationList::Tasks {
    explicit Tasks(ConversationList& root);

    // The root is shown: every task starts for the present state.
    void start();
    // The state changed: the tasks whose identity changed start again.
    void update();

    ConversationList& root;
    bool started = false;

    // The account-level tasks.
    parlume::RestartableTask<ExternalMediaScope> externalMedia;
    parlume::RestartableTask<int> deviceLink;
    parlume::RestartableTask<Configuration> sounds;
    parlume::RestartableTask<RelayEventScope> relayEvents;
    parlume::RestartableTask<Configuration> contacts;
    parlume::RestartableTask<Configuration> inbox;
    parlume::RestartableTask<Configuration> mutes;
    parlume::RestartableTask<Configuration> caches;
    parlume::RestartableTask<Configuration> profiles;
    parlume::RestartableTask<Configuration> calls;
    parlume::RestartableTask<Configuration> callbackRequests;
    parlume::RestartableTask<Configuration> outboxes;

    // The window's own tasks.
    parlume::RestartableTask<NotificationNavigationScope> navigation;
    parlume::RestartableTask<bool> notificationSettings;
    parlume::RestartableTask<bool> permissionIntroduction;
    parlume::RestartableTask<int> crashReport;
};

} // namespace zelvo
