#pragma once

// Starting a conversation directory the way a device does at launch, for the tests and benchmarks
// that drive one: the device's key and settings put where it reads them, then a directory that has
// finished loading them.

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <chrono>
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

// One installation with everything of its own: a settings file, a secret store, offline histories
// and a manual clock, and its directory once loaded. With `wallClockStart` the directory's current
// date follows the manual clock from that date, so relay times and waits agree.
struct TestInstallation {
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("history"))};
    ManualClock clock;
    const ManualClock::Instant start = clock.now();
    std::optional<QDateTime> wallClockStart;
    std::unique_ptr<zelvo::ConversationDirectory> directory;

    TestInstallation(const DeviceIdentity& identity, const std::optional<ConversationSettings>& settings,
                     std::optional<QDateTime> wallClockStart = std::nullopt)
        : wallClockStart(std::move(wallClockStart))
    {
        storeAccount(secrets, identity, settings);
        zelvo::ConversationDirectory::Environment environment;
        environment.secrets = &secrets;
        environment.settings = &store;
        environment.histories = &histories;
        environment.clock = &clock;
        if (this->wallClockStart) environment.currentDate = [this] { return date(); };
        directory = startDirectory(environment);
    }
    QDateTime date() const
    {
        if (!wallClockStart) return QDateTime::currentDateTimeUtc();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
        return wallClockStart->addMSecs(elapsed.count());
    }
    zelvo::ConversationDirectory* operator->() const { return directory.get(); }
};

} // namespace parlume::testing
