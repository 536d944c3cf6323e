#include "ZelvoChat/Platform/linux/X11ApplicationPictures.h"

#include "ZelvoChat/Platform/linux/X11Display.h"
#include "ZelvoChat/Platform/linux/X11PictureFeed.h"
#include "ZelvoChat/Platform/linux/X11PointerPicture.h"
#include "ZelvoChat/Platform/linux/X11WindowPixmap.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

namespace {

class ApplicationPictures {
public:
    ApplicationPictures(GstAppSrc* source, std::int64_t processID, QRect area, int framesPerSecond)
        : feed_(source, framesPerSecond), processID_(processID), area_(area)
    {}
    ApplicationPictures(const ApplicationPictures&) = delete;
    ApplicationPictures& operator=(const ApplicationPictures&) = delete;

    bool start()
    {
        if (!X11WindowPixmap::available(display_)) return false;
        pidAtom_ = display_.atom("_NET_WM_PID");
        pointer_ = pointerPicturesAvailable(display_);
        return true;
    }

    void feed()
    {
        feed_.pace();
        const QRect canvas(QPoint(0, 0), area_.size());
        std::vector<QRect> changes;
        // Its windows showing, from the bottom up, each where it lies on the canvas.
        std::vector<Placed*> shown;
        std::vector<xcb_window_t> listed;
        const std::vector<xcb_window_t> stacking = display_.stacking();
        for (const xcb_window_t window : stacking)
            if (ownProcess(window)) listed.push_back(window);
        // The processes of windows gone are forgotten: their numbers may come back as others'.
        std::erase_if(processes_, [&](const auto& known) {
            return std::find(stacking.begin(), stacking.end(), known.first) == stacking.end();
        });
        // Gone from the list: where they were is transparent now.
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (std::find(listed.begin(), listed.end(), it->first) == listed.end()) {
                if (it->second.place) changes.push_back(*it->second.place);
                it = windows_.erase(it);
            } else {
                ++it;
            }
        }
        for (const xcb_window_t window : listed) {
            Placed& placed = windows_[window];
            if (!placed.pixmap) placed.pixmap = std::make_unique<X11WindowPixmap>(display_, window);
            const std::optional<QRectF> frame = display_.frame(window);
            if (placed.pixmap->look() != X11WindowPixmap::State::shown || !frame) {
                if (placed.place) changes.push_back(*placed.place);
                placed.place.reset();
                continue;
            }
            const QRect place(frame->topLeft().toPoint() - area_.topLeft(), placed.pixmap->size());
            const std::vector<QRect> drawn = placed.pixmap->takeChanges();
            if (place != placed.place) {
                if (placed.place) changes.push_back(*placed.place);
                changes.push_back(place);
            } else {
                for (const QRect& rect : drawn)
                    changes.push_back(rect.translated(place.topLeft()));
            }
            placed.place = place;
            shown.push_back(&placed);
        }
        // Another order shows other parts of the windows where they overlap.
        std::vector<xcb_window_t> order;
        for (const Placed* placed : shown)
            order.push_back(placed->pixmap->window());
        if (order != order_) changes.push_back(canvas);
        order_ = order;

        std::optional<PointerPicture> pointer;
        std::optional<QRect> pointerPlace;
        if (pointer_) {
            const std::vector<xcb_window_t> path = windowsUnderPointer(display_);
            const bool over = std::any_of(path.begin(), path.end(), [&](xcb_window_t window) {
                return std::find(order.begin(), order.end(), window) != order.end();
            });
            if (over) pointer = pointerPicture(display_);
            if (pointer) pointerPlace = pointer->place.translated(-area_.topLeft()).intersected(canvas);
            if (pointerPlace && pointerPlace->isEmpty()) pointerPlace.reset();
        }
        if (pointerPlace != shownPlace_ || (pointer && shownPointer_ && !(*pointer == *shownPointer_))) {
            if (shownPlace_) changes.push_back(*shownPlace_);
            if (pointerPlace) changes.push_back(*pointerPlace);
        }

