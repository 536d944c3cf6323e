/*
 * Keeps an account's outboxes, directory snapshot and profile identities as named records in one
 * archive. Outbox and directory calls go to the archive each time, while the identities stay in
 * memory with a revision that rises by one with each written change. A std::exception from the
 * archive ends inside these methods and comes back as false, nothing or an unchanged state, so
 * callers have to look at the result. An identity update starts from the loaded values and
 * replaces the ones in memory only after its write succeeded.
 */
#include "ZelvoChat/Conversation/OfflineHistoryAccountRecords.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Conversation/OfflineHistoryStorage.h"

#include <QStringList>

namespace zelvo {

using parlume::OfflineArchive;

namespace {

// An outbox record is named after its conversation's peer.
const QString outboxPrefix = QStringLiteral("outbox-");

} // namespace

QString OfflineHistoryAccountRecords::outboxRecord(const QUuid& peer)
{
    return outboxPrefix + parlume::uuidText(peer);
}

bool OfflineHistoryAccountRecords::writeOutbox(const QUuid& peer, const ConversationOutbox& outbox)
{
    try {
        archive_.write(outbox, outboxRecord(peer));
        return true;
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Writing an outbox", error);
        return false;
    }
}

std::optional<ConversationOutbox> OfflineHistoryAccountRecords::readOutbox(const QUuid& peer)
{
    try {
        return archive_.read<ConversationOutbox>(outboxRecord(peer));
    } catch (const OfflineArchive::InvalidRecord&) {
        // An exception thrown inside a handler is not caught by the other handlers of the same
        // try, so the removal needs its own. Only a record reported as invalid is removed; after
        // other failures it stays for a later read.
        try {
            archive_.remove(outboxRecord(peer));
        } catch (const std::exception& error) {
            logOfflineHistoryFailure("Removing an unreadable outbox", error);
        }
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Reading an outbox", error);
    }
    return std::nullopt;
}

void OfflineHistoryAccountRecords::removeOutbox(const QUuid& peer)
{
    try {
        archive_.remove(outboxRecord(peer));
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Removing an outbox", error);
    }
}

std::vector<QUuid> OfflineHistoryAccountRecords::outboxPeers() const
{
    std::vector<QUuid> peers;
    QStringList names;
    try {
        names = archive_.recordNames();
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Listing the outboxes", error);
    }
    // After a failed listing the names are empty and the loop does nothing.
    for (const QString& name : names) {
        if (!name.startsWith(outboxPrefix)) continue;
        // The text after the 7 characters of "outbox-" must parse as a whole id; a record with
        // another ending is skipped without a log entry.
        if (const auto peer = parlume::parseUuidStrict(QStringView(name).mid(outboxPrefix.size())))
            peers.push_back(*peer);
    }
    return peers;
}

void OfflineHistoryAccountRecords::saveDirectory(const OfflineHistoryDirectory& snapshot)
{
    std::optional<OfflineHistoryDirectory> stored;
    try {
        stored = archive_.read<OfflineHistoryDirectory>(directoryRecord());
    } catch (const std::exception&) {
        // Unreadable counts as none: the new snapshot replaces it.
    }
    if (stored && *stored == snapshot) return;
    try {
        archive_.write(snapshot, directoryRecord());
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Writing the directory snapshot", error);
    }
}

std::optional<OfflineHistoryDirectory> OfflineHistoryAccountRecords::loadDirectory() const
{
    try {
        return archive_.read<OfflineHistoryDirectory>(directoryRecord());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::map<QUuid, ProfileIdentity>> OfflineHistoryAccountRecords::loadIdentities() const
{
    try {
        // The newer record wins as soon as it exists, even with an empty map; the older names are
        // looked at only when it is missing.
        if (auto identities = archive_.read<std::map<QUuid, ProfileIdentity>>(identitiesRecord())) return identities;
        std::map<QUuid, ProfileIdentity> converted;
        if (const auto names = archive_.read<std::map<QUuid, QString>>(displayNamesRecord())) {
            for (const auto& [person, name] : *names)
                converted[person].name = name;
        }
        // With neither record stored this is an empty map, not nothing, so a first update can go
        // ahead.
        return converted;
    } catch (const OfflineArchive::InvalidRecord&) {
        // An invalid record counts as empty, which lets the next update write over it. Nothing is
        // returned only for other failures, and that stops updateIdentities() from writing.
        return std::map<QUuid, ProfileIdentity>{};
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Reading the profile identities", error);
        return std::nullopt;
    }
}

const std::optional<ProfileIdentities>& OfflineHistoryAccountRecords::currentIdentities()
{
    // A failed load leaves the cache empty, so the next call reads again. The revision starts at 0
    // after each load, also after forget().
    if (!cachedIdentities_) {
        if (auto loaded = loadIdentities()) cachedIdentities_ = ProfileIdentities{std::move(*loaded), 0};
    }
    return cachedIdentities_;
}

std::optional<ProfileIdentities>
OfflineHistoryAccountRecords::updateIdentities(const std::map<QUuid, std::optional<parlume::DeviceProfile>>& profiles,
                                               const std::set<QUuid>& keeping)
{
    // Nothing is written over identities that could not be read.
    if (!currentIdentities()) return std::nullopt;

    std::map<QUuid, ProfileIdentity> next;
    for (const auto& [person, identity] : cachedIdentities_->values) {
        if (keeping.contains(person)) next.emplace(person, identity);
    }
    const auto nonEmpty = [](const std::optional<QString>& text) {
        return text && !text->isEmpty() ? text : std::nullopt;
    };
    // A kept person who is absent from the profiles retains the identity copied above; only a
    // person listed here is replaced or dropped.
    for (const auto& [person, profile] : profiles) {
        if (!keeping.contains(person)) continue;
        const auto name = profile ? nonEmpty(profile->displayName) : std::nullopt;
        const auto pseudo = profile ? nonEmpty(profile->pseudo) : std::nullopt;
        // The entry is replaced whole, not merged: a profile with just a pseudonym clears a
        // display name held before.
        if (name || pseudo)
            next.insert_or_assign(person, ProfileIdentity{name, pseudo, std::nullopt, std::nullopt});
        else
            next.erase(person);
    }
    // An equal map returns with the same revision and no write, so names converted from the older
    // record stay there until something changes.
    if (next == cachedIdentities_->values) return cachedIdentities_;

    try {
        archive_.write(next, identitiesRecord());
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Writing the profile identities", error);
        return std::nullopt;
    }
    // The older record goes only after the new one is written; the other order could lose the
    // names if the write failed. If this removal fails, loadIdentities() still prefers the new
    // record.
    try {
        archive_.remove(displayNamesRecord());
    } catch (const std::exception& error) {
        logOfflineHistoryFailure("Removing the older display names", error);
    }
    cachedIdentities_ = ProfileIdentities{std::move(next), cachedIdentities_->revision + 1};
    return cachedIdentities_;
}

} // namespace zelvo
