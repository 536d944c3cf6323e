#pragma once

// The user's own camera in the answer panel, before a call is answered or joined: the picture of
// the coordinator's preview, what keeps it from showing, or that the camera is starting. The
// picture is mirrored while the stored "call.mirrorCamera" says so (the default).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class CameraPreviewTrack;
class VideoCallModel;

class CallCameraPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    // First that holds: the picture, the failure, the camera starting.
    Q_PROPERTY(bool showsPicture READ showsPicture NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(bool mirrored READ mirrored NOTIFY changed)
    Q_PROPERTY(QString startingText READ startingText CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)

public:
    static inline const QString mirrorCameraKey = QStringLiteral("call.mirrorCamera");
    static inline const QString startingLabel = QStringLiteral("Activation de la caméra");
    static inline const QString accessibleLabel = QStringLiteral("Aperçu de ta caméra");

    // Without `settings` the picture is mirrored, as the setting's default says.
    CallCameraPreviewModel(VideoCallModel& video, parlume::SettingsStore* settings, QObject* parent = nullptr);

    bool showsPicture() const { return showsPicture_; }
    bool showsError() const { return !showsPicture_ && !errorText_.isEmpty(); }
    QString errorText() const { return showsError() ? errorText_ : QString(); }
    bool starting() const { return !showsPicture_ && errorText_.isEmpty(); }
    bool mirrored() const { return mirrored_; }
    QString startingText() const { return startingLabel; }
    QString accessibleName() const { return accessibleLabel; }

    // The preview's picture goes to `videoOutput` (a VideoOutput), now and to every later preview
    // track, until `forget` with that output.
    Q_INVOKABLE void showIn(QObject* videoOutput);
    Q_INVOKABLE void forget(QObject* videoOutput);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    VideoCallModel& video_;
    parlume::SettingsStore* settings_;
    QPointer<QObject> output_;
    // The track the output was handed to: a new track of the coordinator gets the output again.
    std::weak_ptr<CameraPreviewTrack> shownTrack_;
    bool showsPicture_ = false;
    QString errorText_;
    bool mirrored_ = true;
};

} // namespace zelvo
