// The last-message line of each conversation and the line before it: built from messages, moved
// forward only by newer ones, and kept in step with receipts, edits, removals and new expiries.

#include "ZelvoChat/Inbox/InboxPreviews.h"

#include "ParlumeCore/Messages/UnicodeText.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

namespace zelvo {

using parlume::MessageExtra;
using parlume::PreviewReceipt;

namespace {

// Nothing left once the inline stickers and the surrounding white space are gone.
bool isBlank(const QString& text)
{
    return parlume::unicode::trimmed(InlineSticker::strippingStickers(text)).isEmpty();
}

// A missing or invalid date becomes no value, which the rest of this file takes as "does not
// expire": pruneExpired and earliestExpiry both pass over it.
std::optional<InboxContext::Seconds> unixSeconds(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid()) return std::nullopt;
    return date->toSecsSinceEpoch();
}

} // namespace

std::optional<InboxPreviews::Preview::EarlierText>
InboxPreviews::Preview::EarlierText::make(const ConversationMessage& message, const std::optional<QString>& text)
{
    // A replacement text wins even when it is empty: the message then counts as blank and gives no
    // earlier text, without going back to the text it was sent with.
    const QString shown = text.value_or(message.content.text);
    if (message.content.isWizz() || isBlank(shown)) return std::nullopt;
    return EarlierText{message.id, message.sequence, message.author, shown, unixSeconds(message.expiresAt)};
}

// The text comes from the first source that applies: the given text, the sticker message's own
// text, or previewText(). The receipt stays unset, so a new preview shows no status until
// applyPreviewReceipt brings one for its sequence.
InboxPreviews::Preview InboxPreviews::Preview::make(const ConversationMessage& message,
                                                    const std::optional<QString>& text,
                                                    std::optional<EarlierText> earlierText)
{
    Preview preview;
    preview.id = message.id;
    preview.sequence = message.sequence;
    preview.author = message.author;
    preview.isWeed = message.content.isWizz();
    preview.sentAt = message.sentAt;
    preview.expires = unixSeconds(message.expiresAt);
    preview.outgoing = message.outgoing;
    // Set before the text is chosen, because the branches below depend on it. A file that is no
    // sticker is not kept here.
    if (message.content.file && message.content.file->isSticker()) preview.sticker = message.content.file;
    if (text)
        preview.text = *text;
    else if (preview.sticker)
        preview.text = message.content.text;
    else
        preview.text = message.content.previewText();
    // updatePreview reads this flag to decide whether the message may later move down to the
    // second line. It judges the text chosen above, so a non-blank previewText() counts as text
    // too.
    preview.hasMessageText = !preview.isWeed && !isBlank(preview.text);
    preview.earlierText = std::move(earlierText);
    return preview;
}

void InboxPreviews::setPreview(const QUuid& chat, Preview preview)
{
    const auto found = previews_.find(chat);
    // An equal preview is not announced again. The comparison needs a separate value: an entry
    // already edited inside previews_ would compare equal and its change would go out without a
    // signal.
    if (found != previews_.end() && found->second == preview) return;
    previews_.insert_or_assign(chat, std::move(preview));
    Q_EMIT previewsChanged();
}

// Callers that touch several entries copy the map, edit the copy and hand it in here, which gives
// one signal for the whole batch, or none when nothing differs.
void InboxPreviews::setPreviews(std::map<QUuid, Preview> previews)
{
    if (previews == previews_) return;
    previews_ = std::move(previews);
    Q_EMIT previewsChanged();
}

// A message with a higher sequence replaces the preview; an older one can still supply the second
// line. The same sequence arriving twice changes nothing, and a first preview needs a sequence
// above 0.
void InboxPreviews::updatePreview(const ConversationMessage& message, const QUuid& chat)
{
    const auto found = previews_.find(chat);
    const Preview* current = found == previews_.end() ? nullptr : &found->second;

    if ((!current && message.sequence > 0) || (current && current->sequence < message.sequence)) {
        // The newer message supplies a current preview, so the conversation no longer waits to be
        // rebuilt.
        invalidated_.erase(chat);
        std::optional<Preview::EarlierText> carried;
        // A last message with text moves down to the second line; one without text passes on the
        // line it had. With 5 "Hi", then 6 and 7 without text, the second line stays 5 "Hi".
        if (current) {
            if (current->hasMessageText)
                carried = Preview::EarlierText{current->id, current->sequence, current->author, current->text,
                                               current->expires};
            else
                carried = current->earlierText;
        }
        // `current` points into the map entry that setPreview overwrites, so everything needed
        // from it was copied into `carried` first.
        setPreview(chat, Preview::make(message, std::nullopt, std::move(carried)));
        return;
    }

    // An older message fills the second line of a preview without text, never going back to an
    // older message than the one it shows.
    if (!current || message.sequence >= current->sequence || current->hasMessageText) return;
    // With 9 shown and 5 on the second line, message 7 takes the place of 5, while message 4 is
    // ignored. Without a second line, any sequence above 0 will do.
    const bool newer = current->earlierText ? current->earlierText->sequence < message.sequence : message.sequence > 0;
    if (!newer) return;
    auto earlier = Preview::EarlierText::make(message);
    if (!earlier) return;
    Preview changed = *current;
    changed.earlierText = std::move(earlier);
    setPreview(chat, std::move(changed));
}