        CapturedFrameNote note;
        note.source = QSizeF(area_.size());
        note.screen = QRectF(area_);
        note.dirty.emplace();
        for (const QRect& rect : changes)
            if (const QRect inside = rect.intersected(canvas); !inside.isEmpty()) note.dirty->push_back(QRectF(inside));
        if (note.dirty->empty() && started_) {
            note.status = CapturedFrameInfo::Status::idle;
            if (feed_.pushAgain(note)) return;
        }
        if (!started_) note.dirty = std::vector<QRectF>{QRectF(canvas)};
        started_ = true;
        note.status = CapturedFrameInfo::Status::complete;
        feed_.pushNew(area_.size(), note, [&](std::uint32_t* pixels) {
            std::memset(pixels, 0, std::size_t(canvas.width()) * std::size_t(canvas.height()) * 4);
            for (Placed* placed : shown) {
                if (placed->pixmap->read()) {
                    blit(*placed->pixmap, *placed->place, pixels);
                    continue;
                }
                // Not read: its place is transparent now, and drawn anew once it can be read.
                if (const QRect inside = placed->place->intersected(canvas); !inside.isEmpty())
                    note.dirty->push_back(QRectF(inside));
                placed->place.reset();
            }
            if (pointer && pointerPlace) drawPointer(*pointer, pixels, area_.size(), area_.topLeft());
        });
        shownPlace_ = pointerPlace;
        shownPointer_ = pointerPlace ? pointer : std::nullopt;
    }

private:
    struct Placed {
        std::unique_ptr<X11WindowPixmap> pixmap;
        // Where it was drawn on the canvas; none while it does not show.
        std::optional<QRect> place;
    };

    bool ownProcess(xcb_window_t window)
    {
        auto known = processes_.find(window);
        if (known == processes_.end()) {
            const QByteArray process = display_.property(window, pidAtom_, XCB_ATOM_CARDINAL, 1);
            std::int64_t id = 0;
            if (process.size() >= 4) id = *reinterpret_cast<const std::uint32_t*>(process.constData());
            // Not labelled yet: asked again the next time.
            if (id == 0) return false;
            known = processes_.emplace(window, id).first;
        }
        return known->second == processID_ && display_.viewable(window);
    }

    // `pixmap`'s picture, opaque, at `at` on the canvas `pixels`, cut to the canvas.
    void blit(const X11WindowPixmap& pixmap, QRect at, std::uint32_t* pixels) const
    {
        const QRect inside = at.intersected(QRect(QPoint(0, 0), area_.size()));
        if (inside.isEmpty()) return;
        const int from = pixmap.size().width();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const std::uint32_t* source = pixmap.pixels() + std::size_t(y - at.y()) * from + (inside.x() - at.x());
            std::uint32_t* into = pixels + std::size_t(y) * area_.width() + inside.x();
            for (int x = 0; x < inside.width(); ++x)
                into[x] = source[x] | 0xff000000u;
        }
    }

    X11Display display_;
    X11PictureFeed feed_;
    const std::int64_t processID_;
    const QRect area_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    bool pointer_ = false;
    bool started_ = false;
    std::map<xcb_window_t, Placed> windows_;
    std::map<xcb_window_t, std::int64_t> processes_;
    std::vector<xcb_window_t> order_;
    std::optional<PointerPicture> shownPointer_;
    std::optional<QRect> shownPlace_;
};

} // namespace

bool feedApplicationPictures(GstElement* source, std::int64_t processID, QRect area, int framesPerSecond)
{
    if (area.isEmpty()) return false;
    auto pictures = std::make_unique<ApplicationPictures>(GST_APP_SRC(source), processID, area, framesPerSecond);
    if (!pictures->start()) return false;
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = [](GstAppSrc*, guint, gpointer held) { static_cast<ApplicationPictures*>(held)->feed(); };
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, pictures.release(),
                              [](gpointer held) { delete static_cast<ApplicationPictures*>(held); });
    return true;
}

} // namespace zelvo
