// The guests of calls: the guest roster of this device's call with the guests panel's actions and
// meeting links, and this device's own guest sessions in other accounts' calls (offered like an
// incoming call, kept by heartbeats once answered).

#include "ZelvoChat/Calls/CallGuests.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallContacts.h"
#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CallJoin.h"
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
using parlume::VideoCallError;

// Gives none once the directory has been destroyed, as the QPointer then reads null.
std::optional<QString> CallGuests::contactDisplayName(const QUuid& account) const
{
    const ConversationDirectory* directory = context_.guestDirectory.data();
    if (!directory) return std::nullopt;
    return accountName(*directory, account);
}

// Names an account only while it is among the guest contacts. Any other account, a contact with a
// stopped status included, reads as the temporary guest name, and so does a contact for whom no
// name is found.
QString CallGuests::guestDisplayName(const QUuid& account) const
{
    for (const Contact& contact : context_.guestContacts) {
        if (contact.id != account) continue;
        if (const auto name = contactDisplayName(account)) return *name;
    }
    return temporaryGuestName;
}

// Brings the context in line with a roster just read, then publishes on both paths. The order
// matters: the contacts are replaced before the screen names are built, because guestDisplayName
// searches them, and guestDirectory is set before either, because the names are read from it.
void CallGuests::applyGuestRoster(const CallGuestRoster& roster, const QUuid& call, const QUuid& device,
                                  ConversationDirectory& directory)
{
    context_.guestDevice = device;
    context_.guestDirectory = &directory;
    std::vector<Contact> contacts;
    if (const auto& settings = directory.context().settings()) {
        for (const Contact& contact : settings->contacts) {
            if (!directory.context().stoppedStatus(contact.id)) contacts.push_back(contact);
        }
    }
    if (contacts != context_.guestContacts) context_.guestContacts = std::move(contacts);
    // Rebuilt from the call's own names each time rather than added to, so a guest who has left
    // loses its entry. A guest invited but not yet joined gets none.
    std::map<QString, QString> names = context_.nativeScreenOwnerNames;
    for (const CallGuest& guest : roster.guests) {
        if (guest.joined) names[mediaParticipantIdentity(call, guest.id)] = guestDisplayName(guest.guest);
    }
    if (names != context_.screenOwnerNames) context_.screenOwnerNames = std::move(names);
    // An equal roster needs no new order, but the contacts or the names above may still have
    // changed, so it publishes all the same.
    if (context_.guestRoster == roster) {
        context_.publish();
        return;
    }
    // Guests that are gone are dropped first and new ones added at the end, so those who stay keep
    // their relative order. An order A, B, C with a roster C, D, A becomes A, C, D.
    std::erase_if(context_.cameraInvitationOrder, [&](const QUuid& id) {
        return std::none_of(roster.guests.begin(), roster.guests.end(), [&](const CallGuest& g) { return g.id == id; });
    });
    for (const CallGuest& guest : roster.guests) {
        if (std::find(context_.cameraInvitationOrder.begin(), context_.cameraInvitationOrder.end(), guest.id) ==
            context_.cameraInvitationOrder.end())
            context_.cameraInvitationOrder.push_back(guest.id);
    }
    context_.guestRoster = roster;
    context_.publish();
}

// None when the directory is gone or has no settings. Inviting aside, the panel's actions take
// their relay from here; revokeMeetingLink and clearGuests pass over a missing one in silence, the
// others throw.
std::optional<parlume::RelayConfiguration> CallGuests::actionConfiguration() const
{
    const ConversationDirectory* directory = context_.guestDirectory.data();
    if (!directory || !directory->context().settings()) return std::nullopt;
    return directory->context().settings()->relayConfiguration();
}

// Changes nothing in the context, so it neither reloads the roster nor publishes. Without a call
// or a configuration it throws before any request is made.
QCoro::Task<void> CallGuests::allowNotesExportForEveryone()
{
    using parlume::MessagingError;
    const std::optional<QUuid> call = context_.activeCallID();
    const std::optional<parlume::RelayConfiguration> configuration = actionConfiguration();
    if (!call || !configuration) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const CallGuestClient client(*configuration);
    auto allowing = client.allowNotesExport(*call, context_.lifetime.token());
    co_await std::move(allowing);
}

