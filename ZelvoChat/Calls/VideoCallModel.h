#pragma once

// The call model of the application: one for the whole run, on the main thread. Its coordinator
// follows the relay's view of this account's direct calls through the call watch, places and
// answers calls, rings, joins the media room once a call is accepted and ends every call on this
// device through the one teardown.
//
// The model is a façade over one context (the coordinator's state) and a part per job (the call
// watch, the direct call, waiting and held calls, guests, group calls, sounds, the preview, the
// join, heartbeats and capture). It hands out its parts and the context to read: callers reach the
// part they use (`model.session().answerCall(...)`, `model.context().incoming`).
//
// The workspace compares calls through `State`, a summary recomputed after every change and
// announced by `stateChanged` with the summary before it.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "ZelvoChat/Calls/CallCameraPreview.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallContext.h"
#include "ZelvoChat/Calls/CallGuests.h"
#include "ZelvoChat/Calls/CallHangUp.h"
#include "ZelvoChat/Calls/CallHeartbeats.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallSounds.h"
#include "ZelvoChat/Calls/CallVocabulary.h"
#include "ZelvoChat/Calls/CallWatch.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/GroupCalls.h"
#include "ZelvoChat/Calls/WaitingCalls.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace zelvo {

class ConversationDirectory;

class VideoCallModel : public QObject, public CallVocabulary {
    Q_OBJECT

public:
    struct State {
        // The call the model is busy with, and its conversation.
        std::optional<QUuid> activeCallID;
        std::optional<QUuid> activeCallConversationID;
        // "ringing" or "accepted".
        std::optional<QString> activeCallState;
        std::optional<QDateTime> startedAt;
        std::optional<QUuid> heldCallID;
        bool offeredOnOtherDevice = false;
        // The identity of the media room while connected to it; the shared notes need one.
        std::optional<QUuid> room;
        // The group call ringing, and the call waiting behind the active one.
        std::optional<QUuid> groupRing;
        std::optional<QUuid> waitingCall;
        bool connecting = false;
        bool working = false;
        // Whether the relay offers calls, and while the model asks it; the call buttons stay
        // disabled until it answers yes.
        bool checkingAvailability = false;
        bool available = false;
        // An error to show once no call is in progress.
        std::optional<QString> error;

        bool operator==(const State&) const = default;
    };

    explicit VideoCallModel(QObject* parent = nullptr);
    explicit VideoCallModel(Environment environment, QObject* parent = nullptr);
    ~VideoCallModel() override;

    // ----- The summary ---------------------------------------------------------------------

    const State& state() const { return state_; }
    const std::optional<QUuid>& room() const { return state_.room; }
    // Puts a summary in place as if the coordinator had reached it: the workspace's own tests
    // drive calls this way. The coordinator's next change replaces it.
    void setState(State state);
    void setError(std::optional<QString> error);
    // The call's shared notes: attached to each connected room, reset at the end of each call.
    CallSharedNotes& notes() { return notes_; }

    // The conversation on screen, where in-call screenshots go; none without a selection.
    const std::optional<QUuid>& selectedScreenshotConversation() const { return selectedScreenshotConversation_; }
    void setSelectedScreenshotConversation(std::optional<QUuid> chat) { selectedScreenshotConversation_ = chat; }
    // The parts of the media side (join, heartbeats, microphone and camera) and of the hang-up.
    CallJoin& joins() { return joins_; }
    CallHeartbeats& heartbeats() { return heartbeats_; }
    CallCapture& capture() { return capture_; }
    CallHangUp& hangUps() { return hangUps_; }
    // The coordinator's state and the facts derived from it, to read; the parts change it.
    const CallContext& context() const { return context_; }
    // The parts of the calls themselves: the relay's watch, the direct call, group calls, guests,
    // the camera preview and the sounds (the second call's answers are `waitingCalls()`).
    CallWatch& watch() { return watch_; }
    DirectCallSession& session() { return session_; }
    GroupCalls& groups() { return groups_; }
    CallGuests& guests() { return guests_; }
    CallCameraPreview& preview() { return preview_; }
    CallSounds& sounds() { return sounds_; }

    // ----- The user's marks of work under way (CallContext) ---------------------------------

    // For the code of waiting and held calls; each change is published.
    void setHandlingWaitingCall(bool handling);
    void setWorking(bool working);
    void setCameraChoice(std::optional<bool> choice);
    void setHeldCall(std::optional<HeldCall> held);
    void setGroupCall(std::optional<QUuid> call, std::optional<QUuid> starter);

    // ----- The second call's answers and the held call (WaitingCalls) ------------------------

    WaitingCalls& waitingCalls() { return waiting_; }

    // ----- In-call captures ---------------------------------------------------------------

    // The directory of the call's account, its contacts and conversations; none without a call.
    ConversationDirectory* guestDirectory() const;
    void setCaptureDestination(CaptureDestination destination) { context_.captureDestination = std::move(destination); }
    // Sends `attachment` as one file into the conversation with `contact`. MessagingError
    // invalidConfiguration, sending nothing, when the directory is gone, the contact was removed or
    // blocked, or no conversation can be made; the send's own failure otherwise.
    static QCoro::Task<void> sendCapture(DraftAttachment attachment, QPointer<ConversationDirectory> directory,
                                         Contact contact);
    static CaptureDestination captureInto(ConversationDirectory& directory, const Contact& contact);

Q_SIGNALS:
    void stateChanged(const zelvo::VideoCallModel::State& previous);
    // Any change of the coordinator; the view-models compare what they show.
    void changed();

private:
    friend class CallContext;
    void publish(); // recomputes the summary and tells the observers
    State summary() const;

    CallContext context_;
    CallSounds sounds_{context_};
    CallCameraPreview preview_{context_};
    GroupCalls groups_{context_};
    CallGuests guests_{context_};
    WaitingCalls waiting_{context_};
    DirectCallSession session_{context_};
    CallWatch watch_{context_};
    CallJoin joins_{context_};
    CallHeartbeats heartbeats_{context_};
    CallCapture capture_{context_};
    CallHangUp hangUps_{context_};

    State state_;
    CallSharedNotes notes_{*context_.clock};
    std::optional<QUuid> selectedScreenshotConversation_;
};

} // namespace zelvo
