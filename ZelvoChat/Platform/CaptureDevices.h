#pragma once

// What a call captures: the cameras of the machine as a call names them (by a name that stays the
// same from one boot or plug to the next, as a node number does not; the text shown for each; where
// it is opened), and the processing of the captured microphone.

#include <QString>

namespace zelvo {

struct CameraDevice {
    enum class Kind {
        v4l2,        // a Video4Linux node
        testPattern, // a moving test pattern, for machines without a camera
    };
    // The stable name: the node's name under /dev/v4l/by-id where it has one, else its path.
    QString id;
    QString name;
    // The node opened for capture (a v4l2 camera only).
    QString node;
    Kind kind = Kind::v4l2;

    bool operator==(const CameraDevice&) const = default;
};

// Each switch of the microphone's processing chain (all of it the media layer's software
// processing).
struct MicrophoneProcessing {
    bool echoCancellation = true;
    bool gainControl = true;
    bool noiseSuppression = true;
    bool highPassFilter = false;
    bool typingDetection = false;
    bool operator==(const MicrophoneProcessing&) const = default;
};

} // namespace zelvo
