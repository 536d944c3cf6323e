#include "support/TestRelay.h"

#include "relay/ResponseStream.h"

#include <algorithm>
#include <deque>
#include <thread>

namespace parlume::testing {

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::string TestRelay::RecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers) {
        if (sameName(k, name)) return v;
    }
    return {};
}

// What the tests' relay does at the relay's hooks: every table behind one lock of its own, apart
// from the holds, whose waits have a lock and a condition of their own.
class TestRelayHooks : public RelayHooks {
public:
    struct Fault {
        std::string method;
        std::string path;
        int status;
        int times;
        TestRelay::Query query;
    };
    struct Script {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    struct Hold {
        std::string method;
        std::string path;
        HoldPoint point;
    };
    struct Tamper {
        std::function<void(nlohmann::json&)> edit;
        TestRelay::Query body;
    };

    bool takesOver(const HttpRequest& head) const override
    {
        return holdsNext(head) || scriptFor(head) || hasFault(head);
    }

    bool answerInstead(const HttpRequest& req, HttpResponse& res) override
    {
        std::lock_guard lock(mutex_);
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (!matches(*it, req)) continue;
            res.status = it->status;
            res.set_content("{}", "application/json");
            if (--it->times <= 0) faults_.erase(it);
            return true;
        }
        return false;
    }

    std::optional<HoldPoint> takeHold(const HttpRequest& req) override
    {
        std::lock_guard lock(holdMutex_);
        const auto hold = std::find_if(holds_.begin(), holds_.end(), [&](const Hold& h) { return holds(h, req); });
        if (hold == holds_.end()) return std::nullopt;
        const HoldPoint point = hold->point;
        holds_.erase(hold);
        return point;
    }

    void waitWhileHeld() override
    {
        std::unique_lock lock(holdMutex_);
        const std::uint64_t generation = releases_;
        ++heldRequests_;
        holdReleased_.wait(lock, [&] { return closing_ || releases_ != generation; });
        if (releases_ == generation) --heldRequests_; // let go by the relay's end, not by release()
    }

    Handler scriptFor(const HttpRequest& req) const override
    {
        std::lock_guard lock(mutex_);
        for (const auto& script : scripts_) {
            if (script.method == req.method && std::regex_match(req.path, script.pattern)) return script.handler;
        }
        return {};
    }

    std::function<void(nlohmann::json&)> answerEdit(const HttpRequest& req) override
    {
        std::lock_guard lock(mutex_);
        const auto it = tampers_.find(req.path);
        if (it == tampers_.end()) return {};
        auto& waiting = it->second;
        const auto tamper =
            std::find_if(waiting.begin(), waiting.end(), [&](const Tamper& t) { return bodyHolds(req, t.body); });
        if (tamper == waiting.end()) return {};
        auto edit = std::move(tamper->edit);
        waiting.erase(tamper);
        return edit;
    }

    void answering(const HttpRequest& req) override
    {
        TestRelay::RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [k, v] : req.params)
            r.query.emplace(k, v);
        for (const auto& [k, v] : req.headers)
            r.headers.emplace(k, v);
        r.body = req.body;
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(r));
    }

    void announced(const std::set<QUuid>& devices, const std::vector<std::string>& topics) override
    {
        std::lock_guard lock(mutex_);
        for (const auto& device : devices)
            announced_[device].push_back(topics);
    }

    std::chrono::milliseconds waitLimit(std::chrono::milliseconds configured) const override
    {
        const auto set = waitLimit_.load();
        return set.count() >= 0 ? set : configured;
    }

    std::size_t longUnreadList(std::size_t configured) const override
    {
        const std::size_t set = longUnreadList_.load();
        return set ? set : configured;
    }

    bool offersCalls() const override { return offersCalls_; }

    void closing() override
    {
        {
            std::lock_guard lock(holdMutex_);
            closing_ = true;
        }
        holdReleased_.notify_all();
    }

    mutable std::mutex mutex_; // what follows
    std::vector<Fault> faults_;
    std::vector<Script> scripts_;
    std::map<std::string, std::deque<Tamper>> tampers_; // by path, oldest first
    std::vector<TestRelay::RecordedRequest> records_;
    std::map<QUuid, std::vector<std::vector<std::string>>> announced_;

    // What a test set in place of the relay's own (negative, zero: none).
    std::atomic<std::chrono::milliseconds> waitLimit_{std::chrono::milliseconds(-1)};
    std::atomic<std::size_t> longUnreadList_{0};
    std::atomic<bool> offersCalls_ = true;

    mutable std::mutex holdMutex_; // the holds and what waits on them
    std::condition_variable holdReleased_;
    std::vector<Hold> holds_;
    std::size_t heldRequests_ = 0;
    std::uint64_t releases_ = 0;
    bool closing_ = false;

