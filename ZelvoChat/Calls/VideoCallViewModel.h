#pragma once

// What the call shell shows of the call model's current call: the answer panel (the other side's
// name, the status line, the last error, the answer buttons and the end button) until a media room
// exists, then the room with its hang-up button. Every decision is here; the view only lays out.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QUuid>

#include "ZelvoChat/Conversation/DraftAttachment.h"

class QVideoSink;

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class MediaRoom;
class VideoCallModel;
class WaitingCallBarModel;
class WaitingCallChoicesModel;
class CallScreenshots;
class CallMediaProbe;
class CallGuestsViewModel;
class CallScreenShare;
class ScreenShareControlsModel;
class CallNotesRetentionSheetModel;
class CallSharedNotes;
class CallCameraPreviewModel;
class CallRoomViewModel;
class MicrophoneEffectsPanelModel;
class CallMicrophoneRestartModel;
class SharedApplicationAudio;
class FloatingCallChromeModel;
class MediaControls;
class CallOwnMedia;

class VideoCallViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    // A call is current on this device: the shell shows.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool showsRoom READ showsRoom NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showsOtherDeviceNotice READ showsOtherDeviceNotice NOTIFY changed)
    // A direct call to be answered with the camera: the status line sits above the user's own
    // camera instead of filling the panel.
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed)
    Q_PROPERTY(zelvo::CallCameraPreviewModel* preview READ preview CONSTANT)
    Q_PROPERTY(QString otherDeviceNotice READ otherDeviceNotice CONSTANT)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool showsAnswerButtons READ showsAnswerButtons NOTIFY changed)
    Q_PROPERTY(bool answersEnabled READ answersEnabled NOTIFY changed)
    // The prominent answer first (with the camera the call asks for), then the other choice.
    Q_PROPERTY(QString firstAnswerTitle READ firstAnswerTitle NOTIFY changed)
    Q_PROPERTY(bool firstAnswerCamera READ firstAnswerCamera NOTIFY changed)
    Q_PROPERTY(QString secondAnswerTitle READ secondAnswerTitle NOTIFY changed)
    Q_PROPERTY(QString endButtonTitle READ endButtonTitle NOTIFY changed)
    Q_PROPERTY(QString hangupTitle READ hangupTitle CONSTANT)
    Q_PROPERTY(QString hangupHelp READ hangupHelp NOTIFY changed)
    // The hang-up button's menu: shown in a call of more than two; its first entry ends the call
    // for everyone and is offered to the call's administrator only.
    Q_PROPERTY(bool showsHangupMenu READ showsHangupMenu NOTIFY changed)
    Q_PROPERTY(bool offersEndForEveryone READ offersEndForEveryone NOTIFY changed)
    // The end-of-meeting sheet, while the shared notes ask what to keep of them.
    Q_PROPERTY(zelvo::CallNotesRetentionSheetModel* notesEnd READ notesEnd CONSTANT)
    // The call's shared notes, for the band of requests to save them.
    Q_PROPERTY(zelvo::CallSharedNotes* notes MEMBER notes_ CONSTANT)
    // A call that ended with an error: the alert over the workspace until dismissed.
    Q_PROPERTY(bool showsEndedCallError READ showsEndedCallError NOTIFY changed)
    // The room identities of the others whose video this device receives, in the room's order.
    Q_PROPERTY(QStringList remoteVideos READ remoteVideos NOTIFY changed)
    // The waiting-call bar and card, and the guests panel, over the room.
    Q_PROPERTY(zelvo::WaitingCallBarModel* waitingBar READ waitingBar CONSTANT)
    Q_PROPERTY(zelvo::WaitingCallChoicesModel* waitingChoices READ waitingChoices CONSTANT)
    Q_PROPERTY(zelvo::CallGuestsViewModel* guestsPanel READ guestsPanel CONSTANT)
    Q_PROPERTY(zelvo::ScreenShareControlsModel* screenShare READ screenShare CONSTANT)
    // The room of the running call: its stage, strip, header and controls.
    Q_PROPERTY(zelvo::CallRoomViewModel* room READ room CONSTANT)
    // The controls over the floating video.
    Q_PROPERTY(zelvo::FloatingCallChromeModel* floatingChrome MEMBER floatingChrome_ CONSTANT)
    // The capture button of each video on screen.
    Q_PROPERTY(zelvo::CallScreenshots* screenshots MEMBER screenshots_ CONSTANT)
    // The media test of a remote participant's tile, and its popover.
    Q_PROPERTY(zelvo::CallMediaProbe* probe MEMBER probe_ CONSTANT)
    // The room's microphone button with its effect dot, and « Effets du micro… » where the
    // application opens that window.
    Q_PROPERTY(zelvo::MicrophoneEffectsPanelModel* microphoneEffects READ microphoneEffects CONSTANT)
    // The room's microphone and camera switches with their device warnings and help.
    Q_PROPERTY(zelvo::MediaControls* mediaControls MEMBER mediaControls_ CONSTANT)
    // The sound of the others' shared applications: « Son du partage » / « Couper le son ».
    Q_PROPERTY(zelvo::SharedApplicationAudio* sharedSound MEMBER sharedSound_ CONSTANT)
    // This device's microphone and camera: their state, titles, issues and switches.
    Q_PROPERTY(zelvo::CallOwnMedia* ownMedia MEMBER ownMedia_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallOwnMedia.h")
    // « Relancer le micro » under a microphone that no longer sends any sound.
    Q_PROPERTY(zelvo::CallMicrophoneRestartModel* microphoneRestart MEMBER microphoneRestart_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/WaitingCallBarModel.h")
    Q_MOC_INCLUDE("ZelvoChat/CallSharedNotes/CallSharedNotes.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/WaitingCallChoicesModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallGuestsViewModel.h")
    Q_MOC_INCLUDE("ZelvoChat/ScreenShare/ScreenShareControlsModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallScreenshots.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallMediaProbe.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallCameraPreviewModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallRoomViewModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/MicrophoneEffectsPanelModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallMicrophoneRestartModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/FloatingCallChromeModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/MediaControls.h")
    Q_MOC_INCLUDE("ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h")

public:
    struct Shown {
        bool shown = false;
        bool showsRoom = false;
        QString title;
        QString statusText;
        bool showsOtherDeviceNotice = false;
        // The call the coordinator's camera preview is for, while the panel shows it.
        std::optional<QUuid> previewCall;
        std::optional<QString> error;
        bool showsAnswerButtons = false;
        bool answersEnabled = false;
        bool firstAnswerCamera = false;
        QString firstAnswerTitle;
        QString secondAnswerTitle;
        QString endButtonTitle;
        QString hangupHelp;
        bool showsHangupMenu = false;
        bool offersEndForEveryone = false;
        bool showsEndedCallError = false;
        QStringList remoteVideos;
        // Whether this device's microphone and camera are heard and seen in the room.
        bool microphoneOn = false;
        bool cameraOn = false;
        // A room is there to switch the camera on in, with or without a camera published yet.
        bool cameraAvailable = false;
        QString microphoneIssue;
        QString cameraIssue;

        bool operator==(const Shown&) const = default;
    };

    static inline const QString otherDeviceNoticeText =
        QStringLiteral("Le micro sera coupé sur cet appareil à l’arrivée.");
    static inline const QString hangupText = QStringLiteral("Raccrocher");

    // `settings` holds the preview's mirroring and the room's layout; without it the preview is
    // mirrored and the layout automatic. `now` gives the date the room's running time counts to;
    // none is the machine's.
    // `clock` times the room's follow-up of its participants; none is the machine's.
    explicit VideoCallViewModel(VideoCallModel& video, parlume::SettingsStore* settings = nullptr,
                                QObject* parent = nullptr, std::function<QDateTime()> now = {},
                                parlume::ContinuousClock* clock = nullptr);
    // The preview this shell started goes with it.
    ~VideoCallViewModel() override;

    // What the shell shows for the model's state now.
    static Shown shownFor(VideoCallModel& video);
    const Shown& current() const { return shown_; }

    bool shown() const { return shown_.shown; }
    bool showsRoom() const { return shown_.showsRoom; }
    QString title() const { return shown_.title; }
    QString statusText() const { return shown_.statusText; }
    bool showsOtherDeviceNotice() const { return shown_.showsOtherDeviceNotice; }
    QString otherDeviceNotice() const { return otherDeviceNoticeText; }
    bool showsPreview() const { return shown_.previewCall.has_value(); }
    CallCameraPreviewModel* preview() const { return preview_; }
    bool showsError() const { return shown_.error.has_value(); }
    QString errorText() const { return shown_.error.value_or(QString()); }
    bool showsAnswerButtons() const { return shown_.showsAnswerButtons; }
    bool answersEnabled() const { return shown_.answersEnabled; }
    QString firstAnswerTitle() const { return shown_.firstAnswerTitle; }
    bool firstAnswerCamera() const { return shown_.firstAnswerCamera; }
    QString secondAnswerTitle() const { return shown_.secondAnswerTitle; }
    QString endButtonTitle() const { return shown_.endButtonTitle; }
    QString hangupTitle() const { return hangupText; }
    QString hangupHelp() const { return shown_.hangupHelp; }
    bool showsHangupMenu() const { return shown_.showsHangupMenu; }
    bool offersEndForEveryone() const { return shown_.offersEndForEveryone; }
    CallNotesRetentionSheetModel* notesEnd() const { return notesEnd_; }
    bool showsEndedCallError() const { return shown_.showsEndedCallError; }
    QStringList remoteVideos() const { return shown_.remoteVideos; }
    WaitingCallBarModel* waitingBar() const { return waitingBar_; }
    WaitingCallChoicesModel* waitingChoices() const { return waitingChoices_; }
    CallGuestsViewModel* guestsPanel() const { return guestsPanel_; }
    ScreenShareControlsModel* screenShare() const;
    CallRoomViewModel* room() const { return room_; }
    MicrophoneEffectsPanelModel* microphoneEffects() const { return effects_; }
    CallOwnMedia* ownMedia() const { return ownMedia_; }

    Q_INVOKABLE void answer(bool camera);
    // The end button of the answer panel.
    Q_INVOKABLE void end();
    // The hang-up button (`leavingOnly` false) and its menu's "Quitter en laissant l’appel actif".
    Q_INVOKABLE void hangUp(bool leavingOnly);
    Q_INVOKABLE void dismissError();
    // Shows the video of the participant `identity` in `videoOutput` (a VideoOutput), in this room
    // and in any room that replaces it, until `stopVideoIn` with that output or its end.
    Q_INVOKABLE void showVideoIn(const QString& identity, QObject* videoOutput);
    // `videoOutput` no longer shows `identity`; another output shown since for it is kept.
    Q_INVOKABLE void stopVideoIn(const QString& identity, QObject* videoOutput);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    // Hands every output still shown to the room of the call now, once the room changed.
    void handOutputsToRoom();
    // One picture of the video of `identity`: the one its output shows, or, when no view shows it
    // (a shared screen kept off the stage in full screen), a sink of its own for the capture.
    QCoro::Task<DraftAttachment> grabPicture(QString identity);
    // Starts, switches or stops the coordinator's camera preview as the panel's preview call goes.
    void previewCallChanged(const std::optional<QUuid>& from, const std::optional<QUuid>& to);

    VideoCallModel& video_;
    Shown shown_;
    // The outputs on screen by room identity, as the view gave them; a delegate may outlive the
    // room it was made for (a reconnect replaces the room under the same participants).
    std::map<QString, QPointer<QVideoSink>> outputs_;
    std::weak_ptr<MediaRoom> outputsRoom_;
    WaitingCallBarModel* waitingBar_;
    WaitingCallChoicesModel* waitingChoices_;
    CallGuestsViewModel* guestsPanel_ = nullptr;
    CallScreenShare* screenShare_;
    CallScreenshots* screenshots_;
    CallNotesRetentionSheetModel* notesEnd_;
    CallSharedNotes* notes_;
    CallCameraPreviewModel* preview_;
    CallRoomViewModel* room_;
    MicrophoneEffectsPanelModel* effects_;
    CallMediaProbe* probe_;
    CallMicrophoneRestartModel* microphoneRestart_;
    SharedApplicationAudio* sharedSound_;
    FloatingCallChromeModel* floatingChrome_ = nullptr;
    MediaControls* mediaControls_ = nullptr;
    CallOwnMedia* ownMedia_ = nullptr;
};

} // namespace zelvo
