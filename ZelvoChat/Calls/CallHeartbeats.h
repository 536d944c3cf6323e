#pragma once

#include <QUuid>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// The heartbeat of the call this device is in: the relay hears at a steady pace that it is still
// there and whether it sends video. A direct call says so with a presence at once and then every
// 5 seconds while its room is connected; a group call with a call heartbeat every 8 seconds,
// ending the call here once the relay has twice in a row said the call is gone. One heartbeat at
// a time: starting either kind replaces the running one. Pauses run on the model's clock, from
// the end of one request to the next, so a slow relay stretches the period.
class CallHeartbeats : public CallVocabulary {
public:
    // Registers itself with the context, for the parts that hand over to it.
    explicit CallHeartbeats(CallContext& context) : context_(context) { context.heartbeats = this; }

    // The heartbeat of `callID` as it is: the group's when it is the group call, the direct
    // call's when it is the direct call, none for a guest session.
    void startFor(const QUuid& callID);
    // Without a client (direct) or group session (group), the running heartbeat is kept.
    void startDirectHeartbeat(QUuid callID);
    void startGroupHeartbeat(QUuid callID);
    // Whether this device sends video now: its camera publication, not muted.
    bool sendsVideo() const;

private:
    QCoro::Task<void> beatDirect(QUuid callID, parlume::VideoCallClient client, parlume::CancellationToken token);
    QCoro::Task<void> beatGroup(QUuid callID, QUuid group, parlume::GroupClient client,
                                parlume::CancellationToken token);

    CallContext& context_;
};

} // namespace zelvo
