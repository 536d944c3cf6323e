// Applying what a poll of the relay brought: new stored messages and visits, changes of stored
// messages and extras. Envelopes open off the GUI thread with copies of the keys; the merge runs
// on the GUI thread against the state current when the opening is done.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ZelvoChat/Conversation/DetachedBatch.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zelvo {

using parlume::CancellationToken;
using parlume::HippieVisit;
using parlume::MessageChange;
using parlume::MessageExtra;
using parlume::StoredMessage;

ConversationModel::Opener ConversationModel::opener() const
{
    return Opener{removedThrough_, client_.door.device(), identity_, client_.peer, client_.peerKey, now()};
}

ConversationModel::DecodedMessage ConversationModel::Opener::decode(const StoredMessage& stored) const
{
    using Kind = DecodedMessage::Kind;
    std::optional<QDateTime> expiresAt;
    if (stored.expiresAt) expiresAt = QDateTime::fromSecsSinceEpoch(*stored.expiresAt, Qt::UTC);
    if (removedThrough >= stored.sequence) return {Kind::expired, std::nullopt};
    if (expiresAt && *expiresAt <= now) return {Kind::expired, std::nullopt};
    try {
        Message message;
        message.content = stored.envelope.open(device, identity, peer, peerKey);
        message.id = stored.envelope.id;
        message.sequence = stored.sequence;
        message.replyTo = stored.envelope.replyTo;
        message.author = stored.envelope.sender;
        message.outgoing = stored.envelope.sender == device;
        message.sentAt = stored.sentAt;
        message.expiresAt = expiresAt;
        return {Kind::message, std::move(message)};
    } catch (...) {
        return {Kind::invalid, std::nullopt};
    }
}

std::optional<QString> ConversationModel::Opener::openExtra(const MessageExtra& extra) const
{
    // Only this device's own extras and the peer's count; any other sender is refused before a key
    // is chosen.
    try {
        return extra.openInDirectConversation(device, identity, peer, peerKey);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<void> ConversationModel::applyNewMessages(std::vector<StoredMessage> stored,
                                                      std::vector<HippieVisit> visits, bool afterSuccess,
                                                      CancellationToken cancellation)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    const Opener keys = opener();
    std::function<DecodedMessage(const StoredMessage&)> decode = [keys](const StoredMessage& message) {
        return keys.decode(message);
    };
    const std::vector<DecodedMessage> decoded =
        co_await decodeDetached<StoredMessage, DecodedMessage>(stored, std::move(decode), cancellation);
    lifetime.throwIfCancelled();

    if (!visits.empty() && hippieCursor_ < visits.back().sequence) {
        std::vector<HippieVisit> appended = hippieVisits_;
        for (const auto& visit : visits)
            if (visit.sequence > hippieCursor_) appended.push_back(visit);
        setHippieVisits(std::move(appended));
        hippieCursor_ = visits.back().sequence;
    }
    if (stored.empty()) co_return;

    const QDateTime started = now();
    // Only the page's ids can be known already: one walk over the held list marks those it holds,
    // without hashing every held message on each poll.
    QSet<QUuid> known;
    {
        QSet<QUuid> pageIds;
        pageIds.reserve(static_cast<qsizetype>(stored.size()));
        for (const auto& record : stored)
            pageIds.insert(record.envelope.id);
        known.reserve(static_cast<qsizetype>(stored.size()));
        for (const auto& message : messages_)
            if (pageIds.contains(message.id)) known.insert(message.id);
    }
    const bool batching = stored.size() < batchPageLimit && afterSuccess;
    IncomingMessageBatch batch{started, {}};
    std::vector<Message> additions;
    const double startedSeconds = static_cast<double>(started.toMSecsSinceEpoch()) / 1000.0;

    for (std::size_t i = 0; i < stored.size(); ++i) {
        const StoredMessage& record = stored[i];
        if (sequence_ >= record.sequence) continue;
        sequence_ = record.sequence;
        const QUuid& id = record.envelope.id;
        if (deletedMessages_.contains(id) || known.contains(id)) continue;
        const DecodedMessage& result = decoded[i];
        if (result.kind == DecodedMessage::Kind::invalid) {
            addUnreadable();
            continue;
        }
        if (result.kind == DecodedMessage::Kind::expired) continue;
        const Message& message = *result.message;
        if (message.expiresAt && *message.expiresAt <= started) continue;
        known.insert(message.id);
        additions.push_back(message);
        if (!message.outgoing) {
            pendingReceipts_.insert(message.sequence);
            if (batching && !message.content.isWizz() && message.sentAt &&
                std::abs(startedSeconds - static_cast<double>(*message.sentAt)) <= batchWindowSeconds)
                batch.ids.insert(message.id);
        }
    }
    if (!batch.ids.empty()) incomingBatch_ = std::move(batch);
    if (!additions.empty()) {
        // The held list is reassigned: taken over rather than copied, and sorted only when the
        // page does not simply extend it.
        const bool inOrder = messages_.empty() || messages_.back().sequence <= additions.front().sequence;
        // No exact reserve: the list keeps growing geometrically, so one message does not move all.
        std::vector<Message> merged = std::move(messages_);
        std::size_t kept = merged.size();
        std::move(additions.begin(), additions.end(), std::back_inserter(merged));
        if (!inOrder || !std::is_sorted(merged.end() - static_cast<std::ptrdiff_t>(additions.size()), merged.end(),
                                        [](const Message& x, const Message& y) { return x.sequence < y.sequence; })) {
            sortBySequence(merged);
            kept = 0;
        }
        setMessages(std::move(merged), kept);
    }

    std::set<QUuid> ids;
    for (const auto& record : stored)
        ids.insert(record.envelope.id);
    dropPreviews(ids);
    settlePending(ids);
}

QCoro::Task<void> ConversationModel::applyChanges(std::vector<MessageChange> changes, CancellationToken cancellation)
{
    if (changes.empty()) {
        pruneExpired();
        co_return;
    }
    const parlume::CancellationToken lifetime = lifetime_.token();
    const Opener keys = opener();
    std::function<std::optional<DecodedMessage>(const MessageChange&)> decode = [keys](const MessageChange& change) {
        return change.message ? std::optional(keys.decode(*change.message)) : std::nullopt;
    };
    const std::vector<std::optional<DecodedMessage>> decoded =
        co_await decodeDetached<MessageChange, std::optional<DecodedMessage>>(changes, std::move(decode), cancellation);
    lifetime.throwIfCancelled();

    const QDateTime current = now();
    std::set<QUuid> affected;
    std::map<QUuid, Message> replacements;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const MessageChange& change = changes[i];
        if (changeSequence_ >= change.sequence) continue;
        changeSequence_ = change.sequence;
        affected.insert(change.id);
        replacements.erase(change.id);
        if (!change.message) {
            if (environment_.discardAttachment) environment_.discardAttachment(change.id);
            deletedMessages_.insert(change.id);
            if (decorations_.contains(change.id)) {
                decorations_.erase(change.id);
                Q_EMIT decorationsChanged();
            }
            continue;
        }
        if (deletedMessages_.contains(change.id)) continue;
        const DecodedMessage& result = *decoded[i];
        if (result.kind == DecodedMessage::Kind::message) {
            if (!result.message->expiresAt || *result.message->expiresAt > current)
                replacements[change.id] = *result.message;
        } else if (result.kind == DecodedMessage::Kind::invalid) {
            addUnreadable();
        }
    }
    if (!affected.empty()) {
        std::vector<Message> next;
        next.reserve(messages_.size() + replacements.size());
        for (const auto& message : messages_)
            if (!affected.contains(message.id)) next.push_back(message);
        for (auto& [id, message] : replacements)
            next.push_back(std::move(message));
        sortBySequence(next);
        setMessages(std::move(next));
    }
    std::set<QUuid> ids;
    for (const auto& change : changes)
        ids.insert(change.id);
    dropPreviews(ids);
    pruneExpired();
}