// The shared last step of inviting, removing and excluding: the roster shown is the one the relay
// gives after the action, not a local edit. The arguments are taken by value, so they live in the
// coroutine across the wait.
QCoro::Task<void> CallGuests::reloadRoster(CallGuestClient client, QUuid call, CancellationToken token)
{
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    auto reading = client.roster(call, token);
    const CallGuestRoster roster = co_await std::move(reading);
    // The call may have ended or given way to another during the wait; a late roster of the old
    // call must not be put on the new one.
    if (token.isCancelled() || context_.activeCallID() != call || !directory) co_return;
    applyGuestRoster(roster, call, client.device(), *directory);
}

QCoro::Task<void> CallGuests::inviteGuest(Contact contact, std::optional<QUuid> waiting,
                                          std::optional<QUuid> joinRequest)
{
    const CancellationToken token = context_.lifetime.token();
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    // Inviting needs a connected room, the call's key and this account's identity, and a device
    // that is itself a guest cannot do it. Whatever is missing, the caller gets the same "ended"
    // failure, before any request.
    if (!directory || !context_.room || context_.guestSession) throwEnded();
    const auto call = context_.activeCallID();
    if (!call || !context_.key || !directory->context().identity() || !directory->context().settings()) throwEnded();
    const CallGuestClient client(directory->context().settings()->relayConfiguration());
    // The key and the identity are copied before the wait, since the context may let go of the
    // call while the request runs.
    const QByteArray key = *context_.key;
    const parlume::DeviceIdentity identity = *directory->context().identity();
    // The room shows no remote camera state yet: the local camera decides.
    const bool camera = context_.cameraEnabled;
    auto inviting = client.invite(std::move(contact), *call, key, camera, identity,
                                  {.waiting = waiting, .joinRequest = joinRequest}, token);
    co_await std::move(inviting);
    // Checked before the context is used again: cancellation here means that the model is going
    // away.
    token.throwIfCancelled();
    auto reloading = reloadRoster(client, *call, token);
    co_await std::move(reloading);
}

// Takes the id of the roster entry, not the guest's account. The guest leaves the list only when a
// roster read after the removal no longer holds it.
QCoro::Task<void> CallGuests::removeGuest(QUuid entry)
{
    const CancellationToken token = context_.lifetime.token();
    const auto configuration = actionConfiguration();
    const auto call = context_.activeCallID();
    if (!context_.guestDirectory || context_.guestSession || !call || !configuration) throwEnded();
    const CallGuestClient client(*configuration);
    auto removing = client.remove(entry, token);
    co_await std::move(removing);
    token.throwIfCancelled();
    auto reloading = reloadRoster(client, *call, token);
    co_await std::move(reloading);
}

// Exclusion is offered only when the roster grants it (an absent answer counts as no), this
// device's participant is an administrator, the other one is not, and the other's room identity
// leads to an account.
bool CallGuests::canExclude(const MediaParticipant& participant) const
{
    if (!context_.guestRoster || !context_.guestRoster->canExclude.value_or(false) || !context_.room) return false;
    if (!context_.isCallAdministrator(context_.room->localParticipant()) || context_.isCallAdministrator(participant))
        return false;
    return participantAccountID(participant).has_value();
}

QCoro::Task<void> CallGuests::excludeParticipant(MediaParticipant participant)
{
    const CancellationToken token = context_.lifetime.token();
    const auto account = participantAccountID(participant);
    // Asked again here, because the roster or the administrator may have changed since the view
    // offered the choice. The exclusion goes by account, where removeGuest goes by roster entry.
    if (!canExclude(participant) || !account) throwEnded();
    const auto configuration = actionConfiguration();
    const auto call = context_.activeCallID();
    if (!call || !configuration) throwEnded();
    const CallGuestClient client(*configuration);
    auto excluding = client.exclude(*account, *call, token);
    co_await std::move(excluding);
    token.throwIfCancelled();
    auto reloading = reloadRoster(client, *call, token);
    co_await std::move(reloading);
}

