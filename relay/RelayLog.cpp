/*
 * Defines the category declared in RelayLog.h once, since a second definition would break linking.
 */
#include "relay/RelayLog.h"

namespace parlume::relay {

Q_LOGGING_CATEGORY(relayLog, "parlume.relay")

} // namespace parlume::relay
