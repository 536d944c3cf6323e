// The guests of calls: the second call that waits during a call, the join requests and merge
// proposals answered from the waiting-call bar, the guest roster of this device's call with the
// guests panel's actions and meeting links, and this device's own guest sessions in other
// accounts' calls (offered like an incoming call, kept by heartbeats once answered).

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>
#include <map>

namespace zelvo {

using parlume::CallGuest;
using parlume::CallGuestClient;
using parlume::CallGuestInvitation;
using parlume::CallGuestRoster;
using parlume::CancellationToken;
using parlume::VideoCall;
using parlume::VideoCallError;

namespace {

// Marked noreturn so that code after a guard can dereference the optionals the guard has tested.
// The callers' handlers turn the error into text through descriptionOf.
[[noreturn]] void throwEnded()
{
    throw VideoCallError(VideoCallError::Case::ended);
}

// The pointer leads into the directory's own contact list and is good only until that list
// changes. Copy the contact before any co_await, as the callers that go on to invite do. Null
// means no settings or no such contact.
const VideoCallModel::Contact* contactOf(const ConversationDirectory& directory, const QUuid& account)
{
    const auto& settings = directory.settings();
    if (!settings) return nullptr;
    for (const auto& contact : settings->contacts) {
        if (contact.id == account) return &contact;
    }
    return nullptr;
}

// The conversation's own title, else the contact's profile name.
std::optional<QString> accountName(const ConversationDirectory& directory, const QUuid& account)
{
    const VideoCallModel::Contact* contact = contactOf(directory, account);
    if (!contact) return std::nullopt;
    if (const auto custom = directory.presentation(contact->id).customTitle) return *custom;
    return directory.profileName(*contact);
}

} // namespace

// ----- The waiting call -------------------------------------------------------------------------

std::optional<VideoCallModel::WaitingCall> VideoCallModel::waitingCallFor(const parlume::VideoCall& incoming,
                                                                          ConversationDirectory& directory) const
{
    // Nothing is offered for the call already running, one declined on this device, a stopped
    // account or a caller who is not a contact.
    if (incoming.id == activeCallID() || declinedInvitations_.contains(incoming.id)) return std::nullopt;
    if (directory.stoppedStatus(incoming.caller)) return std::nullopt;
    const auto name = accountName(directory, incoming.caller);
    if (!name) return std::nullopt;
    // The caller is filled in for direct calls only. The invite action depends on it, so group and
    // guest entries cannot be turned into guests of the current call.
    return WaitingCall{incoming.id, *name, incoming.camera.value_or(false), WaitingCall::Source::direct,
                       incoming.caller};
}

// A group ring counts only when the group is known here and its membership has been accepted; the
// title then comes from the local group, not from the ring.
std::optional<VideoCallModel::WaitingCall> VideoCallModel::waitingCallFor(const parlume::GroupRing& ring,
                                                                          ConversationDirectory& directory) const
{
    if (ring.id == activeCallID() || declinedInvitations_.contains(ring.id)) return std::nullopt;
    for (const auto& group : directory.groups()) {
        if (group.id() == ring.group && group.accepted)
            return WaitingCall{ring.id, group.details.group.title, ring.camera, WaitingCall::Source::group, {}};
    }
    return std::nullopt;
}

// Two ids are at play: the call the invitation leads to is compared with the active and held
// calls, while the entry returned carries the invitation's own id, which the decline action later
// passes to leave().
std::optional<VideoCallModel::WaitingCall> VideoCallModel::waitingCallFor(const CallGuestInvitation& invitation,
                                                                          ConversationDirectory& directory) const
{
    if (invitation.call == activeCallID()) return std::nullopt;
    // The held call is still this device's own, so an invitation into it is not shown as a new
    // call.
    if (heldCall_ && heldCall_->id == invitation.call) return std::nullopt;
    // Keyed by the invitation, not by the call it leads to.
    if (declinedInvitations_.contains(invitation.id)) return std::nullopt;
    const QUuid inviter = invitation.packet.sender;
    if (directory.stoppedStatus(inviter)) return std::nullopt;
    const auto name = accountName(directory, inviter);
    if (!name) return std::nullopt;
    return WaitingCall{invitation.id, *name, invitation.camera, WaitingCall::Source::guest, {}};
}

// Turns one relay status into what the waiting-call bar shows. Lists missing from the status count
// as empty, so proposals and requests the relay no longer reports disappear. Candidates are
// gathered in a fixed order: direct call, group rings, guest invitations.
void VideoCallModel::updateWaitingCall(const parlume::VideoCallStatus& status, ConversationDirectory& directory)
{
    mergeProposals_ = status.proposals.value_or(std::vector<parlume::CallMergeProposal>{});
    joinRequests_ = status.joinRequests.value_or(std::vector<parlume::CallJoinRequest>{});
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
    // With candidates A, B and C and C already on offer, C stays; once C is no longer reported,
    // the choice falls to A, the first in the list. The entry is taken from the new list, so a
    // changed name or camera flag comes through.
    if (waitingCall_) {
        const auto same = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const WaitingCall& candidate) { return candidate.id == waitingCall_->id; });
        if (same != candidates.end()) choice = *same;
    }
    if (!choice && !candidates.empty()) choice = candidates.front();
    if (choice != waitingCall_) {
        waitingCall_ = choice;
        // The feedback belongs to the entry shown before, so it goes when the entry changes.
        waitingCallFeedback_.reset();
    }
    if (!choice) {
        proposedCalls_.clear();
    } else {
        // Keeps at most the mark of the call on offer. Marks of calls that have gone are dropped,
        // so the set does not grow over a long call.
        const bool proposed = proposedCalls_.contains(choice->id);
        proposedCalls_.clear();
        if (proposed) proposedCalls_.insert(choice->id);
    }
}

