// Hanging up: leaving a call or ending it for everyone, and keeping the shared notes first when
// the administrator ends it.

#include "ZelvoChat/Calls/CallHangUp.h"

#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QPointer>

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using parlume::CancelledError;
using parlume::MessageLifetime;
using parlume::MessagingError;

namespace {

// The relay no longer knows the call: leaving or ending it is done.
bool callIsGone(std::exception_ptr failure)
{
    // Rethrowing is how the type inside the pointer is examined. The pointer must not be null,
    // which the caller ensures by testing it first.
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        // A relay error with another status returns false, as does a failure of an unrelated type,
        // and the caller then reports it to the user.
        return error.isRelayStatus(410);
    } catch (const parlume::VideoCallError& error) {
        return error.is(parlume::VideoCallError::Case::ended);
    } catch (...) {
    }
    return false;
}

// The three lifetimes under which notes may be kept; keeping them under another one is refused
// before anything is exported.
bool keepsFor(MessageLifetime lifetime)
{
    return lifetime == MessageLifetime::oneHour || lifetime == MessageLifetime::oneDay ||
           lifetime == MessageLifetime::oneWeek;
}

// The notes' end action: holds the model weakly, so that an answer given after the model went
// does nothing.
QCoro::Task<void> endAfterChoice(QPointer<VideoCallModel> model, QUuid call, CallNotesEnd::Retention retention,
                                 MessageLifetime lifetime)
{
    // Throws instead of returning, so that the notes do not take an answer that did nothing for a
    // completed end.
    if (!model) throw CancelledError();
    auto ending = model->hangUps().endAfterNotesChoice(retention, lifetime, call);
    co_await std::move(ending);
}

// Posts the notes into the group to the members the relay lists that the verified group holds,
// refused when one of their keys changed or was compromised.
QCoro::Task<void> sendNotesToGroup(parlume::GroupClient client, VerifiedGroup group, parlume::DeviceIdentity identity,
                                   QPointer<ConversationDirectory> directory, QByteArray html, MessageLifetime lifetime,
                                   CancellationToken token)
{
    // Client, group and identity are parameters by value, so the coroutine works on its own copies
    // while it waits. The member list is asked of the relay rather than taken from the stored
    // group.
    auto reading = client.thread(group.id(), 0, 0, {}, token);
    const parlume::GroupThread thread = co_await std::move(reading);
    // The directory is held weakly and may have gone during the request; the key check below needs
    // its settings store.
    if (!directory) throw CancelledError();
    std::vector<QUuid> recipients;
    std::vector<ConversationSecurityMember> checked;
    for (const QUuid& id : thread.members) {
        const parlume::GroupChat::Member* member = group.details.group.findMember(id);
        // An id without an entry in the verified group has no key to check or seal for. If the
        // relay lists A, B and C and the group holds A, B and D, the recipients are A and B.
        if (!member) continue;
        recipients.push_back(id);
        // This device stays among the recipients but is left out of the check, which receives its
        // own public key separately.
        if (id != client.door.device())
            checked.push_back(ConversationSecurityMember{.id = id, .name = QString(), .key = member->key});
    }
    // Done before the notes are sealed, so one rejected key stops the whole post and not just that
    // member's copy.
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(checked, identity.publicKeyText(),
                                                               directory->context().settingsStore()))
        throw MessagingError(MessagingError::Case::conversationIdentityRejected);
    parlume::SealedMessageFile sealed =
        parlume::sealed(html, ConversationModel::meetingNotesName, parlume::MessageFile::Kind::document, false,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, /*temporaryMeetingNotes=*/true);
    // The sealed result is used in two parts: its file description moves into the post here, its
    // body goes with the send below.
    const parlume::GroupPost post = parlume::GroupPost::make(QString(), {.file = std::move(sealed.file)});
    auto sending = client.send(post, QUuid::createUuid(), group.details.group, recipients, identity,
                               {.lifetime = lifetime, .sealedFile = std::move(sealed.body)}, token);
    co_await std::move(sending);
}

QCoro::Task<void> sendNotesToContact(std::shared_ptr<ConversationModel> model, QByteArray html,
                                     MessageLifetime lifetime)
{
    // The shared pointer held by this coroutine keeps the conversation's model alive until the
    // send has ended.
    auto sending = model->sendMeetingNotes(std::move(html), lifetime);
    co_await std::move(sending);
}

} // namespace

bool CallHangUp::localAdministrator() const
{
    // Without a room there is no local participant to test, so the answer is no.
    return context_.room && context_.isCallAdministrator(context_.room->localParticipant());
}

