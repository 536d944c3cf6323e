#pragma once

// The user's own camera picture before a call is joined, behind a small seam: the machine's
// cameras through Qt Multimedia in the application, a fake in the tests. A machine without any
// camera reads as refused access, so the invitation says why no picture shows.

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "ZelvoChat/Platform/CaptureDevices.h"

class QCamera;
class QMediaCaptureSession;

namespace zelvo {

// One open preview; it holds the camera until stop() or its end.
class CameraPreviewTrack : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;
    // Shows the picture in a QML VideoOutput (its `videoSink`'s owner); none detaches it.
    virtual void showIn(QObject* videoOutput) = 0;
};

class CameraSource {
public:
    enum class Access {
        granted,
        refused,
        notAsked,
    };
    virtual ~CameraSource() = default;
    virtual Access access() const = 0;
    // The preview of the default camera; none when it cannot open.
    virtual std::shared_ptr<CameraPreviewTrack> open() = 0;

    // The cameras a call may capture, in the order they are offered. Blocks while the machine is
    // asked: callers run it off the main thread.
    virtual std::vector<CameraDevice> cameras() const = 0;
    // Whether this user may capture `camera`: refused when its node answers EACCES or EPERM.
    virtual Access accessTo(const CameraDevice& camera) const = 0;
};

// The machine's default camera through QCamera and QMediaCaptureSession.
class DesktopCameraSource : public CameraSource {
public:
    static DesktopCameraSource& shared();
    Access access() const override;
    std::shared_ptr<CameraPreviewTrack> open() override;
    // GStreamer's device monitor, by the by-id names.
    std::vector<CameraDevice> cameras() const override;
    Access accessTo(const CameraDevice& camera) const override;
};

// A machine without a camera given one: a single test-pattern camera, which a call captures as the
// media layer's moving pattern through the same choice, publication and switches as a camera of
// the machine. Its preview draws a moving pattern of its own.
class PatternCameraSource : public CameraSource {
public:
    static inline const QString patternID = QStringLiteral("test-pattern");
    Access access() const override { return Access::granted; }
    std::shared_ptr<CameraPreviewTrack> open() override;
    std::vector<CameraDevice> cameras() const override;
    Access accessTo(const CameraDevice&) const override { return Access::granted; }
};

} // namespace zelvo
