#pragma once

// The room of a running call, as its view draws it: the stage (the source shown large, or every
// source in a mosaic), the strip of thumbnails that picks the stage's source, the header with the
// call's title, running time and faces, the notice over the stage and the decisions of the
// controls row. It keeps the user's viewing choices for the room (the selected and the focused
// source, the participants popover); a new room object starts them afresh. The view lays out
// and binds; every rule is in `CallRoomSources`.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ZelvoChat/Calls/CallActivityPulse.h"
#include "ZelvoChat/Calls/CallObservation.h"
#include "ZelvoChat/Calls/CallRoomSources.h"

class QVideoSink;

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class CallDesktopScreens;
class CallRoomWindows;
class CameraArrivals;
class MediaRoom;
class VideoCallModel;
class VideoCallViewModel;
class CallRoomVideoFeed;
class CallScreenPointer;

// One source as a tile, thumbnail or stage picture shows it.
struct CallRoomTile {
    Q_GADGET
    QML_VALUE_TYPE(callRoomTile)
    // How the view names the source back to the model.
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(bool isScreen MEMBER isScreen)
    Q_PROPERTY(bool isGuest MEMBER isGuest)
    Q_PROPERTY(bool isLocal MEMBER isLocal)
    // The room identity whose pictures the tile shows, while it shows some.
    Q_PROPERTY(QString identity MEMBER identity)
    Q_PROPERTY(bool showsVideo MEMBER showsVideo)
    // The own camera's picture, flipped as in a mirror.
    Q_PROPERTY(bool mirrored MEMBER mirrored)
    // A guest invited who is not in the room yet: the dashed card.
    Q_PROPERTY(bool invited MEMBER invited)
    // The stage shows this source (the accent border), or the strip marks it chosen.
    Q_PROPERTY(bool highlighted MEMBER highlighted)
    // The participant's link is lost while its camera is on: the intermission picture.
    Q_PROPERTY(bool intermission MEMBER intermission)
    // The participant speaks in a call with at least two others: the yellow frame.
    Q_PROPERTY(bool speaking MEMBER speaking)
    // A shared screen's id, as the red pointers name it: its sharer's room identity.
    Q_PROPERTY(QString screen MEMBER screen)
    // Another's shared screen whose pictures have not come yet: « Connexion au partage ».
    Q_PROPERTY(bool connecting MEMBER connecting)

public:
    QString key;
    QString label;
    bool isScreen = false;
    bool isGuest = false;
    bool isLocal = false;
    QString identity;
    bool showsVideo = false;
    bool mirrored = false;
    bool invited = false;
    bool highlighted = false;
    bool intermission = false;
    bool speaking = false;
    QString screen;
    bool connecting = false;

    bool operator==(const CallRoomTile&) const = default;
};

// One face of the header's strip.
struct CallRoomFace {
    Q_GADGET
    QML_VALUE_TYPE(callRoomFace)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString initial MEMBER initial)
    // The tooltip: the name and the participant's handle (« Léa · @lea »).
    Q_PROPERTY(QString help MEMBER help)

public:
    QString key;
    QString name;
    QString initial;
    QString help;

    bool operator==(const CallRoomFace&) const = default;
};

// A row of the « Disposition des vidéos » choices.
struct CallLayoutChoice {
    Q_GADGET
    QML_VALUE_TYPE(callLayoutChoice)
    Q_PROPERTY(int layout MEMBER layout)
    Q_PROPERTY(QString title MEMBER title)
    // A symbol of the application's set beside the title.
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool chosen MEMBER chosen)

public:
    int layout = 0;
    QString title;
    QString symbol;
    bool chosen = false;

    bool operator==(const CallLayoutChoice&) const = default;
};

