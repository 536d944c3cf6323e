#include "ZelvoChat/Inbox/InboxRequestMode.h"

namespace zelvo {

InboxRequestMode::Request InboxRequestMode::request(bool connected) const
{
    Request request;
    if (connected || groupPrompt) {
        request.noWait = useWait;
        request.unreadRevision = useUnreadRevision;
    } else if (longPollAllowed) {
        request.hold = true;
        request.unreadRevision = cycleCompleted ? useUnreadRevision : unreadRevisionAllowed;
    } else {
        request.unreadRevision = useUnreadRevision;
    }
    return request;
}

bool InboxRequestMode::blames(Stage stage, const Request& sent) const
{
    return stage == Stage::regular ? sent.waits() : downgradeArmed;
}

InboxRequestMode InboxRequestMode::afterSuccess(const Request& sent, bool groupPrompt, bool unreadCheck) const
{
    InboxRequestMode next = *this;
    next.cycleCompleted = true;
    next.groupPrompt = groupPrompt;
    next.unreadCheck = unreadCheck;
    next.useUnreadRevision = sent.unreadRevision;
    next.useWait = sent.waits();
    next.downgradeArmed = sent.waits();
    next.downgradeStage = sent.unreadRevision;
    return next;
}

InboxRequestMode InboxRequestMode::afterRefusal(Stage stage, const Request& sent) const
{
    const bool regular = stage == Stage::regular;
    InboxRequestMode next = *this;
    const bool onUnreadRevision = regular ? sent.unreadRevision : downgradeStage;
    if (onUnreadRevision) {
        next.unreadRevisionAllowed = false;
        next.useUnreadRevision = false;
        if (regular) next.useWait = true;
        next.downgradeArmed = true;
    } else {
        if (regular) next.useUnreadRevision = false;
        next.longPollAllowed = false;
        next.useWait = false;
        next.downgradeArmed = false;
    }
    next.downgradeStage = false;
    return next;
}

InboxRequestMode InboxRequestMode::afterFailure(Stage stage, const Request& sent) const
{
    InboxRequestMode next = *this;
    if (stage == Stage::regular) {
        next.useUnreadRevision = sent.unreadRevision;
        next.useWait = sent.waits();
        next.downgradeArmed = sent.waits();
        next.downgradeStage = sent.unreadRevision;
    }
    return next;
}

InboxRequestMode InboxRequestMode::afterIdle() const
{
    InboxRequestMode next = *this;
    next.cycleCompleted = true;
    return next;
}

} // namespace zelvo
