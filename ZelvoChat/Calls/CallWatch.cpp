// The call watch: the one long-running task that follows the relay's view of this account's
// calls, its status poll with the reconciliation of the model, and its end.

#include "ZelvoChat/Calls/CallWatch.h"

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

std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

} // namespace

struct CallWatch::Watch {
    parlume::RelayConfiguration configuration;
    QPointer<ConversationDirectory> directory;
    RelayEvents* events;
    VideoCallClient client;
    parlume::CallGuestClient guests;
    double delay = 1.5;
};

QCoro::Task<void> CallWatch::watchCalls(std::optional<parlume::RelayConfiguration> configuration,
                                        ConversationDirectory& directory, CancellationToken cancellation)
{
    if (!configuration) co_return;
    const CancellationToken token = CancellationToken::combined(context_.lifetime.token(), cancellation);
    auto running = runWatch(*configuration, &directory, token);
    co_await std::move(running);
}

QCoro::Task<void> CallWatch::runWatch(parlume::RelayConfiguration configuration,
                                      QPointer<ConversationDirectory> directory, CancellationToken token)
{
    // The model's own lifetime, held apart: once it has ended, nothing here touches the model.
    const CancellationToken lifetime = context_.lifetime.token();
    std::optional<VideoCallClient> client;
    std::optional<parlume::CallGuestClient> guests;
    try {
        client.emplace(configuration);
        // The guest step's client: a configuration it refuses ends the watch the same way.
        guests.emplace(configuration);
    } catch (...) {
        co_return; // calls are not watched until the settings change
    }
    Watch watch{configuration, directory, &directory->context().relayEvents(), *client, *guests};
    // The watch's own lifetime ends with the directory's events too.
    token = CancellationToken::combined(token, watch.events->lifetime());
    for (;;) {
        if (token.isCancelled()) break;
        if (context_.handlingWaitingCall || context_.wakingHeldCall) {
            const bool slept = co_await context_.clock->trySleep(150ms, token);
            if (!slept) break;
            continue;
        }
        if (!context_.activeCallID() && context_.heldCall) {
            auto resuming = resumeHeldCall();
            co_await std::move(resuming);
            continue;
        }
        if (!context_.activeCallID() || context_.offeredOnOtherDevice) {
            auto foreground = watch.events->waitUntilForeground(token);
            const bool inForeground = co_await std::move(foreground);
            if (!inForeground) break;
        }
        const auto id = context_.activeCallID();
        if (id && context_.room && !context_.connecting && !context_.working && !context_.ending) {
            auto pass = inCallPass(watch, *id, token);
            co_await std::move(pass);
        } else {
            auto pass = idlePass(watch, token);
            co_await std::move(pass);
        }
    }
    if (!lifetime.isCancelled()) finishWatching(watch.client);
}

QCoro::Task<void> CallWatch::inCallPass(Watch& watch, QUuid id, CancellationToken token)
{
    const RelayEvents::Revisions revisions = watch.events->revisions({Topic::calls});
    const std::optional<Instant> verifiedBefore = context_.lastVerified;
    if (!watch.directory) co_return;
    auto polling = pollDirectCallStatus(watch.client, watch.configuration, *watch.directory, false, false, token);
    co_await std::move(polling);
    if (token.isCancelled() || context_.activeCallID() != id || !watch.directory) co_return;
    auto guestStep =
        context_.guests->guestHeartbeat(watch.guests, watch.configuration, *watch.directory, std::nullopt, token);
    co_await std::move(guestStep);
    if (token.isCancelled() || context_.activeCallID() != id) co_return;
    // A guest keeps its place by heartbeats every 5 s, whatever the event stream says.
    const bool guest = context_.guestSession.has_value();
    const double interval = guest ? 5 : 8;
    if (!watch.events->connected()) {
        co_await context_.clock->trySleep(seconds(interval), token);
        co_return;
    }
    const bool confirmed = !context_.relayMissingSince && context_.lastVerified != verifiedBefore;
    auto waiting = watch.events->wait(revisions, interval, !confirmed || guest, token);
    try {
        co_await std::move(waiting);
    } catch (const parlume::CancelledError&) {
    }
}

