#pragma once

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "relay/PageBudget.h"
#include "relay/StoredArea.h"

namespace parlume::relay {

class MediaRooms;

class RelayCore;
struct Call;

// Groups on the relay: creation and invitations, the directory with its sealed details,
// membership changes, messages fanned out as one packet per member device, changes and the group
// timer, thread pages and snapshots, history staging for a new member, receipts, calls, scheduled
// sends and the validity query. Extras, attachments and the shared appearance of a group are kept
// by their own routes, which ask this one who its active members are.
//
// A device reads only groups it is an active member of and only the packets addressed to it (403);
// every packet the relay accepts carries the command's id, the poster as sender and an active
// member as recipient; only the administrator changes the membership. Every change is announced
// to the members with the topic "groups" ("calls" for a call that starts or ends), and a change
// of a directory entry also with "directory".
class GroupRoutes : public StoredArea {
public:
    explicit GroupRoutes(RelayCore& core);

    // Under the relay's lock, for the routes.
    struct State {
        struct Message {
            QUuid id;
            std::int64_t sequence = 0;
            QUuid sender;
            std::int64_t sentAt = 0;
            std::optional<std::int64_t> expiresAt;
            std::optional<std::int64_t> change;
            bool deleted = false;
            std::map<QUuid, nlohmann::json> packets;
        };
        struct Receipt {
            std::int64_t serial = 0;
            std::int64_t sequence = 0;
            QUuid reporter;
            bool read = false;
        };
        struct Call {
            QUuid id;
            QUuid starter;
            std::int64_t startedAt = 0;
            std::map<QUuid, nlohmann::json> packets;
            bool camera = false;
            // The devices in the call: the starter and those that joined; the others ring.
            std::set<QUuid> joined;
            std::set<QUuid> left;
            // Each account's device in the call, by its token's digest: the first to join it, or
            // the one that took it over since. The account's other devices see the call as
            // "ongoingGroup" and join it as extras.
            std::map<QUuid, std::string> seats;
        };
        struct Staged {
            QUuid poster;
            QUuid target;
            std::vector<nlohmann::json> packets;
        };
        struct Group {
            QUuid id;
            QUuid owner;
            std::optional<QUuid> admin;
            std::vector<QUuid> active;
            std::map<QUuid, std::int64_t> temporary;
            std::map<QUuid, bool> accepted;
            std::map<QUuid, nlohmann::json> invitations;
            std::map<QUuid, std::vector<nlohmann::json>> details;
            std::map<QUuid, nlohmann::json> accountTitles;
            std::vector<Message> messages;
            std::int64_t changes = 0;
            std::int64_t timer = 0;
            std::optional<Call> call;
            std::vector<Receipt> receipts;
            std::map<QUuid, Staged> staged;
            // The messages that expired and left, by id with their sender: a resend of one is the
            // resend of a message filed already, never a new message.
            std::map<QUuid, QUuid> gone;
            // The earliest end of a kept message or temporary membership: until then the group
            // needs no look for what expired.
            std::int64_t earliestExpiry = std::numeric_limits<std::int64_t>::max();
            // Only the group's own row was read: its messages, receipts and gone ids stay in the
            // store until a request first reaches the group (or one of its messages is due to expire).
            bool cold = false;

            QUuid administrator() const { return admin.value_or(owner); }
            Message* message(const QUuid& messageID);
            std::int64_t lastSequence() const { return messages.empty() ? 0 : messages.back().sequence; }
        };
        struct Scheduled {
            QUuid group;
            QUuid poster;
            QUuid id;
            std::int64_t sendAt = 0;
            std::optional<std::int64_t> seconds;
            std::map<QUuid, nlohmann::json> packets;
        };

        explicit State(RelayCore& core) : core(core) {}

        RelayCore& core;
        std::map<QUuid, Group> groups;
        std::vector<Scheduled> scheduled;
        bool scheduledChanged = false; // its row is given again only once it changed
        std::int64_t nextSequence = 1;
        std::optional<std::int64_t> nextGiven; // as last given to the rows
        // The calls' rooms on the media server, when the relay has one.
        MediaRooms* mediaRooms = nullptr;
        // The groups reached since the last commit (every change goes through group() or creates one).
        std::set<QUuid> touched;
        // The earliest end of any group's messages and temporary memberships.
        std::int64_t nextExpiry = std::numeric_limits<std::int64_t>::max();
        // Reads what the store holds of a cold group; null when nothing is kept.
        RowSource* source = nullptr;
        // How much of each group's thread is kept as rows: its messages up to a sequence and the
        // first receipts of the list; with what changed in place or left since the last commit.
        struct Kept {
            std::int64_t sequence = 0;
            std::size_t receipts = 0;
        };
        std::map<QUuid, Kept> kept;
        std::set<std::pair<QUuid, std::int64_t>> changedMessages;
        std::set<std::pair<QUuid, std::int64_t>> removedMessages;
        std::set<std::pair<QUuid, QUuid>> freshGone; // group and message id