private:
    static bool matches(const Fault& fault, const HttpRequest& req)
    {
        if (fault.method != req.method || fault.path != req.path) return false;
        return std::all_of(fault.query.begin(), fault.query.end(), [&](const auto& item) {
            return req.has_param(item.first) && req.get_param_value(item.first) == item.second;
        });
    }
    // Read from the request's own text: the relay may have moved values out of its parsed body.
    static bool bodyHolds(const HttpRequest& req, const TestRelay::Query& items)
    {
        if (items.empty()) return true;
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (!body.is_object()) return false;
        return std::all_of(items.begin(), items.end(), [&](const auto& item) {
            const auto member = body.find(item.first);
            return member != body.end() && member->is_string() && *member == item.second;
        });
    }
    static bool holds(const Hold& hold, const HttpRequest& req)
    {
        return hold.method == req.method && hold.path == req.path;
    }
    bool holdsNext(const HttpRequest& req) const
    {
        std::lock_guard lock(holdMutex_);
        return std::any_of(holds_.begin(), holds_.end(), [&](const Hold& h) { return holds(h, req); });
    }
    bool hasFault(const HttpRequest& req) const
    {
        std::lock_guard lock(mutex_);
        return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) { return matches(f, req); });
    }
};

namespace {

Relay::Options withHooks(Relay::Options options, std::shared_ptr<RelayHooks> hooks,
                         const std::optional<SetRelayClock>& clock)
{
    options.hooks = std::move(hooks);
    // The test's clock moves only when the test moves it, which then runs what fell due.
    if (clock) {
        options.clock = clock->reader();
        options.dueCheck = std::chrono::milliseconds(0);
    }
    return options;
}

} // namespace

TestRelay::TestRelay(Options options)
    : TestRelay(std::make_shared<TestRelayHooks>(),
                options.clock ? std::nullopt : std::optional<SetRelayClock>(SetRelayClock()), std::move(options))
{}

TestRelay::TestRelay(std::shared_ptr<TestRelayHooks> hooks, std::optional<SetRelayClock> clock, Options options)
    : Relay(withHooks(std::move(options), hooks, clock)), hooks_(std::move(hooks)), clock_(std::move(clock))
{}

TestRelay::~TestRelay() = default;

void TestRelay::setNow(std::int64_t unixSeconds)
{
    if (!clock_) throw std::logic_error("this relay runs on the clock its test gave");
    clock_->set(*this, unixSeconds);
}

void TestRelay::advanceNow(std::int64_t seconds)
{
    if (!clock_) throw std::logic_error("this relay runs on the clock its test gave");
    clock_->advance(*this, seconds);
}

void TestRelay::setWaitLimit(std::chrono::milliseconds limit)
{
    hooks_->waitLimit_ = limit;
}

void TestRelay::setLongUnreadList(std::size_t markers)
{
    hooks_->longUnreadList_ = markers;
}

void TestRelay::setCallsOffered(bool offered)
{
    hooks_->offersCalls_ = offered;
}

void TestRelay::failNext(const std::string& method, const std::string& path, int status, int times, Query query)
{
    std::lock_guard lock(hooks_->mutex_);
    hooks_->faults_.push_back({method, path, status, times, std::move(query)});
}

void TestRelay::failNextPart(std::int64_t part, int status)
{
    failNext("PUT", "/v1/attachments", status, 1, {{"part", std::to_string(part)}});
}

void TestRelay::failNextUpload(int status)
{
    failNext("PUT", "/v1/attachments", status);
}

void TestRelay::failNextDownloadPart(std::int64_t part, int status)
{
    failNext("GET", "/v1/attachments", status, 1, {{"part", std::to_string(part)}});
}

void TestRelay::tamperNextAnswer(const std::string& path, std::function<void(nlohmann::json&)> edit, Query body)
{
    std::lock_guard lock(hooks_->mutex_);
    hooks_->tampers_[path].push_back({std::move(edit), std::move(body)});
}

void TestRelay::holdNext(const std::string& method, const std::string& path, HoldPoint point)
{
    std::lock_guard lock(hooks_->holdMutex_);
    hooks_->holds_.push_back({method, path, point});
}