// Follows the stored invitation order rather than the roster's own, so guests do not change places
// when the relay lists them differently. An id without a roster entry is skipped.
std::vector<CallGuest> CallGuests::orderedGuests() const
{
    std::vector<CallGuest> out;
    if (!context_.guestRoster) return out;
    for (const QUuid& id : context_.cameraInvitationOrder) {
        const auto found = std::find_if(context_.guestRoster->guests.begin(), context_.guestRoster->guests.end(),
                                        [&](const CallGuest& guest) { return guest.id == id; });
        if (found != context_.guestRoster->guests.end()) out.push_back(*found);
    }
    return out;
}

std::vector<VideoCallModel::Contact> CallGuests::invitableGuestContacts() const
{
    std::vector<Contact> out;
    if (!context_.guestRoster) return out;
    // Members and guests both count as in the call, a guest still invited as much as one who
    // joined, so nobody is proposed twice. Until a roster is known the list stays empty instead of
    // proposing every contact.
    std::set<QUuid> inCall(context_.guestRoster->members.begin(), context_.guestRoster->members.end());
    for (const CallGuest& guest : context_.guestRoster->guests)
        inCall.insert(guest.guest);
    for (const Contact& contact : context_.guestContacts) {
        if (!inCall.contains(contact.id)) out.push_back(contact);
    }
    sortContactsByName(out);
    return out;
}

// Compares devices, not accounts: a guest invited from another device of the same account gives
// false.
bool CallGuests::invitedByThisDevice(const CallGuest& guest) const
{
    return context_.guestDevice && *context_.guestDevice == guest.inviter;
}

// Refreshes the account, then gives each invitable contact one availability. It does not throw
// when the refresh fails: the map comes back empty, and a contact absent from it has no known
// availability.
QCoro::Task<std::map<QUuid, VideoCallModel::GuestAvailability>> CallGuests::refreshGuestCandidates(QDateTime at)
{
    using Availability = std::map<QUuid, GuestAvailability>;
    const CancellationToken token = context_.lifetime.token();
    QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!directory) co_return Availability{};
    try {
        auto refreshing = directory->access().refreshAccount(token);
        co_await std::move(refreshing);
    } catch (...) {
        co_return Availability{};
    }
    // The directory may have been destroyed or replaced during the wait, and the contacts listed
    // below belong to the current one.
    if (token.isCancelled() || !directory || directory != context_.guestDirectory) co_return Availability{};
    std::vector<parlume::FriendStatus::ActiveCall> calls;
    if (const auto& status = directory->context().friendStatus(); status && status->calls) calls = *status->calls;
    Availability out;
    for (const Contact& contact : invitableGuestContacts()) {
        const auto call = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.peer == contact.id; });
        // A call under way comes before the profile's presence: a contact on vacation who is in a
        // call with the camera on reads as video.
        if (call != calls.end()) {
            out[contact.id] = call->camera ? GuestAvailability::video : GuestAvailability::audio;
            continue;
        }
        const auto profile = directory->profiles().contactProfiles().find(contact.id);
        if (profile == directory->profiles().contactProfiles().end()) {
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
        case parlume::ProfilePresence::Status::temporary:
        case parlume::ProfilePresence::Status::busy:
            out[contact.id] = GuestAvailability::away;
            break;
        }
    }
    co_return out;
}

