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
    // The participants of `room` changed; a room that is no longer the call's changes nothing.
    void participantsChanged(const MediaRoom& room);
    // Forgets who was there.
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
};

} // namespace zelvo
