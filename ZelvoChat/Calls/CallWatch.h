#pragma once

#include <QPointer>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class ConversationDirectory;

// The call watch: the one long-running task that follows the relay's view of this account's
// calls, its status poll with the reconciliation of the model, and its end with the resumption of
// a held call.
class CallWatch : public CallVocabulary {
public:
    explicit CallWatch(CallContext& context) : context_(context) {}

    // The watch of the account's calls, until `cancellation` fires; ends with finishWatching.
    QCoro::Task<void> watchCalls(std::optional<parlume::RelayConfiguration> configuration,
                                 ConversationDirectory& directory, parlume::CancellationToken cancellation);
    // One status poll and its reconciliation; the guest invitations of an answer that says
    // "waiting", none otherwise. Never fails.
    QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
    pollDirectCallStatus(parlume::VideoCallClient client, parlume::RelayConfiguration configuration,
                         ConversationDirectory& directory, bool wait, bool guests,
                         parlume::CancellationToken cancellation);
    // The end of the watch: tells the relay in the background that this device leaves its call,
    // ends a held call, tears down and forgets what the watch learnt.
    void finishWatching(const parlume::VideoCallClient& client);
    QCoro::Task<void> resumeHeldCall();
    // Whether a call the relay no longer reports may be treated as gone: at once without media
    // or once everyone else has left the room, else once the report has held for 5 seconds.
    bool confirmCallMissing(const char* reason);

private:
    struct Watch;
    QCoro::Task<void> runWatch(parlume::RelayConfiguration configuration, QPointer<ConversationDirectory> directory,
                               parlume::CancellationToken token);
    QCoro::Task<void> idlePass(Watch& watch, parlume::CancellationToken token);
    QCoro::Task<void> inCallPass(Watch& watch, QUuid id, parlume::CancellationToken token);
    QCoro::Task<std::optional<std::vector<parlume::CallGuestInvitation>>>
    applyStatus(const parlume::VideoCallStatus& status, const parlume::VideoCallClient& client,
                const parlume::RelayConfiguration& configuration, ConversationDirectory& directory, bool sentCurrent,
                std::int64_t revision);
    void handlePollFailure(std::exception_ptr failure, const parlume::VideoCallClient& client, std::int64_t revision,
                           const parlume::CancellationToken& token);

    CallContext& context_;
};

} // namespace zelvo
