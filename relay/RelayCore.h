#pragma once

// What the route modules of the relay stand on: the one state (devices, clock, announcements,
// held polls) behind the one lock, the route table, the one refusal and
// the readers of queries and bodies. Tests include Relay.h and the routes they use, not this.

#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ParlumeCore/Codec/Json.h"
#include "relay/HttpServer.h"
#include "relay/Relay.h"
#include "relay/RequestKeeper.h"
#include "relay/StoredArea.h"

namespace parlume::relay {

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
// The same after `prefix`, in one allocation: a row's key.
std::string text(std::string_view prefix, const QUuid& id);
// A decimal integer with an optional "-", nothing else.
std::optional<std::int64_t> integerOf(const std::string& text);
std::optional<QUuid> uuidOf(const json& value);
std::int64_t integerParam(const HttpRequest& req, const char* name);
// An item given exactly once, as a strict UUID.
QUuid uuidParam(const HttpRequest& req, const char* name);
QUuid requiredUuid(const json& object, const char* key);
// A text member of an object body.
std::string requiredText(const json& body, const char* key);
// The bearer token of a request on an open route; 401 without one.
std::string bearerOf(const HttpRequest& req);
// The body as JSON through the protocol's own reader (its nesting and NUL limits); a 400 for
// anything it cannot read.
const json& parsedBody(const HttpRequest& req);
// The same, with anything unreadable as a discarded value, for the routes that answer it their way.
const json& parsedBodyOrDiscarded(const HttpRequest& req);
// Moves `member`, a value inside a request's body as parsedBodyOrDiscarded() read it, out of that
// body: for a step before the lock that hands the value to its route through req.prepared rather
// than a copy. Nothing may read that value from the body afterwards. (The body is read into a
// document that is not itself const, so this is sound.)
json takenFromBody(const json& member);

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

// How a held poll waits: not on a thread. When its route has nothing new yet, the request is set
// aside (parked) and its route runs again once something is announced to its device, the clock
// moves, the relay closes, or its wait limit passes (expired: the route answers what it has).
struct Parking {
    // Called under the relay's lock when the parked request should run again; must not wait.
    std::function<void()> wake;
    bool expired = false;
    std::uint64_t id = 0; // set when the route parked the request
};

// One request on a route of the relay, handled under the relay's lock.
struct Call {
    RelayCore& relay;
    const HttpRequest& request;
    HttpResponse& response;
    // The caller, named by its bearer token; null on the open route.
    QUuid device;
    std::unique_lock<std::mutex>& lock;
    // The JSON answer given by reply(), written out once the lock is let go: a long page took a
    // tenth of a second to write, seconds under the sanitizers, while every other request waited
    // and the reader's own client saw no byte of it.
    std::optional<json>& body;
    // What completes `body` once the lock is let go, from a copy the route took under it.
    std::function<void(json&)>& completion;
    // None: the request cannot wait (read back from the saved state).
    Parking* parking = nullptr;

