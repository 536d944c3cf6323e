#pragma once

// The records an offline history keeps beside its threads: the unsettled send of each direct
// conversation ("outbox-" and the peer's id), the snapshot of the account's own directory entry,
// and the names of the people met ("profile-identities", read from the older "display-names" when
// only that one exists). It works on the history's archive, on the history's worker thread, inside
// the history's operations; the history decides whether it may run (not once invalidated).
// Failures are absorbed: nothing, false or an unchanged value comes back.

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ZelvoChat/Conversation/ConversationOutbox.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

class OfflineHistoryAccountRecords {
public:
    explicit OfflineHistoryAccountRecords(parlume::OfflineArchive& archive) : archive_(archive) {}
    OfflineHistoryAccountRecords(const OfflineHistoryAccountRecords&) = delete;
    OfflineHistoryAccountRecords& operator=(const OfflineHistoryAccountRecords&) = delete;

    static QString directoryRecord() { return QStringLiteral("directory"); }
    static QString identitiesRecord() { return QStringLiteral("profile-identities"); }
    static QString displayNamesRecord() { return QStringLiteral("display-names"); }
    static QString outboxRecord(const QUuid& peer);

    // Whether it was written.
    bool writeOutbox(const QUuid& peer, const ConversationOutbox& outbox);
    // None when there is none or it does not read (an unreadable one is removed).
    std::optional<ConversationOutbox> readOutbox(const QUuid& peer);
    void removeOutbox(const QUuid& peer);
    // The peers whose conversation has an outbox record; empty when the folder cannot be listed.
    std::vector<QUuid> outboxPeers() const;

    // Writes the snapshot unless the stored one is equal.
    void saveDirectory(const OfflineHistoryDirectory& snapshot);
    std::optional<OfflineHistoryDirectory> loadDirectory() const;

    // The identities as last read or written; none when they could not be read.
    const std::optional<ProfileIdentities>& currentIdentities();
    // Keeps the identities of the `keeping` set, updates them from the profiles (an absent
    // profile, or one with neither pseudonym nor display name, drops the person) and writes them
    // when they changed. None when the stored identities could not be read or the write fails.
    std::optional<ProfileIdentities>
    updateIdentities(const std::map<QUuid, std::optional<parlume::DeviceProfile>>& profiles,
                     const std::set<QUuid>& keeping);
    // The identities read last, without reading (diagnostics).
    const std::optional<ProfileIdentities>& cachedIdentities() const { return cachedIdentities_; }
    // Drops what is held in memory (the history was erased).
    void forget() { cachedIdentities_.reset(); }

private:
    std::optional<std::map<QUuid, ProfileIdentity>> loadIdentities() const;

    parlume::OfflineArchive& archive_;
    std::optional<ProfileIdentities> cachedIdentities_;
};

} // namespace zelvo
