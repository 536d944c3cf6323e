// Applying what a poll of the relay brought: new stored messages and visits, changes of stored
// messages and extras. Envelopes open off the GUI thread with copies of the keys; the merge runs
// on the GUI thread against the state current when the opening is done.

#include "ZelvoChat/Conversation/ConversationPages.h"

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
using DecodedMessage = ConversationModel::DecodedMessage;
using Message = ConversationMessage;
using Opener = ConversationModel::Opener;

QCoro::Task<void> ConversationPages::applyNewMessages(std::vector<StoredMessage> stored,
                                                      std::vector<HippieVisit> visits, bool afterSuccess,
                                                      CancellationToken cancellation)
{
    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    const Opener keys = model_.opener();
    std::function<DecodedMessage(const StoredMessage&)> decode = [keys](const StoredMessage& message) {
        return keys.decode(message);
    };
    const std::vector<DecodedMessage> decoded =
        co_await decodeDetached<StoredMessage, DecodedMessage>(stored, std::move(decode), cancellation);
    lifetime.throwIfCancelled();

    if (!visits.empty() && model_.state_.hippieCursor < visits.back().sequence) {
        std::vector<HippieVisit> appended = model_.state_.hippieVisits;
        for (const auto& visit : visits)
            if (visit.sequence > model_.state_.hippieCursor) appended.push_back(visit);
        model_.setHippieVisits(std::move(appended));
        model_.state_.hippieCursor = visits.back().sequence;
    }
    if (stored.empty()) co_return;

    const QDateTime started = model_.now();
    // Only the page's ids can be known already: one walk over the held list marks those it holds,
    // without hashing every held message on each poll.
    QSet<QUuid> known;
    {
        QSet<QUuid> pageIds;
        pageIds.reserve(static_cast<qsizetype>(stored.size()));
        for (const auto& record : stored)
            pageIds.insert(record.envelope.id);
        known.reserve(static_cast<qsizetype>(stored.size()));
        for (const auto& message : model_.state_.messages)
            if (pageIds.contains(message.id)) known.insert(message.id);
    }
    const bool batching = stored.size() < ConversationModel::batchPageLimit && afterSuccess;
    IncomingMessageBatch batch{started, {}};
    std::vector<Message> additions;
    const double startedSeconds = static_cast<double>(started.toMSecsSinceEpoch()) / 1000.0;

    for (std::size_t i = 0; i < stored.size(); ++i) {
        const StoredMessage& record = stored[i];
        if (model_.state_.sequence >= record.sequence) continue;
        model_.state_.sequence = record.sequence;
        const QUuid& id = record.envelope.id;
        if (model_.state_.deletedMessages.contains(id) || known.contains(id)) continue;
        const DecodedMessage& result = decoded[i];
        if (result.kind == DecodedMessage::Kind::invalid) {
            model_.addUnreadable();
            continue;
        }
        if (result.kind == DecodedMessage::Kind::expired) continue;
        const Message& message = *result.message;
        if (message.expiresAt && *message.expiresAt <= started) continue;
        known.insert(message.id);
        additions.push_back(message);
        if (!message.outgoing) {
            model_.state_.pendingReceipts.insert(message.sequence);
            if (batching && !message.content.isWizz() && message.sentAt &&
                std::abs(startedSeconds - static_cast<double>(*message.sentAt)) <=
                    ConversationModel::batchWindowSeconds)
                batch.ids.insert(message.id);
        }
    }
    if (!batch.ids.empty()) model_.state_.incomingBatch = std::move(batch);
    if (!additions.empty()) {
        // The held list is reassigned: taken over rather than copied, and sorted only when the
        // page does not simply extend it.
        const bool inOrder =
            model_.state_.messages.empty() || model_.state_.messages.back().sequence <= additions.front().sequence;
        // No exact reserve: the list keeps growing geometrically, so one message does not move all.
        std::vector<Message> merged = std::move(model_.state_.messages);
        std::size_t kept = merged.size();
        std::move(additions.begin(), additions.end(), std::back_inserter(merged));
        if (!inOrder || !std::is_sorted(merged.end() - static_cast<std::ptrdiff_t>(additions.size()), merged.end(),
                                        [](const Message& x, const Message& y) { return x.sequence < y.sequence; })) {
            sortBySequence(merged);
            kept = 0;
        }
        model_.setMessages(std::move(merged), kept);
    }

    std::set<QUuid> ids;
    for (const auto& record : stored)
        ids.insert(record.envelope.id);
    model_.dropPreviews(ids);
    model_.settlePending(ids);
}

