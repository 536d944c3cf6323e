// Receipts in both directions and the missed calls. The peer's receipts for this device's messages
// only ever add to `delivered` and `read`; this device's delivery receipts for the peer's messages
// wait in `pendingReceipts` until one request carrying them was accepted.

#include "ZelvoChat/Conversation/ConversationModel.h"

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using parlume::DeliveryReceipt;
using parlume::MissedCall;

void ConversationModel::applyReceipts(const std::vector<DeliveryReceipt>& receipts, bool read)
{
    if (receipts.empty()) return;
    // The relay lists receipts in its own order: taking the last one's serial could move the cursor
    // back and fetch the same receipts again, so the cursor keeps the largest serial ever seen.
    std::int64_t& serial = read ? readSerial_ : receiptSerial_;
    for (const auto& receipt : receipts)
        serial = std::max(serial, receipt.serial);
    std::set<std::int64_t>& held = read ? read_ : delivered_;
    const std::size_t before = held.size();
    for (const auto& receipt : receipts)
        held.insert(receipt.sequence);
    if (held.size() == before) return;
    if (read)
        Q_EMIT readChanged();
    else
        Q_EMIT deliveredChanged();
}

QCoro::Task<void> ConversationModel::sendPendingReceipts(CancellationToken cancellation)
{
    if (cancellation.isCancelled() || pendingReceipts_.empty()) co_return;
    // The set is ordered: its first entries are the lowest sequences.
    const std::size_t count = std::min(pendingReceipts_.size(), receiptBatchLimit);
    std::vector<std::int64_t> sequences(pendingReceipts_.begin(), std::next(pendingReceipts_.begin(), count));
    const parlume::CancellationToken lifetime = lifetime_.token();
    try {
        co_await client_.sendReceipts(sequences, false, cancellation);
    } catch (...) {
        // Sent again with the next poll.
        co_return;
    }
    lifetime.throwIfCancelled();
    // Sequences added while the request ran stay pending.
    for (const std::int64_t sequence : sequences)
        pendingReceipts_.erase(sequence);
}

void ConversationModel::applyMissedCalls(std::vector<MissedCall> calls)
{
    std::erase_if(calls, [this](const MissedCall& call) { return removedAt_ && call.missedAt <= *removedAt_; });
    if (calls == missedCalls_) return;
    setMissedCalls(std::move(calls));
    pruneExpired();
}

} // namespace zelvo
