#pragma once

// Screen sharing in the running call: the desktop's capture, the one controller for the call
// view's whole life, its controls, and the call's media room as the share sees it. Whenever the
// call's room goes, changes or loses its connection, a share under way is stopped: the call's
// teardown ends the share with it.

#include <QObject>

#include <memory>

#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"

namespace zelvo {

class MediaRoom;
class ScreenCapture;
class VideoCallModel;

class CallScreenShare : public QObject {
    Q_OBJECT

public:
    // `capture` none: the desktop's own.
    CallScreenShare(VideoCallModel& video, std::unique_ptr<ScreenCapture> capture = nullptr, QObject* parent = nullptr);
    ~CallScreenShare() override;

    ScreenShareController& controller() { return *controller_; }
    ScreenShareControlsModel* controls() const { return controls_; }

private:
    void callChanged();

    VideoCallModel& video_;
    std::unique_ptr<ScreenCapture> capture_;
    ScreenShareController* controller_ = nullptr;
    ScreenShareControlsModel* controls_ = nullptr;
    // The room the share sees, over the call's media room of the moment.
    std::shared_ptr<ScreenShareRoom> room_;
    const MediaRoom* roomOf_ = nullptr;
};

// The screen share's view of a media room: its connection, data and sealing; the picture and
// the sound go out through the room's media layer.
std::shared_ptr<ScreenShareRoom> screenShareRoom(std::shared_ptr<MediaRoom> room);

} // namespace zelvo
