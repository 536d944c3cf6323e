#pragma once

#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallContext.h"
#include "ZelvoChat/Calls/HeldCalls.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace zelvo {

class ConversationDirectory;

// The calls around the current one: the second call that waits during a call, with the user's
// choices for it (invite, merge, decline, hold, replace), the call put on hold meanwhile, and the
// join requests and merge proposals answered from the waiting-call bar.
class WaitingCalls : public CallVocabulary {
public:
    explicit WaitingCalls(CallContext& context) : context_(context), held_(context) {}

    static inline const QString proposalSentText = QStringLiteral("Proposition envoyée à l’hôte.");
    static inline const QString adminContactsOnlyText =
        QStringLiteral("L’invitation est réservée aux contacts de l’admin.");

    // Joins the waiting call once the current one is put aside; fails with its first failing step.
    using AnswerOperation = std::function<QCoro::Task<void>()>;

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

    // The held call: its hold, keep-alive, end and return.
    HeldCalls& held() { return held_; }

    // Checks against the relay's fresh `status` that the waiting call is still offered here and
    // that its key opens on this device, and gives the operation that answers it; `previous` is
    // the call that stays on hold once it is answered. Fails with VideoCallError ended ("Cet
    // appel est terminé ou a expiré.") when it cannot be answered, else with the failing step's
    // error. Touches nothing: a call that cannot be answered is refused before the current one is
    // put aside.
    QCoro::Task<AnswerOperation> prepareAnswer(WaitingCall call, parlume::VideoCallStatus status,
                                               parlume::VideoCallClient client, ConversationDirectory& directory,
                                               parlume::RelayConfiguration configuration, std::optional<QUuid> previous,
                                               bool camera);

private:
    // One answer's relay work: on success its entry leaves its list (`forget`), on failure the
    // reason shows in waitingCallFeedback. Then the finish every answer ends with.
    QCoro::Task<void> runAnswer(std::function<QCoro::Task<void>()> work, std::function<void()> forget,
                                parlume::CancellationToken token);
    void finishAnswer(ConversationDirectory* directory);
    // The invite and merge choices, and hold and replace, once admitted; throw to the failure.
    QCoro::Task<void> inviteOrMerge(WaitingAction action, WaitingCall call, QUuid current,
                                    parlume::VideoCallClient client, ConversationDirectory& directory);
    QCoro::Task<void> holdOrReplace(WaitingAction action, WaitingCall call, QUuid current, bool camera,
                                    parlume::VideoCallClient client, QPointer<ConversationDirectory> directory,
                                    parlume::RelayConfiguration configuration, parlume::CancellationToken token);
    // The three answers, one per kind of waiting call.
    QCoro::Task<void> answerWaitingDirectCall(parlume::VideoCall incoming, parlume::VideoCallClient client,
                                              std::optional<QUuid> previous, Contact inviter,
                                              parlume::DeviceIdentity identity,
                                              QPointer<ConversationDirectory> directory, bool camera);
    QCoro::Task<void> answerGroupRing(parlume::GroupRing ring, VerifiedGroup group, parlume::GroupClient client,
                                      parlume::DeviceIdentity identity, bool camera,
                                      QPointer<ConversationDirectory> directory);
    QCoro::Task<void> answerGuestInvitation(parlume::CallGuestInvitation invitation, parlume::CallGuestClient client,
                                            QByteArray key, Contact inviter, QPointer<ConversationDirectory> directory,
                                            bool camera);

    CallContext& context_;
    HeldCalls held_;
};

} // namespace zelvo
