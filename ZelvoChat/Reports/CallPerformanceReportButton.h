#pragma once

// « Copier un diagnostic de l’appel (10 s) »: measures the current call for ten seconds and puts
// the diagnostic on the clipboard, then « Diagnostic copié » says so until it is closed. Only
// while a call has its media room; a press during a measurement does nothing. The measurement
// is not the view's: it runs to its end and copies its text even when the preferences close.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

class VideoCallModel;

class CallPerformanceReportButton : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString help MEMBER helpText CONSTANT)

public:
    // `copy` puts the text on the clipboard (the desktop's when empty).
    CallPerformanceReportButton(VideoCallModel* video, parlume::ContinuousClock& clock,
                                std::function<void(const QString&)> copy = {}, QObject* parent = nullptr);

    QString text() const;
    bool enabled() const;
    bool measuring() const { return measuring_; }
    bool copied() const { return copied_; }
    // The button, and the alert's « OK ».
    Q_INVOKABLE void press();
    Q_INVOKABLE void dismiss();

    const QString helpText =
        QStringLiteral("Mesure locale du processeur et des flux vidéo, sans noms, adresses réseau ni messages.");

Q_SIGNALS:
    void changed();

private:
    VideoCallModel* video_;
    parlume::ContinuousClock& clock_;
    std::function<void(const QString&)> copy_;
    bool measuring_ = false;
    bool copied_ = false;
};

} // namespace zelvo