QCoro::Task<void> ConversationModel::applyExtras(std::vector<MessageExtra> extras, CancellationToken cancellation)
{
    if (extras.empty()) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    const Opener keys = opener();
    std::function<std::optional<QString>(const MessageExtra&)> open = [keys](const MessageExtra& extra) {
        return keys.openExtra(extra);
    };
    std::vector<std::optional<QString>> texts;
    try {
        texts = co_await decodeDetached<MessageExtra, std::optional<QString>>(extras, std::move(open), cancellation);
    } catch (const parlume::CancelledError&) {
        co_return;
    }
    lifetime.throwIfCancelled();
    if (cancellation.isCancelled()) co_return;

    std::map<QUuid, MessageDecorations> updated;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        const MessageExtra& extra = extras[i];
        if (extraCursor_ >= extra.sequence) continue;
        extraCursor_ = extra.sequence;
        if (deletedMessages_.contains(extra.message) || !texts[i]) continue;
        auto entry = updated.find(extra.message);
        if (entry == updated.end()) {
            const auto held = decorations_.find(extra.message);
            entry =
                updated.emplace(extra.message, held != decorations_.end() ? held->second : MessageDecorations{}).first;
        }
        entry->second.apply(extra, *texts[i]);
    }
    if (updated.empty()) co_return;
    for (auto& [id, value] : updated)
        decorations_[id] = std::move(value);
    Q_EMIT decorationsChanged();
}

QCoro::Task<void> ConversationModel::applyThreadPage(parlume::ThreadPage page, bool afterSuccess,
                                                     CancellationToken cancellation)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    co_await applyNewMessages(std::move(page.messages), std::move(page.hippieVisits), afterSuccess, cancellation);
    lifetime.throwIfCancelled();
    co_await applyChanges(std::move(page.changes), cancellation);
    lifetime.throwIfCancelled();
    co_await applyExtras(std::move(page.extras), cancellation);
}

} // namespace zelvo
