#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <set>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/CallVocabulary.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"

class QVideoSink;

namespace zelvo {

class MediaRoom;
class ScreenCaptureStorage;
class VideoCallModel;

// One frame of a video on screen as a PNG draft named "Capture d’écran.png": the newest picture
// of the sink, waited for at most four seconds on `clock`, encoded off the main thread. Throws a
// failure described "Aucune image disponible sur ce partage d’écran." when none comes or it cannot
// be encoded.
namespace ScreenShareSnapshot {
inline const QString fileName = QStringLiteral("Capture d’écran.png");
inline const QString noPictureText = QStringLiteral("Aucune image disponible sur ce partage d’écran.");
QCoro::Task<DraftAttachment> capture(QPointer<QVideoSink> sink, parlume::ContinuousClock& clock);
} // namespace ScreenShareSnapshot

// The capture button of a video during a call: one frame of it, the screenshot sound, and the
// picture sent to the conversation on screen when all its members are in the call, else to the
// call's own conversation, else kept where the user says. One capture at a time; none outlives
// the call it was taken in.
class CallScreenshots : public QObject, public CallVocabulary {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool capturingScreen READ capturingScreen NOTIFY changed)

public:
    // The frame of the video of room identity `identity`.
    using Grab = std::function<QCoro::Task<DraftAttachment>(QString identity)>;
    // Plays the screenshot sound.
    using Sound = std::function<void()>;

    // None for `storage` or `sound`: the application's own.
    CallScreenshots(VideoCallModel& video, Grab grab, ScreenCaptureStorage* storage = nullptr, Sound sound = {},
                    QObject* parent = nullptr);

    bool capturingScreen() const { return capturing_; }
    // The capture button of the video of `identity`.
    Q_INVOKABLE void capture(const QString& identity);
    // Never fails: the outcome is in `capturingScreen` and the call's error.
    QCoro::Task<void> sendScreenshot(QString identity);
    // The sender of the conversation `selected` when all its members (this account among at
    // least two) are in the room of the call `callID`; none otherwise. Throws what a group's
    // client or thread fetch throws.
    QCoro::Task<std::optional<CaptureDestination>> screenshotSender(std::optional<QUuid> selected, QUuid callID);
    // This account and the accounts of the room's remote participants, members or guests.
    std::set<QUuid> accountsPresent(const MediaRoom& room, const QUuid& own) const;

    static inline const QString localCopyFailedText =
        QStringLiteral("Capture envoyée. La copie locale n’a pas pu être enregistrée : ");
    // The application's one screen-capture storage, with the desktop's save dialog; made on
    // first use.
    static ScreenCaptureStorage& applicationStorage();

Q_SIGNALS:
    void changed();

private:
    void setCapturing(bool capturing);
    // The error line of the call, only while the call is still `callID`.
    void fail(const QUuid& callID, const QString& text);

    VideoCallModel& video_;
    Grab grab_;
    ScreenCaptureStorage* storage_;
    Sound sound_;
    bool capturing_ = false;
};

} // namespace zelvo
