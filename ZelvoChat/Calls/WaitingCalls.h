#pragma once

#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class ConversationDirectory;

// The calls around the current one: the second call that waits during a call, with the user's
// choices for it (invite, merge, decline, hold, replace), the call put on hold meanwhile, and the
// join requests and merge proposals answered from the waiting-call bar.
class WaitingCalls : public CallVocabulary {
public:
    explicit WaitingCalls(CallContext& context) : context_(context) {}

    // Picks the second call of a status answer and publishes it with the answer's proposals and
    // join requests; runs while a media room is up.
    void updateWaitingCall(const parlume::VideoCallStatus& status, ConversationDirectory& directory);
    std::optional<WaitingCall> waitingCallFor(const parlume::VideoCall& incoming,
                                              ConversationDirectory& directory) const;
    std::optional<WaitingCall> waitingCallFor(const parlume::GroupRing& ring, ConversationDirectory& directory) const;
    std::optional<WaitingCall> waitingCallFor(const parlume::CallGuestInvitation& invitation,
                                              ConversationDirectory& directory) const;

    // The waiting-call bar's answers; never fail, report through waitingCallFeedback.
    QCoro::Task<void> answerJoinRequest(parlume::CallJoinRequest request, bool accept);
    QCoro::Task<void> answerMergeProposal(parlume::CallMergeProposal proposal, bool accept);
    // The user's choice for the waiting call; never fails, reports through waitingCallFeedback.
    QCoro::Task<void> performWaitingAction(WaitingAction action, WaitingCall call, bool camera);

private:
    // One answer's relay work: on success its entry leaves its list (`forget`), on failure the
    // reason shows in waitingCallFeedback. Then the finish every answer ends with.
    QCoro::Task<void> runAnswer(std::function<QCoro::Task<void>()> work, std::function<void()> forget,
                                parlume::CancellationToken token);
    void finishAnswer(ConversationDirectory* directory);
    // Accepts the waiting direct call `id` in place of `previous` and joins it.
    QCoro::Task<void> takeWaitingCall(QUuid id, QUuid previous, bool camera, parlume::RelayConfiguration configuration,
                                      QPointer<ConversationDirectory> directory, parlume::CancellationToken token);
    // Puts the current direct call on hold: kept alive on the relay, resumed once the call that
    // replaces it ends.
    void holdCurrentCall();

    CallContext& context_;
};

} // namespace zelvo
