#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"

namespace parlume::testing {

class MemoryOfflineHistories;

// An offline history for the directory's tests. The snapshot, identities and thread list of each
// folder stay in memory in the provider, as a disk would keep them between two objects; beside them
// a real sealed record ("note") lies on disk through the archive, so that a test sees whether the
// folder and the key still open what was written.
class MemoryOfflineHistory : public zelvo::OfflineHistoryStore {
public:
    struct Folder {
        std::optional<Directory> directory;
        std::map<QUuid, ProfileIdentity> identities;
        std::set<QUuid> threads;
    };

    MemoryOfflineHistory(MemoryOfflineHistories& owner, RelayConfiguration account, QString keyName,
                         const QByteArray& key, const QString& folder);

    RelayConfiguration account() const override { return account_; }
    QString keyName() const override { return keyName_; }
    bool isInvalidated() const override { return invalidated_; }

    QCoro::Task<void> setAccount(RelayConfiguration account, DeviceIdentity identity) override;
    QCoro::Task<void> invalidate() override;
    QCoro::Task<std::optional<Directory>> readDirectory() override;
    QCoro::Task<void> saveDirectory(Directory directory) override;
    QCoro::Task<std::optional<ProfileIdentities>> profileIdentities() override;
    QCoro::Task<std::optional<ProfileIdentities>>
    updateProfileIdentities(std::map<QUuid, std::optional<DeviceProfile>> changes, std::set<QUuid> keep) override;
    QCoro::Task<void> sweepStoredThreads() override;
    QCoro::Task<void> revokeGroup(QUuid group) override;
    QCoro::Task<void> updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked) override;
    std::shared_ptr<zelvo::OfflineHistory> threads() const override { return threadArchive; }

    // What threads() hands the conversation models; none unless a test sets one.
    std::shared_ptr<zelvo::OfflineHistory> threadArchive;

    // The sealed record on disk.
    void writeNote(const QString& text) const;
    // The note, or none when it is missing; throws OfflineArchive::InvalidRecord when it does not open.
    std::optional<QString> readNote() const;

    const std::set<QUuid>& revokedGroups() const { return revokedGroups_; }
    int sweeps() const { return sweeps_; }
    int directoryWrites() const { return directoryWrites_; }

private:
    Folder& folder();

    MemoryOfflineHistories& owner_;
    RelayConfiguration account_;
    QString keyName_;
    OfflineArchive archive_;
    bool invalidated_ = false;
    std::optional<ProfileIdentities> cached_;
    std::set<QUuid> revokedGroups_;
    int sweeps_ = 0;
    int directoryWrites_ = 0;
};

class MemoryOfflineHistories : public zelvo::OfflineHistoryProvider {
public:
    // Archive folders are made under `root`.
    explicit MemoryOfflineHistories(QString root) : root_(std::move(root)) {}

    QString keyName(const RelayConfiguration& account, const DeviceIdentity& identity) const override;
    std::shared_ptr<zelvo::OfflineHistoryStore> open(const RelayConfiguration& account, const QString& keyName,
                                                     const QByteArray& key) override;
    void removeStorage(const QString& keyName) override;

    QString folderPath(const QString& keyName) const { return root_ + QLatin1Char('/') + keyName; }
    MemoryOfflineHistory::Folder& folder(const QString& keyName) { return folders_[keyName]; }
    bool hasFolder(const QString& keyName) const { return folders_.contains(keyName); }
    void eraseFolder(const QString& keyName);
    // Every history opened, in order.
    const std::vector<std::shared_ptr<MemoryOfflineHistory>>& opened() const { return opened_; }
    std::vector<QString> removedStorage;
    // When set, an invalidation waits for it before it erases anything.
    std::optional<Completion<>> invalidationGate;

private:
    QString root_;
    std::map<QString, MemoryOfflineHistory::Folder> folders_;
    std::vector<std::shared_ptr<MemoryOfflineHistory>> opened_;
};

} // namespace parlume::testing
