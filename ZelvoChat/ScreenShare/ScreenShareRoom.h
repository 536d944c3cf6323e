#pragma once

// What a screen share needs of the call's media room: whether it is connected, may carry data and
// seals its media under the call's key, and the two publications of a share: the picture
// ("screen_share", fed frame by frame) and the shared sound ("zelvochat.screen-audio.v1", on
// the lossy data channel, sealed under the call's key).

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

#include "ZelvoChat/Platform/PixelBuffer.h"

namespace zelvo {

// How the picture is published: recorded, the media server here takes VP8 at one layer.
struct ScreenTrackOptions {
    QString name = QStringLiteral("screen_share");
    int maximumBitrate = 6'000'000;
    int maximumFramesPerSecond = 15;
    bool simulcast = true;
    // Under constrained bandwidth the sender lowers the rate and keeps the resolution.
    bool keepsResolution = true;
};

class ScreenVideoTrack {
public:
    virtual ~ScreenVideoTrack() = default;
    // Any thread; frames may change size from one to the next.
    virtual void send(const std::shared_ptr<PixelBuffer>& frame) = 0;
    // Takes the picture out of the room; never fails.
    virtual QCoro::Task<void> unpublish() = 0;
};

class ScreenAudioTrack {
public:
    virtual ~ScreenAudioTrack() = default;
    // Whether what it sends is sealed under the call's key.
    virtual bool sealed() const = 0;
    // Any thread.
    virtual bool canSend() const = 0;
    // Queues one frame for sending, or fails at once when the track is no longer published or its
    // send queue is full: a frame refused is lost, never waited for.
    virtual bool tryPush(const QByteArray& frame) = 0;
    // At once; never fails.
    virtual void unpublish() = 0;
};

class ScreenShareRoom {
public:
    static inline const QString audioTopic = QStringLiteral("zelvochat.screen-audio.v1");

    virtual ~ScreenShareRoom() = default;
    virtual bool connected() const = 0;
    virtual bool mayPublishData() const = 0;
    virtual bool sealsMedia() const = 0;
    // Throw ScreenCaptureError when the room cannot.
    virtual QCoro::Task<std::shared_ptr<ScreenVideoTrack>> publishScreen(ScreenTrackOptions options) = 0;
    virtual QCoro::Task<std::shared_ptr<ScreenAudioTrack>> publishScreenAudio() = 0;
};

} // namespace zelvo
