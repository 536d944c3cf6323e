#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ZelvoChat/Platform/SecretStore.h"

namespace parlume::testing {

// A secret store in memory for the tests of the application, with failures on demand. It keeps one
// item per service and name, as the store of the desktop does after a save.
class MemorySecretStore : public zelvo::SecretStore {
public:
    enum class Operation {
        read,
        save,
        add,
        remove,
        removeAll,
        names,
    };
    using Key = std::pair<QString, QString>; // service, name

    // Every later call of `operation` fails with `status`: on every item, or only on the item
    // `name` (whatever the service; for removeAll and names, the service `name`), until the
    // failures are cleared.
    void fail(Operation operation, std::int32_t status, std::optional<QString> name = std::nullopt);
    void fail(Operation operation, zelvo::SecretStatus status, std::optional<QString> name = std::nullopt)
    {
        fail(operation, static_cast<std::int32_t>(status), std::move(name));
    }
    void clearFailures() { failures_.clear(); }

    // Runs when an add starts, before it looks for the name: another writer's moment.
    std::function<void(const QString& service, const QString& name)> beforeAdd;
    // Reads answer from the event loop, as the desktop's store answers over its bus: a directory
    // made over this store is still loading its account when its constructor returns.
    bool readsLater = false;

    // The items as they stand, and direct access that bypasses failures.
    const std::map<Key, QByteArray>& items() const { return items_; }
    std::optional<QByteArray> item(const QString& service, const QString& name) const;
    void put(const QString& service, const QString& name, const QByteArray& value) { items_[{service, name}] = value; }
    // The names of the items of one service, sorted.
    std::vector<QString> namesOf(const QString& service) const;
    // How many calls of each operation were made, failed ones included.
    int calls(Operation operation) const;

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString name) override;
    QCoro::Task<void> save(QString service, QString name, QByteArray value) override;
    QCoro::Task<AddResult> add(QString service, QString name, QByteArray value) override;
    QCoro::Task<void> remove(QString service, QString name) override;
    QCoro::Task<void> removeAll(QString service) override;
    QCoro::Task<QStringList> names(QString service) override;

private:
    struct Failure {
        Operation operation;
        std::int32_t status;
        std::optional<QString> name;
    };
    void check(Operation operation, const QString& name);

    std::map<Key, QByteArray> items_;
    std::vector<Failure> failures_;
    std::map<Operation, int> calls_;
};

} // namespace parlume::testing
