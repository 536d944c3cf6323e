#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

Q_LOGGING_CATEGORY(lcShell, "fr.parlume.development.Shell")
Q_LOGGING_CATEGORY(lcDirectory, "fr.parlume.development.Directory")
Q_LOGGING_CATEGORY(lcInbox, "fr.parlume.development.Inbox")
Q_LOGGING_CATEGORY(lcNotifications, "fr.parlume.development.notifications")

} // namespace zelvo
