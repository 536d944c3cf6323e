// The one source that compiles dlib's detector, whose headers are heavy: built alone.

#include <dlib/image_processing/frontal_face_detector.h>

#include "ZelvoChat/Calls/PortraitFaceRenderer.h"

namespace zelvo {

FaceDetector frontalFaceDetector()
{
    // Made on the first analysis, on the worker, which alone uses it: the detector is not shared
    // between threads.
    return [detector = std::make_shared<std::optional<dlib::frontal_face_detector>>()](const QImage& grey) {
        std::vector<QRectF> out;
        if (grey.isNull() || grey.format() != QImage::Format_Grayscale8) return out;
        if (!*detector) *detector = dlib::get_frontal_face_detector();
        dlib::array2d<unsigned char> picture(grey.height(), grey.width());
        for (int y = 0; y < grey.height(); ++y)
            std::copy_n(grey.constScanLine(y), grey.width(), &picture[y][0]);
        for (const dlib::rectangle& face : (**detector)(picture))
            out.emplace_back(double(face.left()), double(face.top()), double(face.width()), double(face.height()));
        return out;
    };
}

} // namespace zelvo
