/*
 * Feeds an appsrc with pictures of one area of the root window, pointer included. Each time the
 * appsrc asks for data, the feeder waits for its turn, collects what was damaged, and adds the
 * pointer's old and new places if it moved or changed shape. If nothing changed the last picture
 * goes again as idle; otherwise the server writes the whole area into shared memory, from where it
 * is copied into a new buffer. The damage, region and segment are made once at the start and live
 * as long as the callbacks installed on the appsrc.
 */
#include "ZelvoChat/Platform/linux/X11ScreenPictures.h"

#include "ZelvoChat/Platform/linux/X11Display.h"
#include "ZelvoChat/Platform/linux/X11PictureFeed.h"
#include "ZelvoChat/Platform/linux/X11PointerPicture.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

namespace {

bool present(xcb_connection_t* connection, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, extension);
    return reply && reply->present;
}

// Built and started on the caller's thread, then used only from the appsrc's callback, so its
// connection serves one thread at a time. start() must have succeeded before feed() is called.
class ScreenPictures {
public:
    ScreenPictures(GstAppSrc* source, QRect area, int framesPerSecond) : feed_(source, framesPerSecond), area_(area) {}
    ~ScreenPictures()
    {
        // start() may have stopped halfway, so each resource is released only if it was made. The
        // flush sends the requests out while the connection is still there: display_ is the first
        // member and so is destroyed last.
        if (!display_.open()) return;
        xcb_connection_t* connection = display_.connection();
        if (segment_ != XCB_NONE) xcb_shm_detach(connection, segment_);
        if (damage_ != XCB_NONE) xcb_damage_destroy(connection, damage_);
        if (region_ != XCB_NONE) xcb_xfixes_destroy_region(connection, region_);
        xcb_flush(connection);
        if (memory_) shmdt(memory_);
    }
    ScreenPictures(const ScreenPictures&) = delete;
    ScreenPictures& operator=(const ScreenPictures&) = delete;

    // On false, whatever was already made is left to the destructor.
    bool start()
    {
        if (!display_.open()) return false;
        xcb_connection_t* connection = display_.connection();
        if (!present(connection, &xcb_shm_id) || !present(connection, &xcb_damage_id) ||
            !pointerPicturesAvailable(display_))
            return false;
        // The damage extension expects the version to be exchanged before its other requests.
        xcb_damage_query_version_reply_t* version =
            xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr);
        if (!version) return false;
        std::free(version);
        damage_ = xcb_generate_id(connection);
        // At this level an event comes only when the damage goes from empty to not empty, rather
        // than for every drawing.
        xcb_damage_create(connection, damage_, display_.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        region_ = xcb_generate_id(connection);
        xcb_xfixes_create_region(connection, region_, 0, nullptr);
        // Four bytes a pixel: an area of 1920 by 1080 takes 8,294,400.
        const std::size_t bytes = std::size_t(area_.width()) * std::size_t(area_.height()) * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        memory_ = shmat(id, nullptr, 0);
        // Marked for removal at once: it goes when both this process and the server let go.
        shmctl(id, IPC_RMID, nullptr);
        // shmat reports failure as -1, not null. Reset to null, it is not detached by the
        // destructor.
        if (memory_ == reinterpret_cast<void*>(-1)) {
            memory_ = nullptr;
            return false;
        }
        segment_ = xcb_generate_id(connection);
        // Checked, with a wait for the answer, because a server on another machine cannot reach
        // this memory. The id is then cleared, as there is no segment to detach.
        xcb_void_cookie_t attached = xcb_shm_attach_checked(connection, segment_, std::uint32_t(id), 0);
        if (xcb_generic_error_t* error = xcb_request_check(connection, attached)) {
            std::free(error);
            segment_ = XCB_NONE;
            return false;
        }
        return true;
    }

