/*
 * Answers requests from a table of routes: admit() judges the head, then serve() takes the one
 * mutex, finds the caller by token digest and runs the route. The route leaves JSON in its Call,
 * which serve() writes out after unlocking and, with a keeper, ties to a commit. A route with
 * nothing new parks its request by exception, and announce(), wake() or close() has it run again.
 * Token maps change under both mutex and tokensMutex_, so either is enough to read them. The route
 * tables are read without a lock, so registration must be finished before requests arrive.
 */
#include "relay/RelayCore.h"

#include "ParlumeCore/Calls/CallbackNotificationReference.h"

#include "relay/AfterUnlock.h"
#include "relay/GroupRoutes.h"
#include "relay/RelayLimits.h"

#include <QCryptographicHash>

#include <algorithm>
#include <stdexcept>

namespace parlume::relay {

// ----- Readers ----------------------------------------------------------------------------------

namespace {

void appendText(std::string& out, const QUuid& id)
{
    // uuidText's form, written straight into the string: keys take it with every request, and
    // rows several times over with each post.
    static constexpr char digits[] = "0123456789ABCDEF";
    // Writes exactly `count` digits, highest first, so leading zeros stay: 0x1F with count 4
    // shifts by 12, 8, 4 and 0 and gives 001F.
    const auto put = [&](std::uint64_t value, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
            out.push_back(digits[(value >> shift) & 0xf]);
    };
    put(id.data1, 8);
    out.push_back('-');
    put(id.data2, 4);
    out.push_back('-');
    put(id.data3, 4);
    out.push_back('-');
    // The last eight bytes are split two and six by the dash before the third, which completes the
    // 8-4-4-4-12 form.
    for (int i = 0; i < 8; ++i) {
        if (i == 2) out.push_back('-');
        put(id.data4[i], 2);
    }
}

} // namespace

std::string text(const QUuid& id)
{
    return text({}, id);
}

std::string text(std::string_view prefix, const QUuid& id)
{
    std::string out;
    // 36 is the length of the written id: 32 hex digits and 4 dashes.
    out.reserve(prefix.size() + 36);
    out.append(prefix);
    appendText(out, id);
    return out;
}

std::optional<std::int64_t> integerOf(const std::string& text)
{
    // The longest value that fits, -9223372036854775808, has 20 characters. A positive number of
    // 20 digits gets past this line too and is turned away by stoll below.
    if (text.empty() || text.size() > 20) return std::nullopt;
    const std::size_t start = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits; without this line all_of would accept the empty rest.
    if (start == text.size()) return std::nullopt;
    // stoll alone is too lenient: it skips leading blanks, takes a "+" and stops at the first
    // other character, so "12x" would read as 12.
    if (!std::all_of(text.begin() + std::ptrdiff_t(start), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Only digits are left here, so what can still fail is the range: 9223372036854775808 is one
    // too many and throws out_of_range.
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QUuid> uuidOf(const json& value)
{
    if (!value.is_string()) return std::nullopt;
    return parseUuidStrict(std::string_view(value.get_ref<const std::string&>()));
}

std::int64_t integerParam(const HttpRequest& req, const char* name)
{
    // A count of 0 and a repeated item are refused alike, so no route has to choose between two
    // values.
    if (req.get_param_value_count(name) != 1) refuse(400, std::string("missing ") + name);
    const auto value = integerOf(req.get_param_value(name));
    if (!value) refuse(400, std::string("bad ") + name);
    return *value;
}

QUuid uuidParam(const HttpRequest& req, const char* name)
{
    if (req.get_param_value_count(name) != 1) refuse(400, std::string("missing ") + name);
    const auto value = parseUuidStrict(std::string_view(req.get_param_value(name)));
    if (!value) refuse(400, std::string("bad ") + name);
    return *value;
}

QUuid requiredUuid(const json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key)) refuse(400, std::string("missing ") + key);
    const auto id = uuidOf(object.at(key));
    if (!id) refuse(400, std::string("bad ") + key);
    return *id;
}

std::string requiredText(const json& body, const char* key)
{
    if (!body.is_object() || !body.contains(key) || !body.at(key).is_string())
        refuse(400, std::string("missing ") + key);
    return body.at(key).get<std::string>();
}

std::string bearerOf(const HttpRequest& req)
{
    const std::string authorization = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // rfind from position 0 matches the prefix at the very start or not at all. A header that ends
    // right after the prefix carries no token and counts as none.
    if (authorization.rfind(prefix, 0) != 0 || authorization.size() == prefix.size()) refuse(401, "no bearer");
    return authorization.substr(prefix.size());
}

const json& parsedBodyOrDiscarded(const HttpRequest& req)
{
    // The result is kept in the request, a failed read included, so the body is parsed once
    // however many readers ask. serve() makes the first call before the lock for JSON bodies, and
    // the routes then find the value ready.
    if (!req.parsedJson) {
        try {
            // Not const, here or below: takenFromBody() moves values out of it.
            req.parsedJson =
                std::make_shared<json>(parseJson(QByteArrayView(req.body.data(), qsizetype(req.body.size()))));
        } catch (const DecodingError&) {
            req.parsedJson = std::make_shared<json>(json::value_t::discarded);
        }
    }
    return *req.parsedJson;
}

json takenFromBody(const json& member)
{
    // The moved-from member stays in the body as null, so its key is still there but its value is
    // gone.
    return std::move(const_cast<json&>(member));
}

const json& parsedBody(const HttpRequest& req)
{
    const json& body = parsedBodyOrDiscarded(req);
    if (body.is_discarded()) refuse(400, "body is not JSON");
    return body;
}

// ----- Conversations ----------------------------------------------------------------------------

QUuid peerOf(const Call& call)
{
    const QUuid peer = uuidParam(call.request, "peer");
    if (peer == call.device) refuse(400, "a conversation with oneself");
    return peer;
}

std::string directKey(const QUuid& a, const QUuid& b)
{
    // The lower id comes first, so A asking about B and B asking about A reach the same key.
    const auto [low, high] = conversationKey(a, b);
    return "peer:" + text(low) + ":" + text(high);
}

std::string groupKey(const QUuid& group)
{
    return "group:" + text(group);
}

Conversation conversationOf(const Call& call)
{
    // With both items present the peer one is taken here; on a path with scopes, find() has
    // refused such a request before its route runs.
    if (call.request.has_param("peer")) {
        const QUuid peer = peerOf(call);
        return {directKey(call.device, peer), {call.device, peer}, "messages"};
    }
    const QUuid group = uuidParam(call.request, "group");
    return {groupKey(group), call.relay.areas.groups->state().membersFor(group, call.device), "groups"};
}

// ----- Routes -----------------------------------------------------------------------------------

RelayCore::RelayCore()
{
    route("GET", "/v1/events", [this](Call& call) { openEvents(call); });
}

void RelayCore::route(const std::string& method, const std::string& path, Route route, const std::string& scope,
                      Access access)
{
    // One path holds a map of scopes, so "peer" and "group" can both be registered on it while a
    // second "peer" throws. admit() and serve() read the access of the first scope in the map for
    // the whole path, so all scopes of a path need the same access.
    auto& routes = routes_[{method, path}];
    if (!routes.emplace(scope, Entry{std::move(route), access}).second)
        throw std::logic_error("a second route for " + method + " " + path + " " + scope);
}

void RelayCore::beforeEachRequest(std::function<void()> work)
{
    beforeEach_.push_back(std::move(work));
}

void RelayCore::admitting(std::function<void(const Call&)> check)
{
    admitting_.push_back(std::move(check));
}

void RelayCore::whenDue(std::function<std::size_t()> work)
{
    // The work is copied into the wrapper first and moved into due_ after; the other order would
    // wrap an emptied function. The count is dropped here because serve() decides by the answer's
    // status what to keep, and only runDue() needs the number.
    beforeEach_.push_back([work] { work(); });
    due_.push_back(std::move(work));
}

void RelayCore::beforeLock(const std::string& method, const std::string& path,
                           std::function<void(const HttpRequest&)> work)
{
    // Unlike route(), a second registration for the same method and path replaces the first
    // without a word.
    beforeLock_[{method, path}] = std::move(work);
}

void RelayCore::beforeLock(const std::string& method, const std::string& path,
                           std::function<void(const HttpRequest&)> work,
                           std::function<bool(const HttpRequest&)> takesLong)
{
    beforeLock(method, path, std::move(work));
    takesLong_[{method, path}] = std::move(takesLong);
}

bool RelayCore::servedAside(const HttpRequest& req) const
{
    const auto found = takesLong_.find({req.method, req.path});
    return found != takesLong_.end() && found->second(req);
}

const RelayCore::Entry* RelayCore::find(const HttpRequest& req, const Routes& routes) const
{
    // An unscoped route wins at once, and "peer" or "group" items in its query are left for the
    // route itself to read.
    if (const auto unscoped = routes.find(std::string()); unscoped != routes.end()) return &unscoped->second;
    // A path of both kinds of conversation: the one scope item names which.
    const bool peer = req.has_param("peer");
    // Equal answers mean that both items are there or neither is, and one comparison refuses both
    // cases.
    if (peer == req.has_param("group")) refuse(400, "one of peer and group");
    const auto scoped = routes.find(peer ? "peer" : "group");
    if (scoped == routes.end()) refuse(404, "no such path in this scope");
    return &scoped->second;
}

namespace {

// Thrown by park(): the route stops here and its request waits unanswered.
struct ParkedSignal {};

// The most a route's request body may be (RelayLimits.h): records are paged to the clients, so
// theirs are the smallest; attachments are sealed files; a sound setting may carry a clip; the rest
// (profiles, settings, commands) is stored once per device or group and may carry an avatar.
std::uint64_t bodyLimitOf(const std::string& path)
{
    static const std::set<std::string> records = {
        "/v1/messages",        "/v1/message-extras",     "/v1/private-messages", "/v1/group-thread",
        "/v1/message-changes", "/v1/scheduled-messages", "/v1/receipt",          "/v1/read-receipt",
        "/v1/group-receipt",   "/v1/message-validity"};
    if (path == "/v1/attachments") return limits::attachmentBodyBytes;
    if (path == "/v1/chat-appearance") return limits::appearanceBodyBytes;
    if (path == "/v1/sound-settings") return limits::soundSettingBodyBytes;
    if (path == "/v1/bug-reports") return limits::bugReportBodyBytes;
    if (records.contains(path)) return limits::recordBodyBytes;
    return limits::profileBodyBytes;
}

// Builds a whole answer rather than throwing, because admit() runs outside the try block of
// serve() that turns a Refusal into one.
HttpResponse refusalOf(int status, const std::string& error)
{
    HttpResponse response;
    response.status = status;
    response.set_content(json{{"error", error}}.dump(), "application/json");
    return response;
}

} // namespace

HttpServer::Admission RelayCore::admit(const HttpRequest& head) const
{
    const auto routes = routes_.find({head.method, head.path});
    // The path is looked up before the token, so an unknown path is a 404 even for a caller
    // without one. The body limit of 0 goes with a refusal, whose body is not wanted.
    if (routes == routes_.end()) return {refusalOf(404, "no such path"), 0};
    // begin() is valid because route() creates a path's map and puts an entry in it in the same
    // call.
    if (routes->second.begin()->second.access == Access::device) {
        const auto digest = digestOf(head);
        bool known = false;
        {
            // Let go before `mutex` is asked for below. bind() and revokeToken() take tokensMutex_
            // while `mutex` is held, so waiting for `mutex` with this one in hand could deadlock.
            std::shared_lock tokens(tokensMutex_);
            known = deviceOf(digest).has_value();
        }
        // The tokens are read back with every other row after a refused commit, under the relay's
        // lock: one not found may be one not yet back, and is looked for again once they are.
        if (!known) {
            // `mutex` alone is enough for this second look, since the token maps change only with
            // both locks held.
            std::lock_guard lock(mutex);
            known = deviceOf(digest).has_value();
        }
        if (!known) return {refusalOf(401, "unauthorized"), 0};
    }
    return {std::nullopt, bodyLimitOf(head.path)};
}

bool RelayCore::serve(const HttpRequest& req, HttpResponse& res, const QUuid* savedCaller, Parking* parking,
                      std::uint64_t* keptBy)
{
    const auto routes = routes_.find({req.method, req.path});
    if (routes == routes_.end()) return false;
    // A JSON body is read before the lock: the routes then find it read.
    if (!req.body.empty() && req.get_header_value("Content-Type").starts_with("application/json"))
        parsedBodyOrDiscarded(req);
    // A request with a saved caller skips this step, so a route cannot count on finding its
    // result.
    if (const auto work = beforeLock_.find({req.method, req.path}); work != beforeLock_.end() && !savedCaller)
        work->second(req);
    // Hashing the token needs no shared state, so it is done while other requests can still hold
    // the lock.
    const auto digest = savedCaller ? std::nullopt : digestOf(req);
    std::optional<json> body; // what the route replied, written out after the lock
    std::function<void(json&)> completion;
    // Made before the lock, so it ends after it: the threads the request wakes wake once it is let go.
    const AfterUnlock afterUnlock;
    std::unique_lock lock(mutex);
    // Drops whatever the route had already replied; otherwise unlockAndWrite() would write that
    // body over the error.
    const auto answer = [&](int status, const json& error) {
        body.reset();
        completion = nullptr;
        res.status = status;
        res.set_content(error.dump(), "application/json");
    };
    // Lets the lock go and writes the reply out. Text that cannot be written as JSON gets the fixed
    // answer a route's own failure on it gets, never the library's words, which quote it.
    const auto unlockAndWrite = [&] {
        lock.unlock();
        if (!body) return;
        try {
            if (completion) completion(*body);
            res.set_content(writeJson(*body), "application/json");
        } catch (const json::exception&) {
            res.status = 400;
            res.set_content(json{{"error", "malformed request"}}.dump(), "application/json");
        }
    };
    // For a request read back from the saved state, `now` stays as its replayer set it instead of
    // jumping to the present.
    if (wallClock && !savedCaller) now = wallClock();
    // An open route still knows a caller that names itself with a known token.
    const auto caller = savedCaller ? std::optional(*savedCaller) : deviceOf(digest);
    // Asked again although admit() has looked: the token may have been taken back between the head
    // and this point. Returning true means answered, not allowed.
    if (!caller && routes->second.begin()->second.access == Access::device) {
        answer(401, {{"error", "unauthorized"}});
        return true;
    }
    const QUuid device = caller.value_or(QUuid());
    if (caller && !savedCaller) learnReferenceKey(device, req);
    if (caller) {
        // Runs before the route so that it sees the state as of `now`, and runs for replayed
        // requests too, unlike the checks below.
        for (const auto& work : beforeEach_)
            work();
    }
    // The call refers to locals of this function, so a route must not keep it or its references
    // after it returns. A completion given to replyThen() has to own what it reads.
    Call call{*this, req, res, device, lock, body, completion, parking};
    try {
        // Inside the try, so that a check refuses exactly as a route does: by a thrown Refusal
        // that becomes the answer below.
        if (caller && !savedCaller) {
            for (const auto& check : admitting_)
                check(call);
        }
        find(req, routes->second)->route(call);
    } catch (const Refusal& refusal) {
        answer(refusal.status, refusal.reason.empty() ? json::object() : json{{"error", refusal.reason}});
    } catch (const ParkedSignal&) {
        // Nothing is written or staged; the lock goes with its guard, and parking->id tells the
        // caller that the request waits.
        return true;
    } catch (const json::exception&) {
        // A value of the wrong type deep in a route: a fixed text, never the library's own, which
        // quotes what the client sent.
        answer(400, {{"error", "malformed request"}});
    } catch (const std::exception&) {
        answer(500, {{"error", "internal error"}});
    }
    // A refused request keeps nothing; anything else is kept before it is answered, and an answer
    // that may have read a change waits until that change is kept. A stream says only what was
    // announced, and announcements do not wait.
    if (!keeper || savedCaller || res.stream) {
        unlockAndWrite();
        return true;
    }
    // Taken while the lock is still held, so that the ticket covers this request's own changes. A
    // 200 stages them, while a 404 only asks which earlier commit its answer may have read from.
    const std::uint64_t ticket = res.status < 400 ? keeper->stage() : keeper->pending();
    unlockAndWrite();
    if (!ticket) return true;
    // The answer in `res` is complete but must not be sent before this ticket is kept; that wait
    // now belongs to the caller.
    if (keptBy) {
        *keptBy = ticket;
        return true;
    }
    // Done without the relay's lock, so a slow store holds up this request and not the others. If
    // the commit fails, the finished answer is replaced whole by the 503.
    keeper->commitStaged();
    if (!keeper->waitKept(ticket)) unavailable(res);
    return true;
}

void RelayCore::unavailable(HttpResponse& res)
{
    // Starts from a fresh response so that no header or body of the discarded answer is left in
    // the 503.
    res = HttpResponse();
    res.status = 503;
    res.set_content(json{{"error", "unavailable"}}.dump(), "application/json");
}

void RelayCore::close()
{
    std::lock_guard lock(mutex);
    // Once this is set, hold() returns instead of parking, so polls woken below run again and
    // answer with what they have rather than wait anew.
    closing_ = true;
    for (const auto& [token, feed] : feeds_)
        feed->close();
    wakeParked(nullptr);
}

void RelayCore::runDue()
{
    // Lives outside the block so that the commit below runs after the lock is released. Nobody
    // waits for its outcome here, as there is no answer to hold back.
    std::uint64_t ticket = 0;
    {
        // Made before the lock, as for a request: the polls a release wakes wake once it is let go.
        const AfterUnlock afterUnlock;
        std::lock_guard lock(mutex);
        if (closing_) return;
        if (wallClock) now = wallClock();
        std::size_t released = 0;
        for (const auto& work : due_)
            released += work();
        // Nothing released, nothing to keep: a look that finds nothing due writes nothing.
        if (keeper && released > 0) ticket = keeper->stage();
    }
    if (ticket) keeper->commitStaged();
}

void RelayCore::wake()
{
    // Takes no lock itself: the caller holds `mutex`, which cannot be locked twice by one thread.
    wakeParked(nullptr);
}

// Records the request under its own id and under its device, then leaves the route by throwing.
// ParkedSignal is not a std::exception, so a route that catches those lets it through to serve();
// a catch-all in a route would break parking.
void RelayCore::park(Call& call)
{
    auto& held = parkedOf_[call.device];
    if (held.size() >= limits::heldPollsPerDevice) refuse(503, "too many waiting requests");
    // Counts up before use, so the first id is 1 and 0 can mean a request that was not parked.
    const std::uint64_t id = ++lastParked_;
    parked_.emplace(id, Parked{call.device, call.parking->wake});
    held.insert(id);
    call.parking->id = id;
    waiting = parked_.size();
    throw ParkedSignal{};
}

// Takes the lock itself, so it must not be called from a route or from a wake function. An id that
// was already woken is no longer listed and is passed over.
void RelayCore::unpark(std::uint64_t id)
{
    std::lock_guard lock(mutex);
    const auto found = parked_.find(id);
    if (found == parked_.end()) return;
    const auto of = parkedOf_.find(found->second.device);
    // The device's entry goes with its last poll, so parkedOf_ holds no idle devices.
    if (of != parkedOf_.end() && of->second.erase(id) && of->second.empty()) parkedOf_.erase(of);
    parked_.erase(found);
    waiting = parked_.size();
}

// Waking also forgets: each woken poll is removed here, and if its route still finds nothing new
// it parks again under a new id. The wake functions run during these loops and so must not change
// the parked maps.
void RelayCore::wakeParked(const std::set<QUuid>* devices)
{
    if (!devices) {
        for (const auto& [id, parked] : parked_)
            parked.wake();
        parked_.clear();
        parkedOf_.clear();
    } else {
        for (const auto& device : *devices) {
            const auto of = parkedOf_.find(device);
            if (of == parkedOf_.end()) continue;
            for (const auto id : of->second) {
                // Used without a check because parked_ and parkedOf_ hold the same ids; every
                // change has to touch both.
                const auto found = parked_.find(id);
                found->second.wake();
                parked_.erase(found);
            }
            parkedOf_.erase(of);
        }
    }
    waiting = parked_.size();
}

// ----- Devices and answers ----------------------------------------------------------------------

void RelayCore::addDevice(const std::string& token, const QUuid& device)
{
    addTokenDigest(tokenDigest(token), device);
    // Needs the token itself, which is at hand here but cannot be had from the stored digest.
    referenceKeys_[device] = CallbackNotificationReference::key(QString::fromStdString(token));
}

void RelayCore::learnReferenceKey(const QUuid& device, const HttpRequest& req)
{
    // Derived from the token, which the relay sees only in requests and never keeps: the state
    // file's digests do not give it. Learned once per device per run.
    if (referenceKeys_.contains(device)) return;
    const auto authorization = req.headers.find("Authorization");
    const std::string_view prefix = "Bearer ";
    if (authorization == req.headers.end() || !authorization->second.starts_with(prefix)) return;
    referenceKeys_[device] =
        CallbackNotificationReference::key(QString::fromStdString(authorization->second.substr(prefix.size())));
}

std::optional<QByteArray> RelayCore::referenceKey(const QUuid& device) const
{
    const auto found = referenceKeys_.find(device);
    if (found == referenceKeys_.end()) return std::nullopt;
    return found->second;
}

void RelayCore::addTokenDigest(const std::string& digest, const QUuid& device)
{
    // The token that makes a device known is its original one: the account's first device.
    if (!tokensOf_.contains(device) && !originals_.contains(device)) {
        originals_[device] = digest;
        freshOriginals_.insert(device);
    }
    bind(digest, device);
    // A digest is in at most one of the two pending sets: added here, it leaves the revoked ones,
    // and revokeToken() does the reverse. Otherwise rows() would write a row and erase it in the
    // same commit.
    freshTokens_.insert(digest);
    revokedTokens_.erase(digest);
}

std::set<std::string> RelayCore::tokensOf(const QUuid& device) const
{
    const auto found = tokensOf_.find(device);
    return found == tokensOf_.end() ? std::set<std::string>{} : found->second;
}

std::optional<std::string> RelayCore::originalToken(const QUuid& device) const
{
    const auto found = originals_.find(device);
    // The original stays recorded after it is revoked, so it counts only while tokens_ still has
    // its digest.
    if (found == originals_.end() || !tokens_.contains(found->second)) return std::nullopt;
    return found->second;
}

// The digest is read again after the erasures, so the caller must pass a string of its own and not
// a reference to a key in the token maps. An unknown digest changes nothing.
void RelayCore::revokeToken(const std::string& digest)
{
    {
        std::lock_guard tokens(tokensMutex_);
        const auto found = tokens_.find(digest);
        if (found == tokens_.end()) return;
        // Always found: bind() enters each token in both maps, and a device's set is dropped only
        // when its last digest leaves.
        const auto of = tokensOf_.find(found->second);
        if (of->second.erase(digest) && of->second.empty()) tokensOf_.erase(of);
        tokens_.erase(found);
    }
    freshTokens_.erase(digest);
    revokedTokens_.insert(digest);
    if (const auto feed = feeds_.find(digest); feed != feeds_.end()) {
        // Sent before end(), since the line has to go out while the stream is still open.
        feed->second->sendLine(json::array({"directory"}).dump());
        feed->second->end();
        feeds_.erase(feed);
    }
}

// Keeps the two token maps mirrors of each other. A new digest is added to both, a known one with
// the same device changes nothing, and one with another device is first taken out of the old
// owner's set.
void RelayCore::bind(const std::string& digest, const QUuid& device)
{
    std::lock_guard tokens(tokensMutex_);
    auto [found, added] = tokens_.try_emplace(digest, device);
    if (!added && found->second != device) {
        // The token moves to another device: the first one no longer holds it.
        const auto of = tokensOf_.find(found->second);
        if (of->second.erase(digest) && of->second.empty()) tokensOf_.erase(of);
        found->second = device;
    }
    tokensOf_[device].insert(digest);
}

std::string RelayCore::tokenDigest(const std::string& token)
{
    // Gives 64 lowercase hex characters, the form isDigest() accepts and the maps use as keys.
    return QCryptographicHash::hash(QByteArrayView(token.data(), qsizetype(token.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool RelayCore::sameDigest(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Every character is compared and the differences are gathered with OR, so the loop runs as
    // long for a mismatch in the first place as in the last. Only a difference in length returns
    // early.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool RelayCore::isDigest(const std::string& text)
{
    // Uppercase is refused because the digests made here are lowercase, and a key in the other
    // case would never match one.
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void RelayCore::rows(RowSink& sink)
{
    for (const auto& digest : freshTokens_)
        sink.put("t/" + digest, text(tokens_.at(digest)));
    for (const auto& digest : revokedTokens_)
        sink.erase("t/" + digest);
    for (const auto& device : freshOriginals_)
        sink.put(text("o/", device), originals_.at(device));
    // The pending sets start empty for the next commit; without this, each commit would write the
    // same rows again.
    freshTokens_.clear();
    revokedTokens_.clear();
    freshOriginals_.clear();
}

void RelayCore::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("o/", 0) == 0) {
        const auto device = parseUuidStrict(std::string_view(key).substr(2));
        if (!device || !isDigest(value)) throw DecodingError::invalid("not an original token row");
        originals_[*device] = value;
        return;
    }
    // substr throws when its start lies past the end, so a key of one character is cut at 1
    // instead of 2. It then fails the prefix check below as any foreign row does.
    const std::string digest = key.substr(std::min<std::size_t>(2, key.size()));
    const auto device = parseUuidStrict(std::string_view(value));
    if (key.rfind("t/", 0) != 0 || !isDigest(digest) || !device) throw DecodingError::invalid("not a token row");
    // Calls bind() and not addTokenDigest(): a restored row is already stored, so it is not marked
    // as fresh, and the original token comes from its own "o/" row.
    bind(digest, *device);
}

std::set<QUuid> RelayCore::devices() const
{
    std::set<QUuid> out;
    for (const auto& [device, digests] : tokensOf_)
        out.insert(out.end(), device);
    return out;
}

std::optional<std::string> RelayCore::digestOf(const HttpRequest& req)
{
    const auto authorization = req.headers.find("Authorization");
    const std::string_view prefix = "Bearer ";
    if (authorization == req.headers.end() || !authorization->second.starts_with(prefix)) return std::nullopt;
    return tokenDigest(authorization->second.substr(prefix.size()));
}

std::optional<QUuid> RelayCore::callerBeforeLock(const HttpRequest& req) const
{
    // Takes only the shared lock, so this step does not wait for a route that holds `mutex`.
    std::shared_lock tokens(tokensMutex_);
    return deviceOf(digestOf(req));
}

std::optional<QUuid> RelayCore::deviceOf(const std::optional<std::string>& digest) const
{
    if (!digest) return std::nullopt;
    const auto found = tokens_.find(*digest);
    if (found == tokens_.end()) return std::nullopt;
    return found->second;
}

void Call::reply(json body, int status)
{
    replyThen(std::move(body), nullptr, status);
}

// Sets status, body and completion together, so a later reply replaces an earlier one entirely;
// reply() passes no completion and thereby clears an older one.
void Call::replyThen(json body, std::function<void(json&)> complete, int status)
{
    response.status = status;
    this->body = std::move(body);
    completion = std::move(complete);
}

// ----- The event stream -------------------------------------------------------------------------

void RelayCore::openEvents(Call& call)
{
    if (closing_) refuse(503, "closing");
    // Skips the seven characters of "Bearer ", a prefix digestOf() has matched for a caller known
    // by its token.
    const std::string token = tokenDigest(call.request.get_header_value("Authorization").substr(7));
    // The feed belongs to the token, not the device, so two clients of one device with different
    // tokens each keep a stream.
    auto& feed = feeds_[token];
    if (!feed) feed = std::make_shared<Relay::Feed>();
    // A newer connection of the same token ends the older one; the stream is live from "ready" on.
    feed->handler()(call.request, call.response);
    call.response.keepAlive = true;
    feed->sendLine(json::array({"ready"}).dump());
    if (!publishedBuild.empty()) feed->sendLine(json(publishedBuild).dump());
}

void RelayCore::announce(const std::vector<QUuid>& concerned, const std::vector<std::string>& topics, Polls polls)
{
    // The set removes duplicates, so a device named twice hears the line once.
    const std::set<QUuid> devices(concerned.begin(), concerned.end());
    const std::string line = json(topics).dump();
    for (const auto& device : devices) {
        const auto digests = tokensOf_.find(device);
        if (digests == tokensOf_.end()) continue;
        // A device may hold several tokens, and each one with an open stream gets the line; the
        // others are passed over.
        for (const auto& digest : digests->second) {
            if (const auto feed = feeds_.find(digest); feed != feeds_.end()) feed->second->sendLine(line);
        }
    }
    // The caller still holds the lock, so a woken poll cannot run its route again until the
    // announced change is complete.
    if (polls == Polls::wake) wakeParked(&devices);
}

} // namespace parlume::relay
