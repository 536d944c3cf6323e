#include "support/TestRelay.h"

#include "relay/RelayCore.h"
#include "relay/RelayLimits.h"
#include "relay/ResponseStream.h"

#include "ParlumeCore/Codec/Json.h"

#include <algorithm>
#include <deque>
#include <list>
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

// What stands in front of the tests' relay: it records every request as its answer leaves,
// answers faults and scripts, edits answers and holds requests, and passes the rest to the relay.
// Every table behind one lock of its own, apart from the holds, whose waits have a lock and a
// condition of their own. Whatever may wait (a scripted answer, a held request) runs on a thread
// of its own, which the front joins as it ends: after the relay's server, whose end closes the
// connections those threads write to.
class TestRelayFront : public std::enable_shared_from_this<TestRelayFront> {
public:
    using HoldPoint = TestRelay::HoldPoint;
    using Handler = Relay::Handler;
    using Responder = HttpServer::Responder;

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

    ~TestRelayFront()
    {
        close();
        std::list<Aside> threads;
        {
            std::lock_guard lock(threadsMutex_);
            threads.swap(threads_);
        }
        for (auto& aside : threads)
            aside.thread.join();
    }

    Relay::Entry around(Relay::Entry relay)
    {
        // The relay owns the entry and ends it after its server; the front's threads use it only
        // through the pointer the entry holds.
        const std::shared_ptr<TestRelayFront> self = shared_from_this();
        Relay::Entry entry;
        entry.admit = [self, admit = relay.admit](const HttpRequest& head) {
            // Holds, faults and scripts take what the test sends, before the relay's own checks.
            if (self->takesOver(head)) return HttpServer::Admission{std::nullopt, scriptedBodyBytes};
            return admit(head);
        };
        entry.handle = [self, handle = relay.handle](std::shared_ptr<HttpRequest> request,
                                                     std::shared_ptr<Responder> responder) {
            self->handle(std::move(request), std::move(responder), handle);
        };
        return entry;
    }

    // The relay ends: whatever waits on a hold goes on at once, and no new hold waits.
    void close()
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

    mutable std::mutex holdMutex_; // the holds and what waits on them
    std::condition_variable holdReleased_;
    std::vector<Hold> holds_;
    std::size_t heldRequests_ = 0;
    std::uint64_t releases_ = 0;
    bool closing_ = false;

private:
    // What a test's scripted answer may be sent: as much as the largest body a route takes.
    static constexpr std::uint64_t scriptedBodyBytes = limits::attachmentBodyBytes;

    // The relay's responder, seen by the front as the answer leaves: the request is recorded, a
    // test's edit applied, and a held answer waits on a thread of the front's.
    class Answering : public Responder {
    public:
        Answering(TestRelayFront* front, std::shared_ptr<HttpRequest> request, std::shared_ptr<Responder> inner,
                  bool held)
            : front_(front), request_(std::move(request)), inner_(std::move(inner)), held_(held)
        {}
        void send(HttpResponse response) override
        {
            if (!held_) return front_->answer(*request_, *inner_, std::move(response));
            // A held answer leaves once the test lets it go (or the relay ends), never from the
            // relay's own thread, which would wait with it.
            auto answer = std::make_shared<HttpResponse>(std::move(response));
            front_->runAside([front = front_, request = request_, inner = inner_, answer] {
                front->waitWhileHeld();
                front->answer(*request, *inner, std::move(*answer));
            });
        }
        void onGone(std::function<void()> gone) override { inner_->onGone(std::move(gone)); }

    private:
        TestRelayFront* front_;
        std::shared_ptr<HttpRequest> request_;
        std::shared_ptr<Responder> inner_;
        bool held_;
    };

    void handle(std::shared_ptr<HttpRequest> request, std::shared_ptr<Responder> responder,
                const HttpServer::Handle& relay)
    {
        const std::optional<HoldPoint> hold = takeHold(*request);
        if (hold == HoldPoint::unstored) {
            // Dropped unstored, answered 503, once let go.
            runAside([this, request, responder] {
                waitWhileHeld();
                HttpResponse response;
                response.status = 503;
                response.set_content("{}", "application/json");
                answer(*request, *responder, std::move(response));
            });
            return;
        }
        if (!hold) {
            // A fault comes first, whoever would have answered.
            HttpResponse response;
            if (answerInstead(*request, response)) return answer(*request, *responder, std::move(response));
            if (Handler scripted = scriptFor(*request)) {
                runAside([this, request, responder, scripted = std::move(scripted)] {
                    HttpResponse response;
                    scripted(*request, response);
                    const auto producer = std::move(response.producer);
                    const auto stream = response.stream;
                    answer(*request, *responder, std::move(response));
                    if (producer && stream) producer(*stream);
                });
                return;
            }
        }
        relay(request, std::make_shared<Answering>(this, request, std::move(responder), hold.has_value()));
    }

    // Records the request and sends its answer, through the edit a test asked for.
    void answer(const HttpRequest& req, Responder& responder, HttpResponse response)
    {
        if (response.status >= 200 && response.status < 300 && !response.stream && !response.sharedBody) {
            if (const auto edit = answerEdit(req)) {
                nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
                if (!body.is_discarded()) {
                    edit(body);
                    // Text that cannot be written as JSON gets the answer the relay gives it.
                    try {
                        response.set_content(writeJson(body), "application/json");
                    } catch (const nlohmann::json::exception&) {
                        response.status = 400;
                        response.set_content(R"({"error":"malformed request"})", "application/json");
                    }
                }
            }
        }
        record(req);
        responder.send(std::move(response));
    }

