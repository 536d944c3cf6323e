#pragma once

// The part of a conversation model that takes out what expired (messages, previews, visits and
// missed calls) and keeps one task waiting for the earliest expiry left. It reads and writes the
// model it belongs to, which owns it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

#include <QCoroTask>
#include <QDateTime>

#include <memory>
#include <optional>

namespace zelvo {

class ConversationModel;

class ConversationExpiry {
public:
    explicit ConversationExpiry(ConversationModel& model) : model_(model) {}
    ConversationExpiry(const ConversationExpiry&) = delete;
    ConversationExpiry& operator=(const ConversationExpiry&) = delete;

    // Takes every expired message, preview, visit and missed call out, and keeps one expiry task
    // waiting for the earliest expiry left.
    void pruneExpired();
    const std::optional<QDateTime>& nextExpiry() const { return nextExpiry_; }
    bool hasExpiryTask() const { return expiryTask_ != nullptr; }
    // Stops the waiting task; the model calls it as it goes.
    void cancel()
    {
        if (expiryTask_) expiryTask_->cancel();
    }

private:
    void scheduleExpiry(const std::optional<QDateTime>& next);
    QCoro::Task<void> runExpiryTask(parlume::ContinuousClock::Duration delay, parlume::CancellationToken cancellation);

    ConversationModel& model_;
    std::optional<QDateTime> nextExpiry_;
    std::shared_ptr<parlume::CancellationSource> expiryTask_;
};

} // namespace zelvo
