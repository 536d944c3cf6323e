#include "support/LoopbackRelay.h"

#include <httplib.h>

#include <stdexcept>

namespace parlume::testing {

std::string LoopbackRelay::RecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(),
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return v;
    }
    return {};
}

LoopbackRelay::LoopbackRelay() : server_(std::make_unique<httplib::Server>())
{
    // One request per connection: a stopping server then never waits for idle keep-alive connections.
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [k, v] : req.params)
            r.query.emplace(k, v);
        for (const auto& [k, v] : req.headers)
            r.headers.emplace(k, v);
        r.body = req.body;
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(r));
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback relay: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackRelay::~LoopbackRelay()
{
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

QString LoopbackRelay::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QUrl LoopbackRelay::url(const QString& pathAndQuery) const
{
    return QUrl(address() + (pathAndQuery.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                pathAndQuery);
}

void LoopbackRelay::on(const std::string& method, const std::string& pathPattern, Handler handler)
{
    if (method == "GET")
        server_->Get(pathPattern, std::move(handler));
    else if (method == "POST")
        server_->Post(pathPattern, std::move(handler));
    else if (method == "PUT")
        server_->Put(pathPattern, std::move(handler));
    else if (method == "DELETE")
        server_->Delete(pathPattern, std::move(handler));
    else if (method == "PATCH")
        server_->Patch(pathPattern, std::move(handler));
    else
        throw std::invalid_argument("loopback relay: unsupported method " + method);
}

std::vector<LoopbackRelay::RecordedRequest> LoopbackRelay::requests() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t LoopbackRelay::hits(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [&](const auto& r) { return r.path == path; }));
}

void LoopbackRelay::clearRecords()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::optional<QUuid> LoopbackRelay::bearerDevice(const httplib::Request& req,
                                                 const std::map<std::string, QUuid>& devices)
{
    const std::string authorization = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (authorization.rfind(prefix, 0) != 0) return std::nullopt;
    const auto found = devices.find(authorization.substr(prefix.size()));
    if (found == devices.end()) return std::nullopt;
    return found->second;
}

LoopbackRelay::Handler LoopbackRelay::respond(int status, std::string body, std::string contentType)
{
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    };
}

LoopbackRelay::Handler LoopbackRelay::frontThrottle(std::string serverName, std::string contentType)
{
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Server", serverName);
        res.set_content("<!DOCTYPE html><html><body>Too many requests</body></html>", contentType.c_str());
    };
}

LoopbackRelay::Handler LoopbackRelay::redirectTo(int status, std::string location)
{
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
    };
}

LoopbackRelay::Handler LoopbackRelay::delayed(std::chrono::milliseconds delay, Handler then)
{
    return [=](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(delay);
        then(req, res);
    };
}

LoopbackRelay::Handler LoopbackRelay::dropAfter(std::string partialBody)
{
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content_provider(partialBody.size() + 1000, "application/json",
                                 [partialBody](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) sink.write(partialBody.data(), partialBody.size());
                                     return offset == 0; // the second call ends the connection
                                 });
    };
}

LoopbackRelay::Handler LoopbackRelay::stream(std::vector<std::string> chunks, std::chrono::milliseconds gap,
                                             bool dropAtEnd)
{
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        auto index = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider("application/x-ndjson", [=](size_t, httplib::DataSink& sink) {
            if (*index < chunks.size()) {
                if (*index > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
                const auto& c = chunks[(*index)++];
                return sink.write(c.data(), c.size());
            }
            if (dropAtEnd) return false;
            sink.done();
            return true;
        });
    };
}

LoopbackRelay::Handler LoopbackRelay::filler(std::int64_t length, bool announced,
                                             std::shared_ptr<std::atomic<std::int64_t>> sent)
{
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        const auto chunk = std::make_shared<const std::string>(64 * 1024, 'x');
        const auto write = [=](std::size_t offset, httplib::DataSink& sink) {
            const std::size_t left = length < 0 ? chunk->size() : static_cast<std::size_t>(length) - offset;
            if (left == 0) {
                sink.done();
                return true;
            }
            const std::size_t size = std::min(left, chunk->size());
            if (!sink.write(chunk->data(), size)) return false;
            if (sent) *sent += static_cast<std::int64_t>(size);
            return true;
        };
        if (announced) {
            res.set_content_provider(
                static_cast<std::size_t>(length), "application/octet-stream",
                [=](std::size_t offset, std::size_t, httplib::DataSink& sink) { return write(offset, sink); });
        } else {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [=](std::size_t offset, httplib::DataSink& sink) { return write(offset, sink); });
        }
    };
}

} // namespace parlume::testing
