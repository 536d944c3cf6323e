#pragma once

#include <QString>

namespace parlume {

// Whether a relay address, as typed or stored, lies on the private network whose machines carry
// the DNS suffix `suffix`: the address must normalise and its host, lower-cased, end with the
// suffix. An empty suffix names no network. Never fails.
bool isPrivateNetworkRelay(const QString& address, const QString& suffix);

} // namespace parlume
