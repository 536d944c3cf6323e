#pragma once

// The few points where a relay run inside a test lets the test watch and steer it: a request that
// arrives, its answer, an announcement. The relay program installs nothing here, and the defaults
// do nothing, so its requests take none of these detours.

#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "relay/HttpMessage.h"

namespace parlume::relay {

class RelayHooks {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    // Where a held request waits: before anything is read or stored (then it is dropped unstored,
    // answered 503, once let go), or once the relay stored it, with its answer held back.
    enum class HoldPoint {
        unstored,
        storedUnanswered
    };

    virtual ~RelayHooks() = default;

    // Whether these hooks may answer the request whose head came, so that its body is read
    // whatever the relay's own route would take. From any thread; called for every request.
    virtual bool takesOver(const HttpRequest& /*head*/) const { return false; }
    // Answers the request in place of everything else (a fault); false to let it go on.
    virtual bool answerInstead(const HttpRequest& /*req*/, HttpResponse& /*res*/) { return false; }
    // Takes the hold that applies to the request, if any.
    virtual std::optional<HoldPoint> takeHold(const HttpRequest& /*req*/) { return std::nullopt; }
    // Waits until a held request may go on (let go, or the relay closing).
    virtual void waitWhileHeld() {}
    // The answer to give in place of the relay's own route; none to let the route answer.
    virtual Handler scriptFor(const HttpRequest& /*req*/) const { return {}; }
    // What edits the JSON answer to `req` (none: it leaves as the route made it). Under the
    // relay's lock; the edit runs under it or just after it.
    virtual std::function<void(nlohmann::json&)> answerEdit(const HttpRequest& /*req*/) { return {}; }
    // A request about to be answered. Before its answer leaves.
    virtual void answering(const HttpRequest& /*req*/) {}
    // These devices are told on their event stream that these topics changed. Under the relay's
    // lock: it must not call back into the relay.
    virtual void announced(const std::set<QUuid>& /*devices*/, const std::vector<std::string>& /*topics*/) {}
    // How long a held poll with nothing new waits, given the relay's own limit (Options). Under the
    // relay's lock.
    virtual std::chrono::milliseconds waitLimit(std::chrono::milliseconds configured) const { return configured; }
    // From how many unread markers a device's inbox requests leave the server's threads, given the
    // relay's own count (Options). Under the relay's lock.
    virtual std::size_t longUnreadList(std::size_t configured) const { return configured; }
    // Whether the relay offers calls: without, a call's start is refused and the status of calls
    // says they are unavailable (a relay whose calls are down). Under the relay's lock.
    virtual bool offersCalls() const { return true; }
    // The relay ends: whatever waits in waitWhileHeld() goes on at once.
    virtual void closing() {}
};

} // namespace parlume::relay