// Sets the status of the last message when this device sent it. A receipt for another sequence
// counts as none: with preview 12 and a receipt for 11, the status is cleared.
void InboxPreviews::applyPreviewReceipt(const std::optional<PreviewReceipt>& receipt, const QUuid& chat)
{
    const auto found = previews_.find(chat);
    if (found == previews_.end() || !found->second.outgoing) return;
    std::optional<PreviewReceipt::Status> status;
    if (receipt && receipt->sequence == found->second.sequence) status = receipt->status;
    if (found->second.receipt == status) return;
    found->second.receipt = status;
    Q_EMIT previewsChanged();
}

// A conversation without an entry, or a missing map, has its status cleared rather than left as it
// was. Each conversation whose status changes sends its own signal.
void InboxPreviews::applyPreviewReceipts(const std::optional<std::map<QString, PreviewReceipt>>& receipts,
                                         const std::set<QUuid>& chats)
{
    for (const auto& chat : chats) {
        std::optional<PreviewReceipt> receipt;
        if (receipts) {
            const QString upper = parlume::uuidText(chat);
            auto found = receipts->find(upper.toLower());
            if (found == receipts->end()) found = receipts->find(upper);
            if (found != receipts->end()) receipt = found->second;
        }
        applyPreviewReceipt(receipt, chat);
    }
}

// The conversation is not given, so all previews are searched by message id. Without a removal, an
// empty `expiresAt` takes the expiry away.
void InboxPreviews::applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt)
{
    auto previews = previews_;
    for (auto it = previews.begin(); it != previews.end();) {
        if (it->second.id == message) {
            if (removed) {
                // Losing the last message drops the whole entry, second line included, since the
                // message that should now be last is not known here. Losing just the second line
                // does not call for a rebuild.
                invalidated_.insert(it->first);
                it = previews.erase(it);
                continue;
            }
            it->second.expires = expiresAt;
        }
        if (it->second.earlierText && it->second.earlierText->id == message) {
            if (removed)
                it->second.earlierText.reset();
            else
                it->second.earlierText->expires = expiresAt;
        }
        ++it;
    }
    setPreviews(std::move(previews));
}

void InboxPreviews::pruneExpired(Seconds now)
{
    // The limit is inclusive: an expiry of 100 is dropped when `now` is 100.
    const auto expired = [&](const std::optional<Seconds>& expiry) { return expiry && *expiry <= now; };
    bool previewsChangedNow = false;
    for (auto it = previews_.begin(); it != previews_.end();) {
        if (expired(it->second.expires)) {
            invalidated_.insert(it->first);
            it = previews_.erase(it);
            previewsChangedNow = true;
            continue;
        }
        // An expired second line goes alone; the preview above it stays and its conversation is
        // not invalidated.
        if (it->second.earlierText && expired(it->second.earlierText->expires)) {
            it->second.earlierText.reset();
            previewsChangedNow = true;
        }
        ++it;
    }
    if (previewsChangedNow) Q_EMIT previewsChanged();
}

// `through` is inclusive. With 10, a preview at 10 or below goes entirely, while a preview at 12
// whose second line is 9 keeps its first line alone.
void InboxPreviews::forgetConversation(const QUuid& chat, std::int64_t through)
{
    if (const auto preview = previews_.find(chat); preview != previews_.end()) {
        if (preview->second.sequence <= through) {
            auto previews = previews_;
            previews.erase(chat);
            setPreviews(std::move(previews));
        } else if (preview->second.earlierText && preview->second.earlierText->sequence <= through) {
            Preview kept = preview->second;
            kept.earlierText.reset();
            setPreview(chat, std::move(kept));
        }
    }
    // Done even without a preview, so that the synchronisation is not asked to rebuild a forgotten
    // conversation.
    invalidated_.erase(chat);
}

