/*
 * Turns the state of the call model into the rows, titles and flags of the participants panel, and
 * carries the panel's actions back to that model. The refresh step rereads the call and rebuilds
 * the three lists; signals, a new search, an availability answer and the end of an action lead to
 * it. Actions are coroutines that wait under the lifetime's token, then compare the opening number
 * they began with to the current one before they store a result. The availability loop runs beside
 * them under a cancellation source of its own, replaced when it restarts.
 */
#include "ZelvoChat/Calls/CallGuestsViewModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/CallContacts.h"
#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CallObservation.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/SecretClipboard.h"

#include <QLocale>

#include <algorithm>

namespace zelvo {

using namespace std::chrono_literals;
using Trailing = CallGuestRowsModel::Trailing;

namespace callguests {

QString availabilityText(Availability availability)
{
    switch (availability) {
    case Availability::none:
        return {};
    case Availability::away:
        return QStringLiteral("Temporairement indisponible");
    case Availability::vacation:
        return QStringLiteral("En congé");
    case Availability::audio:
        return QStringLiteral("Déjà en appel audio");
    case Availability::video:
        return QStringLiteral("Déjà en appel vidéo");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler that checks enumerations can point out one added later.
    return {};
}

bool callable(const std::optional<Availability>& availability)
{
    // An empty optional differs from any value, so a contact whose status is unknown passes both
    // tests and can be called.
    return availability != Availability::audio && availability != Availability::video;
}

QString secondaryLine(const std::optional<QString>& pseudo, const std::optional<QString>& subtitle, bool admin)
{
    // A handle "nova" with the subtitle "Toi" gives "Toi" for an ordinary participant and "@nova"
    // for an administrator. A subtitle that is present but empty still counts as one here and
    // holds the handle back.
    if (pseudo && !pseudo->isEmpty() && (!subtitle || admin)) return QStringLiteral("@") + *pseudo;
    if (subtitle && !subtitle->isEmpty()) return *subtitle;
    return {};
}

// With L local and remotes B and A, where B administers, the sort gives A, B, the joined list is
// L, A, B, and the partition returns B, L, A.
std::vector<MediaParticipant> orderedParticipants(const MediaParticipant& local, std::vector<MediaParticipant> remotes,
                                                  const std::function<bool(const MediaParticipant&)>& administers)
{
    sortRemoteParticipantsByIdentity(remotes);
    std::vector<MediaParticipant> ordered{local};
    ordered.insert(ordered.end(), std::make_move_iterator(remotes.begin()), std::make_move_iterator(remotes.end()));
    // The partition has to be stable: a plain one could shuffle the identity order inside each
    // group, and rows would move between refreshes.
    std::stable_partition(ordered.begin(), ordered.end(), administers);
    return ordered;
}

std::vector<Contact> filteredContacts(std::vector<Contact> contacts, const QString& search)
{
    const QString query = search.trimmed();
    if (!query.isEmpty()) {
        const QLocale locale;
        const QString folded = locale.toLower(query);
        std::erase_if(contacts, [&](const Contact& contact) {
            // Name and query are both lowered in the same locale, so " MA " finds "Emma". The id
            // text stands in for a missing name, which keeps such a contact searchable.
            const QString name = contact.name.isEmpty() ? parlume::uuidText(contact.id).toUpper() : contact.name;
            return !locale.toLower(name).contains(folded);
        });
    }
    sortContactsByName(contacts);
    return contacts;
}

QString noFriendText(const QString& search)
{
    return search.isEmpty() ? QStringLiteral("Aucun ami disponible à appeler") : QStringLiteral("Aucun résultat");
}

} // namespace callguests

// The call model, the room's view and the clock are held by reference and must outlive this
// object. The volumes model is its child, so Qt deletes it with the panel's model.
CallGuestsViewModel::CallGuestsViewModel(VideoCallModel& video, const CallRoomViewModel& room,
                                         parlume::ContinuousClock& clock, std::function<QDateTime()> now,
                                         QObject* parent)
    : QObject(parent), video_(video), room_(room), clock_(clock), now_(std::move(now)),
      volumes_(new CallParticipantVolumesModel(video, this))
{
    connect(&video_, &VideoCallModel::changed, this, &CallGuestsViewModel::refresh);
    // The room's view follows who comes and goes, which the call model does not always announce.
    connect(&room_, &CallRoomViewModel::changed, this, &CallGuestsViewModel::refresh);
    // The call may already be running when the panel's model is made, and no signal would then
    // announce it.
    refresh();
}

CallGuestsViewModel::~CallGuestsViewModel()
{
    // Detached actions and the availability loop may still be waiting at this point; cancelling
    // ends their wait before they can touch a member of the destroyed object.
    lifetime_.cancel();
}

// Returns a copy, so the caller may keep it whatever happens to the directory. No directory and an
// unknown account both give an empty result.
std::optional<parlume::DeviceProfile> CallGuestsViewModel::accountProfile(const QUuid& account) const
{
    const ConversationDirectory* directory = video_.guestDirectory();
    if (!directory) return std::nullopt;
    const auto& profiles = directory->profiles().contactProfiles();
    if (const auto found = profiles.find(account); found != profiles.end()) return found->second;
    return std::nullopt;
}

std::optional<parlume::CallGuest> CallGuestsViewModel::guestWithIdentity(const QString& identity) const
{
    // The identity is not parsed: it is computed anew for each roster entry from the call's id and
    // compared, so without an active call there is nothing to compare with.
    const auto call = video_.context().activeCallID();
    if (!call || !video_.context().guestRoster) return std::nullopt;
    // A guest joins the room under its entry's identity in the call.
    for (const parlume::CallGuest& guest : video_.context().guestRoster->guests) {
        if (mediaParticipantIdentity(*call, guest.id) == identity) return guest;
    }
    return std::nullopt;
}

std::optional<MediaParticipant> CallGuestsViewModel::remoteWithIdentity(const QString& identity) const
{
    // The flag comes from the last refresh, which sets it only when the call has a room; the loop
    // below dereferences that room.
    if (!available_) return std::nullopt;
    for (MediaParticipant& participant : video_.context().room->remoteParticipants()) {
        if (participant.identity == identity) return std::move(participant);
    }
    return std::nullopt;
}

// The order matters here: rows are built in local lists, titles are read from them, the lists are
// handed over, the flags are stored, and only then may the panel close or the availability loop
// restart, as both rely on the new flags.
void CallGuestsViewModel::refresh()
{
    // A device that holds a guest session gets no panel, even with a room and an active call.
    const bool available = video_.context().room && !video_.context().guestSession && video_.context().activeCallID();
    const bool roster = available && video_.context().guestRoster.has_value();
    const ConversationDirectory* directory = video_.guestDirectory();

    std::vector<CallGuestRowsModel::Row> participants;
    if (available) {
        const MediaRoom& room = *video_.context().room;
        const std::vector<MediaParticipant> ordered = callguests::orderedParticipants(
            room.localParticipant(), room.remoteParticipants(),
            [&](const MediaParticipant& who) { return video_.context().isCallAdministrator(who); });
        for (std::size_t at = 0; at < ordered.size(); ++at) {
            const MediaParticipant& participant = ordered[at];
            // Compared by serial because a participant's identity is optional. The row's key uses
            // the serial for the same reason.
            const bool local = participant.serial == room.localParticipant().serial;
            const bool admin = video_.context().isCallAdministrator(participant);
            std::optional<parlume::DeviceProfile> profile;
            std::optional<parlume::CallGuest> guest;
            if (local) {
                if (directory) profile = directory->context().ownProfile();
            } else if (participant.identity) {
                if (const auto member = video_.context().nativeMemberIDs.find(*participant.identity);
                    member != video_.context().nativeMemberIDs.end())
                    profile = accountProfile(member->second);
                // Looked up even when the member map already gave a profile, since the guest entry
                // also decides below whether this device may remove the person.
                guest = guestWithIdentity(*participant.identity);
                if (!profile && guest) profile = accountProfile(guest->guest);
            }
            CallGuestRowsModel::Row row;
            row.key = QString::number(participant.serial);
            if (local) {
                row.text = profile && profile->displayName ? *profile->displayName : ownName;
            } else if (profile && profile->displayName) {
                // Names are tried in order: the profile's display name, the screen owner's name
                // known for the identity, then a numbered label.
                row.text = *profile->displayName;
            } else if (const auto named = participant.identity
                                              ? video_.context().screenOwnerNames.find(*participant.identity)
                                              : video_.context().screenOwnerNames.end();
                       named != video_.context().screenOwnerNames.end()) {
                row.text = named->second;
            } else {
                // The number is the place in the whole ordered list, this device and the
                // administrators included: the third row has index 2 and reads "Intervenant 3". It
                // can change when someone joins or leaves.
                row.text = QStringLiteral("Intervenant %1").arg(at + 1);
            }
            // "Toi" goes under the local name only when a display name took the first line;
            // otherwise the first line already says it.
            const std::optional<QString> subtitle =
                local && row.text != ownName ? std::optional<QString>(ownName) : std::nullopt;
            row.detail = callguests::secondaryLine(profile ? profile->pseudo : std::nullopt, subtitle, admin);
            row.admin = admin;
            row.avatar = AvatarPicture::of(profile ? profile->avatar : std::nullopt, row.text);
            if (!local && participant.identity) {
                row.volumeIdentity = *participant.identity;
                // Exclusion is tried first, so a guest who could also be removed gets the control
                // that asks for confirmation. The targets differ: a room identity for an
                // exclusion, the roster entry's id for a removal.
                if (video_.guests().canExclude(participant)) {
                    row.trailing = Trailing::exclude;
                    row.target = *participant.identity;
                    row.trailingTitle = QStringLiteral("Exclure ") + row.text;
                } else if (guest && video_.guests().invitedByThisDevice(*guest)) {
                    row.trailing = Trailing::remove;
                    row.target = parlume::uuidText(guest->id);
                    row.trailingTitle =
                        guest->joined ? QStringLiteral("Exclure") : QStringLiteral("Annuler l’invitation");
                }
            }
            // While an action is pending the controls stay visible but cannot be used. The end of
            // the action refreshes the rows and enables them again.
            row.actionable = row.trailing != Trailing::none && !pending_;
            participants.push_back(std::move(row));
        }
    }

    std::vector<CallGuestRowsModel::Row> friends;
    std::vector<CallGuestRowsModel::Row> invitations;
    if (roster) {
        for (const auto& contact : callguests::filteredContacts(video_.guests().invitableGuestContacts(), search_)) {
            const auto known = statuses_.find(contact.id);
            // No entry means the last answer did not cover this contact, or none has come yet. The
            // contact then stays callable and the line below shows the handle.
            const std::optional<callguests::Availability> status =
                known != statuses_.end() ? std::optional(known->second) : std::nullopt;
            const std::optional<parlume::DeviceProfile> profile = accountProfile(contact.id);
            CallGuestRowsModel::Row row;
            row.key = parlume::uuidText(contact.id);
            row.text = video_.guests().guestDisplayName(contact.id);
            row.detail = callguests::secondaryLine(
                profile ? profile->pseudo : std::nullopt,
                status ? std::optional(callguests::availabilityText(*status)) : std::nullopt, false);
            row.avatar = AvatarPicture::of(profile ? profile->avatar : std::nullopt, row.text);
            row.trailing = Trailing::call;
            row.target = row.key;
            row.trailingTitle = QStringLiteral("Appeler ") + row.text;
            row.actionable = !pending_ && callguests::callable(status);
            friends.push_back(std::move(row));
        }
        for (const parlume::CallGuest& guest : video_.context().guestRoster->guests) {
            if (guest.joined) continue;
            const std::optional<parlume::DeviceProfile> profile = accountProfile(guest.guest);
            CallGuestRowsModel::Row row;
            row.key = parlume::uuidText(guest.id);
            row.text = video_.guests().guestDisplayName(guest.guest);
            row.detail = callguests::secondaryLine(profile ? profile->pseudo : std::nullopt, ringingText, false);
            row.avatar = AvatarPicture::of(profile ? profile->avatar : std::nullopt, row.text);
            // An invitation made by another device is still listed, but no control is set on its
            // row.
            if (video_.guests().invitedByThisDevice(guest)) {
                row.trailing = Trailing::remove;
                row.target = row.key;
                row.trailingTitle = QStringLiteral("Annuler l’invitation");
                row.actionable = !pending_;
            }
            invitations.push_back(std::move(row));
        }
    }
    // The count and the empty test must be taken before the lists are moved into their models
    // below.
    inCallTitle_ = QStringLiteral("Dans l’appel · %1").arg(participants.size());
    noFriendText_ = friends.empty() ? callguests::noFriendText(search_) : QString();
    participants_.apply(std::move(participants));
    friends_.apply(std::move(friends));
    invitations_.apply(std::move(invitations));
    available_ = available;
    // The link is shown, never written to a log.
    link_ = video_.context().meetingLink ? video_.context().meetingLink->toString(QUrl::FullyEncoded) : QString();
    if (link_.isEmpty()) copiedLink_ = false;
    // Holds the call's side of the condition; the getter adds the panel's own edit in progress, so
    // starting an edit needs a signal but no refresh.
    canCreateLink_ = available && video_.context().key && !video_.context().creatingMeetingLink;
    // Compared before the old value is overwritten, and stored before the restart below, which
    // reads it. A change in either direction counts: a lost roster makes the restart end the loop.
    const bool rosterChanged = roster != roster_;
    roster_ = roster;
    // Closing comes before the restart test, so a call that ended with the panel open cannot start
    // a new loop.
    if (!available_ && open_) close();
    if (rosterChanged && open_) restartAvailability();
    Q_EMIT changed();
}

void CallGuestsViewModel::setSearch(const QString& search)
{
    if (search == search_) return;
    search_ = search;
    refresh();
}

void CallGuestsViewModel::show()
{
    if (!available_) return;
    // Built anew at each opening: nothing of the previous one remains but the call's own data.
    ++opening_;
    open_ = true;
    search_.clear();
    error_.clear();
    // An action of the previous opening may still be running. If it began in opening 3 and this is
    // opening 4, it drops its result and will not clear these flags, so they are cleared here.
    pending_ = false;
    editingLink_ = false;
    copiedLink_ = false;
    exclusion_.reset();
    statuses_.clear();
    // Leaves no loop source behind, so that the test after the refresh can tell whether the
    // refresh started one. Without that test a second loop would replace the first and ask twice.
    stopAvailability();
    // A roster that came meanwhile starts the loop in the refresh; else it starts here.
    refresh();
    if (!following_) restartAvailability();
}

void CallGuestsViewModel::close()
{
    if (!open_) return;
    // The opening number stays as it is, so an action still running after the close clears its
    // flag and stores its error as usual.
    open_ = false;
    stopAvailability();
    exclusion_.reset();
    Q_EMIT changed();
}

void CallGuestsViewModel::stopAvailability()
{
    // The source is cancelled before it is dropped, so the running loop sees its token cancelled
    // and stops.
    if (following_) following_->cancel();
    following_.reset();
}

void CallGuestsViewModel::restartAvailability()
{
    stopAvailability();
    // With the panel closed or the roster gone, the call amounts to a plain stop.
    if (!open_ || !roster_) return;
    // Made from the lifetime: the loop also ends with the panel's model.
    following_.emplace(lifetime_.token());
    parlume::detach(followAvailability(following_->token()));
}

QCoro::Task<void> CallGuestsViewModel::followAvailability(parlume::CancellationToken token)
{
    // The roster is tested again on each round because it can go away during the sleep.
    while (!token.isCancelled() && video_.context().guestRoster) {
        auto asking = video_.guests().refreshGuestCandidates(now_());
        // A cancelled token ends the coroutine here, so an answer that arrives after the panel
        // closed never reaches the statuses.
        auto found = co_await parlume::guarded(token, std::move(asking));
        // An empty answer (no account any more, a failed refresh) clears every status.
        statuses_ = std::move(found);
        // This refresh may find the roster gone and cancel this very loop; the sleep below then
        // reports it and the loop ends. The pause counts from the answer: one that took 2 s puts
        // the next request 17 s after the previous one.
        refresh();
        if (!co_await clock_.trySleep(15s, token)) co_return;
    }
}

namespace {

// What an action's failure says, empty when it went through; the model gone meanwhile ends the
// caller as well.
QCoro::Task<QString> failureOf(parlume::CancellationToken token, QCoro::Task<void> action)
{
    try {
        co_await parlume::guarded(token, std::move(action));
    } catch (const parlume::CancelledError&) {
        // Passed on rather than turned into text, so the caller stops at its await and runs none
        // of the code that stores a result.
        throw;
    } catch (...) {
        co_return descriptionOf(std::current_exception());
    }
    co_return QString();
}

} // namespace

QCoro::Task<void> CallGuestsViewModel::perform(QCoro::Task<void> action)
{
    // Token and opening number are copied before the wait, so that what is compared afterwards
    // belongs to the start of the action.
    const parlume::CancellationToken token = lifetime_.token();
    const int opening = opening_;
    // Set before the wait, so that a second press finds it and returns. The refresh then disables
    // the controls of the rows.
    pending_ = true;
    error_.clear();
    refresh();
    const QString failure = co_await failureOf(token, std::move(action));
    if (opening != opening_) co_return;
    // Success gives an empty text, so the same assignment covers both outcomes.
    error_ = failure;
    pending_ = false;
    refresh();
}

// The text is taken by value because the detached coroutine can outlive the caller's string.
QCoro::Task<void> CallGuestsViewModel::called(QString contact)
{
    if (pending_) co_return;
    // The contact is looked up again rather than trusted from the row, which may be out of date.
    // One who can no longer be invited matches nothing, and the call ends without an error.
    for (const auto& candidate : video_.guests().invitableGuestContacts()) {
        if (parlume::uuidText(candidate.id) != contact) continue;
        const auto known = statuses_.find(candidate.id);
        if (known != statuses_.end() && !callguests::callable(known->second)) co_return;
        co_await perform(video_.guests().inviteGuest(candidate));
        co_return;
    }
}

QCoro::Task<void> CallGuestsViewModel::removed(QString entry)
{
    if (pending_ || !video_.context().guestRoster) co_return;
    for (const auto& guest : video_.context().guestRoster->guests) {
        if (parlume::uuidText(guest.id) != entry) continue;
        // Only a guest this device invited: another device's invitation is not this panel's to end.
        if (!video_.guests().invitedByThisDevice(guest)) co_return;
        co_await perform(video_.guests().removeGuest(guest.id));
        // Returning at once also keeps the loop from advancing: the roster may have been replaced
        // during the wait, and its iterators with it.
        co_return;
    }
}

void CallGuestsViewModel::askExclusion(const QString& identity)
{
    if (pending_) return;
    const std::optional<MediaParticipant> participant = remoteWithIdentity(identity);
    if (!participant || !video_.guests().canExclude(*participant)) return;
    // The name is copied from the row, so the question names the person as the panel does,
    // numbered label included, and keeps that name if the row changes later.
    for (int at = 0; at < participants_.count(); ++at) {
        const auto& row = participants_.rows()[std::size_t(at)];
        if (row.trailing == Trailing::exclude && row.target == identity) exclusionName_ = row.text;
    }
    exclusion_ = identity;
    Q_EMIT changed();
}

void CallGuestsViewModel::dismissExclusion()
{
    if (!exclusion_) return;
    exclusion_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> CallGuestsViewModel::excluded()
{
    if (!exclusion_) co_return;
    // Taking the identity out also closes the question, so a second confirmation finds nothing to
    // do.
    const QString identity = *std::exchange(exclusion_, std::nullopt);
    // The person may have left while the question was shown; the exclusion is then dropped and the
    // signal just takes the question away.
    const std::optional<MediaParticipant> participant = remoteWithIdentity(identity);
    if (!participant) {
        Q_EMIT changed();
        co_return;
    }
    co_await perform(video_.guests().excludeParticipant(*participant));
}

// Uses its own flag instead of the pending one, so calling or removing people stays possible while
// the link is being changed.
QCoro::Task<void> CallGuestsViewModel::editLink(QCoro::Task<void> action, bool revoking)
{
    const parlume::CancellationToken token = lifetime_.token();
    const int opening = opening_;
    editingLink_ = true;
    error_.clear();
    Q_EMIT changed();
    const QString failure = co_await failureOf(token, std::move(action));
    if (opening != opening_) co_return;
    editingLink_ = false;
    error_ = failure;
    if (failure.isEmpty() && revoking) copiedLink_ = false;
    // The stored link must be reread before the copy below, which takes its text from there and
    // not from the call model.
    refresh();
    // A new link is on the clipboard at once.
    if (failure.isEmpty() && !revoking && showsLink()) copyLink();
}

QCoro::Task<void> CallGuestsViewModel::linkCreated()
{
    if (!canCreateLink()) co_return;
    co_await editLink(video_.guests().createMeetingLink(), false);
}

QCoro::Task<void> CallGuestsViewModel::linkRevoked()
{
    // The edit flag is tested here because a link can be shown while it is being changed; for a
    // creation the getter already includes that test.
    if (!showsLink() || editingLink_) co_return;
    co_await editLink(video_.guests().revokeMeetingLink(), true);
}

void CallGuestsViewModel::copyLink()
{
    if (!showsLink()) return;
    // A failed copy also takes back an earlier "Lien copié", and the signal goes out only if the
    // state changed.
    const bool copied = copySecretText(link_);
    if (copied == copiedLink_) return;
    copiedLink_ = copied;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallGuestsViewModel.cpp"
