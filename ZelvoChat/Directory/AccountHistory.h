#pragma once

#include <QCoroTask>
#include <QObject>

#include <QString>
#include <QUuid>
#include <chrono>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"

namespace zelvo {

class DirectoryContext;
class PrivateMeetingNotes;

// The account's offline history on this device: the one archive open for the current settings and
// identity, the erasure of the archives of other accounts, and what the history keeps of the
// directory (the snapshot and the cached identities) to show the account before the relay answers.
// It also ends the temporary group access of this device, which cleans the history up.
class AccountHistory : public QObject {
    Q_OBJECT

public:
    using ProfileIdentities = std::map<QUuid, OfflineHistoryStore::ProfileIdentity>;

    AccountHistory(DirectoryContext& context, PrivateMeetingNotes& meetingNotes, QObject* parent = nullptr);
    ~AccountHistory() override;

    const std::shared_ptr<OfflineHistoryStore>& offlineHistory() const { return offlineHistory_; }
    std::int64_t identitiesRevision() const { return identitiesRevision_; }

    // The account's history, opened for the current settings and identity; none without them, while
    // the credential is refused, without an archive key (one is made only with `createKey`) or when
    // the archive cannot be prepared. Another address of the same relay keeps the open history; a
    // history of another account is erased, and the erasure ends before the new one opens.
    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openOfflineHistory(bool createKey);
    // Drops the open history (its key item removed, its folder erased) and the per-account caches;
    // with `erase` and no history open, removes the current account's key item and folder unless
    // this run already erased that very archive.
    QCoro::Task<void> closeOfflineHistory(bool erase);
    // The same inside a turn of the secret-store operations that the caller holds already; returns
    // whether every removal from the secret store succeeded.
    QCoro::Task<bool> closeHistoryNow(bool erase, std::optional<parlume::RelayConfiguration> account,
                                      std::optional<parlume::DeviceIdentity> identity);
    // Shows the account from its history before the relay answers: the directory snapshot, the
    // cached identities, then sweeps the stored threads. Never fails.
    QCoro::Task<void> restoreOfflineDirectory(parlume::CancellationToken token = {});
    // Writes profiles just learnt into the history and republishes the cached identities; an empty
    // map only republishes them. Never fails.
    QCoro::Task<void> cacheProfiles(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles,
                                    parlume::CancellationToken token = {});
    // Saves the directory snapshot (own pseudonym, stopped relationships, groups) into the history
    // once a friend status and a pseudonym are known. Never fails.
    QCoro::Task<void> saveOfflineDirectory(parlume::CancellationToken token = {});

    // The people whose cached identities stay: contacts not stopped, this device, and the active
    // members not stopped of the accepted groups whose access lasts.
    std::set<QUuid> identityIDsToKeep() const;
    // Publishes the identities kept, unless `revision` is older than the one applied.
    void applyCachedIdentities(const std::optional<ProfileIdentities>& identities, std::int64_t revision);
    // Drops the groups whose temporary membership of this device has ended, cleans their history in
    // the background, and schedules the next check on the continuous clock.
    void expireTemporaryAccess();
    bool hasGroupAccessCheck() const { return groupAccessTask_ != nullptr && !groupAccessTask_->isCancelled(); }

Q_SIGNALS:
    // A history was opened for the account: what was shown before it opened can be read from it now.
    void historyOpened();

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    struct Erasure;

    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openHistoryNow(bool createKey);
    QCoro::Task<void> waitForErasures();
    void startErasure(std::shared_ptr<OfflineHistoryStore> history);
    void clearAccountCaches();
    QCoro::Task<void> cleanUpExpiredGroups(std::set<QUuid> groups, std::shared_ptr<OfflineHistoryStore> history);
    // Ends the temporary group access that has run out once `wait` has passed.
    QCoro::Task<void> checkAccessLater(std::chrono::nanoseconds wait, parlume::CancellationToken token);

    DirectoryContext& context_;
    PrivateMeetingNotes& meetingNotes_;
    std::int64_t identitiesRevision_ = 0;
    std::shared_ptr<OfflineHistoryStore> offlineHistory_;
    // Erasures of this run still running, and the key names of every archive this run erased.
    std::vector<std::shared_ptr<Erasure>> erasures_;
    std::set<QString> erasedKeyNames_;
    std::shared_ptr<parlume::CancellationSource> groupAccessTask_;
};

} // namespace zelvo
