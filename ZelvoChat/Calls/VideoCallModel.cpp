/*
 * Holds the call's shared context and shows it to the outside as a `State` value. Most setters
 * write into the context, then `publish` rebuilds the summary and signals. `stateChanged` carries
 * the previous state and comes before `changed`, which has no argument.
 */
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

VideoCallModel::VideoCallModel(QObject* parent) : VideoCallModel(Environment{}, parent) {}

VideoCallModel::VideoCallModel(Environment environment, QObject* parent) : QObject(parent), context_(*this, environment)
{
    // These point at this object's own members, so the context must not be used beyond its life.
    context_.sounds = &sounds_;
    context_.preview = &preview_;
    context_.groups = &groups_;
    context_.guests = &guests_;
    context_.waiting = &waiting_;
    context_.session = &session_;
    context_.watch = &watch_;
}

VideoCallModel::~VideoCallModel()
{
    // Cancelled and disconnected while the members are still whole, so the room's signals no
    // longer reach this object during teardown.
    context_.lifetime.cancel();
    if (context_.room) QObject::disconnect(context_.room.get(), nullptr, this, nullptr);
    if (context_.previewTrack) context_.previewTrack->stop();
}

void VideoCallModel::setState(State state)
{
    if (state == state_) return;
    // The new state is in place before the signal, so a listener can compare `previous` with the
    // current one.
    State previous = std::exchange(state_, std::move(state));
    Q_EMIT stateChanged(previous);
    Q_EMIT changed();
}

void VideoCallModel::setError(std::optional<QString> error)
{
    // Only the error is copied into the state; other context changes wait for the next `publish`.
    context_.error = std::move(error);
    State next = state_;
    next.error = context_.error;
    setState(std::move(next));
}

VideoCallModel::State VideoCallModel::summary() const
{
    State out;
    out.activeCallID = context_.activeCallID();
    out.activeCallConversationID = context_.activeCallConversationID();
    if (const auto callState = context_.activeCallState()) out.activeCallState = parlume::rawValue(*callState);
    out.startedAt = context_.startedAt;
    out.heldCallID = context_.heldCallID();
    out.offeredOnOtherDevice = context_.offeredOnOtherDevice;
    // The room's identity for the notes: the call it belongs to.
    if (context_.room) out.room = context_.activeCallID();
    if (context_.groupRing) out.groupRing = context_.groupRing->id;
    out.connecting = context_.connecting;
    out.working = context_.working;
    out.checkingAvailability = context_.checkingAvailability;
    out.available = context_.available;
    out.error = context_.error;
    if (context_.waitingCall) out.waitingCall = context_.waitingCall->id;
    return out;
}

void VideoCallModel::setHandlingWaitingCall(bool handling)
{
    context_.handlingWaitingCall = handling;
    publish();
}

void VideoCallModel::setWorking(bool working)
{
    context_.working = working;
    publish();
}

void VideoCallModel::setCameraChoice(std::optional<bool> choice)
{
    context_.cameraChoice = choice;
    publish();
}

void VideoCallModel::setHeldCall(std::optional<HeldCall> held)
{
    context_.heldCall = std::move(held);
    publish();
}

void VideoCallModel::setGroupCall(std::optional<QUuid> call, std::optional<QUuid> starter)
{
    // Both are written before the one `publish`, so its listeners do not see a new call with the
    // old starter.
    context_.groupCallID = call;
    context_.groupCallStarter = starter;
    publish();
}

void VideoCallModel::publish()
{
    State next = summary();
    if (next != state_) {
        State previous = std::exchange(state_, std::move(next));
        Q_EMIT stateChanged(previous);
    }
    // Sent even when the summary is equal, since the context holds values it leaves out, such as
    // `cameraChoice`.
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_VideoCallModel.cpp"
