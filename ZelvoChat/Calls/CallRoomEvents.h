#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <set>

#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// Who comes into the call's room and who goes, as the room reports its participants: the sound
// of an arrival, and of a departure while someone of another account stays. Main thread.
//
// Once everyone of another account has left, a watch asks the relay whether the other side is
// still active, 8 s after and then at spaced intervals, and ends the call after two reports in a
// row that it is not: the room alone does not end a call, since a peer reconnecting leaves it too.
class CallRoomEvents : public CallVocabulary {
public:
    explicit CallRoomEvents(CallContext& context) : context_(context) {}

    // `room` became the call's: those already in it are there without a sound.
    void follow(const MediaRoom& room);
    // The participants of `room`, or its shared screens, changed; a room that is no longer the
    // call's changes nothing.
    void participantsChanged(const MediaRoom& room);
    // `room` lost its link to the server and gets it back by itself: its voices may pause, so the
    // microphone counts as interrupted (with the connection-lost sound, when someone hears it) and
    // the watch of a call left alone waits; once back, the interruption ends (with its sound) and
    // the watch looks again. A room that is no longer the call's changes nothing.
    void reconnectStarted(const MediaRoom& room);
    void reconnectCompleted(const MediaRoom& room);
    // Forgets who was there and what was shared.
    void reset();
    // Starts or stops the watch of a call left alone in `room`.
    void updateSoloCallWatch(const MediaRoom& room);

    static constexpr std::chrono::seconds soloCheckInterval{8};
    static constexpr std::chrono::seconds soloConfirmInterval{2};

private:
    QCoro::Task<void> watchAlone(std::weak_ptr<MediaRoom> room, QUuid callID, parlume::VideoCallClient client,
                                 parlume::CancellationToken token);

    CallContext& context_;
    // The remote participants present at the last report, by room identity.
    std::set<QString> present_;
    // The shared screens at the last report: each one's sharer, and whether it is this device's.
    std::set<std::pair<QString, bool>> shares_;
};

} // namespace zelvo