    // On a thread of its own; those that ended are joined as the next one starts.
    void runAside(std::function<void()> work)
    {
        std::lock_guard lock(threadsMutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (!*it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            it = threads_.erase(it);
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([work = std::move(work), done] {
                                work();
                                *done = true;
                            }),
                            done});
    }

    bool takesOver(const HttpRequest& head) const { return holdsNext(head) || scriptFor(head) || hasFault(head); }

    bool answerInstead(const HttpRequest& req, HttpResponse& res)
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

    std::optional<HoldPoint> takeHold(const HttpRequest& req)
    {
        std::lock_guard lock(holdMutex_);
        const auto hold = std::find_if(holds_.begin(), holds_.end(), [&](const Hold& h) { return holds(h, req); });
        if (hold == holds_.end()) return std::nullopt;
        const HoldPoint point = hold->point;
        holds_.erase(hold);
        return point;
    }

    void waitWhileHeld()
    {
        std::unique_lock lock(holdMutex_);
        const std::uint64_t generation = releases_;
        ++heldRequests_;
        holdReleased_.wait(lock, [&] { return closing_ || releases_ != generation; });
        if (releases_ == generation) --heldRequests_; // let go by the relay's end, not by release()
    }

    Handler scriptFor(const HttpRequest& req) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& script : scripts_) {
            if (script.method == req.method && std::regex_match(req.path, script.pattern)) return script.handler;
        }
        return {};
    }

    std::function<void(nlohmann::json&)> answerEdit(const HttpRequest& req)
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

    void record(const HttpRequest& req)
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

    struct Aside {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threadsMutex_;
    std::list<Aside> threads_;
};

} // namespace parlume::testing

namespace parlume::relay {

// What a test sets in the relay's core in place of its options, under the relay's lock.
class RelayTuning {
public:
    explicit RelayTuning(Relay& relay) : core_(*relay.core_) {}
    template <typename Change>
    void change(Change change)
    {
        std::lock_guard lock(core_.mutex);
        change(core_);
    }

private:
    RelayCore& core_;
};

} // namespace parlume::relay

namespace parlume::testing {

namespace {

Relay::Options withFront(Relay::Options options, const std::shared_ptr<TestRelayFront>& front,
                         const std::optional<SetRelayClock>& clock)
{
    options.front = [front](Relay::Entry relay) { return front->around(std::move(relay)); };
    // The test's clock moves only when the test moves it, which then runs what fell due.
    if (clock) {
        options.clock = clock->reader();
        options.dueCheck = std::chrono::milliseconds(0);
    }
    return options;
}

} // namespace

TestRelay::TestRelay(Options options)
    : TestRelay(std::make_shared<TestRelayFront>(),
                options.clock ? std::nullopt : std::optional<SetRelayClock>(SetRelayClock()), std::move(options))
{}

TestRelay::TestRelay(std::shared_ptr<TestRelayFront> front, std::optional<SetRelayClock> clock, Options options)
    : Relay(withFront(std::move(options), front, clock)), front_(std::move(front)), clock_(std::move(clock))
{}

// Held requests go on at once as the relay ends; the front itself ends after the relay's server.
TestRelay::~TestRelay()
{
    front_->close();
}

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
    RelayTuning(*this).change([&](RelayCore& core) { core.waitLimit = limit; });
}

void TestRelay::setLongUnreadList(std::size_t markers)
{
    RelayTuning(*this).change([&](RelayCore& core) { core.longUnreadList = markers; });
}

void TestRelay::setCallsOffered(bool offered)
{
    RelayTuning(*this).change([&](RelayCore& core) { core.callsOffered = offered; });
}

void TestRelay::failNext(const std::string& method, const std::string& path, int status, int times, Query query)
{
    std::lock_guard lock(front_->mutex_);
    front_->faults_.push_back({method, path, status, times, std::move(query)});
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
    std::lock_guard lock(front_->mutex_);
    front_->tampers_[path].push_back({std::move(edit), std::move(body)});
}

void TestRelay::holdNext(const std::string& method, const std::string& path, HoldPoint point)
{
    std::lock_guard lock(front_->holdMutex_);
    front_->holds_.push_back({method, path, point});
}

std::size_t TestRelay::heldRequests() const
{
    std::lock_guard lock(front_->holdMutex_);
    return front_->heldRequests_;
}

void TestRelay::release()
{
    {
        std::lock_guard lock(front_->holdMutex_);
        ++front_->releases_;
        // Released, they are held no more, though their threads may wake a while later: a test's
        // next hold must not take one of them for its own request.
        front_->heldRequests_ = 0;
    }
    front_->holdReleased_.notify_all();
}

void TestRelay::on(const std::string& method, const std::string& pathPattern, Handler handler)
{
    std::lock_guard lock(front_->mutex_);
    front_->scripts_.push_back({method, std::regex(pathPattern), std::move(handler)});
}

std::vector<TestRelay::RecordedRequest> TestRelay::requests() const
{
    std::lock_guard lock(front_->mutex_);
    return front_->records_;
}

std::size_t TestRelay::hits(const std::string& path) const
{
    std::lock_guard lock(front_->mutex_);
    const auto& records = front_->records_;
    return std::size_t(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.path == path; }));
}

std::size_t TestRelay::hits(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(front_->mutex_);
    const auto& records = front_->records_;
    return std::size_t(std::count_if(records.begin(), records.end(),
                                     [&](const auto& r) { return r.method == method && r.path == path; }));
}

void TestRelay::clearRecords()
{
    std::lock_guard lock(front_->mutex_);
    front_->records_.clear();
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
