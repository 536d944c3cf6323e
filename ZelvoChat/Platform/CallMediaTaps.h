#pragma once

// Where the media test of a call reaches into the media layer: a picture that stands in for the
// camera's before it is encoded, and a watcher of what a remote participant's decoded pictures and
// sound carry. Both are called on the media layer's streaming threads, never on the main one.

#include <cstdint>

namespace zelvo {

// Draws over the camera's pictures while it is installed. `draw` gets one I420 picture to write
// over, plane by plane with their strides, and says whether it did: a picture it cannot stand in
// for (an odd size, one too small) goes out as the camera made it.
class CameraPictureOverride {
public:
    virtual ~CameraPictureOverride() = default;
    struct Planes {
        unsigned char* luma = nullptr;
        unsigned char* blue = nullptr;
        unsigned char* red = nullptr;
        int lumaStride = 0;
        int blueStride = 0;
        int redStride = 0;
        int width = 0;
        int height = 0;
    };
    virtual bool draw(const Planes& picture) = 0;
};

// Sees what one remote participant's stream carries once decoded.
class ReceivedMediaWatcher {
public:
    virtual ~ReceivedMediaWatcher() = default;
    // One picture's luma: `step` bytes from one pixel to the next (4 for the green of RGBx).
    virtual void seePicture(const unsigned char* luma, int width, int height, int stride, int step) = 0;
    // One buffer of mono sound, full scale ±1.
    virtual void hearSound(const float* samples, int count, int sampleRate) = 0;
};

} // namespace zelvo
