// The pane's timeline: messages with the visits and missed calls between them, and the lifetime a
// message shows beside it. Pure computations on what the model holds; each merge is one pass.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include <QHashFunctions>

namespace zelvo {

using parlume::HippieVisit;
using parlume::MissedCall;

TranscriptItem::ID TranscriptItem::id() const
{
    ID id;
    id.kind = kind();
    if (const auto* m = message()) id.uuid = m->id;
    if (const auto* call = missed()) id.uuid = call->id;
    if (const auto* visit = hippie()) id.sequence = visit->sequence;
    if (const auto* request = callback()) {
        id.uuid = request->id;
        id.generation = request->generation;
    }
    return id;
}

std::optional<std::int64_t> TranscriptItem::time() const
{
    if (const auto* m = message()) return m->sentAt;
    if (const auto* call = missed()) return call->missedAt;
    if (const auto* visit = hippie()) return visit->sentAt;
    return callback()->sentAt;
}

std::size_t qHash(const TranscriptItem::ID& id, std::size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<std::size_t>(id.kind));
    switch (id.kind) {
    case TranscriptItem::Kind::message:
    case TranscriptItem::Kind::missed:
        return combine(seed, id.uuid);
    case TranscriptItem::Kind::hippie:
        return combine(seed, static_cast<quint64>(id.sequence));
    case TranscriptItem::Kind::callback:
        seed = combine(seed, id.uuid);
        seed = combine(seed, static_cast<std::size_t>(id.generation));
        return combine(seed, static_cast<quint64>(id.extra));
    }
    return seed;
}

std::vector<TranscriptItem> transcriptItems(const std::vector<ConversationMessage>& messages,
                                            const std::vector<HippieVisit>& visits)
{
    std::vector<TranscriptItem> items;
    items.reserve(messages.size() + visits.size());
    auto visit = visits.begin();
    for (const ConversationMessage& message : messages) {
        for (; visit != visits.end() && visit->sequence < message.sequence; ++visit)
            items.push_back({*visit});
        items.push_back({message});
    }
    for (; visit != visits.end(); ++visit)
        items.push_back({*visit});
    return items;
}

std::vector<TranscriptItem> ConversationModel::transcript(const std::vector<Message>& messages) const
{
    // The visits are merged in as transcriptItems() does, in the same pass, so every item is
    // copied once.
    std::vector<TranscriptItem> items;
    items.reserve(messages.size() + state_.hippieVisits.size() + state_.missedCalls.size());
    // The relay's list is consumed from its end: a list newest first gives a timeline in order.
    auto pending = state_.missedCalls.rbegin();
    const auto callsUntil = [&](std::int64_t time) {
        for (; pending != state_.missedCalls.rend() && time >= pending->missedAt; ++pending)
            items.push_back({*pending});
    };
    auto visit = state_.hippieVisits.begin();
    for (const Message& message : messages) {
        for (; visit != state_.hippieVisits.end() && visit->sequence < message.sequence; ++visit) {
            callsUntil(visit->sentAt);
            items.push_back({*visit});
        }
        // A message without a send time never has a call put before it.
        if (message.sentAt) callsUntil(*message.sentAt);
        items.push_back({message});
    }
    for (; visit != state_.hippieVisits.end(); ++visit) {
        callsUntil(visit->sentAt);
        items.push_back({*visit});
    }
    for (; pending != state_.missedCalls.rend(); ++pending)
        items.push_back({*pending});
    return items;
}

std::optional<parlume::ConversationTimer> lifetimeBadge(const ConversationMessage& message,
                                                        std::optional<std::int64_t> timerSeconds)
{
    if (!timerSeconds) return std::nullopt;
    if (!message.expiresAt) {
        if (*timerSeconds == 0) return std::nullopt;
        return parlume::ConversationTimer::off;
    }
    if (!message.sentAt || !message.expiresAt->isValid()) return std::nullopt;
    // Relay times may sit anywhere in the 64-bit range: a lifetime that does not fit gives no badge.
    const std::int64_t expires = message.expiresAt->toSecsSinceEpoch();
    std::int64_t lifetime = 0;
    if (__builtin_sub_overflow(expires, *message.sentAt, &lifetime)) return std::nullopt;
    const std::optional<parlume::ConversationTimer> timer = parlume::conversationTimerFromRawValue(lifetime);
    if (!timer || parlume::rawValue(*timer) == *timerSeconds) return std::nullopt;
    return timer;
}

} // namespace zelvo