// Everything the room shows at one moment, recomputed after each change of the call, the room,
// the settings or the user's choices.
struct CallRoomScene {
    Q_GADGET
    QML_VALUE_TYPE(callRoomScene)
    Q_PROPERTY(bool shown MEMBER shown)
    // Some source is on the stage; otherwise the room shows the panel without video.
    Q_PROPERTY(bool hasStage MEMBER hasStage)
    Q_PROPERTY(bool hasStageSource MEMBER hasStageSource)
    Q_PROPERTY(zelvo::CallRoomTile stage MEMBER stage)
    // Every source in equal cells, with the camera-off tile last while some cameras are off.
    Q_PROPERTY(bool showsMosaic MEMBER showsMosaic)
    Q_PROPERTY(QList<zelvo::CallRoomTile> mosaicTiles MEMBER mosaicTiles)
    Q_PROPERTY(int mosaicColumns MEMBER mosaicColumns)
    Q_PROPERTY(int mosaicRows MEMBER mosaicRows)
    // The stage's picture fills its box; otherwise it keeps 16:9 inside it.
    Q_PROPERTY(bool stageFillsBox MEMBER stageFillsBox)
    // The strip of thumbnails beside the stage, « Auto » first while the layout chooses.
    Q_PROPERTY(bool showsStrip MEMBER showsStrip)
    Q_PROPERTY(bool showsAutomaticChoice MEMBER showsAutomaticChoice)
    Q_PROPERTY(bool automaticChosen MEMBER automaticChosen)
    Q_PROPERTY(QList<zelvo::CallRoomTile> stripTiles MEMBER stripTiles)
    // How many participants show no camera, as the camera-off tile reads it ("+2").
    Q_PROPERTY(int hiddenCameraCount MEMBER hiddenCameraCount)
    Q_PROPERTY(QString cameraOffText MEMBER cameraOffText)
    // What the tile says to assistive tools: "2 sans caméra · Voir les participants".
    Q_PROPERTY(QString cameraOffDescription MEMBER cameraOffDescription)
    Q_PROPERTY(bool showsWaiting MEMBER showsWaiting)
    Q_PROPERTY(bool showsCameraOffStage MEMBER showsCameraOffStage)
    // The header: the title, whether the running time shows, the faces while the stage is empty.
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool showsDuration MEMBER showsDuration)
    Q_PROPERTY(bool showsFaces MEMBER showsFaces)
    Q_PROPERTY(QList<zelvo::CallRoomFace> faces MEMBER faces)
    Q_PROPERTY(QString moreFaces MEMBER moreFaces)
    Q_PROPERTY(QString participantListHelp MEMBER participantListHelp)
    Q_PROPERTY(bool showingGuests MEMBER showingGuests)
    // « Reconnexion… » or « Connexion faible · priorité aux voix » over the stage.
    Q_PROPERTY(QString notice MEMBER notice)
    // The controls row.
    Q_PROPERTY(bool showsLayoutButton MEMBER showsLayoutButton)
    Q_PROPERTY(QList<zelvo::CallLayoutChoice> layoutChoices MEMBER layoutChoices)
    Q_PROPERTY(bool includesOwnCamera MEMBER includesOwnCamera)
    Q_PROPERTY(bool showsFullScreenToggle MEMBER showsFullScreenToggle)
    Q_PROPERTY(bool focused MEMBER focused)
    Q_PROPERTY(QString fullScreenTitle MEMBER fullScreenTitle)
    // « Capturer l’écran partagé »: the picture it takes, empty while the row shows no such button.
    Q_PROPERTY(QString shareCaptureIdentity MEMBER shareCaptureIdentity)

public:
    bool shown = false;
    bool hasStage = false;
    bool hasStageSource = false;
    CallRoomTile stage;
    bool showsMosaic = false;
    QList<CallRoomTile> mosaicTiles;
    int mosaicColumns = 1;
    int mosaicRows = 1;
    bool stageFillsBox = false;
    bool showsStrip = false;
    bool showsAutomaticChoice = false;
    bool automaticChosen = true;
    QList<CallRoomTile> stripTiles;
    int hiddenCameraCount = 0;
    QString cameraOffText;
    QString cameraOffDescription;
    bool showsWaiting = false;
    bool showsCameraOffStage = false;
    QString title;
    bool showsDuration = false;
    bool showsFaces = false;
    QList<CallRoomFace> faces;
    QString moreFaces;
    QString participantListHelp;
    bool showingGuests = false;
    QString notice;
    bool showsLayoutButton = false;
    QList<CallLayoutChoice> layoutChoices;
    bool includesOwnCamera = true;
    bool showsFullScreenToggle = false;
    bool focused = false;
    QString fullScreenTitle;
    QString shareCaptureIdentity;

    bool operator==(const CallRoomScene&) const = default;
};

class CallRoomViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(zelvo::CallRoomScene scene READ scene NOTIFY changed)
    // The running time since the call started ("4:07", "1:02:09"), redrawn every second.
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    // The header's dot of a running call.
    Q_PROPERTY(zelvo::CallActivityPulse* activity READ activity CONSTANT)
    // The floating video and the camera wall.
    Q_PROPERTY(zelvo::CallRoomWindows* windows READ windows CONSTANT)
    // When each camera came on, for the tiles' arrival effect.
    Q_PROPERTY(zelvo::CameraArrivals* arrivals READ arrivals CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallRoomWindows.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CameraArrivalEffect.h")
    // The red pointers over the room's shared screens.
    Q_PROPERTY(zelvo::CallScreenPointer* pointer READ pointer CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallScreenPointer.h")

public:
    static inline const QString layoutKey = QStringLiteral("call.videoLayout");
    static inline const QString legacyMosaicKey = QStringLiteral("call.videoMode.mosaic");
    static inline const QString includeLocalCameraKey = QStringLiteral("call.pip.includeLocalCamera");

    // `shell`, the call shell that owns the room, carries the pictures from the room; `now` gives the date the running time counts
    // to, read again every second while a call runs (a redraw only: nothing waits on it).
    // `clock` times the follow-up of each participant's link (the machine's without one);
    // `screens` are those the satellite windows stand on (the desktop's without them).
    CallRoomViewModel(VideoCallModel& video, VideoCallViewModel& shell, parlume::SettingsStore* settings,
                      std::function<QDateTime()> now, QObject* parent = nullptr,
                      parlume::ContinuousClock* clock = nullptr, CallDesktopScreens* screens = nullptr);
    ~CallRoomViewModel() override;

    const CallRoomScene& scene() const { return scene_; }
    // What the rules read now.
    const CallRoomState& state() const { return state_; }
    QString duration() const;
    CallActivityPulse* activity() const { return activity_; }
    CallRoomWindows* windows() const { return windows_; }
    CameraArrivals* arrivals() const { return arrivals_; }
    CallScreenPointer* pointer() const { return pointer_; }

    // A thumbnail: the stage shows that source; chosen in the mosaic, the stage goes back to the
    // automatic layout.
    Q_INVOKABLE void choose(const QString& key);
    // « Auto »: the stage chooses its source again.
    Q_INVOKABLE void chooseAutomatically();
    // « Plein écran » focuses the stage's source; « Quitter le plein écran » and Escape leave.
    Q_INVOKABLE void toggleFocus();
    Q_INVOKABLE void clearFocus();
    // A row of « Disposition des vidéos »: a layout of `CallVideoLayout`, stored.
    Q_INVOKABLE void setLayout(int layout);
    Q_INVOKABLE void setIncludesOwnCamera(bool included);
    // The participants popover: the header and the camera-off tiles open it, closing it shuts it.
    Q_INVOKABLE void setShowingGuests(bool showing);
    // The stage's picture in a box of `width` × `height`.
    Q_INVOKABLE QSizeF stageBoxSize(double width, double height) const;
    Q_INVOKABLE double stripWidth(double outerWidth) const { return callroom::sourceStripWidth(outerWidth); }
    Q_INVOKABLE double mosaicRowHeight(double height) const;
    // The pictures of `identity` in `videoOutput` (a VideoOutput), beside any other output that
    // shows them, until `stopVideoIn` with that output or its end.
    Q_INVOKABLE void showVideoIn(const QString& identity, QObject* videoOutput);
    Q_INVOKABLE void stopVideoIn(const QString& identity, QObject* videoOutput);

Q_SIGNALS:
    void changed();
    void durationChanged();

private:
    void refresh();
    void readSettings();
    void readProfiles();
    // The room came: its view state starts afresh, older layout settings are carried over.
    void roomAppeared();
    // A source that left the room takes the selection and the focus with it.
    void sourcesChanged();
    CallRoomScene sceneNow() const;
    CallRoomTile tileFor(const CallRoomSource& source, bool highlighted) const;
    // The name beside a participant's red pointer.
    QString pointerName(const QString& identity) const;
    // One observation per remote participant: what the room does not announce of them (their
    // link) redraws the room at most once per burst, and only when a tile's picture changes.
    void watchParticipants();

    VideoCallModel& video_;
    VideoCallViewModel& shell_;
    parlume::SettingsStore* settings_;
    std::function<QDateTime()> now_;
    QPointer<MediaRoom> room_;
    CallRoomState state_;
    CallRoomScene scene_;
    bool showingGuests_ = false;
    bool mirrorsOwnCamera_ = true;
    // One feed per identity shown, fanning the room's pictures out to every output of it.
    std::map<QString, std::unique_ptr<CallRoomVideoFeed>> feeds_;
    QTimer ticks_;
    CallActivityPulse* activity_;
    CallRoomWindows* windows_;
    parlume::ContinuousClock& clock_;
    CallScreenPointer* pointer_;
    std::map<std::uint64_t, std::unique_ptr<CallObjectObservation>> watched_;
    CameraArrivals* arrivals_;
};

} // namespace zelvo