    // Runs once per request for data and ends by pushing one picture or ending the stream, apart
    // from a picture that had no memory and nothing to stand in for it.
    void feed()
    {
        feed_.pace();
        xcb_connection_t* connection = display_.connection();
        const QRect picture(QPoint(0, 0), area_.size());
        // Taken before the image is read: what is drawn in between shows in this picture and is
        // reported again with the next. The other way round, such a change would be cleared
        // without having been captured.
        std::vector<QRect> changes = takeDamage();
        std::optional<PointerPicture> pointer = pointerPicture(display_);
        std::optional<QRect> place;
        // From root to area coordinates, then clipped: for an area at 1920,0 a pointer 24 wide at
        // 1910 moves to -10 and keeps the 14 columns from 0.
        if (pointer) place = pointer->place.translated(-area_.topLeft()).intersected(picture);
        if (place && place->isEmpty()) place.reset();
        // The old place has to be reported too, since the pointer vanishes from there. A new shape
        // at the same place is caught by the serial.
        if (place != shownPlace_ || (pointer && shownPointer_ && !(*pointer == *shownPointer_))) {
            if (shownPlace_) changes.push_back(*shownPlace_);
            if (place) changes.push_back(*place);
        }
        CapturedFrameNote note;
        note.source = QSizeF(area_.size());
        note.dirty.emplace();
        // The first picture has nothing before it, so all of it counts as changed.
        if (!started_) changes = {picture};
        for (const QRect& rect : changes)
            if (const QRect inside = rect.intersected(picture); !inside.isEmpty())
                note.dirty->push_back(QRectF(inside));
        if (note.dirty->empty()) {
            note.status = CapturedFrameInfo::Status::idle;
            // False when no picture is held to repeat, as when the first one found no memory. A
            // full picture is then made, marked as changed all over.
            if (feed_.pushAgain(note)) return;
            note.dirty->push_back(QRectF(picture));
        }
        // The reply comes once the server has written the pixels into memory_, so waiting for it
        // is what makes them ready to read. The whole area is read however small the change.
        xcb_shm_get_image_reply_t* image = xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, display_.root(), std::int16_t(area_.x()), std::int16_t(area_.y()),
                              std::uint16_t(area_.width()), std::uint16_t(area_.height()), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        if (!image) {
            // The screen went (a monitor unplugged, the server closing).
            feed_.end();
            return;
        }
        std::free(image);
        started_ = true;
        note.status = CapturedFrameInfo::Status::complete;
        // memory_ is overwritten by the next read, so the pixels are copied out. The top byte of a
        // root pixel carries no alpha and is set to opaque. The image does not contain the
        // pointer, which is therefore drawn last.
        feed_.pushNew(area_.size(), note, [&](std::uint32_t* pixels) {
            const auto* from = static_cast<const std::uint32_t*>(memory_);
            const std::size_t count = std::size_t(area_.width()) * std::size_t(area_.height());
            for (std::size_t i = 0; i < count; ++i)
                pixels[i] = from[i] | 0xff000000u;
            if (pointer && place) drawPointer(*pointer, pixels, area_.size(), area_.topLeft());
        });
        // Kept for the next comparison. The pointer is remembered only while some of it lies in
        // the area, so the two are set or empty together.
        shownPlace_ = place;
        shownPointer_ = place ? pointer : std::nullopt;
    }

private:
    // What changed on the root since the last look, in the area's pixels.
    std::vector<QRect> takeDamage()
    {
        xcb_connection_t* connection = display_.connection();
        // The damage's events only say that it began: what it holds is read here.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            std::free(event);
        // Moves all the damage into region_ and empties it, which also lets the next drawing raise
        // an event again. The fetch after it sees the result because the server handles a
        // connection's requests in order.
        xcb_damage_subtract(connection, damage_, XCB_NONE, region_);
        xcb_xfixes_fetch_region_reply_t* reply =
            xcb_xfixes_fetch_region_reply(connection, xcb_xfixes_fetch_region(connection, region_), nullptr);
        std::vector<QRect> changes;
        // Without an answer the changes are unknown, so the whole area is reported.
        if (!reply) return {QRect(QPoint(0, 0), area_.size())};
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply);
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply); ++i)
            changes.push_back(QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height)
                                  .translated(-area_.topLeft()));
        std::free(reply);
        return changes;
    }

    X11Display display_;
    X11PictureFeed feed_;
    const QRect area_;
    std::uint32_t damage_ = XCB_NONE;
    std::uint32_t region_ = XCB_NONE;
    std::uint32_t segment_ = XCB_NONE;
    void* memory_ = nullptr;
    bool started_ = false;
    std::optional<PointerPicture> shownPointer_;
    std::optional<QRect> shownPlace_;
};

} // namespace

// False leaves the appsrc without callbacks, and the feeder is destroyed on return.
bool feedScreenPictures(GstElement* source, QRect area, int framesPerSecond)
{
    if (area.isEmpty()) return false;
    auto pictures = std::make_unique<ScreenPictures>(GST_APP_SRC(source), area, framesPerSecond);
    if (!pictures->start()) return false;
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = [](GstAppSrc*, guint, gpointer held) { static_cast<ScreenPictures*>(held)->feed(); };
    // From here the appsrc owns the feeder and deletes it through the last function when the
    // callbacks are released. The callbacks struct is copied, so a local one will do.
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, pictures.release(),
                              [](gpointer held) { delete static_cast<ScreenPictures*>(held); });
    return true;
}

} // namespace zelvo
