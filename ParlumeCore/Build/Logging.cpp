#include "ParlumeCore/Build/Logging.h"

namespace parlume {

Q_LOGGING_CATEGORY(lcFriends, "fr.parlume.development.Friends")

} // namespace parlume
