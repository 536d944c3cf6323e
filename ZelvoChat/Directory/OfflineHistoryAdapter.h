#pragma once

// The directory's view of the real offline history: each operation of the seam handed to the
// OfflineHistory of the account, whose folder lies in the user's data folder.

#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"

#include <memory>

namespace zelvo {

class OfflineHistoryAdapter : public OfflineHistoryStore {
public:
    explicit OfflineHistoryAdapter(std::shared_ptr<OfflineHistory> history) : history_(std::move(history)) {}

    // The history itself, for the conversations it keeps.
    const std::shared_ptr<OfflineHistory>& history() const { return history_; }

    parlume::RelayConfiguration account() const override { return history_->account(); }
    QString keyName() const override { return history_->keyName(); }
    bool isInvalidated() const override { return invalidated_; }

    QCoro::Task<void> setAccount(parlume::RelayConfiguration account, parlume::DeviceIdentity identity) override;
    QCoro::Task<void> invalidate() override;
    QCoro::Task<std::optional<Directory>> readDirectory() override;
    QCoro::Task<void> saveDirectory(Directory directory) override;
    QCoro::Task<std::optional<ProfileIdentities>> profileIdentities() override;
    QCoro::Task<std::optional<ProfileIdentities>>
    updateProfileIdentities(std::map<QUuid, std::optional<parlume::DeviceProfile>> changes,
                            std::set<QUuid> keep) override;
    QCoro::Task<void> sweepStoredThreads() override;
    QCoro::Task<void> revokeGroup(QUuid group) override;
    QCoro::Task<void> updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked) override;
    std::shared_ptr<OfflineHistory> threads() const override { return history_; }

private:
    std::shared_ptr<OfflineHistory> history_;
    // Set as soon as the erasure is asked for, while the history may still run earlier requests.
    bool invalidated_ = false;
};

// Opens the account's histories in the user's data folder.
class OfflineHistories : public OfflineHistoryProvider {
public:
    // The clock and date every history opened here runs on.
    explicit OfflineHistories(OfflineHistoryEnvironment environment = {}) : environment_(std::move(environment)) {}

    QString keyName(const parlume::RelayConfiguration& account, const parlume::DeviceIdentity& identity) const override;
    std::shared_ptr<OfflineHistoryStore> open(const parlume::RelayConfiguration& account, const QString& keyName,
                                              const QByteArray& key) override;
    void removeStorage(const QString& keyName) override;

private:
    OfflineHistoryEnvironment environment_;
};

} // namespace zelvo
