#pragma once

// The microphone and camera switches of the call room and what they say of their device: the
// state of each, the warning of a device the call reports broken, the help a press opens then
// (its texts follow the capture permission, read again every two seconds while the help shows),
// and the actions of the help and of the switches' context menus. One change at a time: both
// switches wait while one they started runs, and while the call connects.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace parlume {
class ContinuousClock;
} // namespace parlume

namespace zelvo {

class VideoCallModel;
class MicrophoneEffectsPanelModel;

// Whether the system lets this application capture a device.
enum class CaptureAuthorization {
    notDetermined,
    restricted,
    denied,
    authorized,
};

// One switch as its button shows it.
class MediaControl {
    Q_GADGET
    QML_VALUE_TYPE(mediaControl)
    Q_PROPERTY(bool on MEMBER on CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QUrl icon MEMBER icon CONSTANT)
    // The device's problem, empty when it works; then the triangle shows and the tooltip says it.
    Q_PROPERTY(QString issue MEMBER issue CONSTANT)
    Q_PROPERTY(bool showsWarning MEMBER showsWarning CONSTANT)
    Q_PROPERTY(QString toolTip MEMBER toolTip CONSTANT)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName CONSTANT)
    Q_PROPERTY(QString accessibleValue MEMBER accessibleValue CONSTANT)
    Q_PROPERTY(QString accessibleHint MEMBER accessibleHint CONSTANT)
    // The orange dot of a voice effect heard (the microphone only).
    Q_PROPERTY(bool showsEffectBadge MEMBER showsEffectBadge CONSTANT)

public:
    bool on = false;
    QString title;
    QUrl icon;
    QString issue;
    bool showsWarning = false;
    QString toolTip;
    QString accessibleName;
    QString accessibleValue;
    QString accessibleHint;
    bool showsEffectBadge = false;
    bool operator==(const MediaControl&) const = default;
};

// The help of a switch whose device has a problem.
class CallDeviceHelpContent {
    Q_GADGET
    QML_VALUE_TYPE(callDeviceHelpContent)
    Q_PROPERTY(bool camera MEMBER camera CONSTANT)
    Q_PROPERTY(QString heading MEMBER heading CONSTANT)
    Q_PROPERTY(QString issue MEMBER issue CONSTANT)
    Q_PROPERTY(QString restriction MEMBER restriction CONSTANT)
    // « Choisir une caméra » / « Choisir un micro »: the device list, when access is granted and
    // there are devices to choose from.
    Q_PROPERTY(bool showsChooser MEMBER showsChooser CONSTANT)
    Q_PROPERTY(QString chooserTitle MEMBER chooserTitle CONSTANT)
    Q_PROPERTY(bool showsRetry MEMBER showsRetry CONSTANT)
    // « Couper la caméra » / « Couper le micro », while the device is on.
    Q_PROPERTY(bool showsTurnOff MEMBER showsTurnOff CONSTANT)
    Q_PROPERTY(QString turnOffTitle MEMBER turnOffTitle CONSTANT)

public:
    bool camera = false;
    QString heading;
    QString issue;
    // The system's restriction, empty unless access is restricted.
    QString restriction;
    bool showsChooser = false;
    QString chooserTitle;
    bool showsRetry = false;
    bool showsTurnOff = false;
    QString turnOffTitle;
    bool operator==(const CallDeviceHelpContent&) const = default;

    static inline const QString restrictedText =
        QStringLiteral("L’accès à ce périphérique est restreint par le système.");
    static inline const QString retryText = QStringLiteral("Réessayer");

    // What the help shows for the device of `camera` with `issue`, the permission read last,
    // whether the device is on and whether there are devices to choose from.
    static CallDeviceHelpContent of(bool camera, const QString& issue, CaptureAuthorization permission, bool enabled,
                                    bool hasSources);
};

class MediaControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(zelvo::MediaControl microphone READ microphone NOTIFY changed)
    Q_PROPERTY(zelvo::MediaControl camera READ camera NOTIFY changed)
    // Neither switch can start anything: a change of theirs runs, or the call connects.
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // The help of the microphone or of the camera shows, with its content.
    Q_PROPERTY(bool helpForMicrophone READ helpForMicrophone NOTIFY changed)
    Q_PROPERTY(bool helpForCamera READ helpForCamera NOTIFY changed)
    Q_PROPERTY(zelvo::CallDeviceHelpContent help READ help NOTIFY changed)
    // Whether the device lists hold a camera and a microphone to choose from, as the view's lists
    // say; none listed until they do.
    Q_PROPERTY(bool camerasListed READ camerasListed WRITE setCamerasListed NOTIFY changed)
    Q_PROPERTY(bool microphonesListed READ microphonesListed WRITE setMicrophonesListed NOTIFY changed)
    // The microphone's context menu: « Relancer le micro » while it is on, « Effets du micro… »
    // where the application opens that window.
    Q_PROPERTY(bool offersMicrophoneRestart READ offersMicrophoneRestart NOTIFY changed)
    Q_PROPERTY(bool offersEffects READ offersEffects NOTIFY changed)

