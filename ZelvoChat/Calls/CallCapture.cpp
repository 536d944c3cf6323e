// The microphone and camera switches of a call.

#include "ZelvoChat/Calls/CallCapture.h"

namespace zelvo {

QCoro::Task<void> CallCapture::setCapture(MediaTrackPublication::Kind kind, bool enabled)
{
    const std::shared_ptr<MediaRoom> room = context_.room;
    if (!room || context_.lifetime.token().isCancelled()) co_return;
    const bool audio = kind == MediaTrackPublication::Kind::audio;
    const std::uint64_t generation = audio ? ++microphoneGeneration_ : ++cameraGeneration_;
    const auto current = [&] {
        return context_.room == room && !context_.lifetime.token().isCancelled() &&
               generation == (audio ? microphoneGeneration_ : cameraGeneration_);
    };
    if (!current()) co_return;
    if (audio) {
        room->setMicrophoneMuted(!enabled);
        context_.microphoneEnabled = enabled;
        context_.microphoneIssue.reset();
    } else {
        room->setCameraMuted(!enabled);
        context_.cameraEnabled = enabled;
        context_.cameraIssue.reset();
    }
    context_.publish();
}

} // namespace zelvo
