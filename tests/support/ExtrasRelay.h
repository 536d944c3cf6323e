#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackRelay.h"

namespace parlume::testing {

// A store-and-forward relay of message extras, installed on a LoopbackRelay: it keeps every
// extra posted to "/v1/message-extras", numbers each with the next sequence (1, 2, ...) and lists
// to each device the packet addressed to it, in its conversation, after the sequence it asks for.
//
// Devices are known by their bearer token (addDevice); a request with an unknown token gets 401,
// a request it cannot read gets 400. A direct conversation is the pair of its two devices, so
// what one device posts with "peer" = B is what B reads with "peer" = the poster.
//
// Thread-safe: the relay's worker threads and the test share it. Its state outlives the object
// for as long as the relay's routes may still run.
class ExtrasRelay {
public:
    // Where an extra is filed: the query item a client sends ("peer" or "group") and its UUID.
    struct Scope {
        std::string name;
        QUuid id;

        static Scope peer(const QUuid& peer) { return {"peer", peer}; }
        static Scope group(const QUuid& group) { return {"group", group}; }
    };

    // One accepted post, as it arrived.
    struct Posted {
        std::int64_t sequence = 0;
        QUuid poster;
        Scope scope;
        nlohmann::json command;
    };

    // Installs the GET and POST routes of "/v1/message-extras" on `relay`.
    explicit ExtrasRelay(LoopbackRelay& relay);

    void addDevice(const QString& token, const QUuid& device);
    // The participants a group's messages concern, for "message=" queries in that group. In a
    // direct conversation they are the asking device and its peer.
    void setGroupMembers(const QUuid& group, std::vector<QUuid> members);
    // At most this many extras per listing (none: all), so callers' paging can be exercised.
    void setPageLimit(std::optional<std::size_t> limit);

    // Files a command from `poster` as the POST route does. Returns its sequence, or none when the
    // command is not one the relay accepts (bad form, a packet from another sender or with another
    // id, an unknown kind).
    std::optional<std::int64_t> post(const QUuid& poster, const Scope& scope, const nlohmann::json& command);

    // What `device` reads in `scope` after `after`: the JSON array of extras ({"sequence",
    // "message", "kind", "packet"}) the GET route answers, page limit included. Also the "extras"
    // of a thread page.
    nlohmann::json listing(const QUuid& device, const Scope& scope, std::int64_t after) const;

    std::vector<Posted> posted() const;
    // The sequence of the latest accepted post, 0 before any.
    std::int64_t lastSequence() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace parlume::testing
