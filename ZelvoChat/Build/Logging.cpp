#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

Q_LOGGING_CATEGORY(lcShell, "fr.parlume.development.Shell")
Q_LOGGING_CATEGORY(lcDirectory, "fr.parlume.development.Directory")
Q_LOGGING_CATEGORY(lcNotifications, "fr.parlume.development.notifications")
Q_LOGGING_CATEGORY(lcEvents, "fr.parlume.development.Events")
Q_LOGGING_CATEGORY(lcInbox, "fr.parlume.development.Inbox")
Q_LOGGING_CATEGORY(lcConversation, "fr.parlume.development.Conversation")
Q_LOGGING_CATEGORY(lcOfflineHistory, "fr.parlume.development.OfflineHistory")
Q_LOGGING_CATEGORY(lcSecretStore, "fr.parlume.development.SecretStore")
Q_LOGGING_CATEGORY(lcCalls, "fr.parlume.development.Calls")

} // namespace zelvo