std::size_t TestRelay::heldRequests() const
{
    std::lock_guard lock(hooks_->holdMutex_);
    return hooks_->heldRequests_;
}

void TestRelay::release()
{
    {
        std::lock_guard lock(hooks_->holdMutex_);
        ++hooks_->releases_;
        // Released, they are held no more, though their threads may wake a while later: a test's
        // next hold must not take one of them for its own request.
        hooks_->heldRequests_ = 0;
    }
    hooks_->holdReleased_.notify_all();
}

void TestRelay::on(const std::string& method, const std::string& pathPattern, Handler handler)
{
    std::lock_guard lock(hooks_->mutex_);
    hooks_->scripts_.push_back({method, std::regex(pathPattern), std::move(handler)});
}

std::vector<TestRelay::RecordedRequest> TestRelay::requests() const
{
    std::lock_guard lock(hooks_->mutex_);
    return hooks_->records_;
}

std::size_t TestRelay::hits(const std::string& path) const
{
    std::lock_guard lock(hooks_->mutex_);
    const auto& records = hooks_->records_;
    return std::size_t(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.path == path; }));
}

std::size_t TestRelay::hits(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(hooks_->mutex_);
    const auto& records = hooks_->records_;
    return std::size_t(std::count_if(records.begin(), records.end(),
                                     [&](const auto& r) { return r.method == method && r.path == path; }));
}

void TestRelay::clearRecords()
{
    std::lock_guard lock(hooks_->mutex_);
    hooks_->records_.clear();
}

std::vector<std::vector<std::string>> TestRelay::announcements(const QUuid& device) const
{
    std::lock_guard lock(hooks_->mutex_);
    const auto found = hooks_->announced_.find(device);
    return found == hooks_->announced_.end() ? std::vector<std::vector<std::string>>{} : found->second;
}

Relay::Handler TestRelay::respond(int status, std::string body, std::string contentType)
{
    return [=](const HttpRequest&, HttpResponse& res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    };
}

Relay::Handler TestRelay::frontThrottle(std::string serverName, std::string contentType)
{
    return [=](const HttpRequest&, HttpResponse& res) {
        res.status = 429;
        res.set_header("Server", serverName);
        res.set_content("<!DOCTYPE html><html><body>Too many requests</body></html>", contentType.c_str());
    };
}

Relay::Handler TestRelay::redirectTo(int status, std::string location)
{
    return [=](const HttpRequest&, HttpResponse& res) {
        res.status = status;
        res.set_header("Location", location);
    };
}

Relay::Handler TestRelay::delayed(std::chrono::milliseconds delay, Handler then)
{
    return [=](const HttpRequest& req, HttpResponse& res) {
        std::this_thread::sleep_for(delay);
        then(req, res);
    };
}

Relay::Handler TestRelay::dropAfter(std::string partialBody)
{
    return [=](const HttpRequest&, HttpResponse& res) {
        res.startStream("application/json", partialBody.size() + 1000);
        res.producer = [partialBody](ResponseStream& stream) {
            stream.write(partialBody);
            stream.flush();
            stream.drop();
        };
    };
}

Relay::Handler TestRelay::stream(std::vector<std::string> chunks, std::chrono::milliseconds gap, bool dropAtEnd)
{
    return [=](const HttpRequest&, HttpResponse& res) {
        res.startStream("application/x-ndjson");
        res.producer = [=](ResponseStream& stream) {
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                if (i > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
                if (!stream.write(chunks[i]) || !stream.flush()) return;
            }
            if (dropAtEnd)
                stream.drop();
            else
                stream.end();
        };
    };
}

Relay::Handler TestRelay::filler(std::int64_t length, bool announced, std::shared_ptr<std::atomic<std::int64_t>> sent)
{
    return [=](const HttpRequest&, HttpResponse& res) {
        res.startStream("application/octet-stream",
                        announced ? std::optional<std::uint64_t>(std::uint64_t(length)) : std::nullopt);
        res.producer = [=](ResponseStream& stream) {
            const std::string chunk(64 * 1024, 'x');
            std::int64_t offset = 0;
            while (length < 0 || offset < length) {
                const std::size_t size =
                    length < 0 ? chunk.size() : std::min<std::size_t>(chunk.size(), std::size_t(length - offset));
                // One chunk at a time: `sent` shows what the connection took.
                if (!stream.write(chunk.substr(0, size)) || !stream.flush()) return;
                offset += std::int64_t(size);
                if (sent) *sent += std::int64_t(size);
            }
            stream.end();
        };
    };
}

} // namespace parlume::testing
