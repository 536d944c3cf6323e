#pragma once

#include <QString>

#include <exception>

namespace zelvo {

// The French sentence shown for a failure met while talking to the relay at `address` (as the
// caller holds it: typed, stored or default). An unreachable relay, a failed secure connection, a
// refused device credential and an address that does not answer like a relay have sentences of
// their own; an unreachable relay on the private network named by `privateSuffix` asks for that
// network. Any other transport failure gives the system's wording of it, any other error its own
// description. Never empty, never throws, never looks at the network.
QString relayErrorMessage(std::exception_ptr error, const QString& address, const QString& privateSuffix);
// The same with the private network of the build.
QString relayErrorMessage(std::exception_ptr error, const QString& address);

} // namespace zelvo
