#pragma once

// « Relancer le micro » in the call room: once the call says its microphone no longer sends any
// sound, the user restarts the capture from here without leaving the call. The button waits for
// the restart it started, so a second press meanwhile starts nothing.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class VideoCallModel;

class CallMicrophoneRestartModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    // The call's connected room has its microphone on and the call reports it silent.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // A restart from here runs: the button waits for it.
    Q_PROPERTY(bool restarting READ restarting NOTIFY changed)
    Q_PROPERTY(QString title MEMBER titleText CONSTANT)

public:
    static inline const QString titleText = QStringLiteral("Relancer le micro");

    explicit CallMicrophoneRestartModel(VideoCallModel& video, QObject* parent = nullptr);
    ~CallMicrophoneRestartModel() override;

    bool shown() const { return shown_; }
    bool restarting() const { return restarting_; }
    // Restarts the call's microphone capture, then checks that its sound came back.
    Q_INVOKABLE void restart();

Q_SIGNALS:
    void changed();

private:
    void refresh();

    VideoCallModel& video_;
    bool shown_ = false;
    bool restarting_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
