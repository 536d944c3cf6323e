// The call watch: the one long-running task that follows the relay's view of this account's
// calls, its status poll with the reconciliation of the model, and its end.

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationToken;
using parlume::VideoCall;
using parlume::VideoCallClient;
using parlume::VideoCallError;
using Topic = RelayEvents::Topic;

namespace {

// The cast drops any fraction below a nanosecond; 1.5 gives 1,500,000,000 ns. The passes keep
// their pauses as doubles so that they can be doubled and capped before they reach the clock.
std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

} // namespace

// What one run of the watch carries from pass to pass. It lives in the frame of runWatch, which
// awaits each pass before it starts the next, so the passes may hold it by reference across their
// suspensions.
struct VideoCallModel::Watch {
    parlume::RelayConfiguration configuration;
    // The directory can go while a pass is suspended, so the passes test this pointer again after
    // an await before they use it.
    QPointer<ConversationDirectory> directory;
    // Not owned. The loop's token also ends with the lifetime of these events, so a pass checks
    // the token after an await and before it touches them again.
    RelayEvents* events;
    VideoCallClient client;
    parlume::CallGuestClient guests;
    // The pause, in seconds, after the next idle poll that brings nothing. It doubles with each
    // such poll in a row up to 30 and goes back to 1.5 when a pass ends otherwise.
    double delay = 1.5;
};

// Without a configuration there is nothing to watch and the task ends at once. Otherwise the run
// stops as soon as either the model's lifetime or the caller's cancellation ends.
QCoro::Task<void> VideoCallModel::watchCalls(std::optional<parlume::RelayConfiguration> configuration,
                                             ConversationDirectory& directory, CancellationToken cancellation)
{
    if (!configuration) co_return;
    const CancellationToken token = CancellationToken::combined(lifetime_.token(), cancellation);
    auto running = runWatch(*configuration, &directory, token);
    co_await std::move(running);
}

// Each round looks at the model afresh and does one thing: wait for another operation, resume the
// held call, or make one pass. After every step the loop starts over, because the call may have
// changed while that step was suspended. The configuration is taken by value so that it lives as
// long as the coroutine.
QCoro::Task<void> VideoCallModel::runWatch(parlume::RelayConfiguration configuration,
                                           QPointer<ConversationDirectory> directory, CancellationToken token)
{
    // The model's own lifetime, held apart: once it has ended, nothing here touches the model.
    const CancellationToken lifetime = lifetime_.token();
    std::optional<VideoCallClient> client;
    std::optional<parlume::CallGuestClient> guests;
    try {
        client.emplace(configuration);
        // The guest step's client: a configuration it refuses ends the watch the same way.
        guests.emplace(configuration);
    } catch (...) {
        co_return; // calls are not watched until the settings change
    }
    Watch watch{configuration, directory, &directory->relayEvents(), *client, *guests};
    // The watch's own lifetime ends with the directory's events too.
    token = CancellationToken::combined(token, watch.events->lifetime());
    for (;;) {
        if (token.isCancelled()) break;
        // Both operations change which call is the current one, and a poll would return at once
        // while either runs. The loop therefore looks again every 150 ms until they are done.
        if (handlingWaitingCall_ || wakingHeldCall_) {
            const bool slept = co_await clock_->trySleep(150ms, token);
            if (!slept) break;
            continue;
        }
        // A held call comes back before any new poll, so that a call reported by the relay does
        // not take the free place first.
        if (!activeCallID() && heldCall_) {
            auto resuming = resumeHeldCall();
            co_await std::move(resuming);
            continue;
        }
        // With no call on this device the watch rests until the application is in the foreground.
        // A call of its own skips this wait and stays watched in the background.
        if (!activeCallID() || offeredOnOtherDevice_) {
            auto foreground = watch.events->waitUntilForeground(token);
            const bool inForeground = co_await std::move(foreground);
            if (!inForeground) break;
        }
        // Read after the wait above, during which a call may have begun or ended.
        const auto id = activeCallID();
        // Only a settled call gets the in-call pass. One that is connecting, being worked on or
        // being ended goes through idlePass, which uses shorter pauses for it.
        if (id && room_ && !connecting_ && !working_ && !ending_) {
            auto pass = inCallPass(watch, *id, token);
            co_await std::move(pass);
        } else {
            auto pass = idlePass(watch, token);
            co_await std::move(pass);
        }
    }
    // The loop also ends when only the watch was cancelled or the directory's events ended. The
    // model is still there in that case and must be brought back to its state without a call.
    if (!lifetime.isCancelled()) finishWatching(watch.client);
}