    const std::string& path() const { return request.path; }
    // The JSON answer.
    void reply(json body, int status = 200);
    // The same, where `complete` adds to `body` what would hold the lock too long to write: with
    // 100,000 unread messages, their list took 0.4 s to build as JSON, and every request waited.
    // It runs on the request's thread without the lock, so it reads only what it holds itself.
    void replyThen(json body, std::function<void(json&)> complete, int status = 200);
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
    // Work done before every request that carries a known token (the removal of what expired).
    void beforeEachRequest(std::function<void()> work);
    // A check of every request that carries a known token, before its route: it refuses the
    // request by throwing a Refusal (a suspended device, an address the account does not allow).
    // Requests read back from the saved state were let in when they came and are not checked.
    void admitting(std::function<void(const Call&)> check);
    // Work that falls due on the relay's clock (the release of scheduled messages; it returns how
    // many it released): done before every request as above, and by runDue().
    void whenDue(std::function<std::size_t()> work);
    // Runs that work with no request, once the clock may have moved: what fell due leaves at its
    // time rather than with whatever request comes next, and is kept as a request's changes are.
    // Holding no lock of the relay.
    void runDue();
    // Work on a request of this method and path done before the relay's lock, so that other
    // requests need not wait for it: it reads nothing the lock guards, must not throw, and leaves
    // what it found in req.prepared for the route (which checks it still holds).
    void beforeLock(const std::string& method, const std::string& path, std::function<void(const HttpRequest&)> work);
    // The same for a request that may take long (reading the store, writing a long answer): when
    // `takesLong` says so of it, it is served on a thread of its own, and the server's threads go
    // on with others.
    void beforeLock(const std::string& method, const std::string& path, std::function<void(const HttpRequest&)> work,
                    std::function<bool(const HttpRequest&)> takesLong);
    // Whether the request may take long; from any thread.
    bool servedAside(const HttpRequest& req) const;
    // The device a request's token names, for such a step: from any thread.
    std::optional<QUuid> callerBeforeLock(const HttpRequest& req) const;
    // The digest of the request's bearer token, worked out before any lock; none without one. The
    // devices of one account share its id and each has a token of its own: the digest tells them
    // apart.
    static std::optional<std::string> digestOf(const HttpRequest& req);
    // Whether to read the body of a request whose head came: unknown paths (404) and missing or
    // unknown tokens (401) are answered before a byte of it, and each route takes bodies up to its
    // own limit (RelayLimits.h).
    HttpServer::Admission admit(const HttpRequest& head) const;
    // Answers the request by the relay's own routes: false when none knows the path. A request read
    // back from the relay's saved state names its caller itself and carries no token. With
    // `parking`, a held poll with nothing new is set aside unanswered (parking->id set). With a
    // keeper, the answer is given once what it changed or read is kept: with `keptBy`, the commit
    // to wait for is set there (0: none) and the caller waits for it; without, serve() waits.
    bool serve(const HttpRequest& req, HttpResponse& res, const QUuid* savedCaller = nullptr,
               Parking* parking = nullptr, std::uint64_t* keptBy = nullptr);
    // The answer to a request whose change the store could not keep.
    static void unavailable(HttpResponse& res);
    // Forgets a parked request (answered or gone).
    void unpark(std::uint64_t id);
    // Ends held polls and event streams at once.
    void close();

    // ----- State (under `mutex`) --------------------------------------------------------------

    mutable std::mutex mutex;
    Areas areas;
    std::int64_t now = 1'767'225'600; // 2026-01-01T00:00:00Z
    // When set, `now` follows it: read before every request and each look for what fell due
    // (Options::clock).
    std::function<std::int64_t()> wallClock;
    int port = 0;
    // The line of the latest build the operator published (["software-update", build, version]),
    // told to every event stream as it opens; empty: none published.
    std::vector<std::string> publishedBuild;
    // Keeps what a request changed before it is answered (the stand-alone relay's store); an answer
    // whose change could not be kept is a 503.
    RequestKeeper* keeper = nullptr;

    void addDevice(const std::string& token, const QUuid& device);
    // The digests of the tokens a device holds (each an account device of its own).
    std::set<std::string> tokensOf(const QUuid& device) const;
    // The digest of the first token the device was given, while that token is held.
    std::optional<std::string> originalToken(const QUuid& device) const;
    // Takes a token back: its requests are refused from now on, and its event stream hears
    // "directory" (so that its device asks and learns it was refused) and ends.
    void revokeToken(const std::string& digest);
    // Every device the relay knows, once each.
    std::set<QUuid> devices() const;
    bool knows(const QUuid& device) const { return tokensOf_.contains(device); }
    // Tokens are kept only as digests: what the relay saves lets no one in.
    static std::string tokenDigest(const std::string& token);
    const std::map<std::string, QUuid>& tokenDigests() const { return tokens_; }
    // The key of a device's call-back references, once the relay has seen its token in this run
    // (in memory only); under the lock.
    std::optional<QByteArray> referenceKey(const QUuid& device) const;
    void addTokenDigest(const std::string& digest, const QUuid& device);
    // Whether two digests are the same, in a time that does not tell where they differ.
    static bool sameDigest(const std::string& a, const std::string& b);
    static bool isDigest(const std::string& text);

