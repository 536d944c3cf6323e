#include "relay/Relay.h"

#include "relay/RelayLog.h"

#include "relay/AccountRoutes.h"
#include "relay/AfterUnlock.h"
#include "relay/AppearanceRoutes.h"
#include "relay/ArtworkFiles.h"
#include "relay/AttachmentRoutes.h"
#include "relay/CallGuestRoutes.h"
#include "relay/CallbackRoutes.h"
#include "relay/DeviceLinkRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/GroupRoutes.h"
#include "relay/InboxRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/MeetingLinkRoutes.h"
#include "relay/MuteRoutes.h"
#include "relay/PushRoutes.h"
#include "relay/RelayCore.h"
#include "relay/RelayLimits.h"
#include "relay/ReportRoutes.h"
#include "relay/TypingRoutes.h"
#include "relay/VideoRoutes.h"
#include "relay/WebVaultRoutes.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace parlume::relay {

Relay::Relay() : Relay(Options{}) {}

// One request on its way through the relay: answered once, whether at once, from a thread of
// its own, or after waiting parked.
struct Relay::Exchange {
    std::shared_ptr<HttpRequest> request;
    std::shared_ptr<HttpServer::Responder> responder;
    std::mutex mutex; // what follows
    bool finished = false;
    std::uint64_t parking = 0; // the relay's id of the parked poll; 0 when not parked
    std::shared_ptr<HttpServer::Timer> deadline;
    // Who asks, for the bytes its answer holds (the answers that hold many are to GETs).
    std::optional<QUuid> caller;
};

Relay::Relay(Options options)
    : core_(std::make_unique<RelayCore>()), artwork_(std::make_unique<ArtworkFiles>(options.artworkFolder))
{
    RelayCore& core = *core_;
    extras_ = std::make_unique<ExtrasRoutes>(core);
    appearance_ = std::make_unique<AppearanceRoutes>(core);
    groups_ = std::make_unique<GroupRoutes>(core);
    direct_ = std::make_unique<DirectRoutes>(core);
    attachments_ = std::make_unique<AttachmentRoutes>(core);
    friends_ = std::make_unique<FriendsRoutes>(core);
    inbox_ = std::make_unique<InboxRoutes>(core, *direct_);
    mailbox_ = std::make_unique<MailboxRoutes>(core);
    mutes_ = std::make_unique<MuteRoutes>(core);
    typing_ = std::make_unique<TypingRoutes>(core);
    video_ = std::make_unique<VideoRoutes>(core);
    callGuests_ = std::make_unique<CallGuestRoutes>(core, *video_);
    video_->setGuests(callGuests_.get());
    meetingLinks_ = std::make_unique<MeetingLinkRoutes>(core, *callGuests_);
    callbacks_ = std::make_unique<CallbackRoutes>(core);
    // A callee on the telephone is told to its callers, who may then wait for an estimate.
    callbacks_->setRecipientBusy([this](const QUuid& account) { return friends_->busyUnderLock(account, core_->now); });
    reports_ = std::make_unique<ReportRoutes>(core, options.assistantKey);
    video_->setGroupRings([this](const QUuid& device) { return groups_->state().ringsFor(device); });
    video_->setOngoingGroup(
        [this](const QUuid& device, const std::string& seat) { return groups_->state().ongoingFor(device, seat); });
    callGuests_->setGroupTakeOver([this](const QUuid& call, const QUuid& device, const std::string& seat) {
        return groups_->state().takeCallSeat(call, device, seat);
    });
    callGuests_->setGroupAdministrator([this](const QUuid& call) { return groups_->state().callStarter(call); });
    // Each device's group summary in the inbox lists its groups, each with the revision its last
    // change gave it.
    inbox_->setGroupsOf([this](const QUuid& device) { return groups_->state().groupsOf(device); });
    groups_->state().changed = [this](const QUuid& group) { inbox_->groupChanged(group); };
    // A friend's running call shows in the friends' status, which hears of it as "directory".
    friends_->setActiveCalls([this](const QUuid& reader, const std::function<bool(QUuid)>& isFriend) {
        return callGuests_->friendsCallsUnderLock(reader, isFriend);
    });
    video_->setOnRunningCallChanged([this](const VideoRoutes::DirectCall& call) {
        std::vector<QUuid> told = friends_->friendsOfUnderLock(call.caller);
        for (const QUuid& other : friends_->friendsOfUnderLock(call.callee))
            told.push_back(other);
        core_->announce(told, {"directory"});
    });
    if (options.mediaServer) {
        mediaRooms_ = std::make_unique<MediaRooms>(std::move(*options.mediaServer));
        video_->setMediaRooms(mediaRooms_.get());
        callGuests_->setMediaRooms(mediaRooms_.get());
        groups_->state().mediaRooms = mediaRooms_.get();
        // A call ends in many ways (hung up, its last participant gone, expired): whichever it
        // was, its room goes before the next request is answered.
        core.beforeEachRequest([this] {
            std::set<QUuid> running;
            for (const auto& [id, call] : video_->callsUnderLock())
                running.insert(id);
            for (const auto& [id, group] : groups_->state().groups) {
                if (group.call) running.insert(group.call->id);
            }
            mediaRooms_->keepOnly(running);
        });
    }
    push_ = std::make_unique<PushRoutes>(core);
    account_ = std::make_unique<AccountRoutes>(core);
    deviceLinks_ = std::make_unique<DeviceLinkRoutes>(core);
    webVault_ = std::make_unique<WebVaultRoutes>(core, *account_);
    core.areas = {direct_.get(), groups_.get(), extras_.get(), appearance_.get()};
    core.waitLimit = options.waitLimit;
    core.longUnreadList = options.longUnreadList;
    core.wallClock = options.clock;
    if (core.wallClock) core.now = core.wallClock();
    // The saved state is back before the first request can come.
    if (!options.stateFile.empty()) keepState(options.stateFile, options.stateVfs);

    entry_.admit = [this](const HttpRequest& head) { return admit(head); };
    entry_.handle = [this](std::shared_ptr<HttpRequest> request, std::shared_ptr<HttpServer::Responder> responder) {
        handle(std::move(request), std::move(responder));
    };
    if (options.front) entry_ = options.front(std::move(entry_));
    server_ = std::make_unique<HttpServer>(
        HttpServer::Options{options.host, options.port, options.threads, options.keepAlive, options.writeClock},
        [this](const HttpRequest& head) { return entry_.admit(head); },
        [this](std::shared_ptr<HttpRequest> request, std::shared_ptr<HttpServer::Responder> responder) {
            entry_.handle(std::move(request), std::move(responder));
        });
    port_ = server_->port();
    core.port = port_;
    dueCheck_ = options.dueCheck;
    if (core.wallClock && dueCheck_ > std::chrono::milliseconds(0)) checkDue();
}