// One round for a settled call: poll the status, do the guest step, then wait for news or the
// interval. It returns early once the active call is no longer `id`, and the loop then chooses
// again from the new state.
QCoro::Task<void> VideoCallModel::inCallPass(Watch& watch, QUuid id, CancellationToken token)
{
    // Taken before the poll, so that a change announced while the request is under way still
    // counts as new for the wait at the end.
    const RelayEvents::Revisions revisions = watch.events->revisions({Topic::calls});
    // Compared after the poll: a different value means that this very round brought an answer that
    // was applied.
    const std::optional<Instant> verifiedBefore = lastVerified_;
    if (!watch.directory) co_return;
    auto polling = pollDirectCallStatus(watch.client, watch.configuration, *watch.directory, false, false, token);
    co_await std::move(polling);
    if (token.isCancelled() || activeCallID() != id || !watch.directory) co_return;
    auto guestStep = guestHeartbeat(watch.guests, watch.configuration, *watch.directory, std::nullopt, token);
    co_await std::move(guestStep);
    if (token.isCancelled() || activeCallID() != id) co_return;
    // A guest keeps its place by heartbeats every 5 s, whatever the event stream says.
    const bool guest = guestSession_.has_value();
    const double interval = guest ? 5 : 8;
    if (!watch.events->connected()) {
        co_await clock_->trySleep(seconds(interval), token);
        co_return;
    }
    // A round that brought no applied answer, or that left the call under suspicion, must be
    // followed by another poll even if no event comes. Otherwise neither the relay's silence nor a
    // missing call would ever be confirmed.
    const bool confirmed = !relayMissingSince_ && lastVerified_ != verifiedBefore;
    auto waiting = watch.events->wait(revisions, interval, !confirmed || guest, token);
    try {
        co_await std::move(waiting);
    } catch (const parlume::CancelledError&) {
    }
}

