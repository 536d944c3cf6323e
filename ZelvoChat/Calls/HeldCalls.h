#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <optional>

#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// The current call put on hold while another one is answered: this device leaves its media room
// but keeps its place in the call at the relay, sends the call's keep-alive every five seconds
// with the camera off, and can end it there or take it back into a room later.
//
// Direct calls, group calls and guest sessions alike: what the relay needs of each is kept in the
// snapshot taken at the hold.
class HeldCalls : public CallVocabulary {
public:
    // What the call's relay sessions and presentation were at the moment of the hold.
    struct Snapshot {
        struct GroupSession {
            parlume::GroupClient client;
            QUuid group;
        };
        std::optional<parlume::VideoCallClient> client;
        std::optional<parlume::VideoCall> call;
        std::optional<GroupSession> groupSession;
        std::optional<QUuid> groupCallID;
        std::optional<QUuid> groupCallStarter;
        std::optional<GuestSession> guestSession;
        QString contactName;
        bool incoming = false;
        std::map<QString, QUuid> memberIDs;
        std::map<QString, QString> screenOwnerNames;
        std::optional<QDateTime> startedAt;
        bool additionalDevice = false;
        bool callWasExpanded = false;
        bool hadCallPeer = false;
        std::optional<QUrl> meetingLink;
        std::optional<QUuid> meetingLinkID;
        bool multiparty = false;
    };

    explicit HeldCalls(CallContext& context) : context_(context) {}

    static inline const QString heldCallOverText = QStringLiteral("L’appel en attente a pris fin.");

    // Turns the current call into the held call and starts its keep-alive. False, changing
    // nothing, when a call is held already, or the current call has no room, no saved room access,
    // no id or no key, or the account's settings are gone.
    bool holdCurrentCall();

    // One keep-alive of a held call: the guest place by its invitation, the group heartbeat, or
    // the direct call's presence, always with the camera off; nothing without a session. Throws
    // the relay's failure.
    static QCoro::Task<void> sendKeepAlive(Snapshot snapshot, QUuid callID);
    // Leaves or ends a held call at the relay, then withdraws its meeting link even when the leave
    // failed. A multiparty direct call is left through the guest endpoint so that it goes on for
    // the others. Never fails.
    static QCoro::Task<void> endHeldCall(Snapshot snapshot, QUuid callID, parlume::RelayConfiguration configuration);
    // The held call is over at the relay: cleared, and said, only when it is still the one held.
    void heldCallEnded(const QUuid& id);

private:
    // The keep-alive loop: at once, then every five seconds until cancelled or the relay says the
    // call is over (410 or ended); any other failure waits for the next beat.
    QCoro::Task<void> maintain(HeldCall held, parlume::CancellationToken token);
    // Back into the room of the held call with the state it was held with; false when the account
    // moved to another relay, device or token meanwhile, or the call is not back in a room.
    struct Resume {
        QPointer<ConversationDirectory> directory;
        std::optional<parlume::RelayConfiguration> configuration;
        QUuid callID;
        QByteArray key;
        bool camera = false;
        bool microphone = false;
        CaptureDestination captureDestination;
        RoomAccessRequest access;
        Snapshot snapshot;
    };
    QCoro::Task<bool> resume(Resume saved);

    CallContext& context_;
};

} // namespace zelvo
