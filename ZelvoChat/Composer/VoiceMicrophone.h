#pragma once

// The composer's microphone button as a state machine over its recorder: pointer presses, the
// Space and Return keys and the accessibility action become the recorder's presses. A pointer press
// and a Space press never track at once; a press ends as cancelled when the focus goes, the system
// abandons the drag or the button leaves the screen. The face says what a release would do: send
// (slid up far enough, when sending is offered), pause a hands-free take, or record.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

class VoiceRecorder;

class VoiceMicrophone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::VoiceRecorder* recorder READ recorder WRITE setRecorder NOTIFY faceChanged)
    Q_MOC_INCLUDE("ZelvoChat/Composer/VoiceRecorder.h")
    // Controls are enabled in this part of the window.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY faceChanged)
    // The slide up sends: the composer can send the recording.
    Q_PROPERTY(bool canSend READ canSend WRITE setCanSend NOTIFY faceChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY faceChanged)
    // The face in the accent colour (a release sends), in red (recording), else plain.
    Q_PROPERTY(bool accent READ accent NOTIFY faceChanged)
    Q_PROPERTY(bool alert READ alert NOTIFY faceChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY faceChanged)
    Q_PROPERTY(QString tooltip READ tooltip CONSTANT)

public:
    enum class KeyPhase {
        down,
        up,
        repeat
    };

    explicit VoiceMicrophone(QObject* parent = nullptr);
    ~VoiceMicrophone() override;

    VoiceRecorder* recorder() const { return recorder_; }
    void setRecorder(VoiceRecorder* recorder);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool canSend() const { return canSend_; }
    void setCanSend(bool canSend);
    bool pointerTracking() const { return pointerTracking_; }
    bool keyboardTracking() const { return keyboardTracking_; }

    // A release here would send.
    bool sendsOnRelease() const;
    QString icon() const;
    bool accent() const { return sendsOnRelease(); }
    bool alert() const;
    QString accessibleName() const;
    QString tooltip() const;

    // The pointer went down on the button.
    Q_INVOKABLE void pointerPressed();
    // The pointer moved by (x, y) from where it went down.
    Q_INVOKABLE void pointerMoved(double x, double y);
    // The pointer came up at (x, y) from where it went down: true when the recording is to be sent
    // (the press then does not end as a release).
    Q_INVOKABLE bool pointerReleased(double x, double y);
    // The system abandoned the pointer's press.
    Q_INVOKABLE void pointerCanceled() { endPointerPress(true); }
    // The Space key; false when the key is not handled (it goes on to other handlers).
    bool spaceKey(KeyPhase phase);
    Q_INVOKABLE bool spaceKeyDown(bool autoRepeat) { return spaceKey(autoRepeat ? KeyPhase::repeat : KeyPhase::down); }
    Q_INVOKABLE bool spaceKeyUp(bool autoRepeat) { return autoRepeat || spaceKey(KeyPhase::up); }
    // Return: hands-free on or off; always handled.
    Q_INVOKABLE bool returnKey();
    Q_INVOKABLE void focusLost() { endKeyboardPress(true); }
    // The button leaves the screen.
    Q_INVOKABLE void disappeared();
    // The accessibility action: hands-free on or off.
    Q_INVOKABLE void toggleHandsFree();

Q_SIGNALS:
    void faceChanged();

private:
    void endPointerPress(bool cancelled);
    void endKeyboardPress(bool cancelled);

    QPointer<VoiceRecorder> recorder_;
    bool enabled_ = true;
    bool canSend_ = false;
    bool pointerTracking_ = false;
    bool keyboardTracking_ = false;
    std::optional<std::pair<double, double>> translation_;
};

} // namespace zelvo