// One round for every other state: no call, a call offered on another device, a call ringing,
// being set up or being ended. The poll's result and the state of the event stream decide how long
// it rests afterwards.
QCoro::Task<void> VideoCallModel::idlePass(Watch& watch, CancellationToken token)
{
    // The directory is followed here too, which the in-call pass leaves out. As there, the
    // revisions are read before the poll so that nothing announced meanwhile is lost.
    const RelayEvents::Revisions revisions = watch.events->revisions({Topic::calls, Topic::directory});
    const bool connected = watch.events->connected();
    const bool idle = (!activeCallID() || offeredOnOtherDevice_) && !ending_ && !working_;
    // `wait` and `guests` are never both true. Idle with the stream down and the availability
    // known gives wait only; idle with the stream up, or with the availability still being
    // checked, gives guests only.
    const bool wait = idle && !connected && !offeredOnOtherDevice_ && !checkingAvailability_;
    const bool guests = idle && (connected || checkingAvailability_);
    if (!watch.directory) co_return;
    auto polling = pollDirectCallStatus(watch.client, watch.configuration, *watch.directory, wait, guests, token);
    const auto result = co_await std::move(polling);
    if (token.isCancelled() || !watch.directory) co_return;
    auto guestStep = guestHeartbeat(watch.guests, watch.configuration, *watch.directory, result, token);
    co_await std::move(guestStep);
    if (token.isCancelled()) co_return;

    // The lambda is itself a coroutine that captures by reference, so it has to be awaited inside
    // this function. A cancelled wait ends quietly, and the loop sees the token at its top.
    const auto eventWait = [&](double fallback, bool forceTimer) -> QCoro::Task<void> {
        auto waiting = watch.events->wait(revisions, fallback, forceTimer, token);
        try {
            co_await std::move(waiting);
        } catch (const parlume::CancelledError&) {
        }
    };
    // Returns before the delay is updated, so an offer from another device leaves the back-off as
    // it was.
    if (offeredOnOtherDevice_) {
        auto waiting = eventWait(15, false);
        co_await std::move(waiting);
        co_return;
    }
    const bool active = activeCallID().has_value();
    double pause = 1.5;
    double next = 1.5;
    // Fruitless polls rest for 1.5, 3, 6, 12, 24 and then 30 s, since 24 doubled is 48 and is
    // capped. A poll with a result but no call rests 0.5 s and sets the next delay back to 1.5.
    if (idle && !result && !active) {
        pause = watch.delay;
        next = std::min(watch.delay * 2, 30.0);
    } else if (result && !active) {
        pause = 0.5;
    }
    if (!idle) {
        // A call being set up or ended: what the relay announces meanwhile (the other side
        // hanging up, leaving the room) is looked at now, not after the pause.
        auto waiting = eventWait(pause, true);
        co_await std::move(waiting);
    } else if (!active) {
        // Without the stream the pause alone sets the pace. With it, an unsettled availability or
        // an empty result is retried after at least 4 s: a pause of 1.5 becomes 4, one of 24 stays
        // 24.
        if (!connected)
            co_await clock_->trySleep(seconds(pause), token);
        else if (checkingAvailability_ || (!result && available_))
            co_await clock_->trySleep(seconds(std::max(pause, 4.0)), token);
        else {
            auto waiting = eventWait(15, false);
            co_await std::move(waiting);
        }
    } else {
        // `idle` was judged before the poll, so a call here was found by this very pass. It is
        // polled again after 1.5 s, or 4 s with the stream up, and the next pass no longer counts
        // as idle.
        co_await clock_->trySleep(seconds(connected ? std::max(pause, 4.0) : pause), token);
    }
    watch.delay = next;
}

// ----- The status poll --------------------------------------------------------------------------

QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
VideoCallModel::pollDirectCallStatus(VideoCallClient client, parlume::RelayConfiguration configuration,
                                     ConversationDirectory& directory, bool wait, bool guests,
                                     CancellationToken cancellation)
{
    const CancellationToken token = CancellationToken::combined(lifetime_.token(), cancellation);
    // No result, and no request either: the call that such a request would name is just being
    // exchanged for another.
    if (handlingWaitingCall_ || wakingHeldCall_) co_return std::nullopt;
    // Whatever changes the revision while the request is under way makes its answer outdated.
    // applyStatus and handlePollFailure both compare it and then leave the model alone.
    const std::int64_t revision = revision_;
    QPointer<ConversationDirectory> held(&directory);

    // A pending end goes first. Its failure no longer stops the poll: the status still tells
    // whether the call is gone, and a call the relay no longer names needs no end.
    std::optional<QUuid> unconfirmedEnd;
    if (ending_) {
        // A copy, because `ending_` can be cleared or replaced while the request is suspended. For
        // the same reason it is cleared below only if it still names this call.
        const Ending pending = *ending_;
        try {
            auto ending = pending.client.end(pending.id, token);
            co_await std::move(ending);
            if (token.isCancelled()) co_return std::nullopt;
            if (ending_ && ending_->id == pending.id) ending_.reset();
        } catch (...) {
            if (token.isCancelled()) co_return std::nullopt;
            unconfirmedEnd = pending.id;
        }
    }

    // The call this device is busy with, as the relay knows it: a guest names the call it joined,
    // so that a direct call ringing for it meanwhile is reported as the incoming one.
    std::optional<QUuid> current;
    // A call offered on another device is not this device's own, so the request names none, and
    // applyStatus then also accepts an incoming call from the answer.
    if (!offeredOnOtherDevice_)
        current = groupCallID_    ? groupCallID_
                  : guestSession_ ? std::optional(guestSession_->invitation.call)
                                  : relayCallID();
    parlume::VideoCallStatus status;
    try {
        // A request that names a call is a plain question: both flags are dropped, whatever the
        // caller passed.
        auto asking = client.status(current, current ? false : wait, current ? false : guests, token);
        status = co_await std::move(asking);
    } catch (...) {
        if (!token.isCancelled()) handlePollFailure(std::current_exception(), client, revision, token);
        co_return std::nullopt;
    }
    if (token.isCancelled() || !held) co_return std::nullopt;
    // An answer that names the call in any of its three places keeps `ending_`, and the next poll
    // sends the end again.
    if (unconfirmedEnd && ending_ && ending_->id == *unconfirmedEnd) {
        const auto names = [&](const std::optional<VideoCall>& call) { return call && call->id == *unconfirmedEnd; };
        if (!names(status.call) && !names(status.ongoing) && !names(status.incoming)) ending_.reset();
    }
    try {
        auto applying = applyStatus(status, client, configuration, *held, current.has_value(), revision);
        auto result = co_await std::move(applying);
        co_return result;
    } catch (...) {
        if (!token.isCancelled()) handlePollFailure(std::current_exception(), client, revision, token);
        co_return std::nullopt;
    }
}

