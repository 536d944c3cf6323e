#include "ParlumeCore/Build/Logging.h"

namespace parlume {

Q_LOGGING_CATEGORY(lcFriends, "fr.parlume.development.Friends")
Q_LOGGING_CATEGORY(lcRelay, "fr.parlume.development.Relay")

} // namespace parlume
