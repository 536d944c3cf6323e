#pragma once

// Starting a conversation directory the way a device does at launch, for the tests and benchmarks
// that drive one: the device's key and settings put where it reads them, then a directory that has
// finished loading them.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <memory>
#include <optional>

namespace parlume::testing {

// The device's key and, when given, the account's settings, as the secret store holds them.
inline void storeAccount(MemorySecretStore& secrets, const DeviceIdentity& identity,
                         const std::optional<ConversationSettings>& account)
{
    secrets.put(zelvo::AccountKeychain::service, zelvo::AccountKeychain::identityItem, identity.rawRepresentation());
    if (account)
        secrets.put(zelvo::AccountKeychain::service, zelvo::AccountKeychain::configurationItem, encodeJson(*account));
}

// A directory over `environment`, given until it has loaded the account or the wait's deadline
// passed (callers that care check `loading()`).
inline std::unique_ptr<zelvo::ConversationDirectory>
startDirectory(const zelvo::ConversationDirectory::Environment& environment)
{
    auto directory = std::make_unique<zelvo::ConversationDirectory>(environment);
    processEventsUntil([&] { return !directory->loading(); });
    return directory;
}

} // namespace parlume::testing
