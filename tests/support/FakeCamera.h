#pragma once

#include <memory>
#include <vector>

#include "ZelvoChat/Calls/CameraPreview.h"

namespace parlume::testing {

// A camera of the tests: the access it reports and every preview it opened.
class FakeCamera : public zelvo::CameraSource {
public:
    class Track : public zelvo::CameraPreviewTrack {
    public:
        void stop() override { stopped_ = true; }
        bool stopped() const override { return stopped_; }
        void showIn(QObject*) override {}

    private:
        bool stopped_ = false;
    };

    Access access() const override { return reported; }
    std::shared_ptr<zelvo::CameraPreviewTrack> open() override
    {
        auto track = std::make_shared<Track>();
        opened.push_back(track);
        return track;
    }
    // How many opened previews still hold the camera.
    int holding() const
    {
        int count = 0;
        for (const auto& track : opened)
            count += track->stopped() ? 0 : 1;
        return count;
    }

    Access reported = Access::granted;
    std::vector<std::shared_ptr<Track>> opened;
};

} // namespace parlume::testing