void Relay::checkDue()
{
    core_->runDue();
    std::lock_guard lock(dueMutex_);
    if (!dueStopped_) dueTimer_ = server_->after(dueCheck_, [this] { checkDue(); });
}

Relay::~Relay()
{
    {
        std::lock_guard lock(dueMutex_);
        dueStopped_ = true;
        // Dropped while the server runs: a timer's end reaches the server's loops.
        dueTimer_.reset();
    }
    // Held polls answer what they have, streams end.
    core_->close();
    {
        std::lock_guard lock(parkedMutex_);
        parked_.clear();
    }
    // The requests still being served use the server until it has stopped.
    server_->stop();
    server_.reset();
    // The answers still waiting for the store are given (to connections now closed) before what
    // they use goes away.
    stopKeeping();
    // The work aside ends once its connections are closed.
    std::unique_lock lock(asideMutex_);
    asideDone_.wait(lock, [&] { return aside_ == 0; });
    asideStopping_ = true;
    asideQueued_.notify_all();
    lock.unlock();
    for (auto& thread : asideThreads_)
        thread.join();
}

HttpServer::Admission Relay::admit(const HttpRequest& head) const
{
    if (ArtworkFiles::isArtworkRequest(head)) return {std::nullopt, 0};
    return core_->admit(head);
}

void Relay::handle(std::shared_ptr<HttpRequest> request, std::shared_ptr<HttpServer::Responder> responder)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    exchange->responder = std::move(responder);
    if (exchange->request->method == "GET") exchange->caller = core_->callerBeforeLock(*exchange->request);
    {
        std::lock_guard lock(exchange->mutex);
        HttpResponse response;
        // Artwork is read from its folder, outside the relay's lock and state.
        if (ArtworkFiles::isArtworkRequest(*exchange->request)) {
            artwork_->serve(*exchange->request, response);
            return finish(exchange, std::move(response));
        }
        if (core_->servedAside(*exchange->request)) {
            runAside([this, exchange] {
                {
                    std::lock_guard aside(exchange->mutex);
                    serveRoutes(exchange, false);
                }
                commitStaged();
            });
            return;
        }
        serveRoutes(exchange, false);
    }
    commitStaged();
}

void Relay::commitStaged()
{
    // What the request staged is written with whatever others staged meanwhile: now, by this
    // thread, when it waits alone; otherwise by the store's writer, after any commit in progress.
    if (core_->keeper) core_->keeper->commitStaged();
}

void Relay::serveRoutes(const std::shared_ptr<Exchange>& exchange, bool expired)
{
    HttpResponse response;
    const std::weak_ptr<Exchange> weak = exchange;
    Parking parking;
    parking.expired = expired;
    parking.wake = [this, weak] {
        AfterUnlock::later([this, weak] {
            server_->post([this, weak] {
                if (const auto e = weak.lock()) retry(e, false);
            });
        });
    };
    std::uint64_t keptBy = 0;
    if (!core_->serve(*exchange->request, response, nullptr, &parking, &keptBy)) {
        response.status = 404;
        return finish(exchange, std::move(response));
    }
    if (!parking.id)
        return keptBy ? finishOnceKept(exchange, std::move(response), keptBy) : finish(exchange, std::move(response));
    // Parked: nothing new yet. It runs again when woken, at its wait limit, or never if its
    // client goes away first.
    exchange->parking = parking.id;
    if (exchange->deadline) return;
    {
        std::lock_guard lock(parkedMutex_);
        parked_.emplace(exchange.get(), exchange);
    }
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(core_->mutex);
        limit = core_->waitLimit;
    }
    exchange->deadline = server_->after(limit, [this, weak] {
        if (const auto e = weak.lock()) retry(e, true);
    });
    exchange->responder->onGone([this, weak] {
        if (const auto e = weak.lock()) abandon(e);
    });
}

