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
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parlume::testing {

// The device's key and, when given, the account's settings, as the secret store holds them.
inline void storeAccount(MemorySecretStore& secrets, const DeviceIdentity& identity,
                         const std::optional<ConversationSettings>& account)
{
    secrets.put(zelvo::AccountKeychain::service, zelvo::AccountKeychain::identityItem, identity.rawRepresentation());
    if (account)
        secrets.put(zelvo::AccountKeychain::service, zelvo::AccountKeychain::configurationItem, encodeJson(*account));
}

// `device`'s account on the relay at `address`, with `contacts` in its list.
inline ConversationSettings accountOf(const TestDevice& device, const QString& address,
                                      std::vector<ConversationSettings::Contact> contacts = {})
{
    auto settings = ConversationSettings::fromConfiguration(device.configuration(address));
    settings.contacts = std::move(contacts);
    return settings;
}

// What a directory reads from; whatever is left out is the application's own (histories in the
// user's data folder, the machine's clock, the system's date).
inline zelvo::ConversationDirectory::Environment
directoryEnvironment(zelvo::SecretStore& secrets, SettingsStore& settings,
                     zelvo::OfflineHistoryProvider* histories = nullptr, ContinuousClock* clock = nullptr,
                     std::function<QDateTime()> currentDate = {})
{
    return {.secrets = &secrets,
            .settings = &settings,
            .histories = histories,
            .clock = clock,
            .currentDate = std::move(currentDate)};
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

// The parts of one installation, each of its own: a settings file, a secret store and offline
// histories in one temporary folder, and a manual clock.
struct DirectoryParts {
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    MemoryOfflineHistories histories{folder.filePath(QStringLiteral("history"))};
    ManualClock clock;

    // A directory's environment over all the parts; the system's date unless `currentDate` is given.
    zelvo::ConversationDirectory::Environment environment(std::function<QDateTime()> currentDate = {})
    {
        return directoryEnvironment(secrets, store, &histories, &clock, std::move(currentDate));
    }
};

// The context the directory's parts share, over an installation's parts of its own and without a
// directory: a part of the directory is made over it alone. No account until `setAccount`.
struct PartContext : DirectoryParts {
    zelvo::DirectoryContext context;

    explicit PartContext(std::function<QDateTime()> currentDate = {}) : context(environment(std::move(currentDate))) {}
    // Publishes the account as the directory does once it has loaded it.
    void setAccount(const DeviceIdentity& identity, std::optional<ConversationSettings> settings)
    {
        context.setIdentity(identity);
        context.setSettings(std::move(settings));
    }
};

// One installation over parts of its own, and its directory once loaded. With `wallClockStart`
// the directory's current date follows the manual clock from that date, so relay times and waits
// agree.
struct TestInstallation : DirectoryParts {
    const ManualClock::Instant start = clock.now();
    std::optional<QDateTime> wallClockStart;
    std::unique_ptr<zelvo::ConversationDirectory> directory;

    TestInstallation(const DeviceIdentity& identity, const std::optional<ConversationSettings>& settings,
                     std::optional<QDateTime> wallClockStart = std::nullopt)
        : wallClockStart(std::move(wallClockStart))
    {
        storeAccount(secrets, identity, settings);
        std::function<QDateTime()> currentDate;
        if (this->wallClockStart) currentDate = [this] { return date(); };
        directory = startDirectory(environment(std::move(currentDate)));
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
