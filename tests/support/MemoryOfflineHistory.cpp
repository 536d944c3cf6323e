/*
 * Implements the offline history store over folders that the owner keeps by key name, with notes
 * going through an archive on disk. Stores opened under the same key name work on the same folder,
 * while the identity cache, revoked groups and counters belong to the store object. Invalidation
 * is final for a store: its directory, identity and group calls then do nothing or give no value.
 * The owner must outlive the stores, which call back into it.
 */
#include "support/MemoryOfflineHistory.h"

#include "ZelvoChat/Conversation/OfflineHistory.h"

#include <QDir>

namespace parlume::testing {

MemoryOfflineHistory::MemoryOfflineHistory(MemoryOfflineHistories& owner, RelayConfiguration account, QString keyName,
                                           const QByteArray& key, const QString& folder)
    : owner_(owner), account_(std::move(account)), keyName_(std::move(keyName)), archive_(folder, key)
{}

// Looked up by name at each use: erasing a folder drops its entry, and a kept reference would
// dangle.
MemoryOfflineHistory::Folder& MemoryOfflineHistory::folder()
{
    return owner_.folder(keyName_);
}

QCoro::Task<void> MemoryOfflineHistory::setAccount(RelayConfiguration account, DeviceIdentity identity)
{
    // A configuration that leads to another key name is ignored, so the store never moves to
    // another account's folder.
    if (owner_.keyName(account, identity) == keyName_) account_ = std::move(account);
    co_return;
}

QCoro::Task<void> MemoryOfflineHistory::invalidate()
{
    // Set before the wait on the gate, so calls made while a test holds the gate already find the
    // store closed, although the folder is erased only once the gate opens.
    invalidated_ = true;
    cached_.reset();
    if (owner_.invalidationGate) {
        co_await *owner_.invalidationGate;
    }
    owner_.eraseFolder(keyName_);
}

QCoro::Task<std::optional<zelvo::OfflineHistoryStore::Directory>> MemoryOfflineHistory::readDirectory()
{
    if (invalidated_) co_return std::nullopt;
    std::optional<Directory> stored = folder().directory; // QCoro moves from an lvalue handed to co_return
    co_return stored;
}

QCoro::Task<void> MemoryOfflineHistory::saveDirectory(Directory directory)
{
    // Saving an equal directory is not counted as a write.
    if (invalidated_ || folder().directory == directory) co_return;
    folder().directory = std::move(directory);
    ++directoryWrites_;
}

QCoro::Task<std::optional<zelvo::OfflineHistoryStore::ProfileIdentities>> MemoryOfflineHistory::profileIdentities()
{
    if (invalidated_) co_return std::nullopt;
    // The revision starts at 0 for each store object, whatever the folder already holds.
    if (!cached_) cached_ = ProfileIdentities{folder().identities, 0};
    std::optional<ProfileIdentities> identities = cached_;
    co_return identities;
}

QCoro::Task<std::optional<zelvo::OfflineHistoryStore::ProfileIdentities>>
MemoryOfflineHistory::updateProfileIdentities(std::map<QUuid, std::optional<DeviceProfile>> changes,
                                              std::set<QUuid> keep)
{
    if (invalidated_) co_return std::nullopt;
    if (!cached_) cached_ = ProfileIdentities{folder().identities, 0};
    auto values = cached_->values;
    // The filter runs before the changes, so a changed id is stored even if `keep` lacks it. With
    // A and B stored, keep {A} and a profile for C leave A and C; a change without a profile
    // erases its id.
    std::erase_if(values, [&](const auto& entry) { return !keep.contains(entry.first); });
    for (const auto& [id, profile] : changes) {
        if (!profile) {
            values.erase(id);
        } else {
            values[id] = {profile->displayName, profile->pseudo, profile->avatar, std::nullopt};
        }
    }
    // The revision rises by one per call that alters something, however many entries changed; an
    // update without effect keeps it and writes nothing.
    if (values != cached_->values) {
        cached_ = ProfileIdentities{values, cached_->revision + 1};
        folder().identities = values;
    }
    std::optional<ProfileIdentities> identities = cached_;
    co_return identities;
}

QCoro::Task<void> MemoryOfflineHistory::sweepStoredThreads()
{
    if (!invalidated_) ++sweeps_;
    co_return;
}

QCoro::Task<void> MemoryOfflineHistory::revokeGroup(QUuid group)
{
    if (invalidated_) co_return;
    revokedGroups_.insert(group);
    folder().threads.erase(group);
}

QCoro::Task<void> MemoryOfflineHistory::updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked)
{
    if (invalidated_) co_return;
    // Active groups are cleared first, so a group named in both sets ends up revoked. Becoming
    // active again does not bring back erased threads.
    for (const QUuid& group : active)
        revokedGroups_.erase(group);
    for (const QUuid& group : revoked) {
        revokedGroups_.insert(group);
        folder().threads.erase(group);
    }
}

void MemoryOfflineHistory::writeNote(const QString& text) const
{
    // Goes through the archive made from the store's key and folder path, not the in-memory
    // folder, and does not check for invalidation.
    archive_.write(text, QStringLiteral("note"));
}

std::optional<QString> MemoryOfflineHistory::readNote() const
{
    return archive_.read<QString>(QStringLiteral("note"));
}

QString MemoryOfflineHistories::keyName(const RelayConfiguration& account, const DeviceIdentity& identity) const
{
    return zelvo::OfflineHistory::keyName(account, identity);
}

std::shared_ptr<zelvo::OfflineHistoryStore> MemoryOfflineHistories::open(const RelayConfiguration& account,
                                                                         const QString& keyName, const QByteArray& key)
{
    auto history = std::make_shared<MemoryOfflineHistory>(*this, account, keyName, key, folderPath(keyName));
    opened_.push_back(history);
    return history;
}

void MemoryOfflineHistories::removeStorage(const QString& keyName)
{
    // Recorded here and not in eraseFolder(), so a test can tell a removal asked of the owner from
    // a store's own invalidation.
    removedStorage.push_back(keyName);
    eraseFolder(keyName);
}

void MemoryOfflineHistories::eraseFolder(const QString& keyName)
{
    // Both halves go together: the in-memory folder and the files the archive wrote under the same
    // key name.
    folders_.erase(keyName);
    QDir(folderPath(keyName)).removeRecursively();
}

} // namespace parlume::testing
