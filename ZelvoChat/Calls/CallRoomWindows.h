#pragma once

// The satellite windows of a running call: the floating video and the camera wall. Follows the
// room (its sources, its layout, its shares) and the screens, opens the floating video once the
// room exists when the call has no window of its own, opens the wall for the fixed-screen layout
// on the chosen screen, and remembers or forgets where they stand.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallAudioInterruptionPanel.h"
#include "ZelvoChat/Calls/CallPictureInPicture.h"
#include "ZelvoChat/Calls/CallRoomSources.h"
#include "ZelvoChat/Calls/FixedCameraWall.h"
#include "ZelvoChat/Calls/SharedScreenWindows.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class CallDesktopScreens;

class CallRoomWindows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room")
    Q_PROPERTY(zelvo::CallPictureInPicture* floatingVideo READ floatingVideo CONSTANT)
    Q_PROPERTY(zelvo::FixedCameraWall* cameraWall READ cameraWall CONSTANT)
    // « On ne t’entend plus » while this device's microphone does not reach the others.
    Q_PROPERTY(zelvo::CallAudioInterruptionPanel* microphoneAlert READ microphoneAlert CONSTANT)
    // The others' shared screens in windows of their own.
    Q_PROPERTY(zelvo::SharedScreenWindows* sharedScreens READ sharedScreens CONSTANT)
    // The floating video's pictures: the remote share (when one runs) and the cameras.
    Q_PROPERTY(bool showsShare READ showsShare NOTIFY floatingChanged)
    Q_PROPERTY(zelvo::CallRoomTile share READ share NOTIFY floatingChanged)
    Q_PROPERTY(QList<zelvo::CallRoomTile> cameras READ cameras NOTIFY floatingChanged)
    // « Oublier la disposition mémorisée » has something to forget.
    Q_PROPERTY(bool remembersArrangement READ remembersArrangement NOTIFY rememberedChanged)

public:
    static inline const QString fixedDisplayKey = QStringLiteral("call.fixedDisplay");

    // `tile` draws a source as the room does; `screens` is the desktop's (none: the platform's);
    // `clock` times the floating video's effects (the machine's without one).
    CallRoomWindows(parlume::SettingsStore* settings, std::function<CallRoomTile(const CallRoomSource&)> tile,
                    CallDesktopScreens* screens = nullptr, QObject* parent = nullptr,
                    parlume::ContinuousClock* clock = nullptr);
    ~CallRoomWindows() override;

    CallPictureInPicture* floatingVideo() const { return floatingVideo_; }
    FixedCameraWall* cameraWall() const { return cameraWall_; }
    CallAudioInterruptionPanel* microphoneAlert() const { return microphoneAlert_; }
    SharedScreenWindows* sharedScreens() const { return sharedScreens_; }
    CallDesktopScreens& screens() const { return *screens_; }
    bool showsShare() const { return share_.has_value(); }
    CallRoomTile share() const { return share_.value_or(CallRoomTile{}); }
    const QList<CallRoomTile>& cameras() const { return cameras_; }
    bool remembersArrangement() const;

    // The room as it is now; `roomAppeared` for a new room, `state` none once it is gone.
    void follow(const CallRoomState* state, bool roomAppeared);

    // Opens the floating video (or follows what it shows) with the room's current sources.
    Q_INVOKABLE void showFloatingVideo();
    // Whether a new room opens the floating video by itself, once it has something to show: the
    // workspace's call banner says so while it holds the room unseen. Off, an opening still
    // waiting for the room's first picture is given up.
    void setOpensWithRoom(bool opens);
    bool opensWithRoom() const { return opensWithRoom_; }
    // Opens the floating video now, or as soon as the room followed has something to show; nothing
    // without a room.
    void openWithRoom();
    // « Fermer la vidéo flottante ».
    Q_INVOKABLE void closeFloatingVideo();
    // « Mémoriser cette disposition ».
    Q_INVOKABLE void rememberArrangement();
    // « Oublier la disposition mémorisée ».
    Q_INVOKABLE void forgetArrangement();
    // The shown share's picture size came from its track: the docked strip fits it, now and in the
    // next changes, until no share is shown (a share not heard of yet counts as 16:9).
    Q_INVOKABLE void shareSizeKnown(double width, double height);

Q_SIGNALS:
    void floatingChanged();
    void rememberedChanged();
    // The user closed the floating video (« Fermer la vidéo flottante »).
    void floatingVideoDismissed();

private:
    void updateCameraWall();
    void refreshFloatingVideo(bool animated);
    void showFloatingVideo(bool animated);
    void screensChanged();
    std::optional<CallRoomSource> floatingSource() const;
    void closeAll();

    parlume::SettingsStore* settings_;
    std::function<CallRoomTile(const CallRoomSource&)> tile_;
    std::unique_ptr<CallDesktopScreens> ownScreens_;
    CallDesktopScreens* screens_;
    CallPictureInPicture* floatingVideo_;
    FixedCameraWall* cameraWall_;
    CallAudioInterruptionPanel* microphoneAlert_;
    SharedScreenWindows* sharedScreens_;
    std::optional<CallRoomState> state_;
    bool opensWithRoom_ = false;
    // Open the floating video as soon as the room followed has something to show.
    bool pendingOpening_ = false;
    std::optional<CallRoomTile> share_;
    // The shown share's width over height, once its pictures told it.
    std::optional<double> shareAspect_;
    QList<CallRoomTile> cameras_;
};

} // namespace zelvo
