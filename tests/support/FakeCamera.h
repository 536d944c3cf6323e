#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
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
    std::vector<zelvo::CameraDevice> cameras() const override
    {
        ++listings;
        if (whileListing) whileListing();
        return listed;
    }
    Access accessTo(const zelvo::CameraDevice& camera) const override
    {
        return std::find(refused.begin(), refused.end(), camera.id) != refused.end() ? Access::refused
                                                                                     : Access::granted;
    }
    // A camera of the media layer's test pattern, under `id`.
    static zelvo::CameraDevice pattern(const QString& id)
    {
        return {.id = id, .name = id, .node = {}, .kind = zelvo::CameraDevice::Kind::testPattern};
    }
    std::shared_ptr<zelvo::CameraPreviewTrack> open() override
    {
        if (failsToOpen) return nullptr;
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
    // A camera granted that will not start.
    bool failsToOpen = false;
    std::vector<std::shared_ptr<Track>> opened;
    // What cameras() lists, how often it was asked, and the cameras whose node refuses this user.
    std::vector<zelvo::CameraDevice> listed;
    mutable std::atomic<int> listings{0};
    // Run by each listing, on the thread that lists: a test holds a listing here.
    std::function<void()> whileListing;
    std::vector<QString> refused;
};

} // namespace parlume::testing
