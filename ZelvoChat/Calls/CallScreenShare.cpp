#include "ZelvoChat/Calls/CallScreenShare.h"

#include <QGuiApplication>
#include <QScreen>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"

namespace zelvo {

namespace {

std::vector<TabScreen> desktopScreens()
{
    std::vector<TabScreen> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->name(), QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return screens;
}

class MediaRoomShare : public ScreenShareRoom {
public:
    explicit MediaRoomShare(std::shared_ptr<MediaRoom> room) : room_(std::move(room)) {}
    bool connected() const override { return room_->connected(); }
    bool mayPublishData() const override { return room_->sealsData(); }
    bool sealsMedia() const override { return room_->sealsMedia(); }
    QCoro::Task<std::shared_ptr<ScreenVideoTrack>> publishScreen(ScreenTrackOptions options) override
    {
        Q_UNUSED(options);
        // The media layer publishes this device's microphone and camera only, so far.
        throw ScreenCaptureError("fr.parlume.MediaRoom", ScreenCaptureError::unsupported);
        co_return std::shared_ptr<ScreenVideoTrack>();
    }
    QCoro::Task<std::shared_ptr<ScreenAudioTrack>> publishScreenAudio() override
    {
        throw ScreenCaptureError("fr.parlume.MediaRoom", ScreenCaptureError::unsupported);
        co_return std::shared_ptr<ScreenAudioTrack>();
    }

private:
    std::shared_ptr<MediaRoom> room_;
};

} // namespace

std::shared_ptr<ScreenShareRoom> screenShareRoom(std::shared_ptr<MediaRoom> room)
{
    if (!room) return nullptr;
    return std::make_shared<MediaRoomShare>(std::move(room));
}

CallScreenShare::CallScreenShare(VideoCallModel& video, std::unique_ptr<ScreenCapture> capture, QObject* parent)
    : QObject(parent), video_(video), capture_(capture ? std::move(capture) : desktopScreenCapture())
{
    controller_ = new ScreenShareController(*capture_, parlume::ContinuousClock::system(), desktopScreens, this);
    controls_ = new ScreenShareControlsModel(
        *controller_, [this] { return room_; }, this);
    connect(&video_, &VideoCallModel::changed, this, &CallScreenShare::callChanged);
    callChanged();
}

CallScreenShare::~CallScreenShare()
{
    // The controller and its capture go first: no capture thread outlives the backend.
    delete controls_;
    delete controller_;
}

void CallScreenShare::callChanged()
{
    const std::shared_ptr<MediaRoom>& room = video_.mediaRoom();
    const bool connected = room && room->connected();
    if (room.get() != roomOf_ || !connected) {
        if (room.get() != roomOf_ || room_) controller_->stop();
        roomOf_ = room.get();
        room_ = connected ? screenShareRoom(room) : nullptr;
        controls_->roomChanged();
    }
}

} // namespace zelvo
