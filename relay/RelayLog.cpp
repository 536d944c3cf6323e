#include "relay/RelayLog.h"

namespace parlume::testing {

Q_LOGGING_CATEGORY(relayLog, "parlume.relay")

} // namespace parlume::testing