QCoro::Task<void> CallGuests::createMeetingLink()
{
    const CancellationToken token = context_.lifetime.token();
    const auto call = context_.activeCallID();
    const auto configuration = actionConfiguration();
    if (!call || !context_.key || !context_.room || context_.guestSession || !configuration)
        throw parlume::MessagingError(parlume::MessagingError::Case::invalidConfiguration);
    // One creation at a time: a second tap while the relay works makes no second link.
    if (context_.creatingMeetingLink) co_return;
    const CallGuestClient client(*configuration);
    // Made here rather than taken from the answer, so the link can be revoked by this id in either
    // case below.
    const QUuid id = QUuid::createUuid();
    const QByteArray key = *context_.key;
    // Set with no wait since the check above, so a second request finds it. Every way out must
    // clear it, or no further link could be made for this call; only cancellation leaves it, as
    // the model is then going.
    context_.creatingMeetingLink = true;
    context_.publish();
    QUrl link;
    try {
        auto creating = client.createMeetingLink(*call, key, id, token);
        link = co_await std::move(creating);
    } catch (...) {
        if (token.isCancelled()) co_return;
        context_.creatingMeetingLink = false;
        context_.publish();
        throw;
    }
    if (token.isCancelled()) co_return;
    context_.creatingMeetingLink = false;
    if (context_.activeCallID() != call) {
        // The call ended or changed meanwhile: the link, which carries its key, is withdrawn.
        context_.launch([client, id](CancellationToken) -> QCoro::Task<void> {
            auto revoking = client.revoke(id);
            co_await std::move(revoking);
        });
        context_.publish();
        co_return;
    }
    // The link replaced carries the same key: it is withdrawn too, not left open.
    if (const auto replaced = std::exchange(context_.meetingLinkID, id)) {
        context_.launch([client, old = *replaced](CancellationToken) -> QCoro::Task<void> {
            auto revoking = client.revoke(old);
            co_await std::move(revoking);
        });
    }
    context_.meetingLink = link;
    context_.publish();
}

// The link stays stored until the relay has confirmed. A failed request throws and leaves it in
// place, so it can be tried again; without a link or a configuration nothing happens.
QCoro::Task<void> CallGuests::revokeMeetingLink()
{
    const CancellationToken token = context_.lifetime.token();
    if (!context_.meetingLinkID) co_return;
    const auto configuration = actionConfiguration();
    if (!configuration) co_return;
    const QUuid id = *context_.meetingLinkID;
    const CallGuestClient client(*configuration);
    auto revoking = client.revoke(id, token);
    co_await std::move(revoking);
    if (token.isCancelled()) co_return;
    // A link created during the wait has another id and must stay.
    if (context_.meetingLinkID == id) {
        context_.meetingLinkID.reset();
        context_.meetingLink.reset();
    }
    context_.publish();
}

