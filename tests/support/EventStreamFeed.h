#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackRelay.h"

namespace parlume::testing {

// A long-lived streamed answer that the test writes to as it goes: each request the relay routes
// to handler() opens a connection, and send() / end() / drop() act on the latest one. The
// response is chunked, so every send() reaches the client as it is made.
//
// Destroy the feed before its relay (declare it after): that closes every connection still open,
// so the relay's worker threads can stop.
class EventStreamFeed {
public:
    explicit EventStreamFeed(std::string contentType = "application/x-ndjson", int status = 200);
    ~EventStreamFeed();
    EventStreamFeed(const EventStreamFeed&) = delete;
    EventStreamFeed& operator=(const EventStreamFeed&) = delete;

    LoopbackRelay::Handler handler();

    // Connections opened so far.
    std::size_t connections() const;
    // Bytes as they are, and one line with its line break.
    void send(std::string bytes);
    void sendLine(const std::string& line) { send(line + "\n"); }
    // Ends the latest body properly.
    void end();
    // Closes the latest connection in the middle of its body, after one last space (it completes
    // no line). Drop only once the client has read a line of this connection: a close that
    // reaches Qt's HTTP layer before it has read anything, or with no bytes before it, may be
    // taken for the end of the body and the request sent again on its own.
    void drop();

private:
    struct Connection {
        std::deque<std::string> chunks;
        bool ending = false;
        bool dropping = false;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::shared_ptr<Connection>> connections;
        bool closed = false;
    };
    std::shared_ptr<State> state_;
    std::string contentType_;
    int status_;
};

} // namespace parlume::testing
