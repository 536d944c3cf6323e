#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// Who of the others the call room puts on its stage when nothing else was chosen: the first one
// heard with the camera on, once heard for 0.85 s, so that a short interjection does not move
// the stage; nobody speaking keeps the last one. Hearing this device's own voice with its
// microphone on also takes back the warning that the chosen audio device could not be used.
// Main thread; the delay runs on the model's clock.
class CallActiveSpeaker : public CallVocabulary {
public:
    explicit CallActiveSpeaker(CallContext& context) : context_(context) {}

    static constexpr std::chrono::milliseconds switchDelay{850};

    // `room` heard `identities`, the loudest first; a room that is not the call's changes nothing.
    void speakersChanged(const MediaRoom& room, const QStringList& identities);
    // `room`'s participants changed: one still heard whose camera came on since is a candidate now.
    // (A room says who it hears only when that changes, and the voice may come before the camera.)
    void participantsChanged(const MediaRoom& room);
    // The room identity of the speaker on the stage; none before anyone was heard.
    const std::optional<QString>& activeSpeaker() const { return active_; }
    // The call let its room go: nobody is the speaker, no switch is pending.
    void reset();

private:
    QCoro::Task<void> switchAfterDelay(std::weak_ptr<MediaRoom> room, QString candidate,
                                       parlume::CancellationToken token);
    void cancelSwitch();

    CallContext& context_;
    std::optional<QString> active_;
    std::optional<QString> candidate_;
    QStringList heard_;
    std::shared_ptr<CallTask> switch_;
};

} // namespace zelvo
