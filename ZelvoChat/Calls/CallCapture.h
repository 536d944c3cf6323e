#pragma once

#include <vector>

#include "ZelvoChat/Calls/CallCaptureMonitor.h"
#include "ZelvoChat/Calls/CallContext.h"
#include "ZelvoChat/Calls/CallMicrophoneTest.h"
#include "ZelvoChat/Calls/CallVoiceVolumes.h"

namespace zelvo {

// This device's microphone and camera in the room of the current call: the one switch the join,
// a reconnection and the call's buttons go through, the publication of each (the camera moved to
// the chosen device, another camera tried once when it fails; the microphone tried once more with
// the default processing), and the problem texts the views show.
//
// Each switch belongs to the room it started in: once the model's room is another, or a newer
// switch of the same kind started, it stops at its next wait without touching a flag or a text,
// so a quick "on" then "off" ends off.
class CallCapture : public CallVocabulary {
public:
    // Registers itself with the context, for the parts that hand over to it.
    explicit CallCapture(CallContext& context) : context_(context) { context.capture = this; }

    // Never fails: every outcome ends in the flags and texts below.
    QCoro::Task<void> setCapture(MediaTrackPublication::Kind kind, bool enabled);

    // Puts the camera into `room` with `options`: a camera publication of another device goes
    // first; a camera that fails is replaced once by the first other listed camera. Throws.
    QCoro::Task<void> publishCamera(std::shared_ptr<MediaRoom> room, CameraCaptureOptions options);
    // Switches the microphone in `room` with the processing of the noise-reduction level; a
    // switch-on that fails is tried again with the default processing, then the level's
    // processing is put back. Throws.
    QCoro::Task<void> publishMicrophone(std::shared_ptr<MediaRoom> room, bool enabled);

    // Moves the running camera to the stored choice, in the same publication; a camera that does
    // not start gives way to the one it replaced, and says so. Nothing while the camera is off:
    // the choice is taken the next time it goes on. Never fails.
    QCoro::Task<void> switchToSelectedCamera();
    // Changes the noise reduction of the microphone: the published microphone's processing first
    // (a refusal says so and keeps the old level everywhere), then this device's processor, the
    // level and its stored setting. The same level again does nothing.
    void setNoiseReduction(MicrophoneNoiseReduction level);
    const MicrophoneNoiseProcessor& microphoneNoise() const { return *context_.microphoneNoise; }
    // Each remote voice's hand-set and automatic volume.
    CallVoiceVolumes& voiceVolumes() const { return *context_.voiceVolumes; }

    // The stored camera ("call.camera", else the first camera, else none) at 1280 by 720 and
    // `framesPerSecond`. Never fails.
    QCoro::Task<CameraCaptureOptions> preferredCameraCaptureOptions(int framesPerSecond);
    // Whether the camera that would be used may be captured: false when this user may not open
    // its node. Never fails.
    QCoro::Task<bool> cameraAllowed();
    // The cameras offered to the user. Blocks: callers run it off the main thread.
    std::vector<CameraDevice> availableCameras() const;

    // The processing of the microphone for a noise-reduction level, and the default one.
    static MicrophoneProcessing processingFor(MicrophoneNoiseReduction level);
    static MicrophoneProcessing defaultProcessing();

    bool microphoneEnabled() const { return context_.microphoneEnabled; }
    // The microphone the call audio engine was last put on (by the sound server's name), none
    // for the server's default one.
    std::optional<QString> appliedMicrophone() const;
    bool cameraEnabled() const { return context_.cameraEnabled; }
    const std::optional<QString>& microphoneIssue() const { return context_.microphoneIssue; }
    const std::optional<QString>& cameraIssue() const { return context_.cameraIssue; }
    MicrophoneNoiseReduction noiseReduction() const { return context_.noiseReduction; }
    // Microphone switches under way; the capture monitor leaves the microphone alone meanwhile.
    int microphoneChanges() const { return microphoneChanges_; }
    // The watch that restarts a silent microphone and checks that remote sound plays.
    CallCaptureMonitor& monitor() const { return *context_.captureMonitor; }
    // The microphone's level test, in a call or outside one.
    CallMicrophoneTest& microphoneTest() const { return *context_.microphoneTest; }

    static inline const QString cameraKey = QStringLiteral("call.camera");
    static inline const QString noMicrophoneText =
        QStringLiteral("Aucun micro détecté. Tu peux continuer l’appel en écoute seule.");
    static inline const QString cameraRefusedText = QStringLiteral("Autorise la caméra dans les réglages système.");
    static inline const QString microphoneRefusedText = QStringLiteral("Autorise le micro dans les réglages système.");
    static inline const QString cameraFailedText = QStringLiteral(
        "Impossible de démarrer la caméra. Vérifie qu’elle est connectée et sélectionne-la dans les paramètres des "
        "appels.");
    static inline const QString microphoneFailedText = QStringLiteral(
        "Le micro est indisponible. Vérifie qu’il est connecté et sélectionne-le dans les paramètres des appels.");
    static inline const QString captureNotRunningText =
        QStringLiteral("Impossible d’utiliser le périphérique audio sélectionné. Choisis une autre source.");
    static inline const QString cameraSwitchFailedText = QStringLiteral("Impossible de changer de caméra.");
    static inline const QString noiseReductionFailedText =
        QStringLiteral("Impossible de modifier la réduction du bruit du micro.");
    // How long a microphone whose capture does not run yet is given before it is asked again.
    static constexpr std::chrono::milliseconds captureGrace{250};

private:
    QCoro::Task<void> switchMicrophone(std::shared_ptr<MediaRoom> room, bool enabled, std::function<bool()> current);
    QCoro::Task<void> switchCamera(std::shared_ptr<MediaRoom> room, bool enabled, std::function<bool()> current);
    QCoro::Task<std::vector<CameraDevice>> listCameras();
    QCoro::Task<bool> machineHasMicrophone();
    // Puts the level's processing back on the microphone after the default capture.
    QCoro::Task<void> restoreProcessing(std::shared_ptr<MediaRoom> room);
    bool stillRoom(const std::shared_ptr<MediaRoom>& room) const;

    CallContext& context_;
    // The newest switch of each kind.
    std::uint64_t microphoneGeneration_ = 0;
    std::uint64_t cameraGeneration_ = 0;
    int microphoneChanges_ = 0;
};

} // namespace zelvo
