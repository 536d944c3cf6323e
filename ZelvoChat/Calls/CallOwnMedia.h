#pragma once

// This device's microphone and camera in the call shell: whether each is heard and seen in the
// room, the titles of their switches, what is wrong with either, and the switches themselves,
// which do nothing outside the room (the camera's, nothing without a camera to switch on).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class VideoCallModel;
class VideoCallViewModel;

class CallOwnMedia : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool microphoneOn READ microphoneOn NOTIFY changed)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY changed)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle NOTIFY changed)
    Q_PROPERTY(QString cameraTitle READ cameraTitle NOTIFY changed)
    // What is wrong with this device's microphone or camera, in French; empty when nothing is.
    Q_PROPERTY(QString microphoneIssue READ microphoneIssue NOTIFY changed)
    Q_PROPERTY(QString cameraIssue READ cameraIssue NOTIFY changed)

public:
    // Follows what `shell` shows of the call.
    CallOwnMedia(VideoCallModel& video, const VideoCallViewModel& shell, QObject* parent = nullptr);

    bool microphoneOn() const;
    bool cameraOn() const;
    bool cameraAvailable() const;
    QString microphoneTitle() const;
    QString cameraTitle() const;
    QString microphoneIssue() const;
    QString cameraIssue() const;

    // The microphone and camera switches of the room: each turns its device off when it is on,
    // on otherwise.
    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void toggleCamera();

Q_SIGNALS:
    void changed();

private:
    VideoCallModel& video_;
    const VideoCallViewModel& shell_;
};

} // namespace zelvo
