#pragma once

// What a test puts in a relay's state or reads from it without a request: two accounts already
// friends, a group already made, a stored or damaged part, a record no honest device would
// deposit, a missed call, a profile the relay cannot check; what a conversation, a body, a group
// or a mailbox holds. The relay program has none of this: it reaches the routes' state from here
// (a friend of the relay and of its routes), under the relay's lock, as the routes' own changes
// do, and the relay keeps it at its next commit.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "relay/ExtrasRoutes.h"
#include "relay/Relay.h"
#include "relay/StoredArea.h"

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

    // ----- Direct conversations ------------------------------------------------------------

    // A visit note in the conversation of `a` and `b`, announced to both; returns its sequence.
    std::int64_t addHippieVisit(const QUuid& a, const QUuid& b, const QString& phrase,
                                std::optional<std::int64_t> expiresAt = std::nullopt);
    // The scheduled message `id` failed on the relay's side.
    void markScheduledFailed(const QUuid& id);
    // The scheduled messages the relay holds, direct and in groups.
    std::size_t scheduledDirectCount() const;
    std::size_t scheduledGroupCount() const;
    // The headers a stored message was posted with.
    std::map<std::string, std::string> postHeaders(const QUuid& message) const;
    // Returns once the relay has read the ids its store holds (at once when it keeps none).
    void waitForKnownIds() const;

    // ----- Attachments ---------------------------------------------------------------------

    // What is stored under a message id: the whole body, the parts, the parts back to back when
    // every declared one is there, whether its last upload was a draft.
    std::optional<QByteArray> wholeBody(const QUuid& message) const;
    std::map<std::int64_t, QByteArray> parts(const QUuid& message) const;
    std::optional<QByteArray> chunkedBody(const QUuid& message) const;
    bool isDraft(const QUuid& message) const;
    // A damaged store: a part of a stored body replaced or gone.
    void setPart(const QUuid& message, std::int64_t part, const QByteArray& sealedPart);
    void removePart(const QUuid& message, std::int64_t part);

    // ----- Friends and profiles ------------------------------------------------------------

    // The account's public key, which invitations and requests must name, as its registration
    // would have stored it.
    void setPublicKey(const QUuid& account, const QString& publicKey);
    std::map<std::string, std::string> contactEntries(const QUuid& account) const;
    // The rows the friends area gives now, as a commit would take them (a relay keeping no state).
    void friendsRows(RowSink& sink);
    // A contact-book entry as the account's own device would have stored it.
    void putContactEntry(const QUuid& account, const std::string& key, const std::string& packetBase64);
    // What the relay sends as the account's profile, under a new revision: one it cannot check.
    void overrideProfile(const QUuid& account, nlohmann::json profile);

    // ----- Extras, groups, the mailbox -----------------------------------------------------

    // What `device` reads of the extras in `scope` after `after`, as the relay answers it, and every
    // extra the relay accepted, in the order of their sequence (1, 2, ...).
    nlohmann::json extrasListing(const QUuid& device, const RelayScope& scope, std::int64_t after) const;
    std::vector<ExtrasRoutes::Posted> extrasPosted() const;
    // At most this many extras per listing (none: the relay's own page), so that callers' paging
    // is exercised with few.
    void setExtrasPageLimit(std::optional<std::size_t> limit);
    std::vector<QUuid> activeMembers(const QUuid& group) const;
    // The devices that hold a packet of a stored group message.
    std::vector<QUuid> recipientsOf(const QUuid& group, const QUuid& message) const;
    std::size_t storedMessageCount(const QUuid& group) const;
    // The revision of the group summary a device's inbox answer carries now.
    std::string groupRevision(const QUuid& device) const;
    // What waits in a device's private mailbox, in deposit order.
    std::vector<nlohmann::json> mailbox(const QUuid& device) const;

    // ----- Shared appearances, call-backs, push registrations -------------------------------

    // The packets of a conversation's current appearance, as stored, in the order they came (empty
    // when none), and how many conversations have one.
    std::vector<nlohmann::json> directAppearancePackets(const QUuid& a, const QUuid& b) const;
    std::vector<nlohmann::json> groupAppearancePackets(const QUuid& group) const;
    std::size_t storedAppearances() const;
    // Stores a group's appearance as it is, without any check (one a faulty device could have stored).
    void setGroupAppearancePackets(const QUuid& group, const std::vector<nlohmann::json>& packets);
    // The reference a call-back notification for `device` carries: `nonce` (32 lower-case
    // hexadecimal characters) and the tag of `candidate` under `kind`; empty for a device whose
    // token the relay has not seen in this run.
    std::string callbackReference(const QUuid& device, const char* kind, const QUuid& candidate,
                                  const std::string& nonce) const;
    // The call probe reports taken, in the order they came.
    std::vector<nlohmann::json> probeReports() const;
    // The push registrations a device holds now, in the order they came.
    std::vector<nlohmann::json> pushRegistrations(const QUuid& device) const;

    // How many waiting polls are held right now.
    std::size_t waitingRequests() const;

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
