#include "support/MemorySecretStore.h"

#include <QCoreApplication>

#include "ParlumeCore/Async/Completion.h"

namespace parlume::testing {

using zelvo::SecretStoreError;

void MemorySecretStore::fail(Operation operation, std::int32_t status, std::optional<QString> name)
{
    failures_.push_back({operation, status, std::move(name)});
}

std::optional<QByteArray> MemorySecretStore::item(const QString& service, const QString& name) const
{
    const auto it = items_.find({service, name});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::vector<QString> MemorySecretStore::namesOf(const QString& service) const
{
    std::vector<QString> out;
    for (const auto& [key, value] : items_) {
        if (key.first == service) out.push_back(key.second);
    }
    return out;
}

int MemorySecretStore::calls(Operation operation) const
{
    const auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

void MemorySecretStore::check(Operation operation, const QString& name)
{
    ++calls_[operation];
    for (const auto& failure : failures_) {
        if (failure.operation == operation && (!failure.name || failure.name == name))
            throw SecretStoreError(failure.status);
    }
}

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(QString service, QString name)
{
    check(Operation::read, name);
    if (readsLater) {
        Completion<> answer;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [answer]() mutable { answer.resolve(); }, Qt::QueuedConnection);
        co_await answer;
    }
    co_return item(service, name);
}

QCoro::Task<void> MemorySecretStore::save(QString service, QString name, QByteArray value)
{
    check(Operation::save, name);
    items_[{service, name}] = value;
    co_return;
}

QCoro::Task<zelvo::SecretStore::AddResult> MemorySecretStore::add(QString service, QString name, QByteArray value)
{
    if (beforeAdd) beforeAdd(service, name);
    check(Operation::add, name);
    if (items_.contains({service, name})) co_return AddResult::duplicate;
    items_[{service, name}] = value;
    co_return AddResult::added;
}

QCoro::Task<void> MemorySecretStore::remove(QString service, QString name)
{
    check(Operation::remove, name);
    items_.erase({service, name});
    co_return;
}

QCoro::Task<void> MemorySecretStore::removeAll(QString service)
{
    check(Operation::removeAll, service);
    std::erase_if(items_, [&](const auto& entry) { return entry.first.first == service; });
    co_return;
}

QCoro::Task<QStringList> MemorySecretStore::names(QString service)
{
    check(Operation::names, service);
    QStringList out;
    for (const QString& name : namesOf(service))
        out.append(name);
    co_return out;
}

} // namespace parlume::testing
