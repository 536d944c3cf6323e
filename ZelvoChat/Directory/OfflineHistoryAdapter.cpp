#include "ZelvoChat/Directory/OfflineHistoryAdapter.h"

namespace zelvo {

using parlume::DeviceIdentity;
using parlume::RelayConfiguration;

QCoro::Task<void> OfflineHistoryAdapter::setAccount(RelayConfiguration account, DeviceIdentity identity)
{
    history_->adoptAccount(account, identity);
    co_return;
}

QCoro::Task<void> OfflineHistoryAdapter::invalidate()
{
    invalidated_ = true;
    co_await history_->invalidate();
}

QCoro::Task<std::optional<OfflineHistoryStore::Directory>> OfflineHistoryAdapter::readDirectory()
{
    auto directory = co_await history_->loadDirectory();
    co_return directory;
}

QCoro::Task<void> OfflineHistoryAdapter::saveDirectory(Directory directory)
{
    co_await history_->saveDirectory(std::move(directory.pseudo), std::move(directory.stopped),
                                     std::move(directory.groups));
}

QCoro::Task<std::optional<OfflineHistoryStore::ProfileIdentities>> OfflineHistoryAdapter::profileIdentities()
{
    auto identities = co_await history_->currentProfileIdentities();
    co_return identities;
}

QCoro::Task<std::optional<OfflineHistoryStore::ProfileIdentities>>
OfflineHistoryAdapter::updateProfileIdentities(std::map<QUuid, std::optional<parlume::DeviceProfile>> changes,
                                               std::set<QUuid> keep)
{
    auto identities = co_await history_->updateProfileIdentities(std::move(changes), std::move(keep));
    co_return identities;
}

QCoro::Task<void> OfflineHistoryAdapter::sweepStoredThreads()
{
    // A copy: the adapter may go while the sweep runs.
    const auto history = history_;
    std::vector<QUuid> ids = co_await history->storedThreadIDs();
    co_await history->sweepThreads(std::move(ids));
}

QCoro::Task<void> OfflineHistoryAdapter::revokeGroup(QUuid group)
{
    // Named locals: g++ 12 cannot build braced arguments inside a co_await.
    std::set<QUuid> active;
    std::set<QUuid> revoked{group};
    co_await updateRevokedGroups(std::move(active), std::move(revoked));
}

QCoro::Task<void> OfflineHistoryAdapter::updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked)
{
    co_await history_->updateRevokedGroups(std::move(active), std::move(revoked));
}

QString OfflineHistories::keyName(const RelayConfiguration& account, const DeviceIdentity& identity) const
{
    return OfflineHistory::keyName(account, identity);
}

std::shared_ptr<OfflineHistoryStore> OfflineHistories::open(const RelayConfiguration& account, const QString& keyName,
                                                            const QByteArray& key)
{
    return std::make_shared<OfflineHistoryAdapter>(
        OfflineHistory::create(account, keyName, key, std::nullopt, environment_));
}

void OfflineHistories::removeStorage(const QString& keyName)
{
    OfflineHistory::removeStorage(keyName);
}

} // namespace zelvo