// One pass of the guest check, along one of three paths. An answered guest session is kept alive
// at its interval; any other active call with a room has its roster read again; otherwise the
// invitations decide, either ending an unanswered offer that is no longer listed or offering a new
// one. Passes may overlap with the user's actions, so each wait is followed by a check that its
// answer still applies.
QCoro::Task<void> CallGuests::guestHeartbeat(CallGuestClient client, parlume::RelayConfiguration configuration,
                                             ConversationDirectory& directory,
                                             std::optional<std::vector<CallGuestInvitation>> invitations,
                                             CancellationToken cancellation)
{
    const CancellationToken token = CancellationToken::combined(context_.lifetime.token(), cancellation);
    if (token.isCancelled()) co_return;
    QPointer<ConversationDirectory> held(&directory);
    const auto& settings = directory.context().settings();
    if (!settings || settings->relayConfiguration() != configuration || context_.working) co_return;
    // Noted before the waits: answerGuestInvitation raises it, for one, and a pass that finds
    // another value drops its result.
    const std::int64_t revision = context_.revision;
    const auto failed = [&](std::exception_ptr failure) {
        if (token.isCancelled() || context_.revision != revision || !context_.guestSession) return;
        try {
            std::rethrow_exception(failure);
        } catch (const VideoCallError& error) {
            // One "ended" answer is not enough: the call is torn down only when the watch confirms
            // that it is missing. Any other failure leaves the session as it is.
            if (error.is(VideoCallError::Case::ended) && context_.watch->confirmCallMissing("guest heartbeat"))
                context_.session->tearDownCall(false, false);
        } catch (...) {
            // Dropped: a later pass tries again.
        }
    };

    // lastGuestCheck tells an answered session from one still ringing, which has none and goes on
    // to the invitations below. It may be empty while connecting, so that case returns before the
    // value is read.
    if (context_.guestSession && (context_.connecting || context_.lastGuestCheck)) {
        if (context_.connecting) co_return;
        // Measured on the continuous clock: a wall clock set back neither stops nor hurries them.
        if (context_.now() - *context_.lastGuestCheck < guestHeartbeatInterval) co_return;
        // Moved on before the request, so a failing relay is asked again after a whole interval
        // and not on the next pass.
        context_.lastGuestCheck = context_.now();
        const QUuid id = context_.guestSession->invitation.id;
        try {
            auto keeping = client.keep(id, context_.room && context_.cameraEnabled, token);
            co_await std::move(keeping);
        } catch (...) {
            failed(std::current_exception());
            co_return;
        }
        // The relay has just answered for this session, so any earlier absence no longer counts.
        if (!token.isCancelled() && context_.revision == revision) context_.relayMissingSince.reset();
        co_return;
    }
    if (!context_.guestSession) {
        if (const auto active = context_.activeCallID()) {
            if (!context_.room) co_return;
            try {
                auto reading = client.roster(*active, token);
                const CallGuestRoster roster = co_await std::move(reading);
                if (token.isCancelled() || context_.revision != revision || !held) co_return;
                applyGuestRoster(roster, *active, client.device(), *held);
            } catch (...) {
                // A failed reload is tried again on the next pass.
            }
            // With a call active the pass ends here, room or not, so no invitation is offered over
            // it.
            co_return;
        }
    }
    std::vector<CallGuestInvitation> list;
    // A list the caller already has is used as it is and spares a request.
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
    if (token.isCancelled() || context_.revision != revision || context_.working || !held ||
        !held->context().identity())
        co_return;
    if (context_.guestSession) {
        const QUuid id = context_.guestSession->invitation.id;
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const CallGuestInvitation& invitation) { return invitation.id == id; });
        // An offer that is still unanswered and no longer listed stops ringing here; one still
        // listed simply goes on.
        if (!listed && !context_.lastGuestCheck) context_.session->tearDownCall(false, false);
        co_return;
    }
    // The first invitation that can be offered ends the pass, so one rings at a time. Those
    // declined before, those from a sender who is not a contact and those from a contact with a
    // stopped status are passed over.
    for (const CallGuestInvitation& invitation : list) {
        if (context_.declinedInvitations.contains(invitation.id)) continue;
        const Contact* contact = contactOf(*held, invitation.packet.sender);
        if (!contact || held->context().stoppedStatus(contact->id)) continue;
        QByteArray key;
        try {
            key = invitation.callKey(client.device(), *held->context().identity(), *contact);
        } catch (...) {
            continue; // a box that does not open for this device leaves no trace
        }
        offerGuestInvitation(invitation, *contact, key, client, configuration, *held);
        co_return;
    }
}

void CallGuests::offerGuestInvitation(const CallGuestInvitation& invitation, const Contact& contact, QByteArray key,
                                      const CallGuestClient& client, const parlume::RelayConfiguration& configuration,
                                      ConversationDirectory& directory)
{
    // Done before anything is stored, so that the fields set below describe the new call alone.
    if (context_.activeCallID()) context_.session->tearDownCall(false, false);
    context_.key = std::move(key);
    const auto custom = directory.presentations().presentation(contact.id).customTitle;
    context_.contactName = custom ? *custom : directory.names().profileName(contact);
    context_.incoming = true;
    // The inviter's room identity is made from the contact's account, unlike a guest's, which is
    // made from the roster entry.
    const QString identity = mediaParticipantIdentity(invitation.call, contact.id);
    context_.nativeMemberIDs = {{identity, contact.id}};
    context_.nativeScreenOwnerNames = {{identity, context_.contactName}};
    context_.screenOwnerNames = context_.nativeScreenOwnerNames;
    context_.guestDirectory = &directory;
    // A screenshot taken as a guest goes to the conversation with the one who invited.
    context_.captureDestination = VideoCallModel::captureInto(directory, contact);
    context_.guestSession = GuestSession{invitation, client};
    try {
        context_.session->watchIncomingCall(invitation.id, parlume::VideoCallClient(configuration));
    } catch (...) {
        // Offered without the watch of its ring.
    }
    context_.sounds->updateRingtone();
    context_.publish();
}

