#pragma once

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// This device's microphone and camera in the room of the current call: the one switch the join,
// a reconnection and the call's buttons go through, and the problem texts the views show.
//
// Each switch belongs to the room it started in: once the model's room is another, or a newer
// switch of the same kind started, it stops without touching a flag or a text, so a quick "on"
// then "off" ends off.
class CallCapture : public CallVocabulary {
public:
    // Registers itself with the context, for the parts that hand over to it.
    explicit CallCapture(CallContext& context) : context_(context) { context.capture = this; }

    QCoro::Task<void> setCapture(MediaTrackPublication::Kind kind, bool enabled);

    bool microphoneEnabled() const { return context_.microphoneEnabled; }
    bool cameraEnabled() const { return context_.cameraEnabled; }
    const std::optional<QString>& microphoneIssue() const { return context_.microphoneIssue; }
    const std::optional<QString>& cameraIssue() const { return context_.cameraIssue; }
    MicrophoneNoiseReduction noiseReduction() const { return context_.noiseReduction; }

private:
    CallContext& context_;
    // The newest switch of each kind.
    std::uint64_t microphoneGeneration_ = 0;
    std::uint64_t cameraGeneration_ = 0;
};

} // namespace zelvo
