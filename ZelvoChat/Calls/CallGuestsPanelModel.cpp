/*
 * Fills the call's guests panel with rows for guests, room participants and contacts who can be
 * invited, and runs the panel's actions on the call model. Data flows one way: each change of the
 * model triggers a refresh that rebuilds the rows and link state, then signals the view. Actions
 * go back to the model as coroutines through a shared runner that turns an exception into error
 * text. One lifetime token, cancelled on destruction, tells the runner and the availability
 * request to stop before they write to the panel.
 */
#include "ZelvoChat/Calls/CallGuestsPanelModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/SecretClipboard.h"

#include <set>

namespace zelvo {

namespace {

// No availability gives an empty text, the same as a contact missing from the availability map.
QString availabilityText(VideoCallModel::GuestAvailability availability)
{
    switch (availability) {
    case VideoCallModel::GuestAvailability::none:
        return {};
    case VideoCallModel::GuestAvailability::away:
        return QStringLiteral("Absent");
    case VideoCallModel::GuestAvailability::vacation:
        return QStringLiteral("En vacances");
    case VideoCallModel::GuestAvailability::audio:
        return QStringLiteral("En appel");
    case VideoCallModel::GuestAvailability::video:
        return QStringLiteral("En appel vidéo");
    }
    return {};
}

} // namespace

CallGuestsPanelModel::CallGuestsPanelModel(VideoCallModel& video, QObject* parent)
    : QObject(parent), video_(video), volumes_(new CallParticipantVolumesModel(video, this))
{
    connect(&video_, &VideoCallModel::changed, this, &CallGuestsPanelModel::refresh);
    // Fills the rows at once, since the signal only reports later changes.
    refresh();
}

CallGuestsPanelModel::~CallGuestsPanelModel()
{
    lifetime_.cancel();
}

void CallGuestsPanelModel::refresh()
{
    // Hides participants and link creation while this device sits in a call as a guest, even if a
    // room is present.
    const bool available = video_.mediaRoom() && !video_.guestSession() && video_.activeCallID();
    std::vector<CallGuestRowsModel::Row> guests;
    for (const auto& guest : video_.orderedGuests())
        guests.push_back({parlume::uuidText(guest.id), video_.guestDisplayName(guest.guest),
                          guest.joined ? joinedText : invitedText, true});
    std::vector<CallGuestRowsModel::Row> participants;
    if (available) {
        // Two devices of one account share its identity in the room: one row for the person.
        std::set<QString> listed;
        for (const MediaParticipant& participant : video_.mediaRoom()->remoteParticipants()) {
            // An identity seen twice fails the insert, so "A", "B", "A" yields two rows, and the
            // first "A" supplies the row's exclusion flag.
            if (!participant.identity || !listed.insert(*participant.identity).second) continue;
            const auto named = video_.screenOwnerNames().find(*participant.identity);
            participants.push_back(
                {*participant.identity,
                 named != video_.screenOwnerNames().end() ? named->second : VideoCallModel::temporaryGuestName,
                 {},
                 video_.canExclude(participant)});
        }
    }
    std::vector<CallGuestRowsModel::Row> contacts;
    for (const auto& contact : video_.invitableGuestContacts()) {
        const auto known = availability_.find(contact.id);
        contacts.push_back({parlume::uuidText(contact.id), video_.contactDisplayName(contact.id).value_or(contact.name),
                            known != availability_.end() ? availabilityText(known->second) : QString(), true});
    }
    guests_.apply(std::move(guests));
    participants_.apply(std::move(participants));
    contacts_.apply(std::move(contacts));
    available_ = available;
    // An error from an action does not outlive the call it concerned.
    if (!available_) error_.clear();
    // The link is shown, never written to a log.
    link_ = video_.meetingLink() ? video_.meetingLink()->toString(QUrl::FullyEncoded) : QString();
    if (link_.isEmpty()) copiedLink_ = false;
    canCreateLink_ = available && video_.key() && !video_.creatingMeetingLink();
    Q_EMIT changed();
}

// The action has already started when it arrives here, as QCoro tasks start eagerly; its exception
// surfaces at the await, inside the try. Success writes an empty error.
QCoro::Task<void> CallGuestsPanelModel::run(QCoro::Task<void> action)
{
    const parlume::CancellationToken token = lifetime_.token();
    error_.clear();
    Q_EMIT changed();
    // Kept in the coroutine rather than in a member, because the panel may be gone when the action
    // ends.
    QString failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = descriptionOf(std::current_exception());
    }
    if (token.isCancelled()) co_return;
    error_ = failure;
    Q_EMIT changed();
}

void CallGuestsPanelModel::toggle()
{
    open_ = !open_;
    if (open_) parlume::detach(refreshAvailability());
    Q_EMIT changed();
}

QCoro::Task<void> CallGuestsPanelModel::refreshAvailability()
{
    const parlume::CancellationToken token = lifetime_.token();
    auto asking = video_.refreshGuestCandidates(QDateTime::currentDateTimeUtc());
    const auto found = co_await std::move(asking);
    if (token.isCancelled()) co_return;
    // Replaces the whole map, so a failed request, which returns an empty one, clears the earlier
    // texts.
    availability_ = found;
    refresh();
}

void CallGuestsPanelModel::invite(const QString& contactKey)
{
    // Looks the key up in the current list, so a contact who can no longer be invited since the
    // row was drawn is ignored.
    for (const auto& contact : video_.invitableGuestContacts()) {
        if (parlume::uuidText(contact.id) != contactKey) continue;
        parlume::detach(run(video_.inviteGuest(contact)));
        return;
    }
}

void CallGuestsPanelModel::remove(const QString& guestKey)
{
    for (const auto& guest : video_.orderedGuests()) {
        if (parlume::uuidText(guest.id) != guestKey) continue;
        parlume::detach(run(video_.removeGuest(guest.id)));
        return;
    }
}

void CallGuestsPanelModel::exclude(const QString& participantKey)
{
    if (!available_) return;
    for (const MediaParticipant& participant : video_.mediaRoom()->remoteParticipants()) {
        if (participant.identity != participantKey) continue;
        // Asks again at the time of the action, since the row's flag dates from the last refresh.
        if (video_.canExclude(participant)) parlume::detach(run(video_.excludeParticipant(participant)));
        return;
    }
}

QCoro::Task<void> CallGuestsPanelModel::linkCreated()
{
    if (!canCreateLink_) co_return;
    auto creating = run(video_.createMeetingLink());
    co_await std::move(creating);
    // Reads the new link into link_ before it is copied.
    refresh();
    if (showsLink()) copyLink();
}

QCoro::Task<void> CallGuestsPanelModel::linkRevoked()
{
    if (!showsLink()) co_return;
    auto revoking = run(video_.revokeMeetingLink());
    co_await std::move(revoking);
    refresh();
    // A failure left in error_ skips this reset of the copied mark.
    if (error_.isEmpty() && copiedLink_) {
        copiedLink_ = false;
        Q_EMIT changed();
    }
}

void CallGuestsPanelModel::copyLink()
{
    if (!showsLink()) return;
    const bool copied = copySecretText(link_);
    // Signals only when the mark flips: a failed copy after a successful one does, a repeated
    // success does not.
    if (copied == copiedLink_) return;
    copiedLink_ = copied;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallGuestsPanelModel.cpp"
