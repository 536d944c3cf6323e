// The missed calls of an inbox page, and the reactions other people placed on messages: the
// reaction shown with a conversation's row, the arrivals waiting for their bubble, and at most one
// reaction sound per page.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::InboxPage;
using parlume::MessageExtra;
using parlume::MessageReactions;

void InboxNotifications::applyMissedCalls(const std::optional<std::vector<parlume::MissedCall>>& calls,
                                          const ConversationDirectory& directory)
{
    if (!calls) return;
    std::map<QUuid, parlume::MissedCall> latest;
    for (const auto& call : *calls) {
        if (!call.peer || latest.contains(*call.peer) || directory.stoppedStatus(*call.peer)) continue;
        if (call.missedAt <= directory.presentation(*call.peer).removedAt.value_or(0)) continue;
        latest.emplace(*call.peer, call);
    }
    if (latest == missedCalls_) return;
    missedCalls_ = std::move(latest);
    Q_EMIT missedCallsChanged();
}

namespace {

// The key that sealed a reaction of `sender` in `reaction.chat`: a member's of the accepted group,
// or, in a direct conversation (which must be the sender's), the contact's.
std::optional<QString> reactionKey(const InboxPage::Reaction& reaction, const QUuid& sender,
                                   const ConversationDirectory& directory)
{
    if (reaction.group) {
        for (const auto& group : directory.groups()) {
            if (group.id() != reaction.chat || !group.accepted) continue;
            const auto member = group.details.group.member(sender);
            if (!member) return std::nullopt;
            return member->key;
        }
        return std::nullopt;
    }
    if (reaction.chat != sender || !directory.settings()) return std::nullopt;
    for (const auto& contact : directory.settings()->contacts)
        if (contact.id == sender) return contact.publicKey;
    return std::nullopt;
}

} // namespace

void InboxNotifications::receiveReactions(const std::vector<InboxPage::Reaction>& reactions,
                                          const ConversationDirectory& directory, const QUuid& device)
{
    if (!directory.identity() || reactions.empty()) return;
    bool soundAllowed =
        context_.foreground && !decisions_.quietNow() && context_.settings().value<bool>(foregroundSoundKey, true);
    bool reactionsChanged = false;

    for (const auto& reaction : reactions) {
        const MessageExtra& extra = reaction.extra;
        if (extra.kind != MessageExtra::Kind::reaction) continue;
        const QUuid sender = extra.sender();
        if (sender == device || directory.stoppedStatus(sender)) continue;
        const auto removedThrough = directory.presentation(reaction.chat).removedThrough;
        if (removedThrough && reaction.messageSequence <= *removedThrough) continue;
        const auto key = reactionKey(reaction, sender, directory);
        if (!key) continue;
        QString payload;
        try {
            payload = extra.open(device, *directory.identity(), *key);
        } catch (...) {
            continue;
        }
        const auto selection = MessageReactions::Selection::fromReactionText(payload);
        const auto times = selection.timesByEmoji({});

        // A newer selection replaces the announcement of the older one.
        std::erase_if(pendingReactions_, [&](const ReactionArrival& arrival) {
            return arrival.message == extra.message && arrival.sender == sender;
        });
        if (const auto shown = conversationReactions_.find(reaction.chat);
            shown != conversationReactions_.end() && shown->second.message == extra.message &&
            shown->second.sender == sender && !times.contains(shown->second.emoji)) {
            conversationReactions_.erase(shown);
            reactionsChanged = true;
        }

        if (!selection.added) continue;
        const QString emoji = parlume::SingleEmoji::withDarkSkinTone(*selection.added);
        const auto chosen = times.find(emoji);
        if (chosen == times.end()) continue;

        if (!context_.onScreen(reaction.chat)) {
            const ConversationReaction shown{emoji, extra.message, sender, reaction.messageSequence,
                                             reaction.expiresAt};
            auto& slot = conversationReactions_[reaction.chat];
            if (!(slot == shown)) {
                slot = shown;
                reactionsChanged = true;
            }
        }

        if (pendingReactions_.size() >= pendingReactionLimit) pendingReactions_.erase(pendingReactions_.begin());
        const auto& chosenTimes = chosen->second;
        pendingReactions_.push_back(ReactionArrival{extra.message, sender, emoji, static_cast<int>(chosenTimes.size()),
                                                    chosenTimes.empty() ? std::nullopt : chosenTimes.back()});
        Q_EMIT reactionArrived(extra.message);

        if (!soundAllowed || directory.mutedUntil(reaction.chat, currentDate())) continue;
        SoundSlot slot = SoundSlot::reaction;
        if (const auto quick = MessageReactions::quickReaction(emoji))
            if (const auto named = soundSlotFromRawValue(quick->soundSlot)) slot = *named;
        if (context_.environment().sounds && context_.environment().sounds->play(slot, reaction.chat))
            soundAllowed = false;
    }
    if (reactionsChanged) Q_EMIT conversationReactionsChanged();
}

} // namespace zelvo