// Empty when the directory is gone or the account is not a contact, which lets callers choose
// their own fallback.
std::optional<QString> VideoCallModel::contactDisplayName(const QUuid& account) const
{
    const ConversationDirectory* directory = guestDirectory_.data();
    if (!directory) return std::nullopt;
    return accountName(*directory, account);
}

// Looks in guestContacts_ first, which leaves out stopped accounts: a removed or blocked person
// appears under the temporary name even if the directory still knows a title for them.
QString VideoCallModel::guestDisplayName(const QUuid& account) const
{
    for (const Contact& contact : guestContacts_) {
        if (contact.id != account) continue;
        if (const auto name = contactDisplayName(account)) return *name;
    }
    return temporaryGuestName;
}

// Runs one choice from the waiting-call bar. handlingWaitingCall_ is raised before the first wait
// and lowered by finishAnswer, so a second tap meanwhile does nothing. Errors thrown by any
// branch, including those from inviteGuest and takeWaitingCall, meet in the one handler and become
// feedback in the bar.
QCoro::Task<void> VideoCallModel::performWaitingAction(WaitingAction action, WaitingCall call, bool camera)
{
    const CancellationToken token = lifetime_.token();
    if (handlingWaitingCall_ || wakingHeldCall_) co_return;
    const auto configuration = actionConfiguration();
    if (!configuration) co_return;
    QPointer<ConversationDirectory> directory = guestDirectory_;
    handlingWaitingCall_ = true;
    waitingCallFeedback_.reset();
    publish();
    try {
        switch (action) {
        case WaitingAction::decline: {
            // Never offered again on this device, whatever the relay answers.
            declinedInvitations_.insert(call.id);
            // A group ring is declined on this device only: neither branch matches it, so nothing
            // is sent to the relay.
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
            // An entry without a caller, or whose caller is no longer a contact, gives null here
            // and ends as unexpectedParticipants.
            const Contact* contact = directory && call.caller ? contactOf(*directory, *call.caller) : nullptr;
            if (!contact) throw parlume::MessagingError(parlume::MessagingError::Case::unexpectedParticipants);
            // Copied because the pointer leads into the contact list, which may change while the
            // invitation is under way.
            const Contact invited = *contact;
            auto inviting = inviteGuest(invited, call.id, std::nullopt);
            co_await std::move(inviting);
            break;
        }
        case WaitingAction::merge: {
            const auto active = activeCallID();
            if (!active) throwEnded();
            const parlume::VideoCallClient client(*configuration);
            auto proposing = client.proposeMerge(call.id, *active, token);
            co_await std::move(proposing);
            // Marked only after the relay took the proposal, so a failed attempt leaves the call
            // unmarked.
            if (!token.isCancelled()) proposedCalls_.insert(call.id);
            break;
        }
        case WaitingAction::hold:
        case WaitingAction::replace: {
            // Only a direct call is taken in place of a direct one so far.
            const auto previous = call_ ? std::optional(call_->id) : std::nullopt;
            // previous is empty during a group call or a guest session, and room_ is empty until
            // the media room is joined. In those cases the action stops before the current call is
            // touched.
            if (call.source != WaitingCall::Source::direct || !previous || !room_) throwEnded();
            if (action == WaitingAction::hold) {
                // The current call is put away before the new one is accepted, because both use
                // the same fields: call_, client_, key_ and room_.
                holdCurrentCall();
            } else {
                auto ending = endCall();
                co_await std::move(ending);
            }
            auto taking = takeWaitingCall(call.id, *previous, camera, *configuration, directory, token);
            co_await std::move(taking);
            break;
        }
        }
    } catch (...) {
        // Leaves without finishAnswer: on cancellation the model may be gone, so its flags must
        // not be written.
        if (token.isCancelled()) co_return;
        waitingCallFeedback_ = descriptionOf(std::current_exception());
    }
    if (token.isCancelled()) co_return;
    // Clears the bar without waiting for the next status. The id is checked because a status that
    // arrived during the request may have put another call there.
    if (action == WaitingAction::decline && waitingCall_ && waitingCall_->id == call.id) waitingCall_.reset();
    finishAnswer(directory);
}

