#pragma once

// The relay as the tests run it: the relay itself, with a front that records every request as it
// is answered, answers scripted paths, injects faults, edits answers and holds requests, on a clock
// the test sets.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "relay/Relay.h"
#include "support/RelayAccountSeeding.h"
#include "support/RelayCallSeeding.h"
#include "support/RelaySeeding.h"

namespace parlume::testing {
using namespace parlume::relay;

class TestRelayFront;

class TestRelay : public Relay {
public:
    using Handler = Relay::Handler;
    // Where a held request waits: before anything is read or stored (then it is dropped unstored,
    // answered 503, once let go), or once the relay stored it, with its answer held back.
    enum class HoldPoint {
        unstored,
        storedUnanswered
    };
    using Query = std::multimap<std::string, std::string>;

    struct RecordedRequest {
        std::string method;
        std::string path;
        Query query;
        std::multimap<std::string, std::string> headers;
        std::string body;
        std::string header(const std::string& name) const;
    };

    TestRelay() : TestRelay(Options{}) {}
    // Without a clock in `options`, the relay runs on one that setNow() / advanceNow() move.
    explicit TestRelay(Options options);
    ~TestRelay();

    // ----- The relay's clock and state -----------------------------------------------------

    // Moves the relay's clock (Unix seconds): held polls look again, and what fell due on it (the
    // release of scheduled messages) leaves before these return. Only on the tests' own clock.
    void setNow(std::int64_t unixSeconds);
    void advanceNow(std::int64_t seconds);
    // What the test seeds in the relay's state or reads from it without a request.
    RelaySeeding seeding() { return RelaySeeding(*this); }
    RelayCallSeeding calls() { return RelayCallSeeding(*this); }
    RelayAccountSeeding accounts() { return RelayAccountSeeding(*this); }
    // Lets a device in: its bearer token names its device id.
    void addDevice(const RelayConfiguration& configuration) { accounts().addDevice(configuration); }
    // Connections open right now.
    std::size_t openConnections() { return accounts().openConnections(); }

    // ----- In place of the relay's options --------------------------------------------------

    // How long a waiting poll is held when nothing new comes, from the next one held on.
    void setWaitLimit(std::chrono::milliseconds limit);
    // From how many unread messages a device's inbox requests are served off the server's threads.
    void setLongUnreadList(std::size_t markers);
    // Whether the relay offers calls: without, a call's start is answered 503 and the status of
    // calls says they are unavailable (a relay whose calls are down).
    void setCallsOffered(bool offered);

    // ----- Faults and edits ----------------------------------------------------------------

    // The next `times` requests of this method and path whose query holds every item of `query`
    // are answered with `status` and an empty JSON object, before anything is read or stored.
    void failNext(const std::string& method, const std::string& path, int status, int times = 1, Query query = {});
    // The same for attachments: the next upload of part `part` (of any id), the next upload, the
    // next download of part `part`; calls add up.
    void failNextPart(std::int64_t part, int status);
    void failNextUpload(int status);
    void failNextDownloadPart(std::int64_t part, int status);
    // The next successful JSON answer on `path` goes through `edit` first (a relay that sends a
    // damaged record). With `body`, only an answer to a request whose JSON body holds each item of
    // it as a text member: a path that several devices poll (each its own action) then edits the one
    // answer the test means, whichever request reaches the relay first. `edit` runs as the answer
    // leaves, on the thread that sends it: it must not wait on the relay.
    void tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit, Query body = {});

    // ----- Held requests -------------------------------------------------------------------

    // Holds the next request of this method and exact path at `point` until release() or the
    // relay's end. Crash tests kill a client while its request is held. A held request waits on a
    // thread of its own, as scripted answers do.
    void holdNext(const std::string& method, const std::string& path, HoldPoint point);
    // How many requests are held right now; a released one no longer counts, whether or not it
    // has gone on yet.
    std::size_t heldRequests() const;
    // Lets every held request go on.
    void release();

    // ----- Scripted answers ----------------------------------------------------------------

    // Answers a method and an exact path ("/v1/inbox") or a regular expression of paths with
    // `handler` instead of the relay's own route. A path once scripted keeps its first script for
    // the relay's whole life. Scripted answers run outside the relay's lock, each on a thread of its
    // own (they may wait), and check nothing.
    void on(const std::string& method, const std::string& pathPattern, Handler handler);

    // Ready-made answers and faults.
    static Handler respond(int status, std::string body = {}, std::string contentType = "application/json");
    static Handler respondJson(int status, std::string json) { return respond(status, std::move(json)); }
    // The hosting front's throttling page: 429, HTML, signed in the "Server" header.
    static Handler frontThrottle(std::string serverName = "cloudflare",
                                 std::string contentType = "text/html; charset=UTF-8");
    static Handler redirectTo(int status, std::string location);
    // Holds the answer back before running `then`.
    static Handler delayed(std::chrono::milliseconds delay, Handler then);
    // Starts a 200 answer and closes the connection before the promised body is complete.
    static Handler dropAfter(std::string partialBody);
    // Streams the given chunks (e.g. newline-delimited lines) with a pause between them, then
    // either ends the body normally or drops the connection.
    static Handler stream(std::vector<std::string> chunks, std::chrono::milliseconds gap = {}, bool dropAtEnd = false);
    // A 200 answer of `length` filler bytes, announced with its Content-Length or sent in chunks;
    // a negative length sends chunks until the client goes away. `sent`, when given, counts the
    // bytes the connection took, to show where a client stopped reading.
    static Handler filler(std::int64_t length, bool announced = false,
                          std::shared_ptr<std::atomic<std::int64_t>> sent = {});

    // ----- Records -------------------------------------------------------------------------

    std::vector<RecordedRequest> requests() const;
    std::size_t hits(const std::string& path) const;
    std::size_t hits(const std::string& method, const std::string& path) const;
    void clearRecords();

private:
    TestRelay(std::shared_ptr<TestRelayFront> front, std::optional<SetRelayClock> clock, Options options);

    std::shared_ptr<TestRelayFront> front_;
    // The clock setNow() moves; none when the test gave its own.
    std::optional<SetRelayClock> clock_;
};

} // namespace parlume::testing