QCoro::Task<void> CallGuests::answerGuestInvitation(bool camera)
{
    // Acts only on an offer still ringing. A session that is connecting, in a room or already
    // answered is left alone, so a second tap does not join twice.
    if (!context_.guestSession || context_.connecting || context_.room || context_.lastGuestCheck) co_return;
    const GuestSession session = *context_.guestSession;
    context_.consent = Consent{session.invitation.call, camera};
    context_.cameraChoice = camera;
    // Joined from now on: the heartbeats start counting from the answer.
    context_.lastGuestCheck = context_.now();
    context_.connecting = true;
    // Makes a heartbeat pass that is waiting on the relay drop its result, which was asked for
    // while the call still rang.
    ++context_.revision;
    context_.error.reset();
    context_.sounds->stopRingtone();
    if (context_.incomingWatch) context_.incomingWatch->cancel();
    context_.incomingWatch.reset();
    // The guest's room identity is made from its roster entry, the invitation.
    RoomAccessRequest access = [this, session](CancellationToken token) -> QCoro::Task<RoomGrant> {
        auto asking = session.client.join(session.invitation.id, token);
        parlume::VideoRoomAccess granted = co_await std::move(asking);
        // The session may have been replaced during the wait; only the one still current has its
        // heartbeat interval started again.
        if (context_.guestSession && context_.guestSession->invitation.id == session.invitation.id)
            context_.lastGuestCheck = context_.now();
        co_return RoomGrant{std::move(granted),
                            mediaParticipantIdentity(session.invitation.call, session.invitation.id)};
    };
    const QUuid call = session.invitation.call;
    const QByteArray key = context_.key.value_or(QByteArray());
    context_.joinTask = context_.launch([this, call, key, camera, access](CancellationToken token) {
        return context_.joins->join(call, key, camera, std::nullopt, access, token);
    });
    context_.publish();
    co_return;
}

// Serves both for refusing an offer and for leaving an answered call, since it asks only for a
// session. The session is copied first because the teardown lets the context's own go while the
// background request still needs it.
void CallGuests::leaveGuestSession()
{
    if (!context_.guestSession) return;
    const GuestSession session = *context_.guestSession;
    // Remembered so that the next heartbeat pass does not ring again for an invitation the relay
    // still lists.
    context_.declinedInvitations.insert(session.invitation.id);
    // Told in the background; the place ends here at once.
    context_.launch([session](CancellationToken) -> QCoro::Task<void> {
        auto leaving = session.client.leave(session.invitation.id);
        co_await std::move(leaving);
    });
    context_.session->tearDownCall(false, false);
}

// Resets what the context holds about guests, waiting calls, requests and the meeting link.
// declinedInvitations is left alone, so an invitation refused once is not offered again after the
// call is gone.
void CallGuests::clearGuests(bool keepingMeetingLink)
{
    if (context_.meetingLinkID && !keepingMeetingLink) {
        // Must come before the id is reset below. The configuration is read through
        // guestDirectory, so once the directory is gone no revocation starts.
        if (const auto configuration = actionConfiguration()) {
            try {
                const CallGuestClient client(*configuration);
                // Not the model's lifetime: the link, which carries the key, closes even as it goes.
                CallTask::start(
                    [client, id = *context_.meetingLinkID](CancellationToken) -> QCoro::Task<void> {
                        auto revoking = client.revoke(id);
                        co_await std::move(revoking);
                    },
                    {});
            } catch (...) { // The link is let go here whether or not its revocation could start.
            }
        }
    }
    if (!keepingMeetingLink) {
        context_.meetingLinkID.reset();
        context_.meetingLink.reset();
    }
    // A creation still waiting for the relay is not stopped by this: when its link arrives and the
    // active call is no longer the same, createMeetingLink revokes it.
    context_.creatingMeetingLink = false;
    context_.guestSession.reset();
    context_.lastGuestCheck.reset();
    context_.guestRoster.reset();
    context_.guestContacts.clear();
    context_.cameraInvitationOrder.clear();
    context_.guestDevice.reset();
    context_.waitingCall.reset();
    context_.mergeProposals.clear();
    context_.joinRequests.clear();
    context_.proposedCalls.clear();
}

} // namespace zelvo
