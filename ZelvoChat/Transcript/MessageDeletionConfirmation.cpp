/*
 * A non-empty list of ids is what keeps the question open; confirming empties it, hands a copy to
 * the callback and restores it if that returns false.
 */
#include "ZelvoChat/Transcript/MessageDeletionConfirmation.h"

#include <utility>

namespace zelvo {

void MessageDeletionConfirmation::ask(std::vector<QUuid> messages)
{
    messages_ = std::move(messages);
    Q_EMIT changed();
}

void MessageDeletionConfirmation::cancel()
{
    if (messages_.empty()) return;
    messages_.clear();
    Q_EMIT changed();
}

void MessageDeletionConfirmation::confirm()
{
    if (messages_.empty() || !remove_) return;
    // Gone from the question before the deletion starts.
    std::vector<QUuid> messages = std::exchange(messages_, {});
    // Passed as a copy, so the list is still whole to restore.
    if (!remove_(messages)) {
        messages_ = std::move(messages);
        return;
    }
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_MessageDeletionConfirmation.cpp"