    // StoredArea: "t/<digest>" the device of each token, "o/<device>" the digest of its first one.
    // Tokens are added, moved to another device or taken back one at a time: the rows written are
    // those of the tokens added and taken back since the last commit.
    void rows(RowSink& sink) override;
    bool givesEveryRow() const override { return false; }
    void clearRows() override
    {
        std::lock_guard tokens(tokensMutex_);
        tokens_.clear();
        tokensOf_.clear();
        freshTokens_.clear();
        revokedTokens_.clear();
        originals_.clear();
        freshOriginals_.clear();
    }
    void restoreRow(const std::string& key, const std::string& value) override;

    // Tells each device on its event stream that these topics changed, and wakes its held polls
    // unless the change is one that no held poll reads.
    enum class Polls {
        wake,
        leave
    };
    void announce(const std::vector<QUuid>& devices, const std::vector<std::string>& topics, Polls polls = Polls::wake);
    // Wakes every held poll (the clock moved).
    void wake();

    // Holds a waiting poll until `news()` holds, the wait limit passes or the relay closes: when
    // there is nothing new yet, the request is parked and its route runs again from the start when
    // woken (so everything before the hold must only read). 503 past a device's held polls.
    template <typename News>
    void hold(Call& call, News news)
    {
        if (closing_ || !call.parking || call.parking->expired || news()) return;
        park(call);
    }

    // Relay::Options' own. Under the lock.
    std::chrono::milliseconds waitLimit{5000};
    std::size_t longUnreadList = 10'000;
    // Whether the relay offers calls: without, a call's start is refused and the status of calls
    // says they are unavailable (a relay whose calls are down). Under the lock.
    bool callsOffered = true;
    std::size_t waiting = 0; // parked polls

private:
    struct Entry {
        Route route;
        Access access;
    };
    // (method, path) to the routes by scope ("" for an unscoped path).
    using Routes = std::map<std::string, Entry>;

    // Under `mutex` or tokensMutex_.
    std::optional<QUuid> deviceOf(const std::optional<std::string>& digest) const;
    const Entry* find(const HttpRequest& req, const Routes& routes) const;
    void openEvents(Call& call);
    [[noreturn]] void park(Call& call);
    // Wakes the parked polls of these devices (all of them: none).
    void wakeParked(const std::set<QUuid>* devices);

    std::map<std::pair<std::string, std::string>, Routes> routes_;
    std::vector<std::function<void()>> beforeEach_;
    std::vector<std::function<void(const Call&)>> admitting_;
    std::vector<std::function<std::size_t()>> due_;
    std::map<std::pair<std::string, std::string>, std::function<void(const HttpRequest&)>> beforeLock_;
    std::map<std::pair<std::string, std::string>, std::function<bool(const HttpRequest&)>> takesLong_;
    // Token digests to devices, and each device's digests: an announcement reaches the streams of
    // the devices it concerns without a look at the others.
    // Changed under both `mutex` and tokensMutex_, so a request's head with a known token is let in
    // under the second alone, without waiting for the routes that hold the first.
    mutable std::shared_mutex tokensMutex_;
    std::map<std::string, QUuid> tokens_;
    // Each device's call-back reference key, by the last token it was seen with; under the lock.
    std::map<QUuid, QByteArray> referenceKeys_;
    void learnReferenceKey(const QUuid& device, const HttpRequest& req);
    std::map<QUuid, std::set<std::string>> tokensOf_;
    std::set<std::string> freshTokens_;   // added since the last commit
    std::set<std::string> revokedTokens_; // taken back since the last commit
    // Each device's first token, by digest; under the lock.
    std::map<QUuid, std::string> originals_;
    std::set<QUuid> freshOriginals_;
    void bind(const std::string& digest, const QUuid& device);
    // The event stream of each token (by digest), opened on its first request.
    std::map<std::string, std::shared_ptr<Relay::Feed>> feeds_;
    struct Parked {
        QUuid device;
        std::function<void()> wake;
    };
    std::map<std::uint64_t, Parked> parked_;
    // The parked polls of each device, for the same reason.
    std::map<QUuid, std::set<std::uint64_t>> parkedOf_;
    std::uint64_t lastParked_ = 0;
    bool closing_ = false;
};

// The conversation of two devices, the same whichever of them asks.
inline std::pair<QUuid, QUuid> conversationKey(const QUuid& a, const QUuid& b)
{
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

} // namespace parlume::relay
