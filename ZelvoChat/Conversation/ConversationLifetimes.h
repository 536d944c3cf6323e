#pragma once

// The part of a conversation model that changes the relay's copy of the whole conversation:
// deleting a message for both sides (or giving it a lifetime) and the conversation's timer, with
// the failure they show. It reads and writes the model it belongs to, which owns it and
// announces the changes.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace zelvo {

class ConversationModel;
class RelayEvents;

class ConversationLifetimes {
public:
    explicit ConversationLifetimes(ConversationModel& model) : model_(model) {}
    ConversationLifetimes(const ConversationLifetimes&) = delete;
    ConversationLifetimes& operator=(const ConversationLifetimes&) = delete;

    // Deletes a message for both sides, or with `lifetime` gives it that long to live. Never
    // throws: a failure shows in `timerError`.
    QCoro::Task<void> deleteMessage(QUuid id, std::optional<parlume::MessageLifetime> lifetime,
                                    RelayEvents* events = nullptr);
    // Sets the conversation's timer on the relay; nothing while a change is on its way.
    QCoro::Task<void> changeTimer(parlume::ConversationTimer timer);
    // Reads the timer back; a local change made meanwhile wins. Never throws.
    QCoro::Task<void> refreshTimer(parlume::CancellationToken cancellation = {});
    bool updatingTimer() const { return updatingTimer_; }
    const std::optional<QString>& timerError() const { return timerError_; }
    std::int64_t timerRevision() const { return timerRevision_; }
    void setTimerError(std::optional<QString> text);

private:
    void setUpdatingTimer(bool updating);

    ConversationModel& model_;
    bool updatingTimer_ = false;
    std::optional<QString> timerError_;
    std::int64_t timerRevision_ = 0;
};

} // namespace zelvo
