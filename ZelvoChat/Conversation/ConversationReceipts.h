#pragma once

// The part of a conversation model that keeps the peer's receipts for this device's messages and
// acknowledges the peer's messages to the relay. It reads and writes the model it belongs to,
// which owns it and announces the changes.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Direct/ConversationRecords.h"

#include <QCoroTask>

#include <cstdint>
#include <set>
#include <vector>

namespace zelvo {

class ConversationModel;

class ConversationReceipts {
public:
    explicit ConversationReceipts(ConversationModel& model) : model_(model) {}
    ConversationReceipts(const ConversationReceipts&) = delete;
    ConversationReceipts& operator=(const ConversationReceipts&) = delete;

    // Receipts of the peer for this device's messages. The serial only ever grows.
    void applyReceipts(const std::vector<parlume::DeliveryReceipt>& receipts, bool read);
    // Acknowledges the delivery of received messages, the lowest first; a failure keeps them.
    QCoro::Task<void> sendPendingReceipts(parlume::CancellationToken cancellation = {});
    const std::set<std::int64_t>& delivered() const { return delivered_; }
    const std::set<std::int64_t>& read() const { return read_; }
    std::int64_t receiptSerial() const { return receiptSerial_; }
    std::int64_t readSerial() const { return readSerial_; }

private:
    ConversationModel& model_;
    std::set<std::int64_t> delivered_;
    std::set<std::int64_t> read_;
    std::int64_t receiptSerial_ = 0;
    std::int64_t readSerial_ = 0;
};

} // namespace zelvo