public:
    using Kind = MediaTrackPublication::Kind;
    // Reads the system's answer for the camera (true) or the microphone.
    using AuthorizationReader = std::function<QCoro::Task<CaptureAuthorization>(bool camera)>;
    static constexpr std::chrono::seconds permissionPeriod{2};

    static inline const QString microphoneProblemText = QStringLiteral("Problème de micro");
    static inline const QString cameraProblemText = QStringLiteral("Problème de caméra");
    static inline const QString effectsTitle = QStringLiteral("Effets du micro…");

    // `read` none: the microphone is always granted; the camera is refused when this user may not
    // open the node of the camera the call would use.
    MediaControls(VideoCallModel& video, MicrophoneEffectsPanelModel& effects, parlume::ContinuousClock& clock,
                  AuthorizationReader read = {}, QObject* parent = nullptr);
    ~MediaControls() override;

    MediaControl microphone() const { return controlOf(Kind::audio); }
    MediaControl camera() const { return controlOf(Kind::video); }
    bool enabled() const;
    bool helpForMicrophone() const { return helpFor_ == Kind::audio; }
    bool helpForCamera() const { return helpFor_ == Kind::video; }
    CallDeviceHelpContent help() const;
    bool camerasListed() const { return camerasListed_; }
    void setCamerasListed(bool listed);
    bool microphonesListed() const { return microphonesListed_; }
    void setMicrophonesListed(bool listed);
    bool offersMicrophoneRestart() const { return isOn(Kind::audio); }
    bool offersEffects() const;
    // The permission the open help read last.
    CaptureAuthorization permission() const { return permission_; }

    // A switch pressed: with a problem its help opens and nothing switches; otherwise its device
    // goes the other way.
    Q_INVOKABLE void press(bool camera) { parlume::detach(pressed(camera ? Kind::video : Kind::audio)); }
    // The help's « Réessayer »: a microphone that is on restarts its capture, anything else is
    // switched on again.
    Q_INVOKABLE void retry() { parlume::detach(retried()); }
    // The help's « Couper … ».
    Q_INVOKABLE void turnOff() { parlume::detach(turnedOff()); }
    // « Relancer le micro » of the microphone's menu.
    Q_INVOKABLE void restartMicrophone() { parlume::detach(microphoneRestarted()); }
    // The help closed by the user (Escape, a click beside it).
    Q_INVOKABLE void dismissHelp();
    Q_INVOKABLE void openEffects();

    // The same, for the tests to await.
    QCoro::Task<void> pressed(Kind kind);
    QCoro::Task<void> retried();
    QCoro::Task<void> turnedOff();
    QCoro::Task<void> microphoneRestarted();

Q_SIGNALS:
    void changed();

private:
    bool isOn(Kind kind) const;
    MediaControl controlOf(Kind kind) const;
    QString issueOf(Kind kind) const;
    // Runs one change with both switches held; what fails shows in the call's problem texts.
    QCoro::Task<void> change(QCoro::Task<void> work);
    QCoro::Task<void> switchTo(Kind kind, bool enabled);
    void openHelp(Kind kind);
    void closeHelp();
    QCoro::Task<void> watchPermission(Kind kind, parlume::CancellationToken token);
    void refresh();

    parlume::CancellationSource lifetime_;
    VideoCallModel& video_;
    MicrophoneEffectsPanelModel& effects_;
    parlume::ContinuousClock& clock_;
    AuthorizationReader read_;
    bool changing_ = false;
    std::optional<Kind> helpFor_;
    CaptureAuthorization permission_ = CaptureAuthorization::notDetermined;
    std::optional<parlume::CancellationSource> helpShown_;
    bool camerasListed_ = false;
    bool microphonesListed_ = false;
    // The problem texts last seen, so that only a change closes the help.
    QString microphoneIssue_;
    QString cameraIssue_;
};

} // namespace zelvo