// Accepts the waiting call, naming the call it takes over from, then applies and joins it like an
// ordinary answer. It catches nothing itself: its errors are meant for the handler in
// performWaitingAction.
QCoro::Task<void> VideoCallModel::takeWaitingCall(QUuid id, QUuid previous, bool camera,
                                                  parlume::RelayConfiguration configuration,
                                                  QPointer<ConversationDirectory> directory, CancellationToken token)
{
    const parlume::VideoCallClient client(configuration);
    auto accepting = client.accept(id, previous, token);
    const VideoCall accepted = co_await std::move(accepting);
    token.throwIfCancelled();
    // Checked after the wait, since the account may have been closed while the relay was
    // answering.
    if (!directory || !directory->identity()) throwEnded();
    const Contact* contact = contactOf(*directory, accepted.caller);
    if (!contact) throw parlume::MessagingError(parlume::MessagingError::Case::unexpectedParticipants);
    // Stored before the join, so that the call counts as answered here with the chosen camera
    // setting; endCall reads the same consent to tell an end from a decline.
    consent_ = Consent{accepted.id, camera};
    ++revision_;
    applyDirectCall(accepted, client, *contact, *directory->identity(), *directory);
    joinAcceptedCallIfNeeded();
}

// Packs the running direct call into a record of closures, tears down the active state and starts
// a separate heartbeat. Call it only with call_ and client_ set, as both are dereferenced at once.
// The closures own copies of the call and the client, so they do not depend on fields the teardown
// or the next call overwrites.
void VideoCallModel::holdCurrentCall()
{
    const VideoCall held = *call_;
    const parlume::VideoCallClient client = *client_;
    QPointer<ConversationDirectory> directory = guestDirectory_;
    HeldCall record;
    record.id = held.id;
    record.notificationID = held.id;
    record.title = contactName_;
    // Kept alive with the camera off while another call runs.
    record.maintain = [client, id = held.id]() -> QCoro::Task<void> {
        auto keeping = client.presence(id, false);
        co_await std::move(keeping);
    };
    record.end = [client, id = held.id]() -> QCoro::Task<void> {
        auto ending = client.end(id);
        co_await std::move(ending);
    };
    // Back into the held call: the same call, its key and a fresh join of its room.
    record.resume = [held, client, directory](VideoCallModel& model) -> QCoro::Task<bool> {
        if (!directory || !directory->identity()) co_return false;
        // The peer is whichever side is not this one: if the client's own id is the caller, the
        // contact is the callee, otherwise the caller.
        const Contact* contact = contactOf(*directory, held.caller == client.device() ? held.callee : held.caller);
        if (!contact) co_return false;
        // A resumed call comes back with the camera off, as it was reported to the relay while on
        // hold.
        model.consent_ = Consent{held.id, false};
        try {
            model.applyDirectCall(held, client, *contact, *directory->identity(), *directory);
        } catch (...) {
            co_return false;
        }
        model.joinAcceptedCallIfNeeded();
        co_return model.activeCallID() == held.id;
    };
    heldCall_ = std::move(record);
    tearDownCall(true, true);
    // Beats first and sleeps afterwards, so the relay hears of the held call at once. maintain is
    // copied out of heldCall_, since record has been moved from, and the copy keeps the closure
    // alive for the loop even after heldCall_ is reset.
    holdHeartbeat_ =
        launch([this, maintain = heldCall_->maintain, id = held.id](CancellationToken token) -> QCoro::Task<void> {
            for (;;) {
                try {
                    auto keeping = maintain();
                    co_await std::move(keeping);
                } catch (const VideoCallError& error) {
                    if (token.isCancelled()) co_return;
                    // Only an explicit ended answer for this same held call drops it. Other
                    // failures are ignored and the next beat, one interval later, tries again.
                    if (error.is(VideoCallError::Case::ended) && heldCall_ && heldCall_->id == id) {
                        // The held call ended on the relay: nothing is left to resume.
                        heldCall_.reset();
                        publish();
                        co_return;
                    }
                } catch (...) {
                }
                auto sleeping = clock_->trySleep(guestHeartbeatInterval, token);
                const bool slept = co_await std::move(sleeping);
                if (!slept) co_return;
            }
        });
    publish();
}

// ----- Join requests and merge proposals --------------------------------------------------------

QCoro::Task<void> VideoCallModel::runAnswer(std::function<QCoro::Task<void>()> work, std::function<void()> forget,
                                            CancellationToken token)
{
    try {
        auto running = work();
        co_await std::move(running);
        token.throwIfCancelled();
        forget();
    } catch (...) {
        token.throwIfCancelled(); // the model may be gone: nothing more is touched
        waitingCallFeedback_ = descriptionOf(std::current_exception());
    }
}

// Undoes the mark set at the start of an answer. Each path that raised handlingWaitingCall_ and
// was not cancelled must come through here, otherwise later answers and new direct calls stay
// blocked. A null directory only skips the signal.
void VideoCallModel::finishAnswer(ConversationDirectory* directory)
{
    handlingWaitingCall_ = false;
    // Every task waiting on calls looks again at once.
    if (directory) directory->relayEvents().signal({RelayEvents::Topic::calls});
    publish();
}

