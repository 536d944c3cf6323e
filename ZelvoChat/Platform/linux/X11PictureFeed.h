#pragma once

// What the X11 capture's feeders share: the pace of the pictures, their memory (BGRA, from a pool
// remade when the size changes), the caps told to the appsrc, and the three kinds of pictures
// pushed, each with its note: a new one, the last one again when nothing changed (its memory
// shared, nothing copied), and a transparent one while there is nothing to show.

#include <QSize>

#include <chrono>
#include <cstdint>

#include "ZelvoChat/Platform/linux/CapturedFrameNote.h"

using GstAppSrc = struct _GstAppSrc;
using GstBuffer = struct _GstBuffer;
using GstBufferPool = struct _GstBufferPool;

namespace zelvo {

class X11PictureFeed {
public:
    X11PictureFeed(GstAppSrc* source, int framesPerSecond);
    ~X11PictureFeed();
    X11PictureFeed(const X11PictureFeed&) = delete;
    X11PictureFeed& operator=(const X11PictureFeed&) = delete;

    // Waits for the next picture's time.
    void pace();
    // Fills a new picture of `size` through `draw(pixels)` (rows of size.width() pixels), which
    // may still add to `note`'s changes, and pushes it with `note`. Without memory for it the
    // picture is left out: the last one goes again, unchanged, and the next new one says it does
    // not know what changed.
    template <typename Draw>
    void pushNew(QSize size, CapturedFrameNote& note, Draw&& draw)
    {
        std::uint32_t* pixels = nullptr;
        GstBuffer* picture = take(size, pixels);
        if (!picture) {
            leaveOut(note);
            return;
        }
        draw(pixels);
        push(picture, note);
    }
    // The last new picture again with `note`; false when there is none.
    bool pushAgain(const CapturedFrameNote& note);
    // A transparent picture of the last size with `note`; false when nothing was pushed yet.
    bool pushEmpty(const CapturedFrameNote& note);
    // The end of the stream.
    void end();

private:
    // A buffer of `size`, mapped for writing into `pixels` until pushed; none without memory.
    GstBuffer* take(QSize size, std::uint32_t*& pixels);
    void leaveOut(const CapturedFrameNote& note);
    void push(GstBuffer* picture, const CapturedFrameNote& note);
    void dropPool();

    GstAppSrc* const source_;
    const std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point due_ = std::chrono::steady_clock::now();
    GstBufferPool* pool_ = nullptr;
    QSize size_;
    GstBuffer* last_ = nullptr;
    // A new picture was left out: what changed since the last one is not known.
    bool lost_ = false;
    // The transparent picture, at the size it was made for.
    GstBuffer* empty_ = nullptr;
    // The map of the buffer being filled.
    struct Mapping;
    Mapping* mapping_ = nullptr;
};

} // namespace zelvo
