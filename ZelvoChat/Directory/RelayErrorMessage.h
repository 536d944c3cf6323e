#pragma once

#include <QString>

#include <exception>

namespace zelvo {

// The French sentence shown for a failure to reach the relay at `address`: its own words for a
// relay that cannot be reached, a secure connection that failed, a refused credential and an
// address that does not answer like a relay; the error's own text otherwise. Never empty.
QString relayErrorMessage(std::exception_ptr error, const QString& address);

} // namespace zelvo
