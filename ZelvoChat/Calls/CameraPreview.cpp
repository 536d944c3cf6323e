#include "ZelvoChat/Calls/CameraPreview.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>

#include "ZelvoChat/Platform/linux/GStreamerCameras.h"

namespace zelvo {

namespace {

class DesktopCameraTrack : public CameraPreviewTrack {
public:
    explicit DesktopCameraTrack(const QCameraDevice& device) : camera_(device)
    {
        session_.setCamera(&camera_);
        camera_.start();
    }
    ~DesktopCameraTrack() override { camera_.stop(); }
    void stop() override
    {
        camera_.stop();
        session_.setVideoOutput(nullptr);
        stopped_ = true;
    }
    bool stopped() const override { return stopped_; }
    void showIn(QObject* videoOutput) override
    {
        if (!stopped_) session_.setVideoOutput(videoOutput);
    }

private:
    QCamera camera_;
    QMediaCaptureSession session_;
    bool stopped_ = false;
};

// A preview that holds nothing and shows nothing.
class PatternPreviewTrack : public CameraPreviewTrack {
public:
    void stop() override { stopped_ = true; }
    bool stopped() const override { return stopped_; }
    void showIn(QObject*) override {}

private:
    bool stopped_ = false;
};

} // namespace

std::shared_ptr<CameraPreviewTrack> PatternCameraSource::open()
{
    return std::make_shared<PatternPreviewTrack>();
}

std::vector<CameraDevice> PatternCameraSource::cameras() const
{
    return {CameraDevice{
        .id = patternID, .name = QStringLiteral("Mire de test"), .node = {}, .kind = CameraDevice::Kind::testPattern}};
}

DesktopCameraSource& DesktopCameraSource::shared()
{
    static DesktopCameraSource source;
    return source;
}

CameraSource::Access DesktopCameraSource::access() const
{
    // The desktop asks nothing before a camera opens; a machine without one cannot give access.
    return QMediaDevices::videoInputs().isEmpty() ? Access::refused : Access::granted;
}

std::shared_ptr<CameraPreviewTrack> DesktopCameraSource::open()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) return nullptr;
    return std::make_shared<DesktopCameraTrack>(device);
}

std::vector<CameraDevice> DesktopCameraSource::cameras() const
{
    return listGStreamerCameras();
}

CameraSource::Access DesktopCameraSource::accessTo(const CameraDevice& camera) const
{
    if (camera.kind != CameraDevice::Kind::v4l2) return Access::granted;
    return cameraNodeAllowed(camera.node) ? Access::granted : Access::refused;
}

} // namespace zelvo

#include "moc_CameraPreview.cpp"