// Letting someone in means inviting them as a guest with the request's id attached; refusing is a
// plain request to the relay. Both go through runAnswer, so success removes the entry and failure
// shows a text.
QCoro::Task<void> VideoCallModel::answerJoinRequest(parlume::CallJoinRequest request, bool accept)
{
    const CancellationToken token = lifetime_.token();
    const auto active = activeCallID();
    QPointer<ConversationDirectory> directory = guestDirectory_;
    if (handlingWaitingCall_ || !active || !room_ || !directory || !directory->settings()) co_return;
    const parlume::RelayConfiguration configuration = directory->settings()->relayConfiguration();
    handlingWaitingCall_ = true;
    waitingCallFeedback_.reset();
    publish();
    // Matched by id at the time it runs, since joinRequests_ may have been replaced by a newer
    // status during the wait.
    const auto forget = [this, id = request.id] {
        std::erase_if(joinRequests_, [&](const parlume::CallJoinRequest& entry) { return entry.id == id; });
    };
    const Contact* contact = contactOf(*directory, request.requester);
    // The contact test applies to accepting only: a request from an unknown or stopped account can
    // still be declined.
    if (accept && (directory->stoppedStatus(request.requester) || !contact)) {
        waitingCallFeedback_ = notAContactText;
    } else if (accept) {
        // This copy lives until the co_await below it has finished, which the reference captured
        // by the lambda needs.
        const Contact invited = *contact;
        auto answering = runAnswer([&] { return inviteGuest(invited, std::nullopt, request.id); }, forget, token);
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

// Works like answerJoinRequest, with two differences: only an administrator of the call may
// answer, and a proposal is identified by the waiting call it concerns. Accepting invites that
// call's caller as a guest and names the waiting call in the invitation.
QCoro::Task<void> VideoCallModel::answerMergeProposal(parlume::CallMergeProposal proposal, bool accept)
{
    const CancellationToken token = lifetime_.token();
    // The local participant carries the administrator role, so the room must be tested before it
    // is read.
    if (handlingWaitingCall_ || !room_ || !isCallAdministrator(room_->localParticipant())) co_return;
    const auto active = activeCallID();
    QPointer<ConversationDirectory> directory = guestDirectory_;
    if (!active || !directory || !directory->settings()) co_return;
    const parlume::RelayConfiguration configuration = directory->settings()->relayConfiguration();
    handlingWaitingCall_ = true;
    waitingCallFeedback_.reset();
    publish();
    const auto forget = [this, waiting = proposal.waiting] {
        std::erase_if(mergeProposals_,
                      [&](const parlume::CallMergeProposal& entry) { return entry.waiting == waiting; });
    };
    const Contact* contact = contactOf(*directory, proposal.caller);
    // Tested before the stopped status so that an unknown caller gets the hint to add them as a
    // contact, while a known but stopped one gets the refusal.
    if (accept && !contact) {
        waitingCallFeedback_ = addAsContactText;
    } else if (accept && directory->stoppedStatus(proposal.caller)) {
        // The same test as for a join request: a removed or blocked account never gets the
        // call's key through a proposal either.
        waitingCallFeedback_ = notAContactText;
    } else if (accept) {
        const Contact invited = *contact;
        auto answering = runAnswer([&] { return inviteGuest(invited, proposal.waiting, std::nullopt); }, forget, token);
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

// ----- The roster and the guest actions ---------------------------------------------------------

void VideoCallModel::applyGuestRoster(const CallGuestRoster& roster, const QUuid& call, const QUuid& device,
                                      ConversationDirectory& directory)
{
    // The device and directory are stored even when the roster turns out unchanged, because
    // actionConfiguration, invitedByThisDevice and the guest actions read them.
    guestDevice_ = device;
    guestDirectory_ = &directory;
    std::vector<Contact> contacts;
    if (const auto& settings = directory.settings()) {
        for (const Contact& contact : settings->contacts) {
            if (!directory.stoppedStatus(contact.id)) contacts.push_back(contact);
        }
    }
    // Must come before the names are built below: guestDisplayName looks people up in
    // guestContacts_, and an outdated list would give a contact the temporary name.
    if (contacts != guestContacts_) guestContacts_ = std::move(contacts);
    // Rebuilt from the call's native members each time, so a guest who has left loses their entry.
    // Only guests who have joined are added, keyed by the room identity made from the roster entry
    // and not from the account.
    std::map<QString, QString> names = nativeScreenOwnerNames_;
    for (const CallGuest& guest : roster.guests) {
        if (guest.joined) names[mediaParticipantIdentity(call, guest.id)] = guestDisplayName(guest.guest);
    }
    if (names != screenOwnerNames_) screenOwnerNames_ = std::move(names);
    // The names and contacts above can change while the roster stays the same, so observers are
    // told even on this early exit.
    if (guestRoster_ == roster) {
        publish();
        return;
    }
    // Keeps the order stable across reloads. With [a, b, c] stored and a roster of c, a, d, b is
    // erased and d appended, giving [a, c, d] whatever order the relay uses.
    std::erase_if(cameraInvitationOrder_, [&](const QUuid& id) {
        return std::none_of(roster.guests.begin(), roster.guests.end(), [&](const CallGuest& g) { return g.id == id; });
    });
    for (const CallGuest& guest : roster.guests) {
        if (std::find(cameraInvitationOrder_.begin(), cameraInvitationOrder_.end(), guest.id) ==
            cameraInvitationOrder_.end())
            cameraInvitationOrder_.push_back(guest.id);
    }
    guestRoster_ = roster;
    publish();
}

// Empty when the directory has gone or has no settings. Callers fetch it for each action, so a
// changed relay configuration is picked up the next time.
std::optional<parlume::RelayConfiguration> VideoCallModel::actionConfiguration() const
{
    const ConversationDirectory* directory = guestDirectory_.data();
    if (!directory || !directory->settings()) return std::nullopt;
    return directory->settings()->relayConfiguration();
}

QCoro::Task<void> VideoCallModel::reloadRoster(CallGuestClient client, QUuid call, CancellationToken token)
{
    QPointer<ConversationDirectory> directory = guestDirectory_;
    auto reading = client.roster(call, token);
    const CallGuestRoster roster = co_await std::move(reading);
    // The answer is dropped if the active call changed during the request; otherwise one call's
    // guests would appear in another.
    if (token.isCancelled() || activeCallID() != call || !directory) co_return;
    applyGuestRoster(roster, call, client.device(), *directory);
}

// Sends the call's key to a contact and reloads the roster so that the new entry shows. waiting
// and joinRequest tie the invitation to a merge proposal or a join request; both are empty for a
// plain one. It throws on failure, and callers such as runAnswer turn that into feedback.
QCoro::Task<void> VideoCallModel::inviteGuest(Contact contact, std::optional<QUuid> waiting,
                                              std::optional<QUuid> joinRequest)
{
    const CancellationToken token = lifetime_.token();
    QPointer<ConversationDirectory> directory = guestDirectory_;
    // A guest cannot invite others: guestSession_ must be empty, and the media room joined.
    if (!directory || !room_ || guestSession_) throwEnded();
    const auto call = activeCallID();
    if (!call || !key_ || !directory->identity() || !directory->settings()) throwEnded();
    const CallGuestClient client(directory->settings()->relayConfiguration());
    // The key and identity are copied before the wait, because a teardown meanwhile may clear key_
    // or close the directory.
    const QByteArray key = *key_;
    const parlume::DeviceIdentity identity = *directory->identity();
    // The room shows no remote camera state yet: the local camera decides.
    const bool camera = cameraEnabled_;
    auto inviting = client.invite(std::move(contact), *call, key, camera, identity,
                                  {.waiting = waiting, .joinRequest = joinRequest}, token);
    co_await std::move(inviting);
    // Stops here on cancellation, before reloadRoster reads the model again.
    token.throwIfCancelled();
    auto reloading = reloadRoster(client, *call, token);
    co_await std::move(reloading);
}

// Takes the guest's roster entry, not their account. As with inviting, a device that is itself a
// guest is refused, and the roster is read again afterwards instead of being edited locally.
QCoro::Task<void> VideoCallModel::removeGuest(QUuid entry)
{
    const CancellationToken token = lifetime_.token();
    const auto configuration = actionConfiguration();
    const auto call = activeCallID();
    if (!guestDirectory_ || guestSession_ || !call || !configuration) throwEnded();
    const CallGuestClient client(*configuration);
    auto removing = client.remove(entry, token);
    co_await std::move(removing);
    token.throwIfCancelled();
    auto reloading = reloadRoster(client, *call, token);
    co_await std::move(reloading);
}

// All conditions must hold: the roster grants exclusion, the local participant is an
// administrator, the target is not one, and an account can be read from the target. A roster that
// does not mention the right counts as a refusal.
bool VideoCallModel::canExclude(const MediaParticipant& participant) const
{
    if (!guestRoster_ || !guestRoster_->canExclude.value_or(false) || !room_) return false;
    if (!isCallAdministrator(room_->localParticipant()) || isCallAdministrator(participant)) return false;
    return participantAccountID(participant).has_value();
}

// Repeats the canExclude test at the moment of the action, since the roster or the roles may have
// changed since the button was shown. Exclusion goes by account, whereas removeGuest goes by
// roster entry.
QCoro::Task<void> VideoCallModel::excludeParticipant(MediaParticipant participant)
{
    const CancellationToken token = lifetime_.token();
    const auto account = participantAccountID(participant);
    if (!canExclude(participant) || !account) throwEnded();
    const auto configuration = actionConfiguration();
    const auto call = activeCallID();
    if (!call || !configuration) throwEnded();
    const CallGuestClient client(*configuration);
    auto excluding = client.exclude(*account, *call, token);
    co_await std::move(excluding);
    token.throwIfCancelled();
    auto reloading = reloadRoster(client, *call, token);
    co_await std::move(reloading);
}

// Follows cameraInvitationOrder_ instead of the roster's own order, so guests keep their places
// when a reload lists them differently. Empty before the first roster.
std::vector<CallGuest> VideoCallModel::orderedGuests() const
{
    std::vector<CallGuest> out;
    if (!guestRoster_) return out;
    for (const QUuid& id : cameraInvitationOrder_) {
        const auto found = std::find_if(guestRoster_->guests.begin(), guestRoster_->guests.end(),
                                        [&](const CallGuest& guest) { return guest.id == id; });
        if (found != guestRoster_->guests.end()) out.push_back(*found);
    }
    return out;
}

std::vector<VideoCallModel::Contact> VideoCallModel::invitableGuestContacts() const
{
    std::vector<Contact> out;
    if (!guestRoster_) return out;
    // Native members and guests are both left out, including guests who have been invited but have
    // not joined yet. With contacts a, b, c, member a and invited guest b, only c remains.
    std::set<QUuid> inCall(guestRoster_->members.begin(), guestRoster_->members.end());
    for (const CallGuest& guest : guestRoster_->guests)
        inCall.insert(guest.guest);
    for (const Contact& contact : guestContacts_) {
        if (!inCall.contains(contact.id)) out.push_back(contact);
    }
    return out;
}

// False until a roster has been applied, because guestDevice_ is set there.
bool VideoCallModel::invitedByThisDevice(const CallGuest& guest) const
{
    return guestDevice_ && *guestDevice_ == guest.inviter;
}

// Refreshes the account, then gives each invitable contact one availability. An active call wins
// over the profile: someone marked on vacation but in a video call is shown as video. An empty map
// stands for no directory, a failed refresh or a result that came too late.
QCoro::Task<std::map<QUuid, VideoCallModel::GuestAvailability>> VideoCallModel::refreshGuestCandidates(QDateTime at)
{
    using Availability = std::map<QUuid, GuestAvailability>;
    const CancellationToken token = lifetime_.token();
    QPointer<ConversationDirectory> directory = guestDirectory_;
    if (!directory) co_return Availability{};
    try {
        auto refreshing = directory->refreshAccount(token);
        co_await std::move(refreshing);
    } catch (...) {
        co_return Availability{};
    }
    // The model may have moved to another directory during the refresh; contacts and statuses from
    // two accounts must not be mixed.
    if (token.isCancelled() || !directory || directory != guestDirectory_) co_return Availability{};
    std::vector<parlume::FriendStatus::ActiveCall> calls;
    if (const auto& status = directory->friendStatus(); status && status->calls) calls = *status->calls;
    Availability out;
    for (const Contact& contact : invitableGuestContacts()) {
        const auto call = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.peer == contact.id; });
        if (call != calls.end()) {
            out[contact.id] = call->camera ? GuestAvailability::video : GuestAvailability::audio;
            continue;
        }
        const auto profile = directory->contactProfiles().find(contact.id);
        if (profile == directory->contactProfiles().end()) {
            out[contact.id] = GuestAvailability::none;
            continue;
        }
        switch (profile->second.presenceStatus(at)) {
        case parlume::ProfilePresence::Status::none:
            out[contact.id] = GuestAvailability::none;
            break;
        case parlume::ProfilePresence::Status::vacation:
            out[contact.id] = GuestAvailability::vacation;
            break;
        // Temporary and busy are both shown as away; the list makes no finer distinction.
        case parlume::ProfilePresence::Status::temporary:
        case parlume::ProfilePresence::Status::busy:
            out[contact.id] = GuestAvailability::away;
            break;
        }
    }
    co_return out;
}

// ----- Meeting links ----------------------------------------------------------------------------

QCoro::Task<void> VideoCallModel::createMeetingLink()
{
    const CancellationToken token = lifetime_.token();
    const auto call = activeCallID();
    const auto configuration = actionConfiguration();
    if (!call || !key_ || !room_ || guestSession_ || !configuration)
        throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
    // One creation at a time: a second tap while the relay works makes no second link.
    if (creatingMeetingLink_) co_return;
    const CallGuestClient client(*configuration);
    // The id is chosen here, before the request, so the link can be revoked later without reading
    // anything out of the address returned.
    const QUuid id = QUuid::createUuid();
    const QByteArray key = *key_;
    creatingMeetingLink_ = true;
    publish();
    QUrl link;
    try {
        auto creating = client.createMeetingLink(*call, key, id, token);
        link = co_await std::move(creating);
    } catch (...) {
        if (token.isCancelled()) co_return;
        // Lowered before rethrowing, otherwise one failed attempt would block every later one at
        // the guard above.
        creatingMeetingLink_ = false;
        publish();
        throw;
    }
    if (token.isCancelled()) co_return;
    creatingMeetingLink_ = false;
    // call still holds the id from the start of the method, so this catches both a call that ended
    // and one that was replaced.
    if (activeCallID() != call) {
        // The call ended or changed meanwhile: the link, which carries its key, is withdrawn.
        launch([client, id](CancellationToken) -> QCoro::Task<void> {
            auto revoking = client.revoke(id);
            co_await std::move(revoking);
        });
        publish();
        co_return;
    }
    // The link replaced carries the same key: it is withdrawn too, not left open.
    if (const auto replaced = std::exchange(meetingLinkID_, id)) {
        launch([client, old = *replaced](CancellationToken) -> QCoro::Task<void> {
            auto revoking = client.revoke(old);
            co_await std::move(revoking);
        });
    }
    meetingLink_ = link;
    publish();
}

// A failed request is thrown to the caller before the fields are cleared, so the link stays
// visible and can be revoked again.
QCoro::Task<void> VideoCallModel::revokeMeetingLink()
{
    const CancellationToken token = lifetime_.token();
    if (!meetingLinkID_) co_return;
    const auto configuration = actionConfiguration();
    if (!configuration) co_return;
    const QUuid id = *meetingLinkID_;
    const CallGuestClient client(*configuration);
    auto revoking = client.revoke(id, token);
    co_await std::move(revoking);
    if (token.isCancelled()) co_return;
    // A new link may have been created during the request; its id and address must then stay.
    if (meetingLinkID_ == id) {
        meetingLinkID_.reset();
        meetingLink_.reset();
    }
    publish();
}

// ----- This device as a guest -------------------------------------------------------------------

QCoro::Task<void> VideoCallModel::guestHeartbeat(CallGuestClient client, parlume::RelayConfiguration configuration,
                                                 ConversationDirectory& directory,
                                                 std::optional<std::vector<CallGuestInvitation>> invitations,
                                                 CancellationToken cancellation)
{
    // Stops for either reason: the model going away or the caller cancelling this pass.
    const CancellationToken token = CancellationToken::combined(lifetime_.token(), cancellation);
    if (token.isCancelled()) co_return;
    QPointer<ConversationDirectory> held(&directory);
    const auto& settings = directory.settings();
    if (!settings || settings->relayConfiguration() != configuration || working_) co_return;
    // User actions such as answering raise revision_. After each wait a different value means that
    // the result describes an earlier state and must not be applied.
    const std::int64_t revision = revision_;
    const auto failed = [&](std::exception_ptr failure) {
        if (token.isCancelled() || revision_ != revision || !guestSession_) return;
        try {
            std::rethrow_exception(failure);
        } catch (const VideoCallError& error) {
            // An ended answer alone is not enough to drop the session: confirmCallMissing must
            // agree as well. Other errors leave the session as it is.
            if (error.is(VideoCallError::Case::ended) && confirmCallMissing("guest heartbeat"))
                tearDownCall(false, false);
        } catch (...) {
            // Dropped: a later pass tries again.
        }
    };

    if (guestSession_ && (connecting_ || lastGuestCheck_)) {
        if (connecting_) co_return;
        // Measured on the continuous clock: a wall clock set back neither stops nor hurries them.
        if (now() - *lastGuestCheck_ < guestHeartbeatInterval) co_return;
        // Set before the request, so a failed keep-alive also waits a full interval before the
        // next one.
        lastGuestCheck_ = now();
        const QUuid id = guestSession_->invitation.id;
        try {
            // The camera is reported as on only while a room is joined.
            auto keeping = client.keep(id, room_ && cameraEnabled_, token);
            co_await std::move(keeping);
        } catch (...) {
            failed(std::current_exception());
            co_return;
        }
        // The relay has just confirmed the place, so any earlier suspicion that the call was
        // missing starts over.
        if (!token.isCancelled() && revision_ == revision) relayMissingSince_.reset();
        co_return;
    }
    if (!guestSession_) {
        if (const auto active = activeCallID()) {
            if (!room_) co_return;
            try {
                auto reading = client.roster(*active, token);
                const CallGuestRoster roster = co_await std::move(reading);
                if (token.isCancelled() || revision_ != revision || !held) co_return;
                applyGuestRoster(roster, *active, client.device(), *held);
            } catch (...) {
                // A failed reload is tried again on the next pass.
            }
            co_return;
        }
    }
    std::vector<CallGuestInvitation> list;
    // The caller may already have the list from a status; the relay is asked only when it does
    // not.
    if (invitations) {
        list = *invitations;
    } else {
        try {
            auto reading = client.invitations(token);
            list = co_await std::move(reading);
        } catch (...) {
            failed(std::current_exception());
            co_return;
        }
    }
    if (token.isCancelled() || revision_ != revision || working_ || !held || !held->identity()) co_return;
    if (guestSession_) {
        const QUuid id = guestSession_->invitation.id;
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const CallGuestInvitation& invitation) { return invitation.id == id; });
        // An unanswered offer lasts only as long as the relay lists it; when the inviter withdraws
        // it or it runs out, the ringing ends here.
        if (!listed && !lastGuestCheck_) tearDownCall(false, false);
        co_return;
    }
    // Offers one invitation per pass, the first that was not declined, comes from a contact who is
    // not stopped, and whose key opens on this device.
    for (const CallGuestInvitation& invitation : list) {
        if (declinedInvitations_.contains(invitation.id)) continue;
        const Contact* contact = contactOf(*held, invitation.packet.sender);
        if (!contact || held->stoppedStatus(contact->id)) continue;
        QByteArray key;
        try {
            key = invitation.callKey(client.device(), *held->identity(), *contact);
        } catch (...) {
            continue; // a box that does not open for this device leaves no trace
        }
        offerGuestInvitation(invitation, *contact, key, client, configuration, *held);
        co_return;
    }
}