        // The active members of a group `device` is one of (404 for no such group, 403 for a
        // device outside it).
        std::vector<QUuid> membersFor(const QUuid& group, const QUuid& device);
        // Every request reaching a group goes through it: what the next commit looks at. A group
        // whose rows cannot be read refuses the request (503, naming the row).
        Group& group(const QUuid& id);
        // The group with everything the store holds of it; throws UnreadableRow.
        Group& loaded(Group& group);
        // A stored message changed in place (a lifetime, a deletion, a newcomer's packet).
        void messageChanged(const Group& group, const Message& message);
        Group& memberGroup(const QUuid& id, const QUuid& device);
        void expireTemporary(Group& group);
        // Something of `group` ends at `at`: it is looked at again then.
        void willExpire(Group& group, std::int64_t at);
        // The earliest end of what `group` keeps, worked out again from its messages and members.
        void reckonExpiry(Group& group);
        // Takes the messages past their expiry and the temporary memberships past their end out of
        // the groups due, so that the next commit removes them from the store too.
        void removeExpired();
        // Tells the active members, and the devices that just left, that the group changed.
        // The group calls that ring on `device`: running in one of its groups, holding its key
        // packet, not joined yet; as the direct-call status lists them ("groupRings").
        nlohmann::json ringsFor(const QUuid& device) const;
        // The group call `device`'s account is in on another of its devices than the one of
        // token digest `seat` ("ongoingGroup"); none when there is none.
        std::optional<nlohmann::json> ongoingFor(const QUuid& device, const std::string& seat) const;
        // The running group call `id` moves, for `device`'s account, to its device of token digest
        // `seat`; the account's devices are told. False when `device` is in no such call.
        bool takeCallSeat(const QUuid& id, const QUuid& device, const std::string& seat);
        // Who started the running group call `id`; none when no group runs it.
        std::optional<QUuid> callStarter(const QUuid& id) const;
        void announce(const Group& group, std::vector<QUuid> leaving = {},
                      std::vector<std::string> topics = {"groups"});
        // Told of every change of a group its members hear of (the inbox's group summary).
        std::function<void(const QUuid& group)> changed;
        // The groups `device` is an active member of.
        std::vector<QUuid> groupsOf(const QUuid& device) const;
        // A change of what the group directory lists for its members (the group itself, its
        // membership, an acceptance, the sealed details): "directory" as well, since the devices
        // reload their list of groups on that topic, and "groups" for the group's own pollers.
        static std::vector<std::string> entryTopics() { return {"groups", "directory"}; }

        // Directory and membership.
        nlohmann::json entry(const Group& group, const QUuid& device) const;
        nlohmann::json directory(const QUuid& device);
        nlohmann::json groupsCommand(const QUuid& device, const nlohmann::json& command);
        nlohmann::json detailsCommand(const QUuid& device, const nlohmann::json& command);
        nlohmann::json add(Group& group, const QUuid& device, const nlohmann::json& command, bool temporary);

        // The thread.
        void store(Group& group, const QUuid& poster, const QUuid& id, std::map<QUuid, nlohmann::json> packets,
                   std::optional<std::int64_t> seconds);
        bool isAvailable(const Message& message) const;
        nlohmann::json messageJson(const Message& message, const QUuid& device, bool withPacket = true) const;
        nlohmann::json threadPage(Group& group, const QUuid& device, const ::parlume::relay::Call& call);
        // `seat`: the token digest of the device that sends the command.
        nlohmann::json threadCommand(Group& group, const QUuid& device, const nlohmann::json& command,
                                     const std::string& seat = {});
        nlohmann::json receiptsFor(const Group& group, const QUuid& device, std::int64_t after,
                                   PageBudget& budget) const;
        void report(Group& group, const QUuid& device, const nlohmann::json& body, bool read);
        void schedule(Group& group, const QUuid& device, const nlohmann::json& submission);
        std::size_t releaseDue();
    };
    State& state() { return state_; }

    // Rows: "g/<id>" a group with its members, counters and earliest expiry, "gm/<id>/<sequence>"
    // a message, "gr/<id>/<serial>" a receipt, "gg/<id>/<message id>" the sender of a message that
    // expired, "scheduled" and "next" (the next sequence). A group's messages, receipts and gone
    // ids are read when the group is first reached, not at the start.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override;
    void restoreRow(const std::string& key, const std::string& value) override;
    std::vector<std::string> lazyPrefixes() const override { return {"gg/", "gm/", "gr/"}; }
    void setSource(RowSource* source) override { state_.source = source; }

private:
    friend class RelaySeeding; // what tests seed without a request (tests/support)
    void installThread(RelayCore& core);

    RelayCore& core_;
    State state_;
};

// The packet checks of the group routes.
namespace grouppackets {
// One packet as the relay accepts it: an object with the expected id, the poster as sender and a
// recipient, and a box. Returns the recipient.
QUuid checked(const nlohmann::json& packet, const QUuid& id, const QUuid& poster);
// A fan-out: distinct recipients, each allowed; returns the packets by recipient.
std::map<QUuid, nlohmann::json> checkedFanOut(const nlohmann::json& packets, const QUuid& id, const QUuid& poster,
                                              const std::vector<QUuid>& allowed);
std::optional<bool> flag(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
bool isLifetime(std::int64_t seconds);
bool contains(const std::vector<QUuid>& ids, const QUuid& id);
} // namespace grouppackets

} // namespace parlume::relay