void Relay::retry(const std::shared_ptr<Exchange>& exchange, bool expired, bool aside)
{
    // Woken on a server thread, a request that takes long runs again on a thread of its own.
    if (!aside && core_->servedAside(*exchange->request)) {
        runAside([this, exchange, expired] { retry(exchange, expired, true); });
        return;
    }
    {
        std::lock_guard lock(exchange->mutex);
        if (exchange->finished) return;
        if (exchange->parking) core_->unpark(std::exchange(exchange->parking, 0));
        serveRoutes(exchange, expired);
    }
    commitStaged();
}

void Relay::finishOnceKept(const std::shared_ptr<Exchange>& exchange, HttpResponse response, std::uint64_t commit)
{
    // The answer may leave from the store's writer, which would then also free the request (its
    // body, its parsed JSON: many small blocks this thread allocated), about a third of the time it
    // takes to tell an answer. A request that was never parked is not served again (no deadline,
    // no wake-up): it is let go here, before its answer leaves as ever.
    if (!exchange->deadline) exchange->request.reset();
    auto answer = std::make_shared<HttpResponse>(std::move(response));
    auto give = [this, exchange, answer](bool kept) {
        std::lock_guard lock(exchange->mutex);
        if (!kept) RelayCore::unavailable(*answer);
        finish(exchange, std::move(*answer));
    };
    const auto outcome = core_->keeper->whenKept(commit, give);
    if (outcome == RequestKeeper::Outcome::later) return;
    if (outcome == RequestKeeper::Outcome::lost) RelayCore::unavailable(*answer);
    finish(exchange, std::move(*answer));
}

void Relay::abandon(const std::shared_ptr<Exchange>& exchange)
{
    std::lock_guard lock(exchange->mutex);
    if (exchange->finished) return;
    exchange->finished = true;
    if (exchange->parking) core_->unpark(std::exchange(exchange->parking, 0));
    exchange->deadline.reset();
    std::lock_guard parked(parkedMutex_);
    parked_.erase(exchange.get());
}

void Relay::finish(const std::shared_ptr<Exchange>& exchange, HttpResponse response)
{
    // Its client went while the answer was being made (or it was answered already).
    if (exchange->finished) return response.discard();
    exchange->finished = true;
    if (exchange->deadline) {
        exchange->deadline.reset();
        std::lock_guard lock(parkedMutex_);
        parked_.erase(exchange.get());
    }
    // A body of its own (not one shared with what the relay keeps) holds memory until the client
    // has read it: past the device's or the relay's share, the client is asked to come back. The
    // caller of a request other than a GET (a mailbox's page is a POST) is looked up only for such
    // an answer.
    if (!exchange->caller && exchange->request && response.body.size() >= limits::countedAnswerBytes)
        exchange->caller = core_->callerBeforeLock(*exchange->request);
    if (exchange->caller && response.body.size() >= limits::countedAnswerBytes) {
        response.held = answerBytes_.take(*exchange->caller, response.body.size());
        if (!response.held) {
            qCWarning(relayLog).noquote()
                << "answered 503 to"
                << QString::fromStdString(exchange->request ? exchange->request->method + " " + exchange->request->path
                                                            : std::string())
                << ": the answers being written hold as many bytes as they may";
            RelayCore::unavailable(response);
            response.set_header("Retry-After", std::to_string(limits::retryAfterSeconds));
        }
    }
    exchange->responder->send(std::move(response));
}

void Relay::runAside(std::function<void()> work)
{
    std::lock_guard lock(asideMutex_);
    ++aside_;
    asideWork_.push_back(std::move(work));
    // A thread more only when none waits for work, up to the pool's bound: past it, the work
    // waits for one to be free.
    if (asideIdle_ == 0 && asideThreads_.size() < limits::asideThreads)
        asideThreads_.emplace_back([this] { serveAsideWork(); });
    else
        asideQueued_.notify_one();
}

void Relay::serveAsideWork()
{
    std::unique_lock lock(asideMutex_);
    for (;;) {
        ++asideIdle_;
        asideQueued_.wait(lock, [&] { return asideStopping_ || !asideWork_.empty(); });
        --asideIdle_;
        if (asideWork_.empty()) return; // stopping
        auto work = std::move(asideWork_.front());
        asideWork_.pop_front();
        lock.unlock();
        work();
        work = nullptr; // what it holds goes before the relay is told it is done
        lock.lock();
        --aside_;
        asideDone_.notify_all();
    }
}

QString Relay::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QUrl Relay::url(const QString& pathAndQuery) const
{
    return QUrl(address() + (pathAndQuery.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                pathAndQuery);
}

std::int64_t Relay::now() const
{
    std::lock_guard lock(core_->mutex);
    return core_->now;
}

} // namespace parlume::relay
