#include "ZelvoChat/Platform/linux/X11WindowPictures.h"

#include "ZelvoChat/Platform/linux/X11Display.h"
#include "ZelvoChat/Platform/linux/X11PictureFeed.h"
#include "ZelvoChat/Platform/linux/X11PointerPicture.h"
#include "ZelvoChat/Platform/linux/X11WindowPixmap.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <memory>

namespace zelvo {

namespace {

QRectF points(const QRect& rect)
{
    return QRectF(rect);
}

class WindowPictures {
public:
    WindowPictures(GstAppSrc* source, std::uint32_t window, int framesPerSecond)
        : feed_(source, framesPerSecond), window_(window)
    {}
    WindowPictures(const WindowPictures&) = delete;
    WindowPictures& operator=(const WindowPictures&) = delete;

    bool start()
    {
        if (!X11WindowPixmap::available(display_)) return false;
        pixmap_ = std::make_unique<X11WindowPixmap>(display_, window_);
        // Without the fixes extension the pictures have no pointer.
        pointer_ = pointerPicturesAvailable(display_);
        return true;
    }

    // Called by the appsrc when it wants a picture: waits for the picture's time, then pushes it.
    void feed()
    {
        feed_.pace();
        const X11WindowPixmap::State state = pixmap_->look();
        if (state == X11WindowPixmap::State::gone) {
            feed_.end();
            return;
        }
        if (state == X11WindowPixmap::State::hidden) {
            // Unmapped (minimised, another desktop): a blank frame, transparent, of the last size,
            // until it shows again.
            blank();
            return;
        }
        const QSize size = pixmap_->size();
        std::vector<QRect> changes = pixmap_->takeChanges();
        // The pointer changes the picture where it was and where it is.
        std::optional<PointerPicture> pointer;
        std::optional<QPoint> origin;
        if (pointer_) {
            const std::vector<xcb_window_t> path = windowsUnderPointer(display_);
            if (std::find(path.begin(), path.end(), window_) != path.end()) {
                if (const std::optional<QRectF> frame = display_.frame(window_)) {
                    origin = frame->topLeft().toPoint();
                    pointer = pointerPicture(display_);
                }
            }
        }
        std::optional<QRect> pointerPlace;
        if (pointer && origin) pointerPlace = pointer->place.translated(-*origin).intersected(QRect({0, 0}, size));
        if (pointerPlace && pointerPlace->isEmpty()) pointerPlace.reset();
        const bool pointerMoved =
            pointerPlace != shownPlace_ || (pointer && shownPointer_ && !(*pointer == *shownPointer_));
        if (pointerMoved) {
            if (shownPlace_) changes.push_back(*shownPlace_);
            if (pointerPlace) changes.push_back(*pointerPlace);
        }
        CapturedFrameNote note;
        note.source = QSizeF(size);
        if (changes.empty() && size == lastSize_) {
            note.status = CapturedFrameInfo::Status::idle;
            note.dirty = std::vector<QRectF>();
            if (feed_.pushAgain(note)) return;
            changes.push_back(QRect({0, 0}, size));
        }
        if (!pixmap_->read()) {
            // Unmapped between the look and the reading: the next look says so.
            blank();
            return;
        }
        if (size != lastSize_) changes = {QRect({0, 0}, size)};
        note.status = CapturedFrameInfo::Status::complete;
        note.dirty.emplace();
        std::transform(changes.begin(), changes.end(), std::back_inserter(*note.dirty), points);
        feed_.pushNew(size, note, [&](std::uint32_t* pixels) {
            // The window's pixels are opaque, whatever the fourth byte the server left in them.
            const std::uint32_t* from = pixmap_->pixels();
            const std::size_t count = std::size_t(size.width()) * std::size_t(size.height());
            for (std::size_t i = 0; i < count; ++i)
                pixels[i] = from[i] | 0xff000000u;
            if (pointer && origin && pointerPlace) drawPointer(*pointer, pixels, size, *origin);
        });
        lastSize_ = size;
        shownPlace_ = pointerPlace;
        shownPointer_ = pointerPlace ? pointer : std::nullopt;
    }

private:
    // A blank frame, transparent, of the last size (the smallest before any): the appsrc waits for
    // a picture each time it asks.
    void blank()
    {
        shownPointer_.reset();
        CapturedFrameNote note;
        note.status = CapturedFrameInfo::Status::blank;
        note.source = lastSize_;
        if (!feed_.pushEmpty(note))
            feed_.pushNew(QSize(2, 2), note, [](std::uint32_t* pixels) { std::fill(pixels, pixels + 4, 0u); });
    }

    X11Display display_;
    X11PictureFeed feed_;
    const xcb_window_t window_;
    std::unique_ptr<X11WindowPixmap> pixmap_;
    bool pointer_ = false;
    QSize lastSize_;
    // The pointer as drawn into the last new picture, and where, in the window's pixels.
    std::optional<PointerPicture> shownPointer_;
    std::optional<QRect> shownPlace_;
};

} // namespace

bool feedWindowPictures(GstElement* source, std::uint32_t window, int framesPerSecond)
{
    auto pictures = std::make_unique<WindowPictures>(GST_APP_SRC(source), window, framesPerSecond);
    if (!pictures->start()) return false;
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = [](GstAppSrc*, guint, gpointer held) { static_cast<WindowPictures*>(held)->feed(); };
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, pictures.release(),
                              [](gpointer held) { delete static_cast<WindowPictures*>(held); });
    return true;
}

} // namespace zelvo
