#include "relay/LoopbackRelay.h"

#include "relay/AccountRoutes.h"
#include "relay/AppearanceRoutes.h"
#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/GroupRoutes.h"
#include "relay/InboxRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/MuteRoutes.h"
#include "relay/PushRoutes.h"
#include "relay/RelayCore.h"

#include <httplib.h>

#include <algorithm>
#include <regex>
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

LoopbackRelay::LoopbackRelay() : LoopbackRelay(Options{}) {}

LoopbackRelay::LoopbackRelay(Options options)
    : core_(std::make_unique<RelayCore>()), server_(std::make_unique<httplib::Server>()),
      keepRecords_(options.keepRecords)
{
    RelayCore& core = *core_;
    extras_ = std::make_unique<ExtrasRoutes>(core);
    appearance_ = std::make_unique<AppearanceRoutes>(core);
    groups_ = std::make_unique<GroupRoutes>(core);
    direct_ = std::make_unique<DirectRoutes>(core);
    attachments_ = std::make_unique<AttachmentRoutes>(core);
    friends_ = std::make_unique<FriendsRoutes>(core);
    inbox_ = std::make_unique<InboxRoutes>(core);
    mailbox_ = std::make_unique<MailboxRoutes>(core);
    mutes_ = std::make_unique<MuteRoutes>(core);
    push_ = std::make_unique<PushRoutes>(core);
    account_ = std::make_unique<AccountRoutes>(core);
    core.areas = {direct_.get(), groups_.get(), extras_.get(), appearance_.get()};
    core.keepAnnouncements = options.keepRecords;
    core.wallClock = options.clock;
    if (core.wallClock) core.now = core.wallClock();
    // The saved state is back before the first request can come.
    if (!options.stateFile.empty()) keepState(options.stateFile);
    if (options.workers > 0) {
        const std::size_t workers = options.workers;
        server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    }

    // One request per connection: a stopping server then never waits for idle keep-alive connections.
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    // Every request goes through serve(): scripted answers first, then the relay's own routes.
    const auto serveAll = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_->Get(".*", serveAll);
    server_->Post(".*", serveAll);
    server_->Put(".*", serveAll);
    server_->Delete(".*", serveAll);
    server_->Patch(".*", serveAll);
    if (options.port == 0) {
        port_ = server_->bind_to_any_port(options.host);
    } else if (server_->bind_to_port(options.host, options.port)) {
        port_ = options.port;
    }
    if (port_ <= 0)
        throw std::runtime_error("relay: cannot listen on " + options.host +
                                 (options.port ? ":" + std::to_string(options.port) : std::string()));
    core.port = port_;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackRelay::~LoopbackRelay()
{
    {
        std::lock_guard lock(holdMutex_);
        closing_ = true;
    }
    holdReleased_.notify_all();
    core_->close();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackRelay::serve(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<HoldPoint> hold = takeHold(req);
    if (hold == HoldPoint::unstored) {
        waitWhileHeld();
        res.status = 503;
        res.set_content("{}", "application/json");
    } else if (!core_->takeFault(req, res)) {
        // A fault comes first, whoever would have answered.
        if (const Handler scripted = scriptFor(req))
            scripted(req, res);
        else if (!core_->serve(req, res))
            res.status = 404;
    }
    if (hold == HoldPoint::storedUnanswered) waitWhileHeld();
    if (!keepRecords_) return;

    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.params)
        r.query.emplace(k, v);
    for (const auto& [k, v] : req.headers)
        r.headers.emplace(k, v);
    r.body = req.body;
    std::lock_guard lock(scriptMutex_);
    records_.push_back(std::move(r));
}

void LoopbackRelay::holdNext(const std::string& method, const std::string& path, HoldPoint point)
{
    std::lock_guard lock(holdMutex_);
    holds_.push_back({method, path, point});
}

std::size_t LoopbackRelay::heldRequests() const
{
    std::lock_guard lock(holdMutex_);
    return heldRequests_;
}

void LoopbackRelay::release()
{
    {
        std::lock_guard lock(holdMutex_);
        ++releases_;
    }
    holdReleased_.notify_all();
}

std::optional<LoopbackRelay::HoldPoint> LoopbackRelay::takeHold(const httplib::Request& req)
{
    std::lock_guard lock(holdMutex_);
    const auto hold = std::find_if(holds_.begin(), holds_.end(),
                                   [&](const Hold& h) { return h.method == req.method && h.path == req.path; });
    if (hold == holds_.end()) return std::nullopt;
    const HoldPoint point = hold->point;
    holds_.erase(hold);
    return point;
}

void LoopbackRelay::waitWhileHeld()
{
    std::unique_lock lock(holdMutex_);
    const std::uint64_t generation = releases_;
    ++heldRequests_;
    holdReleased_.wait(lock, [&] { return closing_ || releases_ != generation; });
    --heldRequests_;
}

LoopbackRelay::Handler LoopbackRelay::scriptFor(const httplib::Request& req) const
{
    std::lock_guard lock(scriptMutex_);
    for (const auto& script : scripts_) {
        if (script.method == req.method && std::regex_match(req.path, script.pattern)) return script.handler;
    }
    return {};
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
    std::lock_guard lock(scriptMutex_);
    scripts_.push_back({method, std::regex(pathPattern), std::move(handler)});
}

std::vector<LoopbackRelay::RecordedRequest> LoopbackRelay::requests() const
{
    std::lock_guard lock(scriptMutex_);
    return records_;
}

std::size_t LoopbackRelay::hits(const std::string& path) const
{
    std::lock_guard lock(scriptMutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [&](const auto& r) { return r.path == path; }));
}

std::size_t LoopbackRelay::hits(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(scriptMutex_);
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(),
                                                  [&](const auto& r) { return r.method == method && r.path == path; }));
}

void LoopbackRelay::clearRecords()
{
    std::lock_guard lock(scriptMutex_);
    records_.clear();
}

void LoopbackRelay::addDevice(const RelayConfiguration& configuration)
{
    const auto device = parseUuidStrict(QStringView(configuration.deviceID));
    if (!device) throw std::invalid_argument("loopback relay: a device needs a UUID");
    std::lock_guard lock(core_->mutex);
    core_->addDevice(configuration.token.toStdString(), *device);
}

void LoopbackRelay::setNow(std::int64_t unixSeconds)
{
    std::lock_guard lock(core_->mutex);
    core_->now = unixSeconds;
    core_->wake();
}

void LoopbackRelay::advanceNow(std::int64_t seconds)
{
    std::lock_guard lock(core_->mutex);
    core_->now += seconds;
    core_->wake();
}

std::int64_t LoopbackRelay::now() const
{
    std::lock_guard lock(core_->mutex);
    return core_->now;
}

void LoopbackRelay::failNext(const std::string& method, const std::string& path, int status, int times, Query query)
{
    std::lock_guard lock(core_->mutex);
    core_->faults.push_back({method, path, status, times, std::move(query)});
}

void LoopbackRelay::tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit)
{
    std::lock_guard lock(core_->mutex);
    core_->tampers[path].push_back(std::move(edit));
}

void LoopbackRelay::setWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard lock(core_->mutex);
    core_->waitLimit = limit;
}

std::size_t LoopbackRelay::waitingRequests() const
{
    std::lock_guard lock(core_->mutex);
    return core_->waiting;
}

std::vector<std::vector<std::string>> LoopbackRelay::announcements(const QUuid& device) const
{
    std::lock_guard lock(core_->mutex);
    const auto found = core_->announced.find(device);
    return found == core_->announced.end() ? std::vector<std::vector<std::string>>{} : found->second;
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
