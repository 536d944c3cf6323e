#pragma once

// What the conversation directory uses of the account's offline history: one open archive per
// account configuration, its directory snapshot and cached profile identities, the revocation of a
// group's thread, and the erasure of an archive. The history itself is a serialised object; every
// operation here runs on it and returns to the caller's thread.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

namespace zelvo {

class OfflineHistory;

class OfflineHistoryStore {
public:
    // The account's own directory entry as last saved: pseudonym, stopped relationships, groups.
    using Directory = OfflineHistoryDirectory;
    // What is remembered of one person.
    using ProfileIdentity = zelvo::ProfileIdentity;
    // The cached identities and their revision (0 when read from disk, one more per write).
    using ProfileIdentities = zelvo::ProfileIdentities;

    virtual ~OfflineHistoryStore() = default;

    // The relay configuration the history belongs to (peer fields empty).
    virtual parlume::RelayConfiguration account() const = 0;
    // Names both the archive folder and the secret-store item of its key.
    virtual QString keyName() const = 0;
    virtual bool isInvalidated() const = 0;

    // Gives the history another relay configuration with the same key name for `identity` (the
    // other address of the same relay); nothing on disk changes. A configuration that would name
    // another archive changes nothing.
    virtual QCoro::Task<void> setAccount(parlume::RelayConfiguration account, parlume::DeviceIdentity identity) = 0;
    // Stops every later read and write and erases the archive folder.
    virtual QCoro::Task<void> invalidate() = 0;
    // The "directory" record; none when there is none, it does not open or the history is
    // invalidated.
    virtual QCoro::Task<std::optional<Directory>> readDirectory() = 0;
    // Writes the "directory" record unless it already holds the same snapshot.
    virtual QCoro::Task<void> saveDirectory(Directory directory) = 0;
    // The cached identities, loaded once per history; none when invalidated.
    virtual QCoro::Task<std::optional<ProfileIdentities>> profileIdentities() = 0;
    // Keeps only the identities of `keep`, applies the changed (present) and removed (absent)
    // profiles and writes them when anything changed; none when invalidated.
    virtual QCoro::Task<std::optional<ProfileIdentities>>
    updateProfileIdentities(std::map<QUuid, std::optional<parlume::DeviceProfile>> changes, std::set<QUuid> keep) = 0;
    // Loads each stored thread once, dropping expired or unreadable ones, and schedules the next
    // expiry.
    virtual QCoro::Task<void> sweepStoredThreads() = 0;
    // Refuses later writes to the group's thread and deletes it.
    virtual QCoro::Task<void> revokeGroup(QUuid group) = 0;
    // Accepts the threads of the active groups again, refuses those of the revoked ones and deletes
    // their threads.
    virtual QCoro::Task<void> updateRevokedGroups(std::set<QUuid> active, std::set<QUuid> revoked) = 0;
    // The archive of the conversation threads behind this history, which the conversation models
    // read and write; none when this history keeps no threads.
    virtual std::shared_ptr<OfflineHistory> threads() const { return nullptr; }
};

// Opens histories and names and erases their storage.
class OfflineHistoryProvider {
public:
    virtual ~OfflineHistoryProvider() = default;

    // "offline-history-v1-" and the lower-case hexadecimal SHA-256 of the account's relay address
    // under its alias, its upper-case device id, its token and the device's public key text, joined
    // by line feeds. The two addresses of one relay give one name.
    virtual QString keyName(const parlume::RelayConfiguration& account,
                            const parlume::DeviceIdentity& identity) const = 0;
    // A history over the folder of `keyName` with the 32-byte key. Throws when the folder or the
    // archive cannot be prepared.
    virtual std::shared_ptr<OfflineHistoryStore> open(const parlume::RelayConfiguration& account,
                                                      const QString& keyName, const QByteArray& key) = 0;
    // Deletes the folder of `keyName`; ignores every failure.
    virtual void removeStorage(const QString& keyName) = 0;
};

} // namespace zelvo