void CallHangUp::tearDownIfStill(const QUuid& id)
{
    // The id is compared because the wait for the relay leaves time for this call to end and
    // another to begin, which must not be torn down in its place.
    if (context_.activeCallID() == id) context_.session->tearDownCall(false, false);
}

QCoro::Task<void> CallHangUp::hangUp(bool leavingOnly)
{
    if (context_.working) co_return;
    CallSharedNotes& notes = context_.model.notes();
    // The notes are already being kept after an earlier answer, and that path ends the call
    // itself.
    if (notes.ending().keeping()) co_return;
    const std::optional<QUuid> id = context_.activeCallID();
    // Leaving a call of two ends it for both, and the notes with it: the question comes first
    // there too.
    const bool endsCall = !leavingOnly || !context_.isMultipartyCall() || !context_.room;
    // With a room in a call of several, leaving alone skips the question; ending for everyone asks
    // it. Someone who does not administer the call is never asked.
    if (endsCall && localAdministrator() && id) {
        const bool canSave = context_.activeCallConversationID() && context_.guestDirectory;
        // The sender is built just to learn whether one exists. The same function makes the real
        // one later, so the choice offered follows the same conditions as the send.
        const bool canShare = makeMeetingNotesSender() != nullptr;
        // The answer may come much later, so the callback holds the model weakly and carries the
        // call's id, by which a late answer for another call is recognised.
        const QPointer<VideoCallModel> model(&context_.model);
        const QUuid call = *id;
        const bool asked =
            notes.requestEnd(canSave, canShare, [model, call](Retention retention, MessageLifetime lifetime) {
                return endAfterChoice(model, call, retention, lifetime);
            });
        // The answer to the notes' question finishes the hang-up.
        if (asked) co_return;
    }
    auto leaving = leaveCall(leavingOnly);
    co_await std::move(leaving);
}

QCoro::Task<void> CallHangUp::leaveCall(bool leavingOnly)
{
    // Tested again because the answer to the notes' question arrives here without passing through
    // the test in hangUp.
    if (context_.working) co_return;
    const std::optional<QUuid> active = context_.activeCallID();
    if (!context_.isMultipartyCall() || !context_.room || !active) {
        // A call of two is ended (or declined) as a whole.
        auto ending = context_.session->endCall();
        co_await std::move(ending);
        co_return;
    }
    const QUuid id = *active;
    const bool groupSession = context_.groupClient && context_.groupCallGroup;
    const bool guestSession = context_.guestSession.has_value();
    // Read before the request, since the outcome below still depends on it and the room may be
    // gone by then.
    const bool administrator = localAdministrator();
    // In short: in a group call or a guest session, everything except an administrator ending the
    // call for everyone.
    if ((administrator && leavingOnly && (groupSession || guestSession)) ||
        (!administrator && (groupSession || guestSession))) {
        // Leaving a group call or a guest's place: the direct call's end tells the relay.
        auto ending = context_.session->endCall();
        co_await std::move(ending);
        co_return;
    }
    const QPointer<ConversationDirectory> directory = context_.guestDirectory;
    const bool hasSettings = directory && directory->context().settings();
    // A group call ends through its own client and needs no settings; the other requests take the
    // relay's configuration from them.
    if (!groupSession && !hasSettings) {
        if (!administrator) co_return;
        auto ending = context_.session->endCall();
        co_await std::move(ending);
        co_return;
    }
    const CancellationToken token = context_.lifetime.token();
    // Set and published before the wait, so a second hang-up returns at its first test while the
    // request is running.
    context_.working = true;
    context_.publish();
    // The failure is held until the cancellation test below has passed, so that a cancelled
    // request changes nothing in the context.
    std::exception_ptr failure;
    try {
        if (groupSession) {
            // Reached only by an administrator ending the call for everyone, as the other group
            // cases returned above.
            auto ending = context_.groupClient->endCall(*context_.groupCallGroup, id, token);
            co_await std::move(ending);
        } else {
            const parlume::CallGuestClient client(directory->context().settings()->relayConfiguration());
            auto sending = administrator && !leavingOnly ? client.endCall(id, token) : client.leaveCall(id, token);
            co_await std::move(sending);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) co_return;
    if (!failure) {
        // A member's leave is not a refusal of the call: it may be offered again.
        if (administrator) context_.declinedInvitations.insert(id);
        tearDownIfStill(id);
    } else if (callIsGone(failure)) {
        // The call ended elsewhere, so it is torn down here as after a success, but its id is not
        // put among the declined invitations.
        tearDownIfStill(id);
    } else {
        // Nothing is torn down: the call goes on, and once the working flag is cleared the user
        // can try again.
        context_.error = administrator ? endFailedText : leaveFailedText;
    }
    context_.working = false;
    context_.publish();
}

// Returns null when the notes have nowhere to go. The group is tried first, then the contact whose
// id is the call's conversation; the returned function owns or weakly holds what it needs, so it
// can run after this method has returned.
CallHangUp::NotesSender CallHangUp::makeMeetingNotesSender() const
{
    const std::optional<QUuid> conversation = context_.activeCallConversationID();
    ConversationDirectory* directory = context_.guestDirectory.data();
    if (!conversation || !directory) return nullptr;
    if (context_.groupClient && context_.groupCallGroup) {
        const auto& groups = directory->context().groups();
        // The group must be the call's own conversation and have been accepted on this device.
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const VerifiedGroup& candidate) {
            return candidate.id() == *conversation && candidate.accepted;
        });
        if (group != groups.end() && directory->context().identity()) {
            const CancellationToken token = context_.lifetime.token();
            // Client, group and identity are copied as they are now, so later changes in the
            // directory do not alter a send in progress; the directory itself is held weakly.
            return
                [client = *context_.groupClient, group = *group, identity = *directory->context().identity(),
                 held = QPointer<ConversationDirectory>(directory), token](QByteArray html, MessageLifetime lifetime) {
                    return sendNotesToGroup(client, group, identity, held, std::move(html), lifetime, token);
                };
        }
    }
    if (context_.guestSession) return nullptr;
    // A conversation with a stopped status takes no notes.
    if (directory->context().stoppedStatus(*conversation)) return nullptr;
    const auto& settings = directory->context().settings();
    if (!settings) return nullptr;
    const auto contact = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                      [&](const Contact& candidate) { return candidate.id == *conversation; });
    if (contact == settings->contacts.end()) return nullptr;
    std::shared_ptr<ConversationModel> model = directory->conversationModels().model(*contact);
    if (!model) return nullptr;
    return [model](QByteArray html, MessageLifetime lifetime) {
        return sendNotesToContact(model, std::move(html), lifetime);
    };
}

