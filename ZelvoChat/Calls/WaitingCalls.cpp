// The second call that waits during a call, the held call, and the join requests and merge
// proposals answered from the waiting-call bar.

#include "ZelvoChat/Calls/WaitingCalls.h"

#include "ZelvoChat/Build/Logging.h"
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
    if (directory.context().stoppedStatus(incoming.caller)) return std::nullopt;
    const auto name = accountName(directory, incoming.caller);
    if (!name) return std::nullopt;
    return WaitingCall{incoming.id, *name, incoming.camera.value_or(false), WaitingCall::Source::direct,
                       incoming.caller};
}

std::optional<VideoCallModel::WaitingCall> WaitingCalls::waitingCallFor(const parlume::GroupRing& ring,
                                                                        ConversationDirectory& directory) const
{
    if (ring.id == context_.activeCallID() || context_.declinedInvitations.contains(ring.id)) return std::nullopt;
    for (const auto& group : directory.context().groups()) {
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
    if (directory.context().stoppedStatus(inviter)) return std::nullopt;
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

QCoro::Task<void> WaitingCalls::performWaitingAction(WaitingAction action, WaitingCall chosen, bool camera)
{
    const CancellationToken token = context_.lifetime.token();
    if (context_.handlingWaitingCall || context_.wakingHeldCall || context_.working || !context_.room) co_return;
    const std::optional<QUuid> current = context_.activeCallID();
    if (!current || !context_.waitingCall || context_.waitingCall->id != chosen.id) co_return;
    const WaitingCall call = *context_.waitingCall;
    // Held for the whole action: the settings, the relay events and the conversations.
    const QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!directory || !directory->context().settings()) co_return;
    const parlume::RelayConfiguration configuration = directory->context().settings()->relayConfiguration();
    std::optional<parlume::VideoCallClient> built;
    try {
        built.emplace(configuration);
    } catch (...) {
        // A relay configuration the client refuses: the waiting call stays as it is, its card too.
        qCWarning(lcCalls) << "The waiting call's action has no relay client:"
                           << failureSummary(std::current_exception());
        co_return;
    }
    const parlume::VideoCallClient client = *built;
    context_.handlingWaitingCall = true;
    context_.waitingCallFeedback.reset();
    context_.publish();
    std::exception_ptr failure;
    try {
        switch (action) {
        case WaitingAction::decline: {
            // A guest invitation is refused on the guest endpoint, a group ring only here: the
            // direct endpoint knows neither.
            if (call.source == WaitingCall::Source::direct) {
                auto declining = client.decline(call.id, token);
                co_await std::move(declining);
            } else if (call.source == WaitingCall::Source::guest) {
                const CallGuestClient guests(configuration);
                auto leaving = guests.leave(call.id, token);
                co_await std::move(leaving);
            }
            if (token.isCancelled()) co_return;
            context_.declinedInvitations.insert(call.id);
            if (context_.waitingCall && context_.waitingCall->id == call.id) context_.waitingCall.reset();
            break;
        }
        case WaitingAction::invite:
        case WaitingAction::merge: {
            auto acting = inviteOrMerge(action, call, *current, client, *directory);
            co_await std::move(acting);
            break;
        }
        case WaitingAction::hold:
        case WaitingAction::replace: {
            auto answering = holdOrReplace(action, call, *current, camera, client, directory, configuration, token);
            co_await std::move(answering);
            break;
        }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) co_return;
    if (failure) {
        if (!context_.activeCallID() && context_.heldCall) {
            auto resuming = context_.watch->resumeHeldCall();
            co_await std::move(resuming);
            if (token.isCancelled()) co_return;
        }
        bool adminOnly = false;
        try {
            std::rethrow_exception(failure);
        } catch (const parlume::MessagingError& error) {
            adminOnly = action == WaitingAction::invite && error.isRelayStatus(403);
        } catch (...) {
        }
        context_.waitingCallFeedback = adminOnly ? adminContactsOnlyText : descriptionOf(failure);
    }
    finishAnswer(directory);
}

QCoro::Task<void> WaitingCalls::inviteOrMerge(WaitingAction action, WaitingCall call, QUuid current,
                                              parlume::VideoCallClient client, ConversationDirectory& directory)
{
    // Once a merge was proposed for a call, neither choice does anything more for it; group
    // rings and guest invitations are neither invited nor merged; only contacts are invited.
    if (context_.proposedCalls.contains(call.id)) co_return;
    if (call.source != WaitingCall::Source::direct || !call.caller) co_return;
    const Contact* found = contactOf(directory, *call.caller);
    if (!found) co_return;
    const Contact contact = *found;
    if (action == WaitingAction::merge && !context_.isCallAdministrator(context_.room->localParticipant())) {
        auto proposing = client.proposeMerge(call.id, current, context_.lifetime.token());
        co_await std::move(proposing);
        context_.proposedCalls.insert(call.id);
        context_.waitingCallFeedback = proposalSentText;
        co_return;
    }
    auto inviting = context_.guests->inviteGuest(contact, call.id, std::nullopt);
    co_await std::move(inviting);
    if (context_.waitingCall && context_.waitingCall->id == call.id) context_.waitingCall.reset();
}

QCoro::Task<void> WaitingCalls::holdOrReplace(WaitingAction action, WaitingCall call, QUuid current, bool camera,
                                              parlume::VideoCallClient client,
                                              QPointer<ConversationDirectory> directory,
                                              parlume::RelayConfiguration configuration, CancellationToken token)
{
    const auto stillCurrent = [&] { return context_.activeCallID() == current; };
    auto asking = context_.session->ensureCameraPermission(camera);
    const bool allowed = co_await std::move(asking);
    token.throwIfCancelled();
    if (!allowed) {
        context_.waitingCallFeedback = context_.error;
        co_return;
    }
    if (!stillCurrent()) co_return;
    auto reading = client.status(current, false, false, token);
    const parlume::VideoCallStatus status = co_await std::move(reading);
    token.throwIfCancelled();
    if (!stillCurrent() || !directory) throwEnded();
    // The call that stays on hold once the waiting one is answered.
    std::optional<QUuid> previous;
    if (action == WaitingAction::hold)
        previous = current;
    else if (context_.heldCall)
        previous = context_.heldCall->id;
    auto preparing = prepareAnswer(call, status, client, *directory, configuration, previous, camera);
    const AnswerOperation answer = co_await std::move(preparing);
    token.throwIfCancelled();
    if (!stillCurrent()) throwEnded();
    if (action == WaitingAction::hold) {
        // Refused (a call is held already, or this one lacks what a held call needs): the answer
        // is dropped unrun and the waiting call keeps waiting.
        if (!held_.holdCurrentCall()) co_return;
    } else {
        // Left, not ended: a call of more than two goes on for the others. The user chose to
        // take the waiting call: the notes ask nothing here, and wait while they are being kept.
        if (!context_.model.notes().ending().keeping()) {
            auto leaving = context_.model.hangUps().leaveCall(true);
            co_await std::move(leaving);
        }
        token.throwIfCancelled();
        if (context_.activeCallID()) throw VideoCallError(VideoCallError::Case::busy);
    }
    if (const std::shared_ptr<CallTask> leaving = context_.roomDisconnect) {
        co_await leaving->waitForEnd();
        token.throwIfCancelled();
    }
    if (!directory || !directory->context().settings() ||
        directory->context().settings()->relayConfiguration() != configuration)
        throwEnded();
    auto answering = answer();
    co_await std::move(answering);
    token.throwIfCancelled();
    if (const std::shared_ptr<CallTask> joining = context_.joinTask) {
        co_await joining->waitForEnd();
        token.throwIfCancelled();
    }
    if (context_.room) co_return;
    if (context_.activeCallID()) {
        auto ending = context_.model.session().endCall();
        co_await std::move(ending);
        token.throwIfCancelled();
    }
    throwEnded();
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
    if (directory) directory->context().relayEvents().signal({RelayEvents::Topic::calls});
    context_.publish();
}

QCoro::Task<void> WaitingCalls::answerJoinRequest(parlume::CallJoinRequest request, bool accept)
{
    const CancellationToken token = context_.lifetime.token();
    const auto active = context_.activeCallID();
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (context_.handlingWaitingCall || !active || !context_.room || !directory || !directory->context().settings())
        co_return;
    const parlume::RelayConfiguration configuration = directory->context().settings()->relayConfiguration();
    context_.handlingWaitingCall = true;
    context_.waitingCallFeedback.reset();
    context_.publish();
    const auto forget = [this, id = request.id] {
        std::erase_if(context_.joinRequests, [&](const parlume::CallJoinRequest& entry) { return entry.id == id; });
    };
    const Contact* contact = contactOf(*directory, request.requester);
    if (accept && (directory->context().stoppedStatus(request.requester) || !contact)) {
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
    if (!active || !directory || !directory->context().settings()) co_return;
    const parlume::RelayConfiguration configuration = directory->context().settings()->relayConfiguration();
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
    } else if (accept && directory->context().stoppedStatus(proposal.caller)) {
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
