// The reactions other people placed on messages: the reaction shown with a conversation's row, the
// arrivals waiting for their bubble, and at most one reaction sound per page.

#include "ZelvoChat/Inbox/InboxReactions.h"

#include <algorithm>

#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxDecisions.h"

namespace zelvo {

using parlume::InboxPage;
using parlume::MessageExtra;
using parlume::MessageReactions;

namespace {

// The key that sealed a reaction of `sender` in `reaction.chat`: a member's of the accepted group,
// or, in a direct conversation (which must be the sender's), the contact's.
std::optional<QString> reactionKey(const InboxPage::Reaction& reaction, const QUuid& sender,
                                   const ConversationDirectory& directory)
{
    // A group that is not accepted is passed over as if it were unknown, so its reactions get no
    // key and `receive` drops them.
    if (reaction.group) {
        for (const auto& group : directory.context().groups()) {
            if (group.id() != reaction.chat || !group.accepted) continue;
            const auto member = group.details.group.member(sender);
            // The group was found but the sender is not in it: no key, and no falling back to the
            // contacts.
            if (!member) return std::nullopt;
            return member->key;
        }
        return std::nullopt;
    }
    // A direct conversation carries the contact's own id, so a reaction whose sender differs from
    // the chat cannot belong there.
    if (reaction.chat != sender || !directory.context().settings()) return std::nullopt;
    for (const auto& contact : directory.context().settings()->contacts)
        if (contact.id == sender) return contact.publicKey;
    return std::nullopt;
}

} // namespace

InboxReactions::InboxReactions(InboxContext& context, InboxDecisions& decisions, QObject* parent)
    : QObject(parent), context_(context), decisions_(decisions)
{}

// Each reaction is filtered, opened, then used to retire what the same sender's earlier selection
// left behind, and only then shown, announced and perhaps sounded. A reaction that fails one step
// is skipped alone; the rest of the page goes on.
void InboxReactions::receive(const std::vector<InboxPage::Reaction>& reactions, const ConversationDirectory& directory,
                             const QUuid& device)
{
    if (!directory.context().identity() || reactions.empty()) return;
    // Worked out once for the page and turned off by the first sound that plays, which is what
    // keeps a page to one sound.
    bool soundAllowed = context_.foreground && !decisions_.quietNow() &&
                        context_.settings().value<bool>(InboxDecisions::foregroundSoundKey, true);
    bool shownChanged = false;

    for (const auto& reaction : reactions) {
        const MessageExtra& extra = reaction.extra;
        if (extra.kind != MessageExtra::Kind::reaction) continue;
        const QUuid sender = extra.sender();
        if (sender == device || directory.context().stoppedStatus(sender)) continue;
        // The bound is inclusive: with a conversation removed through 40, a reaction on message 40
        // is skipped and one on 41 goes on.
        const auto removedThrough = directory.presentations().presentation(reaction.chat).removedThrough;
        if (removedThrough && reaction.messageSequence <= *removedThrough) continue;
        const auto key = reactionKey(reaction, sender, directory);
        if (!key) continue;
        QString payload;
        try {
            payload = extra.open(device, *directory.context().identity(), *key);
        } catch (...) {
            // A reaction this device cannot open is one it was never meant to show.
            qCDebug(lcInbox) << "A reaction was left unopened:" << failureSummary(std::current_exception());
            continue;
        }
        const auto selection = MessageReactions::Selection::fromReactionText(payload);
        const auto times = selection.timesByEmoji({});

        // A newer selection replaces the announcement of the older one.
        std::erase_if(pending_, [&](const Arrival& arrival) {
            return arrival.message == extra.message && arrival.sender == sender;
        });
        // The row is withdrawn only if this sender's new selection no longer holds the emoji it
        // shows. Another sender's reaction, or one on another message, stays.
        if (const auto shown = shown_.find(reaction.chat);
            shown != shown_.end() && shown->second.message == extra.message && shown->second.sender == sender &&
            !times.contains(shown->second.emoji)) {
            shown_.erase(shown);
            shownChanged = true;
        }

        // A selection that adds nothing ends here, after the older arrival and row were already
        // retired above, so taking a reaction back announces nothing.
        if (!selection.added) continue;
        // The lookup uses the skin-toned form, and an added emoji that is missing from the
        // selection's times is ignored.
        const QString emoji = parlume::SingleEmoji::withDarkSkinTone(*selection.added);
        const auto chosen = times.find(emoji);
        if (chosen == times.end()) continue;

        // A conversation on screen gets no row reaction, but its arrival is still queued below and
        // may still sound.
        if (!context_.onScreen(reaction.chat)) {
            const Shown shown{emoji, extra.message, sender, reaction.messageSequence, reaction.expiresAt};
            auto& slot = shown_[reaction.chat];
            // An entry just created by the lookup holds default values and so differs; an
            // identical reaction received twice changes nothing and raises no signal.
            if (!(slot == shown)) {
                slot = shown;
                shownChanged = true;
            }
        }

        // Room is made before the push, so the list never grows past 128: with 128 waiting, the
        // front one, the oldest, goes.
        if (pending_.size() >= pendingLimit) pending_.erase(pending_.begin());
        const auto& chosenTimes = chosen->second;
        // The count and the last time are what `takeArrival` later compares with the bubble. An
        // emoji placed three times gives a count of 3 and the third time.
        pending_.push_back(Arrival{extra.message, sender, emoji, static_cast<int>(chosenTimes.size()),
                                   chosenTimes.empty() ? std::nullopt : chosenTimes.back()});
        // Emitted after the push, so a directly connected slot that calls `takeArrival` already
        // finds the arrival.
        Q_EMIT arrived(extra.message);

        // A muted conversation skips its sound without using up the page's one, so a later
        // reaction elsewhere may still play.
        if (!soundAllowed || directory.mutes().mutedUntil(reaction.chat, context_.currentDate())) continue;
        SoundSlot slot = SoundSlot::reaction;
        if (const auto quick = MessageReactions::quickReaction(emoji))
            if (const auto named = soundSlotFromRawValue(quick->soundSlot)) slot = *named;
        // Only a sound reported as played uses up the allowance; otherwise the next reaction may
        // try.
        if (context_.environment().sounds && context_.environment().sounds->play(slot, reaction.chat))
            soundAllowed = false;
    }
    // One signal for the whole page. The `this->` is needed because the local flag hides the
    // signal of the same name.
    if (shownChanged) Q_EMIT this->shownChanged();
}

std::optional<InboxReactions::Arrival> InboxReactions::takeArrival(const QUuid& message, const Known& known)
{
    // An arrival counts as drawn once the bubble has the same number of times for that sender and
    // emoji, and the same last time if one is known. With a count of 2 and a bubble that knows one
    // time, it keeps waiting.
    const auto drawn = [&](const Arrival& arrival) {
        if (arrival.message != message) return false;
        const auto sender = known.find(arrival.sender);
        if (sender == known.end()) return false;
        const auto times = sender->second.find(arrival.emoji);
        if (times == sender->second.end()) return false;
        if (times->second.size() != static_cast<std::size_t>(arrival.count)) return false;
        return !arrival.latestTime || (!times->second.empty() && times->second.back() == arrival.latestTime);
    };
    // Searched from the back, where the newest arrivals are. Without a match the pending list is
    // left untouched.
    const auto match = std::find_if(pending_.rbegin(), pending_.rend(), drawn);
    if (match == pending_.rend()) return std::nullopt;
    // Copied first, because the erase below invalidates `match`. It also drops arrivals on this
    // message from other senders.
    Arrival taken = *match;
    std::erase_if(pending_, [&](const Arrival& arrival) { return arrival.message == message; });
    return taken;
}

void InboxReactions::forget(const QUuid& chat)
{
    if (shown_.erase(chat) > 0) Q_EMIT shownChanged();
}

void InboxReactions::forgetThrough(const QUuid& chat, std::int64_t through)
{
    const auto shown = shown_.find(chat);
    // Inclusive, as in `receive`: through 50, a reaction on message 50 goes and one on 51 stays.
    if (shown == shown_.end() || shown->second.sequence > through) return;
    shown_.erase(shown);
    Q_EMIT shownChanged();
}

void InboxReactions::applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt)
{
    bool changed = false;
    // The map is keyed by conversation, so finding a message means walking all of it. The iterator
    // moves by hand because `erase` returns the next entry.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->second.message != message) {
            ++it;
            continue;
        }
        changed = true;
        if (removed) {
            it = shown_.erase(it);
            continue;
        }
        // A null expiry replaces the old one too, after which `pruneExpired` leaves the entry
        // alone.
        it->second.expiresAt = expiresAt;
        ++it;
    }
    if (changed) Q_EMIT shownChanged();
}

void InboxReactions::pruneExpired(Seconds now)
{
    const auto before = shown_.size();
    // An expiry equal to `now` is already over; an entry without one is kept.
    std::erase_if(shown_, [&](const auto& entry) { return entry.second.expiresAt && *entry.second.expiresAt <= now; });
    if (shown_.size() != before) Q_EMIT shownChanged();
}

std::optional<InboxReactions::Seconds> InboxReactions::earliestExpiry() const
{
    std::optional<Seconds> earliest;
    // Entries without an expiry are passed over, so the result is null when none of the shown
    // reactions will expire.
    for (const auto& [chat, reaction] : shown_)
        if (reaction.expiresAt && (!earliest || *reaction.expiresAt < *earliest)) earliest = reaction.expiresAt;
    return earliest;
}

void InboxReactions::clear()
{
    // Pending arrivals go without a signal; `shownChanged` speaks only for the rows.
    pending_.clear();
    if (shown_.empty()) return;
    shown_.clear();
    Q_EMIT shownChanged();
}

} // namespace zelvo