// Sets up the same fields an incoming direct call uses, except call_, which stays empty:
// answerCall and endCall recognise a guest session by exactly that. The names and room identity of
// the inviter are entered as the native member, and applyGuestRoster later builds on them.
void VideoCallModel::offerGuestInvitation(const CallGuestInvitation& invitation, const Contact& contact, QByteArray key,
                                          const CallGuestClient& client,
                                          const parlume::RelayConfiguration& configuration,
                                          ConversationDirectory& directory)
{
    if (activeCallID()) tearDownCall(false, false);
    key_ = std::move(key);
    const auto custom = directory.presentation(contact.id).customTitle;
    contactName_ = custom ? *custom : directory.profileName(contact);
    incoming_ = true;
    const QString identity = mediaParticipantIdentity(invitation.call, contact.id);
    nativeMemberIDs_ = {{identity, contact.id}};
    nativeScreenOwnerNames_ = {{identity, contactName_}};
    screenOwnerNames_ = nativeScreenOwnerNames_;
    guestDirectory_ = &directory;
    // A screenshot taken as a guest goes to the conversation with the one who invited.
    captureDestination_ = captureInto(directory, contact);
    guestSession_ = GuestSession{invitation, client};
    try {
        // The ring is watched by the invitation's id, which is also the id used to leave.
        watchIncomingCall(invitation.id, parlume::VideoCallClient(configuration));
    } catch (...) {
        // Offered without the watch of its ring.
    }
    updateRingtone();
    publish();
}

