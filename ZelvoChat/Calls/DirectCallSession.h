#pragma once

#include <QByteArray>
#include <QUuid>

#include <memory>

#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class ConversationDirectory;

// The direct call of this device: placing, answering and hanging up; applying a call the relay
// reports and starting its join once accepted; the room's population; and the central teardown
// every call of this device ends through.
class DirectCallSession : public CallVocabulary {
public:
    explicit DirectCallSession(CallContext& context) : context_(context) {}

    // The call buttons: places a direct call; failures end in error().
    QCoro::Task<void> startDirectCall(Contact to, bool camera, ConversationDirectory& directory);
    // Answers the current call (or joins an accepted one), with or without the camera: the group
    // call the account runs on another device, a guest invitation, a group call or a direct call.
    // One answer at a time; a direct call that rings is accepted on the relay once.
    QCoro::Task<void> answerCall(bool camera);
    // Whether the call may go on with the camera: yes at once without it; a refusal says so in
    // error().
    QCoro::Task<bool> ensureCameraPermission(bool camera);
    // The user's hang-up: declines a call that rings here, cancels an outgoing one, ends a
    // running one; the relay is told in the background.
    QCoro::Task<void> endCall();

    // The one place where a call ends on this device; tells the relay nothing.
    void tearDownCall(bool keepingMeetingLink = false, bool silently = false);
    // Makes a direct call the current one; throws what opening its key throws, before any change.
    void applyDirectCall(const parlume::VideoCall& call, const parlume::VideoCallClient& client, const Contact& contact,
                         const parlume::DeviceIdentity& identity, ConversationDirectory& directory);
    void joinAcceptedCallIfNeeded();
    void watchIncomingCall(QUuid id, parlume::VideoCallClient client);
    // Someone came into the room or left it.
    void roomParticipantsChanged();

private:
    // Answers the group call the account runs on another device by joining it here; false when
    // its group, client or account cannot be had, for the general answer to take it.
    QCoro::Task<bool> answerOtherDeviceGroup(bool camera);

    CallContext& context_;
};

} // namespace zelvo