// From this time on pruneExpired has something to drop; without a value nothing shown expires.
std::optional<InboxPreviews::Seconds> InboxPreviews::earliestExpiry() const
{
    std::optional<Seconds> earliest;
    const auto consider = [&](const std::optional<Seconds>& expiry) {
        if (expiry && (!earliest || *expiry < *earliest)) earliest = expiry;
    };
    for (const auto& [chat, preview] : previews_) {
        consider(preview.expires);
        if (preview.earlierText) consider(preview.earlierText->expires);
    }
    return earliest;
}

void InboxPreviews::clear()
{
    setPreviews({});
    invalidated_.clear();
}

void InboxPreviews::drop(const std::set<QUuid>& chats)
{
    bool gone = false;
    // The erase stands left of `||` so that it runs for each conversation; the other way round,
    // the first hit would skip the remaining ones.
    for (const auto& chat : chats)
        gone = previews_.erase(chat) > 0 || gone;
    if (gone) Q_EMIT previewsChanged();
}

namespace {

// The public key that sealed an edit of `author` in conversation `chat`, as the directory knows
// it: this device's own, a member's of the accepted group, or the contact's.
std::optional<QString> authorKey(const ConversationDirectory& directory, const QUuid& chat, const QUuid& author,
                                 const QUuid& device)
{
    // Reads the identity without a test: applyPreviewEdits returns early when there is none.
    if (author == device) return directory.context().identity()->publicKeyText();
    for (const auto& group : directory.context().groups()) {
        if (group.id() != chat || !group.accepted) continue;
        // Once the accepted group is found its member list decides: an author who is not in it has
        // no key, and the contacts are not tried.
        const auto member = group.details.group.member(author);
        if (!member) return std::nullopt;
        return member->key;
    }
    if (!directory.context().settings()) return std::nullopt;
    // A direct conversation carries the contact's own id, so chat and author must both equal it.
    for (const auto& contact : directory.context().settings()->contacts)
        if (contact.id == chat && contact.id == author) return contact.publicKey;
    return std::nullopt;
}

} // namespace

void InboxPreviews::applyPreviewEdits(const std::vector<MessageExtra>& edits, const ConversationDirectory& directory,
                                      const QUuid& device)
{
    if (edits.empty() || !directory.context().identity()) return;
    // Points into `edits`, which outlives this map.
    std::map<QUuid, const MessageExtra*> latest;
    for (const auto& extra : edits) {
        auto& slot = latest[extra.message];
        // The highest sequence wins whatever the order: 4, 6, 5 keeps 6. On equal sequences the
        // later entry wins.
        if (!slot || slot->sequence <= extra.sequence) slot = &extra;
    }
    const auto openedEdit = [&](const QUuid& chat, const QUuid& message,
                                const QUuid& author) -> std::optional<QString> {
        const auto found = latest.find(message);
        if (found == latest.end()) return std::nullopt;
        const MessageExtra& extra = *found->second;
        // An edit counts only when it comes from the author of the message it changes.
        if (extra.kind != MessageExtra::Kind::edit || extra.sender() != author) return std::nullopt;
        const auto key = authorKey(directory, chat, author, device);
        if (!key) return std::nullopt;
        try {
            return extra.open(device, *directory.context().identity(), *key);
        } catch (...) {
            // An edit this device cannot open leaves the preview as it was sent.
            return std::nullopt;
        }
    };

    auto previews = previews_;
    for (auto& [chat, preview] : previews) {
        if (const auto text = openedEdit(chat, preview.id, preview.author)) {
            preview.text = *text;
            // An edit can blank the text or fill it, so the flag is worked out again; a wizz stays
            // without message text.
            preview.hasMessageText = !preview.isWeed && !isBlank(*text);
        }
        if (preview.earlierText) {
            if (const auto text = openedEdit(chat, preview.earlierText->id, preview.earlierText->author)) {
                // A blank second line is not kept, the same rule EarlierText::make applies.
                if (isBlank(*text))
                    preview.earlierText.reset();
                else
                    preview.earlierText->text = *text;
            }
        }
    }
    setPreviews(std::move(previews));
}

void InboxPreviews::markRestored()
{
    // The flag goes one way, so restoredChanged is sent at most once; clear() leaves it set.
    if (restored_) return;
    restored_ = true;
    Q_EMIT restoredChanged();
}

} // namespace zelvo

#include "moc_InboxPreviews.cpp"
