// The second call that waits during a call, the held call, and the join requests and merge
// proposals answered from the waiting-call bar.

#include "ZelvoChat/Calls/WaitingCalls.h"

#include "ZelvoChat/Calls/CallContacts.h"
#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>

namespace zelvo {

using parlume::CallGuestClient;
using parlume::CallGuestInvitation;
using parlume::CancellationToken;
using parlume::VideoCall;
using parlume::VideoCallError;

std::optional<VideoCallModel::WaitingCall> WaitingCalls::waitingCallFor(const parlume::VideoCall& incoming,
                                                                        ConversationDirectory& directory) const
{
    if (incoming.id == context_.activeCallID() || context_.declinedInvitations.contains(incoming.id))
        return std::nullopt;
    if (directory.stoppedStatus(incoming.caller)) return std::nullopt;
    const auto name = accountName(directory, incoming.caller);
    if (!name) return std::nullopt;
    return WaitingCall{incoming.id, *name, incoming.camera.value_or(false), WaitingCall::Source::direct,
                       incoming.caller};
}

std::optional<VideoCallModel::WaitingCall> WaitingCalls::waitingCallFor(const parlume::GroupRing& ring,
                                                                        ConversationDirectory& directory) const
{
    if (ring.id == context_.activeCallID() || context_.declinedInvitations.contains(ring.id)) return std::nullopt;
    for (const auto& group : directory.groups()) {
        if (group.id() == ring.group && group.accepted)
            return WaitingCall{ring.id, group.details.group.title, ring.camera, WaitingCall::Source::group, {}};
    }
    return std::nullopt;
}

std::optional<VideoCallModel::WaitingCall> WaitingCalls::waitingCallFor(const CallGuestInvitation& invitation,
                                                                        ConversationDirectory& directory) const
{
    if (invitation.call == context_.activeCallID()) return std::nullopt;
    if (context_.heldCall && context_.heldCall->id == invitation.call) return std::nullopt;
    // Keyed by the invitation, not by the call it leads to.
    if (context_.declinedInvitations.contains(invitation.id)) return std::nullopt;
    const QUuid inviter = invitation.packet.sender;
    if (directory.stoppedStatus(inviter)) return std::nullopt;
    const auto name = accountName(directory, inviter);
    if (!name) return std::nullopt;
    return WaitingCall{invitation.id, *name, invitation.camera, WaitingCall::Source::guest, {}};
}

void WaitingCalls::updateWaitingCall(const parlume::VideoCallStatus& status, ConversationDirectory& directory)
{
    context_.mergeProposals = status.proposals.value_or(std::vector<parlume::CallMergeProposal>{});
    context_.joinRequests = status.joinRequests.value_or(std::vector<parlume::CallJoinRequest>{});
    std::vector<WaitingCall> candidates;
    if (status.incoming) {
        if (auto candidate = waitingCallFor(*status.incoming, directory)) candidates.push_back(*candidate);
    }
    for (const auto& ring : status.groupRings.value_or(std::vector<parlume::GroupRing>{})) {
        if (auto candidate = waitingCallFor(ring, directory)) candidates.push_back(*candidate);
    }
    for (const auto& invitation : status.guestRings.value_or(std::vector<CallGuestInvitation>{})) {
        if (auto candidate = waitingCallFor(invitation, directory)) candidates.push_back(*candidate);
    }
    // A second call already on offer keeps its place while the relay still reports it.
    std::optional<WaitingCall> choice;
    if (context_.waitingCall) {
        const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const WaitingCall& candidate) {
            return candidate.id == context_.waitingCall->id;
        });
        if (same != candidates.end()) choice = *same;
    }
    if (!choice && !candidates.empty()) choice = candidates.front();
    if (choice != context_.waitingCall) {
        context_.waitingCall = choice;
        context_.waitingCallFeedback.reset();
    }
    if (!choice) {
        context_.proposedCalls.clear();
    } else {
        const bool proposed = context_.proposedCalls.contains(choice->id);
        context_.proposedCalls.clear();
        if (proposed) context_.proposedCalls.insert(choice->id);
    }
}

