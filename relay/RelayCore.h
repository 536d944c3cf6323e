#pragma once

// What the route modules of the loopback relay stand on: the one state (devices, clock, faults,
// tampering, announcements, held polls) behind the one lock, the route table, the one refusal and
// the readers of queries and bodies. Tests include LoopbackRelay.h and the routes they use, not this.

#include <QUuid>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ParlumeCore/Codec/Json.h"
#include "relay/LoopbackRelay.h"
#include "relay/StoredArea.h"

namespace parlume::testing {

using json = nlohmann::json;

class RelayCore;

// A request the relay refuses: its status and a short reason, answered as {"error": reason}
// ({} without a reason).
struct Refusal {
    int status;
    std::string reason;
};

[[noreturn]] inline void refuse(int status, std::string reason = {})
{
    throw Refusal{status, std::move(reason)};
}

// ----- Readers: what they cannot read is a 400 -------------------------------------------------

std::string text(const QUuid& id);
// A decimal integer with an optional "-", nothing else.
std::optional<std::int64_t> integerOf(const std::string& text);
std::optional<QUuid> uuidOf(const json& value);
std::int64_t integerParam(const httplib::Request& req, const char* name);
// An item given exactly once, as a strict UUID.
QUuid uuidParam(const httplib::Request& req, const char* name);
QUuid requiredUuid(const json& object, const char* key);
json parsedBody(const httplib::Request& req);

// Decodes with the protocol's own strict readers; anything they cannot read is a 400.
template <typename F>
auto decoded(F decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const DecodingError&) {
        refuse(400, "undecodable");
    }
}

// ----- Calls ------------------------------------------------------------------------------------

// One request on a route of the relay, handled under the relay's lock.
struct Call {
    RelayCore& relay;
    const httplib::Request& request;
    httplib::Response& response;
    // The caller, named by its bearer token; null on the open route.
    QUuid device;
    std::unique_lock<std::mutex>& lock;

    const std::string& path() const { return request.path; }
    // The JSON answer, through the tamper queue of the path.
    void reply(json body, int status = 200);
};

// The conversation's peer, named by the "peer" item; a device has no conversation with itself.
QUuid peerOf(const Call& call);

// The conversation a request names by its one scope item, and who is part of it: the caller and
// its peer ("peer"), or the active members of a group, the caller among them ("group": 404 for no
// such group, 403 for a device outside it).
struct Conversation {
    std::string key; // the same for every participant
    std::vector<QUuid> participants;
    std::string topic; // what its changes are announced as
};
Conversation conversationOf(const Call& call);
std::string directKey(const QUuid& a, const QUuid& b);
std::string groupKey(const QUuid& group);

class RelayCore : public StoredArea {
public:
    using Route = std::function<void(Call&)>;
    enum class Access {
        device, // a known bearer token (401 otherwise)
        open,
    };

    // The areas, for the routes that read another area's state (all under the one lock).
    struct Areas {
        DirectRoutes* direct = nullptr;
        GroupRoutes* groups = nullptr;
        ExtrasRoutes* extras = nullptr;
        AppearanceRoutes* appearance = nullptr;
    };

    RelayCore();

    // Registers the relay's own route for a method and an exact path; on a path that direct
    // conversations and groups share, `scope` ("peer" or "group") names the query item that selects
    // it. Each route exists once: a second registration throws.
    void route(const std::string& method, const std::string& path, Route route, const std::string& scope = {},
               Access access = Access::device);
    // Work done before every request that carries a known token (the release of scheduled messages).
    void beforeEachRequest(std::function<void()> work);
    // Answers the request with the next fault that matches it, if any.
    bool takeFault(const httplib::Request& req, httplib::Response& res);
    // Answers the request by the relay's own routes: false when none knows the path. A request read
    // back from the relay's saved state names its caller itself and carries no token.
    bool serve(const httplib::Request& req, httplib::Response& res, const QUuid* savedCaller = nullptr);
    // Ends held polls and event streams at once.
    void close();

    // ----- State (under `mutex`) --------------------------------------------------------------

    mutable std::mutex mutex;
    Areas areas;
    std::int64_t now = 1'767'225'600; // 2026-01-01T00:00:00Z
    // When set, `now` follows it: read before every request (the stand-alone relay's wall clock).
    std::function<std::int64_t()> wallClock;
    int port = 0;
    // Whether announcements() keeps every line announced (tests read them; a long-lived relay not).
    bool keepAnnouncements = true;
    // Keeps what a request changed before it is answered (the stand-alone relay's store), under the
    // lock; false when it could not, and the request is then answered 503. `settle` then waits,
    // outside the lock, until what was kept outlives a crash of the machine (503 when it cannot).
    std::function<bool()> keep;
    std::function<bool()> settle;

    void addDevice(const std::string& token, const QUuid& device);
    // Every device the relay knows, once each.
    std::set<QUuid> devices() const;
    // Tokens are kept only as digests: what the relay saves lets no one in.
    static std::string tokenDigest(const std::string& token);
    const std::map<std::string, QUuid>& tokenDigests() const { return tokens_; }
    void addTokenDigest(const std::string& digest, const QUuid& device) { tokens_[digest] = device; }
    // Whether two digests are the same, in a time that does not tell where they differ.
    static bool sameDigest(const std::string& a, const std::string& b);
    static bool isDigest(const std::string& text);

    // StoredArea: "t/<digest>" the device of each token.
    void rows(RowSink& sink) override;
    void clearRows() override { tokens_.clear(); }
    void restoreRow(const std::string& key, const std::string& value) override;

    // Tells each device on its event stream that these topics changed, and wakes held polls.
    void announce(const std::vector<QUuid>& devices, const std::vector<std::string>& topics);
    // Wakes held polls (the clock moved).
    void wake() { changed_.notify_all(); }

    // Holds a waiting poll until `news()` holds, the wait limit passes or the relay closes;
    // `news` runs under the lock each time something changes.
    template <typename News>
    void hold(Call& call, News news)
    {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        ++waiting;
        changed_.wait_until(call.lock, deadline, [&] { return closing_ || news(); });
        --waiting;
    }

    struct Fault {
        std::string method;
        std::string path;
        int status;
        int times;
        LoopbackRelay::Query query;
    };
    std::vector<Fault> faults;
    std::map<std::string, std::deque<std::function<void(json&)>>> tampers;
    std::chrono::milliseconds waitLimit{5000};
    std::size_t waiting = 0;
    std::map<QUuid, std::vector<std::vector<std::string>>> announced;

private:
    struct Entry {
        Route route;
        Access access;
    };
    // (method, path) to the routes by scope ("" for an unscoped path).
    using Routes = std::map<std::string, Entry>;

    std::optional<QUuid> deviceOf(const httplib::Request& req) const;
    const Entry* find(const httplib::Request& req, const Routes& routes) const;
    void openEvents(Call& call);

    std::map<std::pair<std::string, std::string>, Routes> routes_;
    std::vector<std::function<void()>> beforeEach_;
    // Token digests to devices.
    std::map<std::string, QUuid> tokens_;
    // The event stream of each token (by digest), opened on its first request.
    std::map<std::string, std::shared_ptr<LoopbackRelay::Feed>> feeds_;
    std::condition_variable changed_;
    bool closing_ = false;
};

// The conversation of two devices, the same whichever of them asks.
inline std::pair<QUuid, QUuid> conversationKey(const QUuid& a, const QUuid& b)
{
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

} // namespace parlume::testing