// Brings the model in line with one answer. Outdated answers are dropped first, then come
// availability, group rings and the waiting call, and the direct call last. The return value is
// what the guest step works with, and nullopt counts as a fruitless poll in idlePass.
QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
VideoCallModel::applyStatus(const parlume::VideoCallStatus& status, const VideoCallClient& client,
                            const parlume::RelayConfiguration& configuration, ConversationDirectory& directory,
                            bool sentCurrent, std::int64_t revision)
{
    using Result = std::optional<std::vector<parlume::CallGuestInvitation>>;
    // An answer marked as waiting but without guests gives an empty list, not nullopt. The
    // difference matters to idlePass: with no call, the empty list leads to the 0.5 s pause,
    // nullopt to the growing one.
    const Result result = status.waiting.value_or(false)
                              ? Result(status.guests.value_or(std::vector<parlume::CallGuestInvitation>{}))
                              : std::nullopt;
    const auto& settings = directory.settings();
    // The settings may have changed during the request; an answer from the former configuration
    // says nothing about the present one.
    if (!settings || settings->relayConfiguration() != configuration) co_return std::nullopt;
    if (revision_ != revision || working_ || handlingWaitingCall_ || wakingHeldCall_) co_return std::nullopt;
    available_ = status.available;
    checkingAvailability_ = false;
    // A call whose media are connected survives this answer. `lastVerified_` is not renewed,
    // because the answer confirms no call.
    if (!status.available) {
        if (call_ && !hasMediaConnection()) tearDownCall(false, false);
        publish();
        co_return std::nullopt;
    }
    lastVerified_ = now();
    applyGroupRings(status.groupRings.value_or(std::vector<parlume::GroupRing>{}), directory);
    if (room_) updateWaitingCall(status, directory);
    // During a group call or as a guest, a direct call the relay reports is a second call: it
    // waits (above) and never replaces the call this device is in.
    if (groupCallID_ || guestSession_) {
        publish();
        co_return std::nullopt;
    }
    // The relay's `call` goes before `ongoing`. An `incoming` one counts only when the request
    // named no call, since otherwise it is a second call.
    std::optional<VideoCall> reported = status.call ? status.call : status.ongoing;
    if (!reported && !sentCurrent) reported = status.incoming;
    if (otherDeviceGroup_ && (!status.ongoingGroup || status.ongoingGroup->id != otherDeviceGroup_->id))
        tearDownCall(false, false);
    // A call absent from the answer is torn down only once confirmCallMissing agrees; until then
    // it stays and is published unchanged.
    const auto missing = [&]() -> Result {
        if (call_ && confirmCallMissing("direct status")) tearDownCall(false, false);
        publish();
        return result;
    };
    if (!reported) co_return missing();
    // A call that is being ended or was declined here counts as absent, or the relay's delay in
    // dropping it would make it ring again.
    if ((ending_ && ending_->id == reported->id) || declinedInvitations_.contains(reported->id)) co_return missing();
    // Another call does not replace one in its room or recovering. Once the old one is confirmed
    // missing it is torn down, and a later poll takes up the new one.
    if (sentCurrent && call_ && reported->id != call_->id && (room_ || recovering_)) {
        if (confirmCallMissing("changed direct call")) tearDownCall(false, false);
        publish();
        co_return std::nullopt;
    }
    // The relay names a usable call again, so an earlier absence is forgotten and two separate
    // gaps never add up to one confirmation.
    relayMissingSince_.reset();
    if (call_ && call_->id == reported->id) {
        call_ = *reported;
        updateRingback();
        updateRingtone();
        joinAcceptedCallIfNeeded();
        publish();
        co_return result;
    }
    const QUuid peer = reported->caller == client.device() ? reported->callee : reported->caller;
    const auto& identity = directory.identity();
    if (!identity) co_return std::nullopt;
    const auto contact = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                      [&](const Contact& candidate) { return candidate.id == peer; });
    // A call from or to a device that is not among the contacts is not taken up.
    if (contact == settings->contacts.end()) co_return std::nullopt;
    applyDirectCall(*reported, client, *contact, *identity, directory); // throws to the failure handler
    // While this is set, the poll names no current call and idlePass waits for an event or 15 s.
    offeredOnOtherDevice_ = status.ongoing.has_value();
    updateRingtone();
    joinAcceptedCallIfNeeded();
    publish();
    co_return result;
}

