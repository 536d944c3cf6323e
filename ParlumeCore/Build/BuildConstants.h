#pragma once

// Values of the build that the protocol leaves to the deployment: relay addresses and the
// versioned labels that bind every sealing scheme. They are the same on every device of every
// account, so changing one is a protocol change, never a preference.

namespace parlume::build {

// The operator's relay, used when no address is configured.
inline constexpr const char* defaultRelayAddress = "https://relais.parlume.fr";
// The name space of the private mesh network on which development relays run.
inline constexpr const char* privateMeshDomainSuffix = ".maille.parlume.fr";
// The development relay: a host of the private mesh, always reached on port 8443.
inline constexpr const char* developmentRelayHost = "relais-dev.maille.parlume.fr";
inline constexpr const char* developmentRelayAddress = "https://relais-dev.maille.parlume.fr:8443";

// Prefix of every versioned label (data topics of calls and contexts of sealing schemes).
inline constexpr const char* bundlePrefix = "fr.parlume";

} // namespace parlume::build
