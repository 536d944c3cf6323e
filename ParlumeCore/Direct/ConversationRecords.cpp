#include "ParlumeCore/Direct/ConversationRecords.h"

#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>

namespace parlume {

void to_json(Json& j, const StoredMessage& message)
{
    put(j, "sequence", message.sequence);
    put(j, "envelope", message.envelope);
    putOptional(j, "expiresAt", message.expiresAt);
    putOptional(j, "sentAt", message.sentAt);
}

void from_json(const Json& j, StoredMessage& message)
{
    message.sequence = required<std::int64_t>(j, "sequence");
    message.envelope = required<MessageEnvelope>(j, "envelope");
    message.expiresAt = optional<std::int64_t>(j, "expiresAt");
    message.sentAt = optional<std::int64_t>(j, "sentAt");
}

std::optional<QDateTime> HippieVisit::expiryDate() const
{
    if (!expiresAt) return std::nullopt;
    return dateFromUnixSeconds(*expiresAt);
}

void to_json(Json& j, const HippieVisit& visit)
{
    put(j, "sequence", visit.sequence);
    put(j, "phrase", visit.phrase);
    put(j, "sentAt", visit.sentAt);
    putOptional(j, "expiresAt", visit.expiresAt);
}

void from_json(const Json& j, HippieVisit& visit)
{
    visit.sequence = required<std::int64_t>(j, "sequence");
    visit.phrase = required<QString>(j, "phrase");
    visit.sentAt = required<std::int64_t>(j, "sentAt");
    visit.expiresAt = optional<std::int64_t>(j, "expiresAt");
}

void from_json(const Json& j, ConversationPage& page)
{
    if (j.is_array()) {
        page.messages = Codec<std::vector<StoredMessage>>::decode(j);
        page.hippieVisits.clear();
        return;
    }
    page.messages = required<std::vector<StoredMessage>>(j, "messages");
    page.hippieVisits = required<std::vector<HippieVisit>>(j, "hippieVisits");
}

void from_json(const Json& j, MessageChange& change)
{
    change.sequence = required<std::int64_t>(j, "sequence");
    change.id = required<QUuid>(j, "id");
    change.message = optional<StoredMessage>(j, "message");
}

void to_json(Json& j, const MissedCall& call)
{
    put(j, "id", call.id);
    putOptional(j, "peer", call.peer);
    put(j, "missedAt", call.missedAt);
    put(j, "expiresAt", call.expiresAt);
}

void from_json(const Json& j, MissedCall& call)
{
    call.id = required<QUuid>(j, "id");
    call.peer = optional<QUuid>(j, "peer");
    call.missedAt = required<std::int64_t>(j, "missedAt");
    call.expiresAt = required<std::int64_t>(j, "expiresAt");
}

void to_json(Json& j, const DeliveryReceipt& receipt)
{
    put(j, "serial", receipt.serial);
    put(j, "sequence", receipt.sequence);
}

void from_json(const Json& j, DeliveryReceipt& receipt)
{
    receipt.serial = required<std::int64_t>(j, "serial");
    receipt.sequence = required<std::int64_t>(j, "sequence");
}

void from_json(const Json& j, ThreadPage& page)
{
    page.messages = required<std::vector<StoredMessage>>(j, "messages");
    page.hippieVisits = required<std::vector<HippieVisit>>(j, "hippieVisits");
    page.changes = required<std::vector<MessageChange>>(j, "changes");
    page.extras = required<std::vector<MessageExtra>>(j, "extras");
    page.delivered = required<std::vector<DeliveryReceipt>>(j, "delivered");
    page.read = required<std::vector<DeliveryReceipt>>(j, "read");
    page.seconds = required<ConversationTimer>(j, "seconds");
    page.missedCalls = required<std::vector<MissedCall>>(j, "missedCalls");
}

void to_json(Json& j, const MessageAction& action)
{
    put(j, "id", action.id);
    put(j, "delete", action.remove);
    putOptional(j, "seconds", action.seconds);
}

void to_json(Json& j, const ConversationTimerSettings& settings)
{
    put(j, "seconds", settings.seconds);
}

void from_json(const Json& j, ConversationTimerSettings& settings)
{
    settings.seconds = required<ConversationTimer>(j, "seconds");
}

std::int64_t ThreadCursors::advance(std::int64_t cursor, const std::vector<std::int64_t>& numbers)
{
    if (numbers.empty()) return cursor;
    const std::int64_t highest = *std::max_element(numbers.begin(), numbers.end());
    if (highest <= cursor) throw MessagingError(MessagingError::Case::invalidResponse);
    return highest;
}

namespace {

template <typename Record, typename Number>
std::vector<std::int64_t> numbersOf(const std::vector<Record>& records, Number number)
{
    std::vector<std::int64_t> out;
    out.reserve(records.size());
    for (const auto& record : records)
        out.push_back(number(record));
    return out;
}

} // namespace

ThreadCursors ThreadCursors::advanced(const ThreadPage& page) const
{
    const auto sequence = [](const auto& record) { return record.sequence; };
    const auto serial = [](const DeliveryReceipt& receipt) { return receipt.serial; };
    ThreadCursors next = *this;
    next.messages = advance(messages, numbersOf(page.messages, sequence));
    next.changes = advance(changes, numbersOf(page.changes, sequence));
    next.extras = advance(extras, numbersOf(page.extras, sequence));
    next.delivered = advance(delivered, numbersOf(page.delivered, serial));
    next.read = advance(read, numbersOf(page.read, serial));
    next.hippieVisits = advance(hippieVisits, numbersOf(page.hippieVisits, sequence));
    return next;
}

} // namespace parlume
