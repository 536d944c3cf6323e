#pragma once

// The relay's one logging category, "parlume.relay": its start and stop, what it refuses and what
// fails, in English with the cause. Never a token, a key, a secret or what a device sent: a row is
// named by its number and area, a request by its method and path.

#include <QLoggingCategory>

namespace parlume::relay {

Q_DECLARE_LOGGING_CATEGORY(relayLog)

} // namespace parlume::relay
