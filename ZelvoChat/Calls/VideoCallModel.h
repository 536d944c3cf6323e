#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

#include "ZelvoChat/Calls/CallSharedNotes.h"

namespace zelvo {

// The call model as the workspace sees it. Until calls are built it reports no call; the state is
// set as a whole, and `stateChanged` carries every change so the workspace can compare fields.
class VideoCallModel : public QObject {
    Q_OBJECT

public:
    struct State {
        // The call the model is busy with, and its conversation.
        std::optional<QUuid> activeCallID;
        std::optional<QUuid> activeCallConversationID;
        // The call's state as the call model names it ("ringing", "connected", ...).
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

    using QObject::QObject;

    const State& state() const { return state_; }
    const std::optional<QUuid>& room() const { return state_.room; }
    // The notes the people of the call share; empty and closed until the call fills them.
    CallSharedNotes& notes() { return notes_; }
    void setState(State state)
    {
        if (state == state_) return;
        State previous = std::exchange(state_, std::move(state));
        Q_EMIT stateChanged(previous);
    }
    void setError(std::optional<QString> error)
    {
        State next = state_;
        next.error = std::move(error);
        setState(std::move(next));
    }

    // Ends every call the model runs, active, held, waiting or ringing; the sign-out asks this first
    // so that no call outlives the account.
    void endAllCalls()
    {
        ++endRequests_;
        setState({});
    }
    int endRequests() const { return endRequests_; }

    // The conversation on screen, where in-call screenshots go; none without a selection.
    const std::optional<QUuid>& selectedScreenshotConversation() const { return selectedScreenshotConversation_; }
    void setSelectedScreenshotConversation(std::optional<QUuid> chat) { selectedScreenshotConversation_ = chat; }

    // Starts or stops the ringtone to match the state; nothing to play yet.
    void updateRingtone() { ++ringtoneUpdates_; }
    int ringtoneUpdates() const { return ringtoneUpdates_; }
    // Moves the call offered on another device of the account to this one; recorded until calls
    // are built.
    void requestTakeOver() { ++takeOverRequests_; }
    int takeOverRequests() const { return takeOverRequests_; }

Q_SIGNALS:
    void stateChanged(const zelvo::VideoCallModel::State& previous);

private:
    State state_;
    CallSharedNotes notes_;
    int ringtoneUpdates_ = 0;
    int takeOverRequests_ = 0;
    int endRequests_ = 0;
    std::optional<QUuid> selectedScreenshotConversation_;
};

} // namespace zelvo
