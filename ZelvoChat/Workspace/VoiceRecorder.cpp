#include "ZelvoChat/Workspace/VoiceRecorder.h"

namespace zelvo {

void VoiceRecorder::start()
{
    if (state_ == State::idle) setState(State::recording);
}

void VoiceRecorder::pause()
{
    if (state_ == State::recording) setState(State::paused);
}

void VoiceRecorder::resume()
{
    if (state_ == State::paused) setState(State::recording);
}

void VoiceRecorder::reset()
{
    setState(State::idle);
}

void VoiceRecorder::setState(State state)
{
    if (state == state_) return;
    state_ = state;
    Q_EMIT stateChanged();
}

} // namespace zelvo
