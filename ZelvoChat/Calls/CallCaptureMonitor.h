#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class CallAudioRoutes;

// Keeps the sound of a connected call flowing without leaving it. The capture monitor reads, once
// a second, how many buffers the microphone's processor has seen: a published, enabled microphone
// whose count stands still for three checks has its capture restarted through the audio routes,
// and one still silent at the sixth check is reported. The playback check looks once per room,
// shortly after remote sound is first subscribed, that the engine plays, and has the routes start
// the playback when it does not.
//
// Both belong to the room they started in: once the call's room is another or none, they end at
// their next wait without touching a text.
class CallCaptureMonitor : public CallVocabulary {
public:
    explicit CallCaptureMonitor(CallContext& context) : context_(context) {}
    ~CallCaptureMonitor();

    // Starts the monitor for `room`, replacing the one running.
    void startCaptureMonitor(const std::shared_ptr<MediaRoom>& room);
    // Restarts the microphone's capture of `room` and checks that buffers come again; nothing when
    // `room` is not the call's connected room with its microphone on, or while the microphone is
    // being switched or already restarted. Never fails.
    QCoro::Task<void> restartMicrophoneCapture(std::shared_ptr<MediaRoom> room);
    // Starts the one playback check of `room` once some remote sound in it is subscribed and not
    // muted; after that, nothing more for the room.
    void watchRemotePlaybackStartup(const std::shared_ptr<MediaRoom>& room);
    // The call ended or its room was replaced: both stop, and the next room is checked afresh.
    void reset();

    bool repairing() const { return repairing_; }
    const std::shared_ptr<CallTask>& monitorTask() const { return monitor_; }
    const std::shared_ptr<CallTask>& playbackTask() const { return playback_; }

    static inline const QString stalledText =
        QStringLiteral("Le micro ne transmet plus de son. Tu peux le relancer sans quitter l’appel.");
    static constexpr std::chrono::seconds checkInterval{1};
    static constexpr int restartAfter = 3;
    static constexpr int reportAfter = 6;
    // How long a restarted capture is given to deliver its first buffers.
    static constexpr std::chrono::milliseconds restartGrace{700};
    // How long remote sound is given to start playing once subscribed.
    static constexpr std::chrono::milliseconds playbackGrace{350};

private:
    QCoro::Task<void> monitor(std::weak_ptr<MediaRoom> watched, parlume::CancellationToken token);
    QCoro::Task<void> checkPlayback(std::weak_ptr<MediaRoom> watched, parlume::CancellationToken token);
    // The call's room is `room`, connected, with its microphone on and no switch under way.
    bool capturing(const MediaRoom& room) const;
    std::int64_t frames() const;
    CallAudioRoutes& routes() const;

    CallContext& context_;
    std::shared_ptr<CallTask> monitor_;
    std::shared_ptr<CallTask> playback_;
    bool repairing_ = false;
};

} // namespace zelvo