QCoro::Task<void> ConversationPages::applyChanges(std::vector<MessageChange> changes, CancellationToken cancellation)
{
    if (changes.empty()) {
        model_.pruneExpired();
        co_return;
    }
    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    const Opener keys = model_.opener();
    std::function<std::optional<DecodedMessage>(const MessageChange&)> decode = [keys](const MessageChange& change) {
        return change.message ? std::optional(keys.decode(*change.message)) : std::nullopt;
    };
    const std::vector<std::optional<DecodedMessage>> decoded =
        co_await decodeDetached<MessageChange, std::optional<DecodedMessage>>(changes, std::move(decode), cancellation);
    lifetime.throwIfCancelled();

    const QDateTime current = model_.now();
    std::set<QUuid> affected;
    std::map<QUuid, Message> replacements;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const MessageChange& change = changes[i];
        if (model_.state_.changeSequence >= change.sequence) continue;
        model_.state_.changeSequence = change.sequence;
        affected.insert(change.id);
        replacements.erase(change.id);
        if (!change.message) {
            if (model_.environment_.discardAttachment) model_.environment_.discardAttachment(change.id);
            model_.state_.deletedMessages.insert(change.id);
            if (model_.state_.decorations.contains(change.id)) {
                model_.state_.decorations.erase(change.id);
                Q_EMIT model_.decorationsChanged();
            }
            continue;
        }
        if (model_.state_.deletedMessages.contains(change.id)) continue;
        const DecodedMessage& result = *decoded[i];
        if (result.kind == DecodedMessage::Kind::message) {
            if (!result.message->expiresAt || *result.message->expiresAt > current)
                replacements[change.id] = *result.message;
        } else if (result.kind == DecodedMessage::Kind::invalid) {
            model_.addUnreadable();
        }
    }
    if (!affected.empty()) {
        std::vector<Message> next;
        next.reserve(model_.state_.messages.size() + replacements.size());
        for (const auto& message : model_.state_.messages)
            if (!affected.contains(message.id)) next.push_back(message);
        for (auto& [id, message] : replacements)
            next.push_back(std::move(message));
        sortBySequence(next);
        model_.setMessages(std::move(next));
    }
    std::set<QUuid> ids;
    for (const auto& change : changes)
        ids.insert(change.id);
    model_.dropPreviews(ids);
    model_.pruneExpired();
}

QCoro::Task<void> ConversationPages::applyExtras(std::vector<MessageExtra> extras, CancellationToken cancellation)
{
    if (extras.empty()) co_return;
    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    const Opener keys = model_.opener();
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
        if (model_.state_.extraCursor >= extra.sequence) continue;
        model_.state_.extraCursor = extra.sequence;
        if (model_.state_.deletedMessages.contains(extra.message) || !texts[i]) continue;
        auto entry = updated.find(extra.message);
        if (entry == updated.end()) {
            const auto held = model_.state_.decorations.find(extra.message);
            entry = updated
                        .emplace(extra.message,
                                 held != model_.state_.decorations.end() ? held->second : MessageDecorations{})
                        .first;
        }
        entry->second.apply(extra, *texts[i]);
    }
    if (updated.empty()) co_return;
    for (auto& [id, value] : updated)
        model_.state_.decorations[id] = std::move(value);
    Q_EMIT model_.decorationsChanged();
}

QCoro::Task<void> ConversationPages::applyThreadPage(parlume::ThreadPage page, bool afterSuccess,
                                                     CancellationToken cancellation)
{
    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    co_await applyNewMessages(std::move(page.messages), std::move(page.hippieVisits), afterSuccess, cancellation);
    lifetime.throwIfCancelled();
    co_await applyChanges(std::move(page.changes), cancellation);
    lifetime.throwIfCancelled();
    co_await applyExtras(std::move(page.extras), cancellation);
}

} // namespace zelvo