QCoro::Task<void> CallHangUp::endAfterNotesChoice(Retention retention, MessageLifetime lifetime, QUuid callID)
{
    // The answer no longer applies if the call changed or this device lost its administration
    // while the question was shown.
    if (context_.activeCallID() != callID || !localAdministrator()) throw CancelledError();
    // The notes are kept before the call is ended. A failure leaves this method by its exception,
    // so the call is still running and the notes can be tried again.
    auto keeping = keepMeetingNotes(retention, lifetime, callID);
    co_await std::move(keeping);
    // The call may have ended while the notes were being sent; there is then nothing left to
    // leave.
    if (context_.activeCallID() != callID) co_return;
    auto leaving = leaveCall(false);
    co_await std::move(leaving);
}

QCoro::Task<void> CallHangUp::keepMeetingNotes(Retention retention, MessageLifetime lifetime, QUuid callID)
{
    // Comes before the lifetime test, so discarding works whatever lifetime was passed.
    if (retention == Retention::discard) co_return;
    // When the notes were kept but ending the call failed, the next attempt skips this step and
    // does not store or post them twice.
    if (meetingNotesSavedFor_ == callID) co_return;
    if (!keepsFor(lifetime)) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const CancellationToken token = context_.lifetime.token();
    const CallSharedNotes::EndExport document = co_await parlume::guarded(token, context_.model.notes().exportForEnd());
    // Checked again after the export, since the call or the administrator may have changed during
    // the wait and nothing has been stored yet.
    if (context_.activeCallID() != callID || !localAdministrator()) throw CancelledError();
    if (retention == Retention::conversation) {
        // Built after the export, so it reflects the group, contact and settings of this moment
        // and may be null although sharing was offered.
        const NotesSender sender = makeMeetingNotesSender();
        if (!sender) throw MessagingError(MessagingError::Case::invalidConfiguration);
        co_await parlume::guarded(token, sender(document.html, lifetime));
    } else {
        const std::optional<QUuid> conversation = context_.activeCallConversationID();
        ConversationDirectory* directory = context_.guestDirectory.data();
        if (!conversation || !directory) throw MessagingError(MessagingError::Case::invalidConfiguration);
        // The private note receives the plain text of the export, while the conversation receives
        // its HTML.
        directory->meetingNotes().addPrivateMeetingNote(document.text, *conversation, lifetime);
    }
    // Marked only after the notes were kept, so a failure above leaves the next attempt free to
    // keep them.
    if (context_.activeCallID() == callID) meetingNotesSavedFor_ = callID;
}

} // namespace zelvo