QCoro::Task<void> WaitingCalls::performWaitingAction(WaitingAction action, WaitingCall call, bool camera)
{
    const CancellationToken token = context_.lifetime.token();
    if (context_.handlingWaitingCall || context_.wakingHeldCall) co_return;
    const auto configuration = context_.guests->actionConfiguration();
    if (!configuration) co_return;
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    context_.handlingWaitingCall = true;
    context_.waitingCallFeedback.reset();
    context_.publish();
    try {
        switch (action) {
        case WaitingAction::decline: {
            // Never offered again on this device, whatever the relay answers.
            context_.declinedInvitations.insert(call.id);
            if (call.source == WaitingCall::Source::direct) {
                const parlume::VideoCallClient client(*configuration);
                auto declining = client.decline(call.id, token);
                co_await std::move(declining);
            } else if (call.source == WaitingCall::Source::guest) {
                const CallGuestClient client(*configuration);
                auto leaving = client.leave(call.id, token);
                co_await std::move(leaving);
            }
            break;
        }
        case WaitingAction::invite: {
            const Contact* contact = directory && call.caller ? contactOf(*directory, *call.caller) : nullptr;
            if (!contact) throw parlume::MessagingError(parlume::MessagingError::Case::unexpectedParticipants);
            const Contact invited = *contact;
            auto inviting = context_.guests->inviteGuest(invited, call.id, std::nullopt);
            co_await std::move(inviting);
            break;
        }
        case WaitingAction::merge: {
            const auto active = context_.activeCallID();
            if (!active) throwEnded();
            const parlume::VideoCallClient client(*configuration);
            auto proposing = client.proposeMerge(call.id, *active, token);
            co_await std::move(proposing);
            if (!token.isCancelled()) context_.proposedCalls.insert(call.id);
            break;
        }
        case WaitingAction::hold:
        case WaitingAction::replace: {
            // Only a direct call is taken in place of a direct one so far.
            const auto previous = context_.call ? std::optional(context_.call->id) : std::nullopt;
            if (call.source != WaitingCall::Source::direct || !previous || !context_.room) throwEnded();
            if (action == WaitingAction::hold) {
                holdCurrentCall();
            } else {
                // Leaves the current call, which goes on for the others when it has more than two.
                auto ending = context_.model.hangUps().hangUp(true);
                co_await std::move(ending);
            }
            auto taking = takeWaitingCall(call.id, *previous, camera, *configuration, directory, token);
            co_await std::move(taking);
            break;
        }
        }
    } catch (...) {
        if (token.isCancelled()) co_return;
        context_.waitingCallFeedback = descriptionOf(std::current_exception());
    }
    if (token.isCancelled()) co_return;
    if (action == WaitingAction::decline && context_.waitingCall && context_.waitingCall->id == call.id)
        context_.waitingCall.reset();
    finishAnswer(directory);
}

QCoro::Task<void> WaitingCalls::takeWaitingCall(QUuid id, QUuid previous, bool camera,
                                                parlume::RelayConfiguration configuration,
                                                QPointer<ConversationDirectory> directory, CancellationToken token)
{
    const parlume::VideoCallClient client(configuration);
    auto accepting = client.accept(id, previous, token);
    const VideoCall accepted = co_await std::move(accepting);
    token.throwIfCancelled();
    if (!directory || !directory->identity()) throwEnded();
    const Contact* contact = contactOf(*directory, accepted.caller);
    if (!contact) throw parlume::MessagingError(parlume::MessagingError::Case::unexpectedParticipants);
    context_.consent = Consent{accepted.id, camera};
    ++context_.revision;
    context_.session->applyDirectCall(accepted, client, *contact, *directory->identity(), *directory);
    context_.session->joinAcceptedCallIfNeeded();
}

void WaitingCalls::holdCurrentCall()
{
    const VideoCall held = *context_.call;
    const parlume::VideoCallClient client = *context_.client;
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    HeldCall record;
    record.id = held.id;
    record.notificationID = held.id;
    record.title = context_.contactName;
    // Kept alive with the camera off while another call runs.
    record.maintain = [client, id = held.id]() -> QCoro::Task<void> {
        auto keeping = client.presence(id, false);
        co_await std::move(keeping);
    };
    record.end = [client, id = held.id]() -> QCoro::Task<void> {
        auto ending = client.end(id);
        co_await std::move(ending);
    };
    // The relay the call was held on, and whether its microphone was on.
    std::optional<parlume::RelayConfiguration> relay;
    if (directory && directory->settings()) relay = directory->settings()->relayConfiguration();
    const bool microphone = context_.microphoneEnabled;
    // Back into the held call: the same call, its key and a fresh join of its room, on the relay it
    // was held on only: after a change of account, relay or device the call is not this one's.
    record.resume = [this, held, client, directory, relay, microphone](VideoCallModel& model) -> QCoro::Task<bool> {
        if (!directory || !directory->identity()) co_return false;
        std::optional<parlume::RelayConfiguration> now;
        if (directory->settings()) now = directory->settings()->relayConfiguration();
        if (now != relay) co_return false;
        const Contact* contact = contactOf(*directory, held.caller == client.device() ? held.callee : held.caller);
        if (!contact) co_return false;
        // The held call lives in this part's model: its consent is set where the model keeps it.
        context_.consent = Consent{held.id, false};
        try {
            model.applyDirectCall(held, client, *contact, *directory->identity(), *directory);
        } catch (...) {
            co_return false;
        }
        // A call held with its microphone off comes back with it off.
        context_.muteOnJoin = !microphone;
        model.joinAcceptedCallIfNeeded();
        co_return model.activeCallID() == held.id;
    };
    context_.heldCall = std::move(record);
    context_.session->tearDownCall(true, true);
    context_.holdHeartbeat = context_.launch(
        [this, maintain = context_.heldCall->maintain, id = held.id](CancellationToken token) -> QCoro::Task<void> {
            for (;;) {
                try {
                    auto keeping = maintain();
                    co_await std::move(keeping);
                } catch (const VideoCallError& error) {
                    if (token.isCancelled()) co_return;
                    if (error.is(VideoCallError::Case::ended) && context_.heldCall && context_.heldCall->id == id) {
                        // The held call ended on the relay: nothing is left to resume.
                        context_.heldCall.reset();
                        context_.publish();
                        co_return;
                    }
                } catch (...) { // A beat that fails is followed by the next one after the pause.
                }
                auto sleeping = context_.clock->trySleep(guestHeartbeatInterval, token);
                const bool slept = co_await std::move(sleeping);
                if (!slept) co_return;
            }
        });
    context_.publish();
}

