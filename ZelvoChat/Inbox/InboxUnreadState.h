#pragma once

// The unread lists of the account inbox and the record this device stores of them per relay and
// device, with the cursors the synchronisation resumes from: the counts and the launcher badge
// follow the lists at each commit, and the record is written only when its stored form changed.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Inbox/InboxContext.h"

namespace zelvo {

class InboxUnreadState : public QObject {
    Q_OBJECT

public:
    using Seconds = InboxContext::Seconds;

    struct Unread {
        QUuid id;
        std::int64_t sequence = 0;
        std::optional<Seconds> expires;

        bool operator==(const Unread&) const = default;
    };

    struct GroupCursor {
        std::int64_t sequence = 0;
        std::int64_t change = 0;

        bool operator==(const GroupCursor&) const = default;
    };

    // The stored cursors and unread lists of one relay and device.
    struct State {
        std::int64_t cursor = 0;
        std::int64_t changeCursor = 0;
        // In the order received; a conversation without unread messages has no entry.
        std::map<QUuid, std::vector<Unread>> unread;
        std::optional<std::map<QUuid, GroupCursor>> groups;

        bool operator==(const State&) const = default;

        // The stored form: compact JSON, keys in the order above, maps keyed by UUID as arrays
        // alternating the upper-case UUID text and the value, absent optionals left out.
        QByteArray encoded() const;
        // None for data that does not decode ("cursor", "changeCursor" and "unread" required).
        static std::optional<State> decode(QByteArrayView data);
    };

    explicit InboxUnreadState(InboxContext& context, QObject* parent = nullptr);

    // The in-memory state as the synchronisation builds it; none before the first snapshot.
    std::optional<State>& state() { return state_; }
    const std::optional<State>& state() const { return state_; }
    const std::map<QUuid, qint64>& counts() const { return counts_; }
    qint64 totalUnread() const;
    // Moves on at every local change of the lists, so a relay answer asked for before it is not
    // taken as the truth.
    std::int64_t revision() const { return revision_; }
    void advanceRevision() { ++revision_; }

    // "inbox.v1.", the relay address under its alias, ".", this device's id in upper case; none
    // when the configuration's device id is not a UUID.
    static std::optional<QString> storageKeyFor(const parlume::RelayConfiguration& configuration);
    const std::optional<QString>& storageKey() const { return storageKey_; }
    // Reads the state stored for `configuration` (none when absent or unreadable) and keeps the
    // key for later writes.
    void load(const parlume::RelayConfiguration& configuration);
    // Forgets the state, its key and the counts (the badge is left to the caller).
    void forget();

    // Drops the entries expired at `now`; their message ids, in upper case.
    QStringList pruneExpired(Seconds now);
    // The earliest expiry of an entry, or none.
    std::optional<Seconds> earliestExpiry() const;
    // Republishes counts and badge when they changed, writes the state when its stored form
    // changed.
    void commit();
    void updateBadge();

Q_SIGNALS:
    void countsChanged();

private:
    InboxContext& context_;
    std::optional<State> state_;
    std::optional<QString> storageKey_;
    std::map<QUuid, qint64> counts_;
    std::int64_t revision_ = 0;
    // What the last commit stored, and under which key.
    std::optional<State> committedState_;
    std::optional<QString> committedKey_;
    QString committedText_;
};

} // namespace zelvo
