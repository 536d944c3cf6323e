#pragma once

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <memory>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

// The secret store of the desktop session: the freedesktop Secret Service (GNOME Keyring, KWallet)
// reached through libsecret.
//
// Items carry the attributes "service" and "account" (the item name) under this application's
// schema, live in the default collection and are labelled "ZelvoChat (<item name>)". There is no
// fallback: without a session bus or a Secret Service every operation fails with `notAvailable`.
//
// The calls run one at a time on a thread of their own, so an item added here is never added
// twice by this process; another process that adds the same name at the same moment is detected
// after the fact and the later item removed again. A call that does not end within the time limit
// (a store that waits for an unlock prompt nobody answers) is abandoned with `timedOut`; its
// worker is told to stop.
class SecretServiceStore : public SecretStore {
public:
    static constexpr std::chrono::seconds defaultTimeLimit{30};

    struct Options {
        // The machine's continuous clock when none is given.
        parlume::ContinuousClock* clock = nullptr;
        std::chrono::nanoseconds timeLimit = defaultTimeLimit;
    };

    // Items of a named profile carry the attribute "profile" with its name and are the only ones
    // it sees; the default profile (empty) sees only items without one. Called once at start-up,
    // before any store is used.
    static void setProfile(const QString& profile);

    SecretServiceStore();
    explicit SecretServiceStore(Options options);
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString name) override;
    QCoro::Task<void> save(QString service, QString name, QByteArray value) override;
    QCoro::Task<AddResult> add(QString service, QString name, QByteArray value) override;
    QCoro::Task<void> remove(QString service, QString name) override;
    QCoro::Task<void> removeAll(QString service) override;
    QCoro::Task<QStringList> names(QString service) override;

private:
    struct Calls;
    // Runs `job` on the worker; a failure is logged under `operation` (its status only) and thrown.
    template <typename R, typename Job>
    QCoro::Task<R> perform(const char* operation, Job job);

    parlume::ContinuousClock& clock_;
    std::chrono::nanoseconds timeLimit_;
    std::shared_ptr<Calls> calls_;
    // Lives on the thread that made the store: the worker's results come back through it.
    QObject context_;
    QThreadPool worker_;
};

} // namespace zelvo