QCoro::Task<void> WaitingCalls::runAnswer(std::function<QCoro::Task<void>()> work, std::function<void()> forget,
                                          CancellationToken token)
{
    try {
        auto running = work();
        co_await std::move(running);
        token.throwIfCancelled();
        forget();
    } catch (...) {
        token.throwIfCancelled(); // the model may be gone: nothing more is touched
        context_.waitingCallFeedback = descriptionOf(std::current_exception());
    }
}

void WaitingCalls::finishAnswer(ConversationDirectory* directory)
{
    context_.handlingWaitingCall = false;
    // Every task waiting on calls looks again at once.
    if (directory) directory->relayEvents().signal({RelayEvents::Topic::calls});
    context_.publish();
}

QCoro::Task<void> WaitingCalls::answerJoinRequest(parlume::CallJoinRequest request, bool accept)
{
    const CancellationToken token = context_.lifetime.token();
    const auto active = context_.activeCallID();
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (context_.handlingWaitingCall || !active || !context_.room || !directory || !directory->settings()) co_return;
    const parlume::RelayConfiguration configuration = directory->settings()->relayConfiguration();
    context_.handlingWaitingCall = true;
    context_.waitingCallFeedback.reset();
    context_.publish();
    const auto forget = [this, id = request.id] {
        std::erase_if(context_.joinRequests, [&](const parlume::CallJoinRequest& entry) { return entry.id == id; });
    };
    const Contact* contact = contactOf(*directory, request.requester);
    if (accept && (directory->stoppedStatus(request.requester) || !contact)) {
        context_.waitingCallFeedback = notAContactText;
    } else if (accept) {
        const Contact invited = *contact;
        auto answering =
            runAnswer([&] { return context_.guests->inviteGuest(invited, std::nullopt, request.id); }, forget, token);
        co_await std::move(answering);
    } else {
        auto answering = runAnswer(
            [&]() -> QCoro::Task<void> {
                const CallGuestClient client(configuration);
                auto declining = client.declineJoinRequest(request.id, *active, token);
                co_await std::move(declining);
            },
            forget, token);
        co_await std::move(answering);
    }
    finishAnswer(directory);
}

QCoro::Task<void> WaitingCalls::answerMergeProposal(parlume::CallMergeProposal proposal, bool accept)
{
    const CancellationToken token = context_.lifetime.token();
    if (context_.handlingWaitingCall || !context_.room ||
        !context_.isCallAdministrator(context_.room->localParticipant()))
        co_return;
    const auto active = context_.activeCallID();
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!active || !directory || !directory->settings()) co_return;
    const parlume::RelayConfiguration configuration = directory->settings()->relayConfiguration();
    context_.handlingWaitingCall = true;
    context_.waitingCallFeedback.reset();
    context_.publish();
    const auto forget = [this, waiting = proposal.waiting] {
        std::erase_if(context_.mergeProposals,
                      [&](const parlume::CallMergeProposal& entry) { return entry.waiting == waiting; });
    };
    const Contact* contact = contactOf(*directory, proposal.caller);
    if (accept && !contact) {
        context_.waitingCallFeedback = addAsContactText;
    } else if (accept && directory->stoppedStatus(proposal.caller)) {
        // The same test as for a join request: a removed or blocked account never gets the
        // call's key through a proposal either.
        context_.waitingCallFeedback = notAContactText;
    } else if (accept) {
        const Contact invited = *contact;
        auto answering = runAnswer(
            [&] { return context_.guests->inviteGuest(invited, proposal.waiting, std::nullopt); }, forget, token);
        co_await std::move(answering);
    } else {
        auto answering = runAnswer(
            [&]() -> QCoro::Task<void> {
                const parlume::VideoCallClient client(configuration);
                auto dismissing = client.dismissMerge(proposal.waiting, *active, token);
                co_await std::move(dismissing);
            },
            forget, token);
        co_await std::move(answering);
    }
    finishAnswer(directory);
}

} // namespace zelvo
