#pragma once

// The invitation to a group call that rings on this device: the group's name, the kind of call,
// the user's own camera for a video call (or why it does not show), and the answers: join with or
// without the camera, or ignore. It follows the call model's pending ring; every decision is here.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ParlumeCore/Calls/VideoCall.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class CallCameraPreviewModel;
class ConversationDirectory;
class VideoCallModel;

class GroupCallInvitationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString kindText READ kindText NOTIFY changed)
    Q_PROPERTY(bool video READ video NOTIFY changed)
    Q_PROPERTY(bool joinEnabled READ joinEnabled NOTIFY changed)
    // The own camera's panel: while a video ring previews the camera, starting, shown or failed.
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
    Q_PROPERTY(zelvo::CallCameraPreviewModel* preview READ preview CONSTANT)
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed)
    Q_PROPERTY(bool showsPreviewError READ showsPreviewError NOTIFY changed)
    Q_PROPERTY(QString previewError READ previewError NOTIFY changed)
    Q_PROPERTY(QString ignoreTitle READ ignoreTitle CONSTANT)
    // A video ring offers both joins; an audio ring only the first, without camera.
    Q_PROPERTY(QString joinTitle READ joinTitle NOTIFY changed)
    Q_PROPERTY(QString joinWithCameraTitle READ joinWithCameraTitle CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallCameraPreviewModel.h")

public:
    static inline const QString windowTitleText = QStringLiteral("Appel de groupe");
    static inline const QString ignoreText = QStringLiteral("Ignorer");
    static inline const QString joinText = QStringLiteral("Rejoindre");
    static inline const QString joinWithoutCameraText = QStringLiteral("Rejoindre sans caméra");
    static inline const QString joinWithCameraText = QStringLiteral("Rejoindre avec caméra");

    // `settings` holds "call.mirrorCamera" for the preview; without it the picture is mirrored.
    GroupCallInvitationModel(VideoCallModel& video, ConversationDirectory& directory,
                             parlume::SettingsStore* settings = nullptr, QObject* parent = nullptr);
    ~GroupCallInvitationModel() override;

    bool shown() const { return ring_.has_value(); }
    QString windowTitle() const { return windowTitleText; }
    QString heading() const;
    QString kindText() const;
    bool video() const { return ring_ && ring_->camera; }
    bool joinEnabled() const;
    bool previewShown() const;
    CallCameraPreviewModel* preview() const { return preview_; }
    bool showsPreview() const;
    bool showsPreviewError() const;
    QString previewError() const;
    QString ignoreTitle() const { return ignoreText; }
    QString joinTitle() const { return video() ? joinWithoutCameraText : joinText; }
    QString joinWithCameraTitle() const { return joinWithCameraText; }
    bool answering() const { return answering_; }

    Q_INVOKABLE void ignore();
    Q_INVOKABLE void join(bool camera);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void followPreview();

    VideoCallModel& video_;
    QPointer<ConversationDirectory> directory_;
    // The ring shown: the pending one while no call is active.
    std::optional<parlume::GroupRing> ring_;
    bool answering_ = false;
    CallCameraPreviewModel* preview_;
};

} // namespace zelvo