QCoro::Task<void> CallWatch::idlePass(Watch& watch, CancellationToken token)
{
    const RelayEvents::Revisions revisions = watch.events->revisions({Topic::calls, Topic::directory});
    const bool connected = watch.events->connected();
    const bool idle =
        (!context_.activeCallID() || context_.offeredOnOtherDevice) && !context_.ending && !context_.working;
    const bool wait = idle && !connected && !context_.offeredOnOtherDevice && !context_.checkingAvailability;
    const bool guests = idle && (connected || context_.checkingAvailability);
    if (!watch.directory) co_return;
    auto polling = pollDirectCallStatus(watch.client, watch.configuration, *watch.directory, wait, guests, token);
    const auto result = co_await std::move(polling);
    if (token.isCancelled() || !watch.directory) co_return;
    auto guestStep =
        context_.guests->guestHeartbeat(watch.guests, watch.configuration, *watch.directory, result, token);
    co_await std::move(guestStep);
    if (token.isCancelled()) co_return;

    const auto eventWait = [&](double fallback, bool forceTimer) -> QCoro::Task<void> {
        auto waiting = watch.events->wait(revisions, fallback, forceTimer, token);
        try {
            co_await std::move(waiting);
        } catch (const parlume::CancelledError&) {
        }
    };
    if (context_.offeredOnOtherDevice) {
        auto waiting = eventWait(15, false);
        co_await std::move(waiting);
        co_return;
    }
    const bool active = context_.activeCallID().has_value();
    double pause = 1.5;
    double next = 1.5;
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
        if (!connected)
            co_await context_.clock->trySleep(seconds(pause), token);
        else if (context_.checkingAvailability || (!result && context_.available))
            co_await context_.clock->trySleep(seconds(std::max(pause, 4.0)), token);
        else {
            auto waiting = eventWait(15, false);
            co_await std::move(waiting);
        }
    } else {
        // A call appeared in this pass: its next steps (an answer, a join, a hang-up) are
        // announced, and the pause only stands in for an announcement that never comes.
        auto waiting = eventWait(connected ? std::max(pause, 4.0) : pause, true);
        co_await std::move(waiting);
    }
    watch.delay = next;
}

QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
CallWatch::pollDirectCallStatus(VideoCallClient client, parlume::RelayConfiguration configuration,
                                ConversationDirectory& directory, bool wait, bool guests,
                                CancellationToken cancellation)
{
    const CancellationToken token = CancellationToken::combined(context_.lifetime.token(), cancellation);
    context_.accountDirectory = &directory;
    if (context_.handlingWaitingCall || context_.wakingHeldCall) co_return std::nullopt;
    const std::int64_t revision = context_.revision;
    QPointer<ConversationDirectory> held(&directory);

    // A pending end goes first. Its failure no longer stops the poll: the status still tells
    // whether the call is gone, and a call the relay no longer names needs no end.
    std::optional<QUuid> unconfirmedEnd;
    if (context_.ending) {
        const Ending pending = *context_.ending;
        try {
            auto ending = pending.client.end(pending.id, token);
            co_await std::move(ending);
            if (token.isCancelled()) co_return std::nullopt;
            if (context_.ending && context_.ending->id == pending.id) context_.ending.reset();
        } catch (...) {
            if (token.isCancelled()) co_return std::nullopt;
            unconfirmedEnd = pending.id;
        }
    }

    // The call this device is busy with, as the relay knows it: a guest names the call it joined,
    // so that a direct call ringing for it meanwhile is reported as the incoming one.
    std::optional<QUuid> current;
    if (!context_.offeredOnOtherDevice)
        current = context_.groupCallID    ? context_.groupCallID
                  : context_.guestSession ? std::optional(context_.guestSession->invitation.call)
                                          : context_.relayCallID();
    parlume::VideoCallStatus status;
    try {
        auto asking = client.status(current, current ? false : wait, current ? false : guests, token);
        status = co_await std::move(asking);
    } catch (...) {
        if (!token.isCancelled()) handlePollFailure(std::current_exception(), client, revision, token);
        co_return std::nullopt;
    }
    if (token.isCancelled() || !held) co_return std::nullopt;
    if (unconfirmedEnd && context_.ending && context_.ending->id == *unconfirmedEnd) {
        const auto names = [&](const std::optional<VideoCall>& call) { return call && call->id == *unconfirmedEnd; };
        if (!names(status.call) && !names(status.ongoing) && !names(status.incoming)) context_.ending.reset();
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

QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
CallWatch::applyStatus(const parlume::VideoCallStatus& status, const VideoCallClient& client,
                       const parlume::RelayConfiguration& configuration, ConversationDirectory& directory,
                       bool sentCurrent, std::int64_t revision)
{
    using Result = std::optional<std::vector<parlume::CallGuestInvitation>>;
    const Result result = status.waiting.value_or(false)
                              ? Result(status.guests.value_or(std::vector<parlume::CallGuestInvitation>{}))
                              : std::nullopt;
    const auto& settings = directory.context().settings();
    if (!settings || settings->relayConfiguration() != configuration) co_return std::nullopt;
    if (context_.revision != revision || context_.working || context_.handlingWaitingCall || context_.wakingHeldCall)
        co_return std::nullopt;
    context_.available = status.available;
    context_.checkingAvailability = false;
    if (!status.available) {
        if (context_.call && !context_.hasMediaConnection()) context_.session->tearDownCall(false, false);
        context_.publish();
        co_return std::nullopt;
    }
    context_.lastVerified = context_.now();
    context_.groups->applyGroupRings(status.groupRings.value_or(std::vector<parlume::GroupRing>{}), directory);
    if (context_.room) context_.waiting->updateWaitingCall(status, directory);
    // The group call moved to another device of the account: this one leaves it quietly, and the
    // call is offered here again as the account's call elsewhere.
    if (context_.groupCallID && status.ongoingGroup && status.ongoingGroup->id == *context_.groupCallID &&
        context_.room && !context_.additionalDevice && !context_.transferOnConnect)
        context_.session->tearDownCall(false, true);
    // During a group call or as a guest, a direct call the relay reports is a second call: it
    // waits (above) and never replaces the call this device is in.
    if (context_.groupCallID || context_.guestSession) {
        context_.publish();
        co_return std::nullopt;
    }
    std::optional<VideoCall> reported = status.call ? status.call : status.ongoing;
    if (!reported && !sentCurrent) reported = status.incoming;
    if (context_.otherDeviceGroup && (!status.ongoingGroup || status.ongoingGroup->id != context_.otherDeviceGroup->id))
        context_.session->tearDownCall(false, false);
    const auto missing = [&]() -> Result {
        if (context_.call && confirmCallMissing("direct status")) context_.session->tearDownCall(false, false);
        context_.publish();
        return result;
    };
    if (!reported) {
        if (!context_.call && !context_.room && status.ongoingGroup &&
            !context_.declinedInvitations.contains(status.ongoingGroup->id)) {
            const parlume::GroupRing& ring = *status.ongoingGroup;
            const auto& groups = directory.context().groups();
            const auto group = std::find_if(groups.begin(), groups.end(), [&](const VerifiedGroup& candidate) {
                return candidate.id() == ring.group && candidate.accepted;
            });
            if (group != groups.end()) {
                context_.otherDeviceGroup = ring;
                context_.offeredOnOtherDevice = true;
                context_.guestDirectory = &directory;
                context_.contactName = group->details.group.title;
                context_.publish();
                co_return result;
            }
        }
        co_return missing();
    }
    if ((context_.ending && context_.ending->id == reported->id) || context_.declinedInvitations.contains(reported->id))
        co_return missing();
    if (sentCurrent && context_.call && reported->id != context_.call->id && (context_.room || context_.recovering)) {
        if (confirmCallMissing("changed direct call")) context_.session->tearDownCall(false, false);
        context_.publish();
        co_return std::nullopt;
    }
    context_.relayMissingSince.reset();
    // The call moved to another device of the account: this one leaves it quietly, and the call
    // is offered here again as the account's call elsewhere.
    if (status.ongoing && !status.call && context_.call && context_.call->id == status.ongoing->id &&
        !context_.offeredOnOtherDevice && !context_.additionalDevice)
        context_.session->tearDownCall(false, true);
    if (context_.call && context_.call->id == reported->id) {
        context_.call = *reported;
        context_.sounds->updateRingback();
        context_.sounds->updateRingtone();
        context_.session->joinAcceptedCallIfNeeded();
        context_.publish();
        co_return result;
    }
    const QUuid peer = reported->caller == client.device() ? reported->callee : reported->caller;
    const auto& identity = directory.context().identity();
    if (!identity) co_return std::nullopt;
    const auto contact = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                      [&](const Contact& candidate) { return candidate.id == peer; });
    if (contact == settings->contacts.end()) co_return std::nullopt;
    context_.session->applyDirectCall(*reported, client, *contact, *identity,
                                      directory); // throws to the failure handler
    context_.offeredOnOtherDevice = status.ongoing.has_value();
    context_.sounds->updateRingtone();
    context_.session->joinAcceptedCallIfNeeded();
    context_.publish();
    co_return result;
}

void CallWatch::handlePollFailure(std::exception_ptr failure, const VideoCallClient& client, std::int64_t revision,
                                  const CancellationToken& token)
{
    if (context_.revision != revision || token.isCancelled()) return;
    try {
        std::rethrow_exception(failure);
    } catch (const VideoCallError& error) {
        if (error.is(VideoCallError::Case::unavailable)) {
            context_.available = false;
            context_.checkingAvailability = false;
            if (context_.call && !context_.hasMediaConnection()) context_.session->tearDownCall(false, false);
            context_.publish();
            return;
        }
    } catch (...) {
        // Any other failure counts as the relay failing, below.
    }
    // The relay is silent or failing: a call that still rings is cut once the last good answer is
    // more than 20 seconds old on the continuous clock.
    if (!context_.lastVerified || context_.now() - *context_.lastVerified <= relaySilenceLimit) return;
    if (!context_.call || context_.call->state == VideoCall::State::accepted) return;
    std::optional<Ending> pending;
    if (context_.call->caller == client.device()) pending = Ending{context_.call->id, client};
    context_.session->tearDownCall(false, false);
    context_.ending = pending;
    context_.error = relaySilentText;
    context_.publish();
}

bool CallWatch::confirmCallMissing(const char* reason)
{
    if (!context_.hasMediaConnection()) return true;
    // The grace is for media that still flow. Once the people on the other side have left the
    // room as well, the relay's word is not contradicted by anything and the call ends at once.
    if (context_.room && context_.hadCallPeer && !context_.recovering && !context_.connecting &&
        !roomHasOtherAccount(*context_.room)) {
        qCInfo(lcCalls, "Confirmed missing call: %s", reason);
        return true;
    }
    const Instant at = context_.now();
    if (!context_.relayMissingSince) {
        context_.relayMissingSince = at;
        qCInfo(lcCalls, "Waiting to confirm missing call: %s", reason);
        return false;
    }
    if (at - *context_.relayMissingSince < missingCallConfirmation) return false;
    qCInfo(lcCalls, "Confirmed missing call: %s", reason);
    return true;
}

void CallWatch::finishWatching(const VideoCallClient& client)
{
    if (context_.call && context_.client && context_.client->device() == client.device() &&
        (context_.room || (context_.consent && context_.consent->callID == context_.call->id))) {
        const QUuid id = context_.call->id;
        const VideoCallClient ending = client;
        // Not the model's lifetime: the relay hears of the end even when the model goes.
        CallTask::start(
            [id, ending](CancellationToken) -> QCoro::Task<void> {
                auto sending = ending.end(id);
                co_await std::move(sending);
            },
            {});
    }
    std::optional<HeldCall> held = std::exchange(context_.heldCall, std::nullopt);
    if (context_.holdHeartbeat) context_.holdHeartbeat->cancel();
    context_.holdHeartbeat.reset();
    if (held && held->end) {
        CallTask::start(
            [end = held->end](CancellationToken) -> QCoro::Task<void> {
                auto ending = end();
                co_await std::move(ending);
            },
            {});
    }
    if (context_.groupCallID && context_.groupCallGroup && context_.groupClient) {
        CallTask::start(
            [client = *context_.groupClient, group = *context_.groupCallGroup,
             id = *context_.groupCallID](CancellationToken) -> QCoro::Task<void> {
                auto leaving = client.leaveCall(group, id);
                co_await std::move(leaving);
            },
            {});
    }
    context_.groups->clearGroupRing();
    context_.session->tearDownCall(false, false);
    context_.seenGroupRings.clear();
    context_.waitingCallFeedbackReset();
    context_.ending.reset();
    context_.lastVerified.reset();
    context_.available = false;
    context_.checkingAvailability = true;
    context_.declinedInvitations.clear();
    context_.publish();
}

QCoro::Task<void> CallWatch::resumeHeldCall()
{
    if (context_.wakingHeldCall || context_.activeCallID() || !context_.heldCall) co_return;
    const HeldCall held = *context_.heldCall;
    const CancellationToken token = context_.lifetime.token();
    context_.wakingHeldCall = true;
    if (context_.roomDisconnect) {
        co_await context_.roomDisconnect->waitForEnd();
    }
    if (token.isCancelled()) co_return;
    if (!context_.heldCall || context_.heldCall->id != held.id) {
        context_.wakingHeldCall = false;
        co_return;
    }
    if (context_.holdHeartbeat) context_.holdHeartbeat->cancel();
    context_.holdHeartbeat.reset();
    context_.heldCall.reset();
    context_.publish();
    bool resumed = false;
    if (held.resume) {
        auto resuming = held.resume(context_.model);
        resumed = co_await std::move(resuming);
    }
    if (token.isCancelled()) co_return;
    if (!resumed) {
        if (context_.activeCallID() == held.id) context_.session->tearDownCall(false, false);
        if (held.end) {
            auto ending = held.end();
            co_await std::move(ending);
        }
        if (token.isCancelled()) co_return;
        context_.waitingCallFeedback = resumeFailedText;
    }
    context_.wakingHeldCall = false;
    context_.publish();
}

} // namespace zelvo
