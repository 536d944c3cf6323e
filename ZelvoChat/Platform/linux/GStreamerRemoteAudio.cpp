#include "ZelvoChat/Platform/linux/GStreamerRemoteAudio.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace zelvo {

struct GStreamerRemoteAudio::Element {
    GWeakRef ref;
};

GStreamerRemoteAudio::GStreamerRemoteAudio() : element_(std::make_unique<Element>())
{
    g_weak_ref_init(&element_->ref, nullptr);
}

GStreamerRemoteAudio::~GStreamerRemoteAudio()
{
    g_weak_ref_clear(&element_->ref);
}

void GStreamerRemoteAudio::setPlaybackVolume(double volume)
{
    const double bounded = std::isfinite(volume) ? std::clamp(volume, 0.0, 2.0) : 1.0;
    const std::lock_guard lock(elementLock_);
    volume_.store(bounded);
    if (auto* element = static_cast<GstElement*>(g_weak_ref_get(&element_->ref))) {
        g_object_set(element, "volume", bounded, nullptr);
        gst_object_unref(element);
    }
}

void GStreamerRemoteAudio::attach(GstElement* volume)
{
    const std::lock_guard lock(elementLock_);
    g_weak_ref_set(&element_->ref, volume);
    if (volume) g_object_set(volume, "volume", volume_.load(), nullptr);
}

void GStreamerRemoteAudio::setListener(Listener listener)
{
    const std::lock_guard lock(listenerLock_);
    listener_ = std::move(listener);
}

void GStreamerRemoteAudio::render(const float* samples, std::size_t frames, double rate)
{
    const std::lock_guard lock(listenerLock_);
    if (listener_ && frames > 0) listener_(samples, frames, 1, rate);
}

} // namespace zelvo
