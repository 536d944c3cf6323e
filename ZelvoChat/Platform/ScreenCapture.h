#pragma once

// Capturing a window, an application or a screen for a screen share, behind one interface: the
// X11 backend (a window's own picture, a screen cut to its monitor, an application as its
// windows on a transparent canvas, with our own chooser) and the ScreenCast portal's (its dialog is
// the chooser) sit behind it. A capture delivers 32-bit BGRA frames, what it says of each, and the
// shared sound, to its sink on its own thread.

#include <QCoroTask>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ZelvoChat/Platform/PixelBuffer.h"

namespace zelvo {

enum class ScreenShareSource {
    window,
    application,
    display,
};

// What the capture says of one frame.
struct CapturedFrameInfo {
    enum class Status {
        complete = 0,
        idle = 1,
        blank = 2,
        suspended = 3,
        started = 4,
        stopped = 5,
    };
    Status status = Status::complete;
    // Pixels a point.
    double scale = 1;
    // The picture of the source within the frame, in points of the frame.
    std::optional<QRectF> content;
    // Where the source lies on screen, in points.
    std::optional<QRectF> screen;
    // What changed since the frame before, in points; none when the capture does not say.
    std::optional<std::vector<QRectF>> dirty;
};

// A window on screen, as the window list gives it.
struct ShareableWindow {
    std::uint32_t number = 0;
    std::int64_t processID = 0;
    QString title;
    QString application;
    // On screen, in points.
    QRectF frame;
    // 0 for an ordinary window; docks, panels and the desktop lie on others.
    int layer = 0;
};

// What is to be captured.
struct ScreenContent {
    ScreenShareSource kind = ScreenShareSource::display;
    // A window share's window, an application share's process.
    std::optional<std::uint32_t> window;
    std::optional<std::int64_t> processID;
    // The windows an application share covers, for their outlines.
    std::vector<std::uint32_t> windows;
    // A display share's screen.
    std::optional<QString> display;
    // Where the content lies on screen, in points, and its pixels a point.
    QRectF rect;
    double scale = 1;
};

// The screens the desktop has, by name.
struct CaptureScreen {
    QString name;
    QRectF frame;
};

// Where a running capture delivers, on its own thread.
class ScreenCaptureSink {
public:
    virtual ~ScreenCaptureSink() = default;
    virtual void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info) = 0;
    // `frames` interleaved frames of `channels` samples at `rate`.
    virtual void audio(const float* samples, int frames, int channels, int rate) = 0;
    // Once a second while the capture runs.
    virtual void tick() = 0;
    // The capture stopped by itself (the window closed, the portal's session ended).
    virtual void stopped() = 0;
};

// A capture, and what it does, in the reason's words for the log: `domain` and `code`.
class ScreenCaptureError : public std::runtime_error {
public:
    ScreenCaptureError(const char* domain, long code, bool refused = false)
        : std::runtime_error(domain), code_(code), refused_(refused)
    {}
    long code() const { return code_; }
    // The system refused the recording of the screen (the portal said no).
    bool refused() const { return refused_; }
    // What a capture that cannot do what it was asked for throws.
    static constexpr long unsupported = 3328;

private:
    long code_;
    bool refused_;
};

class ScreenCaptureStream {
public:
    // Stops what still runs: no thread or pipeline outlives the stream.
    virtual ~ScreenCaptureStream() = default;
    // Starts delivering; throws ScreenCaptureError.
    virtual QCoro::Task<void> start() = 0;
    // Stops delivering; never fails.
    virtual QCoro::Task<void> stop() = 0;
};

class ScreenCapture {
public:
    struct Settings {
        QSize size;
        int framesPerSecond = 15;
        bool audio = false;
    };

    virtual ~ScreenCapture() = default;
    // Whether an application's windows can be shared together; a portal has no such choice.
    virtual bool offersApplications() const = 0;
    // Whether the system's own dialog chooses what is shared; otherwise the application lists it.
    virtual bool hasSystemPicker() const = 0;
    // Whether shared windows are known by number, so that they can be outlined.
    virtual bool knowsWindows() const = 0;
    // The system's dialog, for a source of `kind`: none when the user cancelled; throws
    // ScreenCaptureError when it cannot open.
    virtual QCoro::Task<std::optional<ScreenContent>> pick(ScreenShareSource kind);
    // The windows on screen, front to back; throws ScreenCaptureError when they cannot be read.
    virtual QCoro::Task<std::vector<ShareableWindow>> windows() = 0;
    virtual std::vector<CaptureScreen> screens() const = 0;
    // Where `number` lies now; none when it is not on screen.
    virtual std::optional<QRectF> windowFrame(std::uint32_t number) const = 0;
    // A capture of `content`, not started; throws ScreenCaptureError.
    virtual QCoro::Task<std::unique_ptr<ScreenCaptureStream>> open(ScreenContent content, Settings settings,
                                                                   std::shared_ptr<ScreenCaptureSink> sink) = 0;
};

} // namespace zelvo
