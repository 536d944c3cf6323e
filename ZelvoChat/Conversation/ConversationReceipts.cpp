// Receipts in both directions. The peer's receipts for this device's messages
// only ever add to `delivered` and `read`; this device's delivery receipts for the peer's messages
// wait in `pendingReceipts` until one request carrying them was accepted.

#include "ZelvoChat/Conversation/ConversationReceipts.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include <algorithm>

namespace zelvo {

using parlume::CancellationToken;
using parlume::DeliveryReceipt;

void ConversationReceipts::applyReceipts(const std::vector<DeliveryReceipt>& receipts, bool read)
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
        Q_EMIT model_.readChanged();
    else
        Q_EMIT model_.deliveredChanged();
}

QCoro::Task<void> ConversationReceipts::sendPendingReceipts(CancellationToken cancellation)
{
    if (cancellation.isCancelled() || model_.state_.pendingReceipts.empty()) co_return;
    // The set is ordered: its first entries are the lowest sequences.
    const std::size_t count = std::min(model_.state_.pendingReceipts.size(), ConversationModel::receiptBatchLimit);
    std::vector<std::int64_t> sequences(model_.state_.pendingReceipts.begin(),
                                        std::next(model_.state_.pendingReceipts.begin(), count));
    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    try {
        co_await model_.client_.sendReceipts(sequences, false, cancellation);
    } catch (...) {
        // Sent again with the next poll.
        co_return;
    }
    lifetime.throwIfCancelled();
    // Sequences added while the request ran stay pending.
    for (const std::int64_t sequence : sequences)
        model_.state_.pendingReceipts.erase(sequence);
}

} // namespace zelvo
