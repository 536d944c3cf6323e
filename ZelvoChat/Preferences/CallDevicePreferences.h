#pragma once

// The calls pane: the cameras, microphones and outputs a call may use, refreshed every two seconds
// while the pane shows (the listings run off the main thread: the sound server and the camera
// monitor both block), the stored choice of each ("call.camera", "call.microphone", "call.output";
// empty: the machine's default), a choice whose device is unplugged kept and shown as
// disconnected, names of one's own for cameras and microphones (renamed in a part of their own),
// the mirrored preview and how a call shows. The microphone's noise reduction is the call model's own, on the window's model.

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Platform/CaptureDevices.h"
#include "ZelvoChat/Platform/SoundDevices.h"
#include "ZelvoChat/Preferences/CallDeviceRename.h"

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

// One entry of a device list: the id a choice stores and the name shown.
struct DeviceChoice {
    QString id;
    QString name;
    bool operator==(const DeviceChoice&) const = default;
};

// Ascending by name the way a file manager lists names (case ignored, digits by value); equal
// names keep their order.
void sortDeviceChoicesByName(std::vector<DeviceChoice>& choices);

// One direction's list: the server's devices, then the media engine's that are new (its entry for
// the default device never), sorted by name.
std::vector<DeviceChoice> mergedAudioDevices(const std::vector<SoundServerDevice>& system,
                                             const std::vector<SoundServerDevice>& engineDevices,
                                             const QString& engineDefault);

// One row of a device picker: its text and the id choosing it stores.
struct DevicePickerRow {
    QString title;
    QString value;
    bool operator==(const DevicePickerRow&) const = default;
};

// A stored id that no listed device has.
bool isDisconnectedDevice(const QString& selection, const std::vector<DeviceChoice>& devices);
// "Par défaut" (or, for an unplugged choice, "Par défaut · périphérique déconnecté" holding its
// id), the devices, and for an unplugged choice "Toujours utiliser le périphérique par défaut".
std::vector<DevicePickerRow> callDevicePickerOptions(bool disconnected, const QString& selection,
                                                     const std::vector<DeviceChoice>& devices);

enum class CallDeviceMedia {
    video,
    audio,
};
// The user's name of a device ("call.cameraNames" for cameras, "call.microphoneNames" otherwise),
// else `systemName`.
QString callDeviceDisplayName(const parlume::SettingsStore& store, const QString& systemName, const QString& id,
                              CallDeviceMedia media);
// Trimmed, at most 64 characters as the user sees them (an emoji of several code points is one);
// nothing left removes the user's name. An empty id does nothing.
void setCallDeviceCustomName(parlume::SettingsStore& store, const QString& name, const QString& id,
                             CallDeviceMedia media);

class CallDevicePreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    // Each picker: its rows' texts and the row of the stored choice.
    Q_PROPERTY(QStringList cameraTitles READ cameraTitles NOTIFY changed)
    Q_PROPERTY(int cameraIndex READ cameraIndex NOTIFY changed)
    Q_PROPERTY(QStringList microphoneTitles READ microphoneTitles NOTIFY changed)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY changed)
    Q_PROPERTY(QStringList outputTitles READ outputTitles NOTIFY changed)
    Q_PROPERTY(int outputIndex READ outputIndex NOTIFY changed)
    // The call's device menus: « Par défaut » and the devices, the stored choice marked; an
    // unplugged choice marks nothing (it is kept all the same).
    Q_PROPERTY(QStringList callCameraTitles READ callCameraTitles NOTIFY changed)
    Q_PROPERTY(int callCameraIndex READ callCameraIndex NOTIFY changed)
    Q_PROPERTY(QStringList callMicrophoneTitles READ callMicrophoneTitles NOTIFY changed)
    Q_PROPERTY(int callMicrophoneIndex READ callMicrophoneIndex NOTIFY changed)
    // The last pass found a camera, a microphone to choose.
    Q_PROPERTY(bool hasCameras READ hasCameras NOTIFY changed)
    Q_PROPERTY(bool hasMicrophones READ hasMicrophones NOTIFY changed)
    // "Renommer cette webcam…", "Renommer ce micro…" and their rename box.
    Q_PROPERTY(zelvo::CallDeviceRename* rename READ rename CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/CallDeviceRename.h")
    // "Aucune caméra détectée." once a pass found none; empty otherwise.
    Q_PROPERTY(QString cameraNotice READ cameraNotice NOTIFY changed)
    Q_PROPERTY(QString microphoneInUse READ microphoneInUse NOTIFY changed)
    Q_PROPERTY(bool mirrorCamera READ mirrorCamera WRITE setMirrorCamera NOTIFY changed)
    // "Affichage vidéo": 0 "Image dans l’image", 1 "Fenêtre classique".
    Q_PROPERTY(int videoDisplayIndex READ videoDisplayIndex WRITE setVideoDisplayIndex NOTIFY changed)
    // The view shows the pane: the lists refresh while it does.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    // Each blocks while the machine is asked; both run off the main thread.
    struct Sources {
        std::function<SoundServerDevices()> audio;
        std::function<std::vector<CameraDevice>()> cameras;
        // The microphone the call audio engine was put on (none: the default one), read on the
        // main thread at each pass.
        std::function<std::optional<QString>()> appliedInput;
    };
    static constexpr std::chrono::seconds refreshPeriod{2};

    CallDevicePreferences(parlume::SettingsStore& store, parlume::ContinuousClock& clock, Sources sources,
                          QObject* parent = nullptr);
    ~CallDevicePreferences() override;

    QStringList cameraTitles() const { return titles(cameraRows()); }
    int cameraIndex() const { return indexIn(cameraRows(), stored(cameraKey)); }
    QStringList microphoneTitles() const { return titles(microphoneRows()); }
    int microphoneIndex() const { return indexIn(microphoneRows(), stored(microphoneKey)); }
    QStringList outputTitles() const { return titles(outputRows()); }
    int outputIndex() const { return indexIn(outputRows(), stored(outputKey)); }
    std::vector<DevicePickerRow> cameraRows() const;
    std::vector<DevicePickerRow> microphoneRows() const;
    std::vector<DevicePickerRow> outputRows() const;
    const std::vector<DeviceChoice>& microphones() const { return microphones_; }
    const std::vector<DeviceChoice>& outputs() const { return outputs_; }
    const std::vector<CameraDevice>& cameras() const { return cameras_; }

    QStringList callCameraTitles() const { return titles(callRows(CallDeviceMedia::video)); }
    int callCameraIndex() const { return callIndex(CallDeviceMedia::video); }
    QStringList callMicrophoneTitles() const { return titles(callRows(CallDeviceMedia::audio)); }
    int callMicrophoneIndex() const { return callIndex(CallDeviceMedia::audio); }
    bool hasCameras() const { return !cameras_.empty(); }
    bool hasMicrophones() const { return !microphones_.empty(); }
    CallDeviceRename* rename() const { return rename_; }
    QString cameraNotice() const;
    QString microphoneInUse() const;
    bool mirrorCamera() const;
    void setMirrorCamera(bool on);
    int videoDisplayIndex() const;
    void setVideoDisplayIndex(int index);

    // A picker's row chosen: its value stored (the disconnected row keeps the choice). A camera
    // chosen says so too, for the running call to move to it.
    Q_INVOKABLE void chooseCamera(int row);
    Q_INVOKABLE void chooseMicrophone(int row);
    Q_INVOKABLE void chooseOutput(int row);
    // A row of a call's menu chosen: stored, unless it is the stored one already.
    Q_INVOKABLE void chooseCallCamera(int row);
    Q_INVOKABLE void chooseCallMicrophone(int row);

    bool active() const { return active_; }
    void setActive(bool active);
    // One pass: both listings off the main thread, then the lists replaced. Tests await it.
    QCoro::Task<void> refresh();

    static inline const QString cameraKey = QStringLiteral("call.camera");
    static inline const QString microphoneKey = QStringLiteral("call.microphone");
    static inline const QString outputKey = QStringLiteral("call.output");
    static inline const QString mirrorCameraKey = QStringLiteral("call.mirrorCamera");
    static inline const QString classicVideoKey = QStringLiteral("call.classicVideo");

Q_SIGNALS:
    void changed();
    void cameraChosen();
    void activeChanged();

private:
    QString stored(const QString& key) const;
    static QStringList titles(const std::vector<DevicePickerRow>& rows);
    static int indexIn(const std::vector<DevicePickerRow>& rows, const QString& value);
    bool choose(const QString& key, const std::vector<DevicePickerRow>& rows, int row);
    std::vector<DeviceChoice> namedDevices(CallDeviceMedia media) const;
    std::vector<DevicePickerRow> callRows(CallDeviceMedia media) const;
    // The row of the stored choice in a call's menu; -1 for an unplugged one.
    int callIndex(CallDeviceMedia media) const;
    std::optional<CallDeviceRename::Device> cameraToRename() const;
    std::optional<CallDeviceRename::Device> microphoneToRename() const;
    QCoro::Task<void> refreshLoop(parlume::CancellationToken token);

    parlume::SettingsStore& store_;
    parlume::ContinuousClock& clock_;
    Sources sources_;
    std::vector<CameraDevice> cameras_;
    std::vector<DeviceChoice> microphones_;
    std::vector<DeviceChoice> outputs_;
    QString defaultInput_;
    std::optional<QString> appliedInput_;
    bool listed_ = false;
    bool active_ = false;
    CallDeviceRename* rename_ = nullptr;
    // The refresh loop's own, cancelled when the pane hides.
    std::optional<parlume::CancellationSource> showing_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
