#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallActiveSpeaker.h"
#include "ZelvoChat/Calls/CallContext.h"
#include "ZelvoChat/Calls/CallLinkQuality.h"
#include "ZelvoChat/Calls/CallMediaProbe.h"

namespace zelvo {

// Taking a call into its media room: the one join every way into a call ends in (an accepted
// direct call, a group call, a guest session, a call back from hold, a call moved here from
// another device of the account), the room it builds with the call's key and the set-up of a
// connected room. The callers differ only in the room access they hand it.
//
// After each wait the join checks that the call is still the model's and its task not cancelled,
// so a hang-up, a replacing call or the end of the call stops it quietly at the next check. Its
// failures never reach the caller: they become the model's error text and a log line.
class CallJoin : public CallVocabulary {
public:
    // Registers itself with the context, for the parts that hand over to it.
    explicit CallJoin(CallContext& context) : context_(context) { context.joins = this; }

    // Joins `callID` with the room access `access` grants; `microphone` none: off on an
    // additional device or when joining muted, on otherwise. `token` is the join task's.
    QCoro::Task<void> join(QUuid callID, QByteArray callKey, bool camera, std::optional<bool> microphone,
                           RoomAccessRequest access, parlume::CancellationToken token);
    // The end of every join attempt: clears `connecting` and, unless a reconnection runs, forgets
    // the join task, when `callID` is still the active call.
    void finishJoin(const QUuid& callID);

    // The join of the prepared group call (its group client and key stored) in a task of its own:
    // one at a time, a second start while a join task exists does nothing. Returns at once.
    void startGroupJoin(QUuid callID, bool camera);

    // The row of a call running on another device of the account: joins it here with the
    // microphone off and the camera as asked, or, `takingOver`, moves it here and then publishes
    // microphone and camera. Nothing while the call is not offered here or an answer runs.
    QCoro::Task<void> joinOnThisDevice(bool camera, bool takingOver);

    // The room of one connection attempt, not connected: how it captures, publishes and seals.
    MediaRoomClient::Connection makeRoom(const QByteArray& callKey) const;
    // What lives as long as a connected room: the model observes it, the call's start is kept, the
    // room is published; `notesExportAllowed` as the access gave it.
    void setUpConnectedRoom(std::shared_ptr<MediaRoom> room, std::optional<bool> notesExportAllowed);
    // 30 frames a second in a direct call, 24 in a group call.
    int cameraFrameRate() const { return context_.groupCallID ? 24 : 30; }

    // The join's state of the current call.
    bool additionalDevice() const { return context_.additionalDevice; }
    bool muteOnJoin() const { return context_.muteOnJoin; }
    bool transferOnConnect() const { return context_.transferOnConnect; }
    bool callWasExpanded() const { return context_.callWasExpanded; }
    bool awaitingFirstGroupAnswer() const { return context_.awaitingFirstGroupAnswer; }
    bool hasResumeGrant() const { return context_.resumeGrant != nullptr; }
    // What follows the connected room: the speaker on its stage, the video given up on a weak link.
    const CallActiveSpeaker& speaker() const { return *context_.activeSpeaker; }
    const CallLinkQuality& linkQuality() const { return *context_.linkQuality; }
    // The media test toward a participant of the connected room, and the answers to theirs:
    // attached to each connected room, detached with it.
    CallMediaProbe& probe() { return probe_; }

    // The error text of a failed media connection to `url`: the private network's when its host
    // is named under `privateDomain` (not empty), the general one otherwise.
    static QString mediaFailureText(const QString& url, const QString& privateDomain);

private:
    bool stillCurrent(const QUuid& callID, const parlume::CancellationToken& token) const;
    // What every failure of a current join clears: the group ringback, the consent.
    void resetAfterFailure();
    // The relay refused the access: `failure`, with the guard taken when the join stopped.
    void failAccess(const QUuid& callID, bool current, std::exception_ptr failure);
    // The media connection or the take-over failed; the room is left already.
    void failMedia(const QUuid& callID, bool current, const QString& url, std::exception_ptr failure);
    // The shared notes of the connected room: what they need of the call, then the room.
    void attachNotes(bool exportAllowed);
    // Takes the call over from the account's other device once connected here.
    QCoro::Task<void> takeOver(QUuid callID, std::shared_ptr<MediaRoom> room);

    CallContext& context_;
    CallMediaProbe probe_{*context_.clock};
};

} // namespace zelvo
