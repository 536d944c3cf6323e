#pragma once

// The relay's HTTP server: asynchronous, on a fixed number of threads sized to the machine, so an
// open event stream or a held poll costs its buffers, never a thread. It reads each request's head,
// asks whether to take it (the token is checked and the body's size known before any of the body
// is read), reads the body within its limit and time, and hands the request over with a Responder
// that may answer at once, later, or from any thread. A client that goes away is seen at once: its
// held request's Responder says so and its stream closes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relay/HttpMessage.h"

namespace parlume::relay {

class HttpServer {
public:
    // Whether to read a request whose head came: a refusal answers it at once (and closes the
    // connection, its body unread); otherwise the most body bytes it may have.
    struct Admission {
        std::optional<HttpResponse> refusal;
        std::uint64_t bodyLimit = 0;
    };
    // Runs on the server's threads and must not wait.
    using Admit = std::function<Admission(const HttpRequest& head)>;

    // The answer to one request, given once from any thread.
    class Responder {
    public:
        virtual ~Responder() = default;
        virtual void send(HttpResponse response) = 0;
        // Runs once if the client goes away before the answer is sent (at once if it is gone).
        virtual void onGone(std::function<void()> gone) = 0;
    };
    // Runs on the server's threads: it must answer through the responder rather than wait.
    using Handle = std::function<void(std::shared_ptr<HttpRequest>, std::shared_ptr<Responder>)>;

    // The clock a write waits on for a client that does not read (limits::writeTime): the
    // machine's steady clock, or one that a test moves. Such a clock calls what it is given to
    // watch (those still alive) each time it moves, from the thread that moved it, so that writes
    // whose time passed are let go at once.
    class WriteClock {
    public:
        virtual ~WriteClock() = default;
        virtual std::chrono::steady_clock::time_point now() const = 0;
        virtual void watch(std::weak_ptr<std::function<void()>> moved) = 0;
    };

    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;                                                       // 0: a free port
        std::size_t threads = 0;                                            // 0: sized to the machine
        std::chrono::milliseconds keepAlive = std::chrono::milliseconds(0); // 0: limits::streamKeepAlive
        std::shared_ptr<WriteClock> writeClock;                             // none: the machine's steady clock
    };

    // Throws std::runtime_error with the reason when it cannot listen (an address in use among
    // them: one address has one relay).
    HttpServer(Options options, Admit admit, Handle handle);
    // Closes every connection and stops the threads (stop()).
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Closes every connection and returns once the threads have stopped: no handler runs after
    // it. Handlers still running meanwhile may use the server (after(), post()), so its owner calls
    // this before the server goes. Once is enough; the destructor does it otherwise.
    void stop();

    int port() const;
    std::size_t openConnections() const;

    // Runs `work` on the server's threads after `delay`, unless the returned handle is cancelled
    // (or dropped) first.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };
    std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> work);
    // Runs `work` on the server's threads soon.
    void post(std::function<void()> work);

    // The server's insides and its connections (HttpServer.cpp).
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace parlume::relay