// An explicit "unavailable" is an answer and takes effect at once. Any other failure is only
// silence and has to last before it cuts a call.
void VideoCallModel::handlePollFailure(std::exception_ptr failure, const VideoCallClient& client, std::int64_t revision,
                                       const CancellationToken& token)
{
    if (revision_ != revision || token.isCancelled()) return;
    try {
        std::rethrow_exception(failure);
    } catch (const VideoCallError& error) {
        if (error.is(VideoCallError::Case::unavailable)) {
            available_ = false;
            checkingAvailability_ = false;
            if (call_ && !hasMediaConnection()) tearDownCall(false, false);
            publish();
            return;
        }
    } catch (...) {
    }
    // The relay is silent or failing: a call that still rings is cut once the last good answer is
    // more than 20 seconds old on the continuous clock.
    if (!lastVerified_ || now() - *lastVerified_ <= relaySilenceLimit) return;
    if (!call_ || call_->state == VideoCall::State::accepted) return;
    std::optional<Ending> pending;
    // Built while `call_` is still there, and stored only after the tear-down so that the pending
    // end survives it. Only the caller's side sends an end here.
    if (call_->caller == client.device()) pending = Ending{call_->id, client};
    tearDownCall(false, false);
    ending_ = pending;
    error_ = relaySilentText;
    publish();
}

// Tells whether a call the relay does not name may be torn down. Without media the answer is yes
// at once; with media flowing, the first report only starts the clock and a later one confirms it.
bool VideoCallModel::confirmCallMissing(const char* reason)
{
    if (!hasMediaConnection()) return true;
    // The grace is for media that still flow. Once the people on the other side have left the
    // room as well, the relay's word is not contradicted by anything and the call ends at once.
    if (room_ && hadCallPeer_ && !recovering_ && !connecting_ && !roomHasOtherAccount(*room_)) {
        qCInfo(lcCalls, "Confirmed missing call: %s", reason);
        return true;
    }
    const Instant at = now();
    if (!relayMissingSince_) {
        relayMissingSince_ = at;
        qCInfo(lcCalls, "Waiting to confirm missing call: %s", reason);
        return false;
    }
    if (at - *relayMissingSince_ < missingCallConfirmation) return false;
    qCInfo(lcCalls, "Confirmed missing call: %s", reason);
    return true;
}