QCoro::Task<void> VideoCallModel::answerGuestInvitation(bool camera)
{
    // lastGuestCheck_ is set a few lines below, so a second answer to the same invitation returns
    // here.
    if (!guestSession_ || connecting_ || room_ || lastGuestCheck_) co_return;
    const GuestSession session = *guestSession_;
    // The consent names the call, while the decline list and the keep-alive use the invitation's
    // id.
    consent_ = Consent{session.invitation.call, camera};
    cameraChoice_ = camera;
    // Joined from now on: the heartbeats start counting from the answer.
    lastGuestCheck_ = now();
    connecting_ = true;
    ++revision_;
    error_.reset();
    stopRingtone();
    // The watch concerns a ring that has now been answered, so it is stopped before the join
    // starts.
    if (incomingWatch_) incomingWatch_->cancel();
    incomingWatch_.reset();
    joinTask_ =
        launch([this, session, camera](CancellationToken token) { return joinGuestCall(session, camera, token); });
    publish();
    co_return;
}

// Joins with the invitation's id, connects with the key taken from the invitation, and hands the
// room to adoptRoom. No heartbeat starts here, because guestHeartbeat keeps the place.
QCoro::Task<void> VideoCallModel::joinGuestCall(GuestSession session, bool camera, CancellationToken token)
{
    std::shared_ptr<MediaRoom> room;
    try {
        auto joining = session.client.join(session.invitation.id, token);
        const parlume::VideoRoomAccess access = co_await std::move(joining);
        if (token.isCancelled()) co_return;
        serverAdministrator_ = access.administrator;
        // The guest's room identity is made from its roster entry, the invitation.
        auto connecting =
            media_->connect({.url = access.url,
                             .token = access.token,
                             .key = key_.value_or(QByteArray()),
                             .identity = mediaParticipantIdentity(session.invitation.call, session.invitation.id),
                             .camera = camera,
                             .microphone = true},
                            token);
        room = co_await std::move(connecting);
    } catch (...) {
        if (token.isCancelled()) co_return;
        error_ = descriptionOf(std::current_exception());
        // Unlike a direct call, a guest session whose join failed is not kept for another attempt.
        tearDownCall(false, false);
        co_return;
    }
    // The session may have been left or replaced while connecting; the new room is then closed
    // again, as nobody else holds it. The token is tested first so that no member is read once the
    // model may be gone.
    if (token.isCancelled() || !guestSession_ || guestSession_->invitation.id != session.invitation.id) {
        auto leaving = room->leave();
        co_await std::move(leaving);
        co_return;
    }
    adoptRoom(std::move(room), camera);
}

