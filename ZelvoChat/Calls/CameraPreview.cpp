/*
 * Opens previews of the user's own camera, either through Qt's capture session or as a drawn test
 * pattern. A source creates a track, the track is pointed at a video output, and stopping it is
 * final: later requests to show it produce no picture. Device listing and access checks for a
 * chosen camera go through the GStreamer helpers, while the real preview uses Qt's default input.
 */
#include "ZelvoChat/Calls/CameraPreview.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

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
        // From here showIn() does nothing, so a stopped track cannot be attached to an output
        // again.
        stopped_ = true;
    }
    bool stopped() const override { return stopped_; }
    void showIn(QObject* videoOutput) override
    {
        if (!stopped_) session_.setVideoOutput(videoOutput);
    }

private:
    // Declared before session_, so it is destroyed after the session that refers to it.
    QCamera camera_;
    QMediaCaptureSession session_;
    bool stopped_ = false;
};

// The test pattern as the user's own camera shows it: colour bars crossed by a bright band that
// moves a step with every frame, so that a still picture is told from a live one.
class PatternPreviewTrack : public CameraPreviewTrack {
public:
    PatternPreviewTrack()
    {
        timer_.setInterval(1000 / framesPerSecond);
        connect(&timer_, &QTimer::timeout, this, &PatternPreviewTrack::drawFrame);
    }
    void stop() override
    {
        stopped_ = true;
        timer_.stop();
        sink_ = nullptr;
    }
    bool stopped() const override { return stopped_; }
    void showIn(QObject* videoOutput) override
    {
        // An object without a videoSink property yields a null sink and is treated like no output.
        sink_ = videoOutput ? videoOutput->property("videoSink").value<QVideoSink*>() : nullptr;
        if (stopped_ || !sink_) {
            timer_.stop();
            return;
        }
        // Draws at once, so the output is not blank for the first 66 ms timer interval.
        drawFrame();
        timer_.start();
    }

private:
    static constexpr int framesPerSecond = 15;
    static constexpr int width = 320;
    static constexpr int height = 180;

    void drawFrame()
    {
        // The QPointer turns null when the output's sink is destroyed, which ends the drawing
        // here.
        if (!sink_) {
            timer_.stop();
            return;
        }
        QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBX8888));
        // A frame that cannot be mapped is skipped; the timer tries again at its next turn.
        if (!frame.map(QVideoFrame::WriteOnly)) return;
        // White, yellow, cyan, green, magenta, red, blue, black: each bar lets through the
        // channels of its bits.
        constexpr int bars = 8;
        // The band moves down 4 rows a frame and starts again at the top after 45 frames, about 3
        // seconds. Near the bottom it is cut off, not wrapped: at 176 just 4 of its 12 rows show.
        const int band = (frameIndex_++ * 4) % height;
        for (int y = 0; y < height; ++y) {
            // Rows are found by bytesPerLine, which may be larger than width * 4 because of
            // padding.
            auto* row = reinterpret_cast<quint32*>(frame.bits(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0));
            const bool inBand = y >= band && y < band + 12;
            for (int x = 0; x < width; ++x) {
                const int bar = x * bars / width;
                // Bit 4 lights red, 2 green and 1 blue. For example x = 100 gives bar 2 and mask
                // 5, so red and blue are lit. Inside the band all three are lit at full level,
                // which makes it white across every bar.
                const int mask = 7 - bar;
                const quint32 level = inBand ? 0xff : 0xbf;
                const quint32 red = (mask & 4) || inBand ? level : 0;
                const quint32 green = (mask & 2) || inBand ? level : 0;
                const quint32 blue = (mask & 1) || inBand ? level : 0;
                // Red sits in the lowest byte, which on a little-endian machine gives the R, G, B,
                // X byte order of the format.
                row[x] = red | (green << 8) | (blue << 16) | (0xffu << 24);
            }
        }
        // Writing ends before the sink receives the frame, so it can map the frame for reading.
        frame.unmap();
        sink_->setVideoFrame(frame);
    }

    QTimer timer_;
    QPointer<QVideoSink> sink_;
    int frameIndex_ = 0;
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
    // Without a default camera the caller gets null, so the result must be checked before use.
    if (device.isNull()) return nullptr;
    return std::make_shared<DesktopCameraTrack>(device);
}

std::vector<CameraDevice> DesktopCameraSource::cameras() const
{
    return listGStreamerCameras();
}

CameraSource::Access DesktopCameraSource::accessTo(const CameraDevice& camera) const
{
    // Only V4L2 cameras have their device node checked; other kinds count as granted.
    if (camera.kind != CameraDevice::Kind::v4l2) return Access::granted;
    return cameraNodeAllowed(camera.node) ? Access::granted : Access::refused;
}

} // namespace zelvo

#include "moc_CameraPreview.cpp"
