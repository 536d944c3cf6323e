#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace parlume::testing {

// A relay on 127.0.0.1 with a free port, served in-process by a real HTTP server. Each test
// scripts the routes it needs and can inject faults; every request is recorded so a test can
// prove what was (or was never) contacted.
class LoopbackRelay {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct RecordedRequest {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> query;
        std::multimap<std::string, std::string> headers;
        std::string body;
        std::string header(const std::string& name) const;
    };

    LoopbackRelay();
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", the form a relay address takes.
    QString address() const;
    QUrl url(const QString& pathAndQuery) const;

    // Routes a method and an exact path ("/v1/inbox") or a regular expression of paths.
    void on(const std::string& method, const std::string& pathPattern, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t hits(const std::string& path) const;
    void clearRecords();

    // The device that a request's "Authorization: Bearer <token>" names among the known tokens;
    // none for a missing, malformed or unknown token.
    static std::optional<QUuid> bearerDevice(const httplib::Request& req, const std::map<std::string, QUuid>& devices);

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

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> records_;
};

} // namespace parlume::testing
