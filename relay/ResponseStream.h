#pragma once

// A body the relay writes as it goes, after the status and headers went out: an event stream, or a
// test's scripted answer. The server (HttpServer) takes what is queued and writes it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace parlume::relay {

// A body written as it goes, after the status and headers went out. Every call is safe from any
// thread; writes are queued and go out in order. Once the client is gone (its side closed, a write
// failed or timed out) or the relay stops, the stream is closed: writes are dropped and what was
// queued is freed.
class ResponseStream {
public:
    // Queues bytes; false once the stream is closed.
    bool write(std::string bytes);
    // Ends the body properly once what is queued went out.
    void end();
    // Closes the connection once what is queued went out, after one last space, so the body stops
    // in the middle of a line it does not complete.
    void drop();
    // Waits until every byte queued so far went out; false when the stream closed first. For the
    // tests' scripted answers, which write from threads of their own, never from the server's.
    bool flush();
    bool isOpen() const;
    // Runs once, when the stream closes for any reason (not under the stream's lock).
    void onClose(std::function<void()> closed);

    // ----- The server's side ----------------------------------------------------------------

    struct Pending {
        std::string bytes;
        std::size_t counted = 0; // the bytes of the queue among them
        bool last = false;       // the body ends after these bytes
        bool abrupt = false;     // ... by closing the connection without ending it
    };
    // Takes the next bytes to write; none when nothing is queued.
    std::optional<Pending> take();
    // The server wrote `bytes` more of the queue (for flush()).
    void written(std::size_t bytes);
    // Called when bytes are queued while the server is idle on this stream.
    void setWakeUp(std::function<void()> wakeUp);
    void close();
    // Bytes queued and not written yet.
    std::size_t queuedBytes() const;

private:
    void finish(bool abrupt);

    mutable std::mutex mutex_;
    std::condition_variable progress_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    std::uint64_t enqueuedTotal_ = 0;
    std::uint64_t writtenTotal_ = 0;
    bool ending_ = false;
    bool dropping_ = false;
    bool closed_ = false;
    bool finished_ = false; // the end was taken
    std::function<void()> wakeUp_;
    std::function<void()> onClose_;
};

} // namespace parlume::relay