// ----- The end of the watch and the held call ---------------------------------------------------

void VideoCallModel::finishWatching(const VideoCallClient& client)
{
    // Only a call this device has joined or consented to is ended at the relay, and only through a
    // client of the same device. A call that merely rings here is left to ring elsewhere.
    if (call_ && client_ && client_->device() == client.device() &&
        (room_ || (consent_ && consent_->callID == call_->id))) {
        const QUuid id = call_->id;
        const VideoCallClient ending = client;
        // Not the model's lifetime: the relay hears of the end even when the model goes.
        CallTask::start(
            [id, ending](CancellationToken) -> QCoro::Task<void> {
                auto sending = ending.end(id);
                co_await std::move(sending);
            },
            {});
    }
    // Taken out of the model first, so that nothing else can resume or end it as well.
    std::optional<HeldCall> held = std::exchange(heldCall_, std::nullopt);
    if (holdHeartbeat_) holdHeartbeat_->cancel();
    holdHeartbeat_.reset();
    if (held && held->end) {
        CallTask::start(
            [end = held->end](CancellationToken) -> QCoro::Task<void> {
                auto ending = end();
                co_await std::move(ending);
            },
            {});
    }
    // The task gets copies of the client and both ids, since the tear-down below does not wait for
    // it.
    if (groupCallID_ && groupCallGroup_ && groupClient_) {
        CallTask::start(
            [client = *groupClient_, group = *groupCallGroup_,
             id = *groupCallID_](CancellationToken) -> QCoro::Task<void> {
                auto leaving = client.leaveCall(group, id);
                co_await std::move(leaving);
            },
            {});
    }
    clearGroupRing();
    tearDownCall(false, false);
    seenGroupRings_.clear();
    waitingCallFeedbackReset();
    ending_.reset();
    lastVerified_.reset();
    // Back to the state before a first answer: the next watch asks without `wait` until it knows
    // the availability.
    available_ = false;
    checkingAvailability_ = true;
    declinedInvitations_.clear();
    publish();
}

// `wakingHeldCall_` keeps the loop and the poll away during the whole exchange. Every path on
// which the model lives on must clear it; after cancellation the coroutine leaves without touching
// the model.
QCoro::Task<void> VideoCallModel::resumeHeldCall()
{
    if (wakingHeldCall_ || activeCallID() || !heldCall_) co_return;
    // A copy, because the member is cleared before the functions it carries are run.
    const HeldCall held = *heldCall_;
    const CancellationToken token = lifetime_.token();
    wakingHeldCall_ = true;
    // The previous room has to be gone before the held call takes its place.
    if (roomDisconnect_) {
        co_await roomDisconnect_->waitForEnd();
    }
    if (token.isCancelled()) co_return;
    // The held call may have ended or been replaced during that wait.
    if (!heldCall_ || heldCall_->id != held.id) {
        wakingHeldCall_ = false;
        co_return;
    }
    if (holdHeartbeat_) holdHeartbeat_->cancel();
    holdHeartbeat_.reset();
    heldCall_.reset();
    publish();
    bool resumed = false;
    if (held.resume) {
        auto resuming = held.resume(*this);
        resumed = co_await std::move(resuming);
    }
    if (token.isCancelled()) co_return;
    if (!resumed) {
        // A failed attempt can leave the call half set up. It is removed only if it is still the
        // active one, and then the held call's own end is run.
        if (activeCallID() == held.id) tearDownCall(false, false);
        if (held.end) {
            auto ending = held.end();
            co_await std::move(ending);
        }
        if (token.isCancelled()) co_return;
        waitingCallFeedback_ = resumeFailedText;
    }
    wakingHeldCall_ = false;
    publish();
}

} // namespace zelvo
