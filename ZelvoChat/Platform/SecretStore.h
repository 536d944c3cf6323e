#pragma once

// The secrets of the account (this device's private key, the settings with their bearer token, the
// key of the local history) live in the desktop's secret store, never in plain files. This is the
// small set of operations the application needs from it; the store of the desktop session lies
// behind it on Linux, an in-memory double in the tests.
//
// An item is named by a service and an item name ("account" in the store's own words) and holds an
// opaque byte string. Both names are public: they appear in the store's attributes and labels, so
// they never carry a secret.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace zelvo {

// Status numbers of the store's failures. The two the callers treat specially and the common
// refusals keep the numbers users and support already know from the keychain; the numbers from
// -26200 down are this application's own, for failures the keychain has no number for.
enum class SecretStatus : std::int32_t {
    itemNotFound = -25300,
    duplicateItem = -25299,
    // The store is locked and could not be opened without the user (the unlock was refused,
    // dismissed or is impossible here).
    locked = -25308,
    // No secret store answers in this session (no session bus, no Secret Service).
    notAvailable = -25291,
    // The store refused this application access.
    accessDenied = -25293,
    // The store did not answer in time; the call was abandoned.
    timedOut = -26201,
    // Any other failure of the store.
    failed = -26200,
};

// A failure of the secret store. The text is the one the user sees, with the status in decimal:
// "Le Trousseau ne répond pas (-25308)."
class SecretStoreError : public std::exception {
public:
    explicit SecretStoreError(std::int32_t status) : status_(status), utf8_(description().toStdString()) {}
    explicit SecretStoreError(SecretStatus status) : SecretStoreError(static_cast<std::int32_t>(status)) {}

    std::int32_t status() const noexcept { return status_; }
    bool is(SecretStatus status) const noexcept { return status_ == static_cast<std::int32_t>(status); }

    QString description() const
    {
        return QStringLiteral("Le Trousseau ne répond pas (%1).").arg(static_cast<qint64>(status_));
    }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::int32_t status_;
    std::string utf8_;
};

// Every operation runs away from the calling thread and ends within the store's time limit, with
// its result or a SecretStoreError; none waits without end. The coroutines resume on the thread
// that awaited them.
class SecretStore {
public:
    enum class AddResult {
        added,
        // An item of that name was already there; it is left as it was.
        duplicate,
    };

    virtual ~SecretStore() = default;

    // The item's bytes, or none when there is no such item.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString name) = 0;
    // Replaces the item's bytes or creates the item; the store then holds exactly one item of
    // that name.
    virtual QCoro::Task<void> save(QString service, QString name, QByteArray value) = 0;
    // Creates the item unless one of that name exists. When two writers add the same name at
    // once, one of them gets `duplicate` and the item holds the other's bytes.
    virtual QCoro::Task<AddResult> add(QString service, QString name, QByteArray value) = 0;
    // Removes the item; a missing item is no failure.
    virtual QCoro::Task<void> remove(QString service, QString name) = 0;
    // Removes every item of the service. Locked items are unlocked first; when one stays locked,
    // the failure is `locked`.
    virtual QCoro::Task<void> removeAll(QString service) = 0;
    // The names of the service's items, in no particular order; a name held by two items (a race
    // of two writers) appears twice.
    virtual QCoro::Task<QStringList> names(QString service) = 0;
};

// Overwrites the bytes of a secret held in memory and empties it. The array must not share its
// buffer with another one that is still needed.
void wipeSecret(QByteArray& bytes);

// Holds a secret for the length of a scope and wipes it when the scope ends, however it ends.
struct ScopedSecret {
    QByteArray bytes;
    ScopedSecret() = default;
    explicit ScopedSecret(QByteArray value) : bytes(std::move(value)) {}
    ScopedSecret(const ScopedSecret&) = delete;
    ScopedSecret& operator=(const ScopedSecret&) = delete;
    ~ScopedSecret() { wipeSecret(bytes); }
};

} // namespace zelvo
