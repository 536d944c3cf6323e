#pragma once

// What a test puts in a relay's state or reads from it without a request: two accounts already
// friends, a group already made, a stored part, a record no honest device would deposit, a missed
// call, what a conversation holds. The relay program has none of this: it reaches the routes'
// state from here (a friend of the relay and of its routes), under the relay's lock, as the
// routes' own changes do, and the relay keeps it at its next commit.

#include <QByteArray>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "relay/Relay.h"

namespace parlume::relay {

class RelaySeeding {
public:
    explicit RelaySeeding(Relay& relay) : relay_(relay) {}

    // Makes two accounts friends, as an accepted invitation between them does.
    void befriend(QUuid account, QUuid other);
    // A group the relay holds already, with these members active and accepted (the first one its
    // owner), for the routes of other areas that need one.
    void addGroup(const QUuid& group, std::vector<QUuid> members);
    // A part as `uploader` would have stored it in `scope`.
    void storePart(const QUuid& uploader, const RelayScope& scope, const QUuid& message, std::int64_t part,
                   const QByteArray& sealedPart);
    // Puts a record in a device's mailbox without any check: what a faulty or hostile relay, or a
    // device it failed to check, could hand over.
    void inject(QUuid recipient, nlohmann::json message);
    // A call that `callee` missed, announced to it.
    void addMissedCall(const QUuid& callee, const MissedCall& call);
    // The messages the relay holds in the conversation of two devices, in order.
    std::vector<StoredMessage> storedMessages(const QUuid& a, const QUuid& b) const;

    // The relay's clock (Options::clock) moved by a test: held polls look again, and what fell due
    // leaves, before this returns.
    void clockMoved();

private:
    Relay& relay_;
};

// A relay's clock (Relay::Options::clock) that a test or a benchmark sets, from
// 2026-01-01T00:00:00Z; copies share it.
class SetRelayClock {
public:
    std::function<std::int64_t()> reader() const
    {
        return [now = now_] { return now->load(); };
    }
    std::int64_t now() const { return now_->load(); }
    // Moves the clock of `relay`: what falls due on it leaves before these return.
    void set(Relay& relay, std::int64_t unixSeconds)
    {
        now_->store(unixSeconds);
        RelaySeeding(relay).clockMoved();
    }
    void advance(Relay& relay, std::int64_t seconds)
    {
        now_->fetch_add(seconds);
        RelaySeeding(relay).clockMoved();
    }

private:
    std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(1'767'225'600);
};

} // namespace parlume::relay