void VideoCallModel::leaveGuestSession()
{
    if (!guestSession_) return;
    const GuestSession session = *guestSession_;
    // Prevents the next pass from offering the same invitation again while the relay still lists
    // it.
    declinedInvitations_.insert(session.invitation.id);
    // Told in the background; the place ends here at once.
    launch([session](CancellationToken) -> QCoro::Task<void> {
        auto leaving = session.client.leave(session.invitation.id);
        co_await std::move(leaving);
    });
    tearDownCall(false, false);
}

// Resets everything that belongs to one call's guests. The link survives only on request;
// otherwise it is revoked at the relay and forgotten here. declinedInvitations_ is left alone on
// purpose of its use: an invitation refused during this call stays refused after it.
void VideoCallModel::clearGuests(bool keepingMeetingLink)
{
    if (meetingLinkID_ && !keepingMeetingLink) {
        // Needs guestDirectory_ and meetingLinkID_, so this must run before either is cleared.
        // Without a configuration no request is sent, and only the local fields go.
        if (const auto configuration = actionConfiguration()) {
            try {
                const CallGuestClient client(*configuration);
                // Not the model's lifetime: the link, which carries the key, closes even as it goes.
                CallTask::start(
                    [client, id = *meetingLinkID_](CancellationToken) -> QCoro::Task<void> {
                        auto revoking = client.revoke(id);
                        co_await std::move(revoking);
                    },
                    {});
            } catch (...) {
            }
        }
    }
    if (!keepingMeetingLink) {
        meetingLinkID_.reset();
        meetingLink_.reset();
    }
    // Also covers a creation still under way: its result is later checked against the active call
    // in createMeetingLink.
    creatingMeetingLink_ = false;
    guestSession_.reset();
    lastGuestCheck_.reset();
    guestRoster_.reset();
    guestContacts_.clear();
    cameraInvitationOrder_.clear();
    guestDevice_.reset();
    waitingCall_.reset();
    mergeProposals_.clear();
    joinRequests_.clear();
    proposedCalls_.clear();
}

} // namespace zelvo
