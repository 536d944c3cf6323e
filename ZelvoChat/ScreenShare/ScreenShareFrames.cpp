/*
 * Pictures pass through the cropper to the capturer and sound goes to the encoder, all under one
 * mutex. The last cropped picture is kept, so repeat() can send it again without a new capture.
 * The last bounds reported are kept as well, and a callback goes out only when they differ. Once
 * stopForwarding() has run, frames, sound and ticks that still arrive are dropped.
 */
#include "ZelvoChat/ScreenShare/ScreenShareFrames.h"

namespace zelvo {

ScreenShareFrames::ScreenShareFrames(ScreenShareSource source, Outputs outputs, PixelBufferPools& pools)
    : windowOnly_(source == ScreenShareSource::window), application_(source == ScreenShareSource::application),
      outputs_(std::move(outputs)), cropper_(pools)
{}

void ScreenShareFrames::report(const std::optional<QRectF>& bounds)
{
    windowBounds_ = bounds;
    if (outputs_.onWindowBounds) outputs_.onWindowBounds(bounds);
}

void ScreenShareFrames::frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info)
{
    const std::lock_guard guard(lock_);
    if (!forwarding_) return;
    using Status = CapturedFrameInfo::Status;
    const auto reportScreen = [&] {
        if (windowOnly_ && info.screen && (!windowBounds_ || *windowBounds_ != *info.screen)) report(info.screen);
    };
    switch (info.status) {
    case Status::complete:
    case Status::started: {
        // Without a picture only the bounds are refreshed; the last frame stays, so the repetition
        // goes on with it.
        if (!picture) {
            reportScreen();
            return;
        }
        std::shared_ptr<PixelBuffer> shown = picture;
        if (windowOnly_ || application_) shown = cropper_.crop(picture, info, application_);
        if (application_ && info.screen && cropper_.lastRect()) {
            const QRectF s = *info.screen;
            const QRect r = *cropper_.lastRect();
            // Crop pixels go back to screen units: a picture 1280 wide over a screen rectangle
            // 2560 wide gives kx = 2, so a crop starting at pixel 100 lies 200 from the
            // rectangle's left.
            const double kx = s.width() / picture->size().width();
            const double ky = s.height() / picture->size().height();
            const QRectF onScreen(s.x() + r.x() * kx, s.y() + r.y() * ky, r.width() * kx, r.height() * ky);
            if (!windowBounds_ || *windowBounds_ != onScreen) report(onScreen);
        }
        lastFrame_ = shown;
        if (shown && outputs_.capturer) outputs_.capturer(shown);
        reportScreen();
        return;
    }
    case Status::idle:
        // Nothing changed: the repetition keeps sending the last frame.
        reportScreen();
        return;
    default:
        lastFrame_.reset();
        if (windowOnly_ && windowBounds_) report(std::nullopt);
        return;
    }
}

void ScreenShareFrames::audio(const float* samples, int frames, int channels, int rate)
{
    const std::lock_guard guard(lock_);
    if (forwarding_ && audio_) audio_->encode(samples, frames, channels, rate);
}

void ScreenShareFrames::streamStopped()
{
    {
        const std::lock_guard guard(lock_);
        stopForwarding();
    }
    // Called after the lock is released: std::mutex is not recursive, so a callback that takes
    // lock() would otherwise deadlock.
    if (outputs_.onStop) outputs_.onStop();
}

void ScreenShareFrames::repeat()
{
    const std::lock_guard guard(lock_);
    if (forwarding_ && repeating_ && lastFrame_ && outputs_.capturer) outputs_.capturer(lastFrame_);
}

void ScreenShareFrames::startRepeating()
{
    // Nothing sets forwarding_ back to true, so after a stop this has no effect.
    if (forwarding_) repeating_ = true;
}

void ScreenShareFrames::stopForwarding()
{
    forwarding_ = false;
    repeating_ = false;
    lastFrame_.reset();
}

} // namespace zelvo
