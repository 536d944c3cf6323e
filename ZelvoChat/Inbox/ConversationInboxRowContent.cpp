/*
 * Works out everything one inbox row shows, in two steps. First the state spread over the
 * directory, the inbox and the call-back requests is copied into a plain Inputs value; then make
 * derives the row from that value, the given time and the time zone. make reads neither the
 * directory nor the inbox, so a rule can be tried with made-up inputs. Its order matters: the
 * cutoffs for stopped relationships and removed chats come first, and the later choices build on
 * them.
 */
#include "ZelvoChat/Inbox/ConversationInboxRowContent.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

#include <QLocale>

#include <algorithm>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/InboxRowLabels.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

namespace zelvo {

namespace {

template <typename Map, typename Key>
const typename Map::mapped_type* find(const Map& map, const Key& key)
{
    // The pointer leads into the map itself, so the callers copy the value at once and do not keep
    // it.
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

const VerifiedGroup* groupWith(const ConversationDirectory& directory, const QUuid& id)
{
    // Returns null when the directory lists no such group; the row is then built without group
    // data.
    for (const VerifiedGroup& group : directory.context().groups())
        if (group.id() == id) return &group;
    return nullptr;
}

// The text of a sticker line: inline stickers removed, white space runs made single spaces, the
// ends trimmed.
QString cleaned(const QString& text, const std::vector<InlineSticker::Occurrence>& occurrences)
{
    return InlineSticker::strippingStickers(text, occurrences).simplified();
}

// The sticker form of the line, when the last message is a sticker or carries inline ones.
void stickerLine(ConversationInboxRowContent& row, const InboxPreviews::Preview& preview, std::int64_t second)
{
    const std::vector<InlineSticker::Occurrence> found = InlineSticker::occurrences(preview.text);
    // Plain text without stickers leaves the row untouched.
    if (!preview.sticker && found.empty()) return;
    row.stickerForm = true;
    // The message's own catalogue sticker comes first, then the last inline one: with two in the
    // text, the second is shown.
    if (preview.sticker && preview.sticker->catalogStickerID)
        row.stickerId = *preview.sticker->catalogStickerID;
    else if (!found.empty())
        row.stickerId = found.back().sticker->id;
    // A sticker with no catalogue id is shown from its file, and the message id and expiry go
    // along with it. An id found above, even an inline one, rules this out.
    if (row.stickerId.isEmpty() && preview.sticker) {
        row.stickerFile = preview.sticker;
        row.stickerMessage = preview.id;
        row.stickerExpires = preview.expires;
    }
    QString text = cleaned(preview.text, found);
    // When only stickers are left, the earlier message's text fills the line, unless it has
    // expired. With an expiry of 100 it is used at second 99 and no longer at 100.
    if (text.isEmpty() && preview.earlierText &&
        (!preview.earlierText->expires || second < *preview.earlierText->expires)) {
        const QString& earlier = preview.earlierText->text;
        text = cleaned(earlier, InlineSticker::occurrences(earlier));
    }
    row.lineText = text;
    // The weed icon belongs to the plain line.
    row.lineWeed = false;
}

} // namespace

ConversationInboxRowContent ConversationInboxRowContent::of(const InboxConversation& entry,
                                                            const ConversationDirectory& directory,
                                                            const InboxNotifications& inbox, bool isActiveCall,
                                                            const QDateTime& now, const QTimeZone& calendar)
{
    Inputs in;
    in.id = entry.id();
    in.title = entry.title(directory);
    in.handle = entry.handle(directory);
    // Only a group chat is looked up, so for a one-to-one conversation the group stays empty and
    // the group rules in make are skipped.
    if (std::holds_alternative<parlume::GroupChat>(entry.value))
        if (const VerifiedGroup* group = groupWith(directory, in.id)) in.group = *group;
    in.stopped = directory.context().stoppedStatus(in.id).has_value();
    in.presentation = directory.presentations().presentation(in.id);
    if (const auto* preview = find(inbox.previewList().previews(), in.id)) in.preview = *preview;
    if (const auto* missed = find(inbox.calls().missedCalls(), in.id)) in.missedCall = *missed;
    if (const auto* count = find(inbox.unreadState().counts(), in.id)) in.count = *count;
    in.groupCall = inbox.calls().activeGroupCalls().contains(in.id);
    in.isActiveCall = isActiveCall;
    if (const auto* reaction = find(inbox.reactions().shown(), in.id)) in.reaction = reaction->emoji;
    if (const auto& status = directory.context().friendStatus(); status && status->calls) {
        // The friend status lists calls by peer; the first one with this conversation's id is
        // taken.
        const auto found = std::find_if(status->calls->begin(), status->calls->end(),
                                        [&](const auto& call) { return call.peer == in.id; });
        if (found != status->calls->end()) in.friendCall = *found;
    }
    if (const auto* profile = find(directory.profiles().contactProfiles(), in.id)) in.profile = *profile;
    in.mutedUntil = directory.mutes().mutedUntil(in.id, now);
    const CallbackRequestsModel& callbacks = CallbackRequestsModel::shared();
    const std::int64_t second = parlume::truncatedUnixSeconds(now);
    in.outgoingUrgency = callbacks.displayedUrgency(in.id, second);
    // The first active request from this caller decides the urgency; further ones are not looked
    // at.
    for (const parlume::CallbackRequest& request : callbacks.activeIncoming(second))
        if (request.caller == in.id) {
            in.incomingUrgency = request.urgency;
            break;
        }
    return make(in, now, calendar);
}

ConversationInboxRowContent ConversationInboxRowContent::make(const Inputs& in, const QDateTime& now,
                                                              const QTimeZone& calendar)
{
    using Seconds = std::int64_t;
    ConversationInboxRowContent row;
    const Seconds second = parlume::truncatedUnixSeconds(now);
    const ChatPresentation& presentation = in.presentation;
    // Zero stands for a chat that was never removed, so any positive call time passes. With a
    // removal at 500, a call at 500 is left out and one at 501 counts.
    const Seconds removedAt = presentation.removedAt.value_or(0);
    const VerifiedGroup* group = in.group ? &*in.group : nullptr;

    row.id = in.id;
    row.title = in.title;
    row.stopped = in.stopped;
    const InboxPreviews::Preview* preview = in.preview ? &*in.preview : nullptr;
    const parlume::MissedCall* missed = nullptr;
    // A missed call counts only until it expires, only after the removal, and not for a stopped
    // relationship. The pointer stays valid because it leads into the inputs, which outlive this
    // call.
    if (const auto& call = in.missedCall;
        call && !row.stopped && second < call->expiresAt && call->missedAt > removedAt)
        missed = &*call;
    const std::optional<parlume::FriendStatus::ActiveCall>& activeCall = in.friendCall;
    const bool groupCall = in.groupCall;
    row.callInProgress = in.isActiveCall || groupCall;
    if (!row.stopped) {
        // A negative count is shown as zero, and a stopped relationship keeps the row's initial
        // unread state.
        row.unreadCount = std::max<std::int64_t>(in.count, 0);
        row.markedUnread = presentation.manuallyUnread.value_or(false);
    }
    row.unread = row.unreadCount > 0 || row.markedUnread;
    std::optional<Seconds> lastCallAt;
    if (!row.stopped && presentation.lastCallAt && *presentation.lastCallAt > removedAt)
        lastCallAt = presentation.lastCallAt;
    std::optional<Seconds> latest;
    // Finds the newest of up to three times: a message at 100 and a call at 300 give 300. With
    // none of them it stays empty.
    for (const std::optional<Seconds>& at : {preview ? preview->sentAt : std::nullopt,
                                             missed ? std::optional(missed->missedAt) : std::nullopt, lastCallAt})
        if (at) latest = std::max(latest.value_or(*at), *at);
    // Leaving the profile empty for a stopped relationship switches off the status message, the
    // absence, the unavailable note and the CarPlay note below without a test in each.
    std::optional<parlume::DeviceProfile> profile;
    if (!row.stopped) profile = in.profile;
    // A message of white space alone counts as no status, but a real one is kept untrimmed.
    if (profile && profile->message && !profile->message->trimmed().isEmpty()) {
        row.statusMessage = profile->message;
        row.statusStyles = profile->messageStyles.value_or(std::vector<parlume::ProfileMessageStyle>{});
    }
    row.titleLabel =
        row.statusMessage ? row.title + QStringLiteral(", statut personnalisé, ") + *row.statusMessage : row.title;
    if (!row.stopped) row.reaction = in.reaction;

    // The avatar's badge, not for a stopped relationship.
    if (!row.stopped) row.badge = InboxAvatarBadge::choose(profile, activeCall, groupCall, false, std::nullopt, now);
    // A standing call-back request, the user's own first.
    if (!row.stopped && (in.outgoingUrgency || in.incomingUrgency)) {
        // If requests stand in both directions, the outgoing one gives the urgency and the
        // wording, so label and urgency always describe the same request.
        row.callbackOutgoing = in.outgoingUrgency.has_value();
        row.callbackUrgency = row.callbackOutgoing ? in.outgoingUrgency : in.incomingUrgency;
        row.callbackLabel = (row.callbackOutgoing ? QStringLiteral("Demande de rappel envoyée · ")
                                                  : QStringLiteral("Demande de rappel reçue · ")) +
                            callbackUrgencyText(*row.callbackUrgency);
    }
    // The person's next absence, beside the unread mark.
    row.upcomingAbsence = upcomingAbsenceBadge(profile, true, now, calendar);

    // The group's hidden members.
    if (group) {
        std::int64_t people = 0;
        // Only active ids that the group also knows as members are counted, so an id without a
        // member record does not raise the number.
        for (const QUuid& member : group->details.active)
            if (group->details.group.member(member)) ++people;
        row.overflow = participantOverflowText(people, group->details.avatar.has_value());
        // The label counts the people beyond three: when there is an overflow for 5 people, it is
        // given 2.
        if (row.overflow) row.overflowLabel = participantOverflowLabel(people - 3);
    }

    // The title line's notes.
    if (in.mutedUntil) row.muted = mutedText(*in.mutedUntil, calendar);
    // Shown for a temporary status only when no focus end lies ahead. A missing end counts as 0
    // and passes; one later than now leaves the note out.
    if (profile && profile->presenceStatus(now) == parlume::ProfilePresence::Status::temporary &&
        profile->focusUntil.value_or(0) <= second)
        row.unavailable = availabilityLabel(parlume::ProfilePresence::Status::temporary, *profile, now, calendar);
    // A call in progress takes the place of the missed call note.
    if (!row.callInProgress && missed) row.missedCall = missedCallLabel(missed->missedAt, calendar);
    if (profile && profile->carPlayUntil.value_or(0) > second) row.carPlay = carPlayText;

    // The preview line: the newest of the message, the last call and the missed call; a tie gives
    // the message.
    const Seconds s = preview ? preview->sentAt.value_or(0) : 0;
    const Seconds m = missed ? missed->missedAt : 0;
    const Seconds l = lastCallAt.value_or(0);
    // This test comes first, so a running call or a stopped relationship never gets a call line.
    // Otherwise, with the message at 100, the missed call at 150 and the last call at 200, the
    // line says that the call ended.
    if (row.callInProgress || row.stopped)
        row.line = Line::message;
    else if (l > s && l > m)
        row.line = Line::callEnded;
    else if (m > s && m > l)
        row.line = Line::callMissed;
    switch (row.line) {
    case Line::callEnded:
        row.lineText = callEndedText;
        break;
    case Line::callMissed:
        row.lineText = callMissedText;
        break;
    case Line::message:
        if (!row.stopped && preview) row.receipt = preview->receipt;
        // A group not yet accepted shows its notice in place of the message text, even when there
        // is a preview.
        if (group && !group->accepted) {
            row.lineText = groupNeedsUpdateText;
        } else if (!row.stopped && preview) {
            row.lineText = preview->text;
            row.lineWeed = preview->isWeed;
            // Must follow the two assignments above, because it may replace the text and clear the
            // weed flag.
            stickerLine(row, *preview, second);
        } else {
            // Without a preview, or for a stopped relationship, the line falls back to the handle.
            row.lineText = in.handle;
        }
        break;
    }
    // The date follows the newest event even when the line shows something else. For a stopped
    // relationship both call times were dropped above, so only the message's time can remain.
    row.date = previewDateText(latest, now, true, calendar);
    // Marks a row whose notes can change as time passes without new data, such as a mute that ends
    // or a missed call that expires.
    row.followsClock =
        in.mutedUntil.has_value() || profile.has_value() || missed != nullptr || row.callbackUrgency.has_value();
    return row;
}

} // namespace zelvo
