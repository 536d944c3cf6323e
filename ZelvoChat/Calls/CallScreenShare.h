#pragma once

// Screen sharing in the running call: the desktop's capture, the one controller for the call
// view's whole life, its controls, and the call's media room as the share sees it. Whenever the
// call's room goes, changes or loses its connection, a share under way is stopped: the call's
// teardown ends the share with it. What the others share of their applications' sound plays
// here while their share lasts.

#include <QObject>

#include <memory>
#include <set>

#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"

namespace zelvo {

class CallScreenPointer;
class DesktopCallEdge;
class SharedApplicationAudio;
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
    // The others' shared sound as heard here, for the call's whole life.
    SharedApplicationAudio* sound() const { return sound_; }
    // Shows the pointers `pointer` keeps on this device's share over the shared window, as they
    // move and as the window does. `placesWindows` false: the desktop lets no client place one.
    void showPointersOf(CallScreenPointer& pointer, bool placesWindows);

private:
    void callChanged();
    // Ends the sound of the shares that ended.
    void sharesChanged();
    void placePointers();

    VideoCallModel& video_;
    std::unique_ptr<ScreenCapture> capture_;
    ScreenShareController* controller_ = nullptr;
    ScreenShareControlsModel* controls_ = nullptr;
    // The red strips along the screens' tops while the share runs, a window or the whole screen.
    DesktopCallEdge* edge_ = nullptr;
    // The room the share sees, over the call's media room of the moment.
    std::shared_ptr<ScreenShareRoom> room_;
    const MediaRoom* roomOf_ = nullptr;
    SharedApplicationAudio* sound_;
    CallScreenPointer* pointer_ = nullptr;
    bool placesWindows_ = false;
    QMetaObject::Connection sharesChange_;
    // Who shared at the last change of the room's participants.
    std::set<QString> sharing_;
};

// The screen share's view of a media room: its connection, data and sealing; the picture and
// the sound go out through the room's media layer.
std::shared_ptr<ScreenShareRoom> screenShareRoom(std::shared_ptr<MediaRoom> room);

} // namespace zelvo
