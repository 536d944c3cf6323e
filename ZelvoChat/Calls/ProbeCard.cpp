/*
 * The card replaces the outgoing camera picture in place, while the watch passes received pictures
 * and sound to a ProbeDetector and reports what it finds. Both may be called on streaming threads:
 * the card guards its state with its own mutex, and the watch relies on the detector's.
 */
#include "ZelvoChat/Calls/ProbeCard.h"

#include <cstring>

namespace zelvo {

ProbeCard::ProbeCard(ProbePattern pattern, std::function<void()> firstFrame)
    : pattern_(pattern), firstFrame_(std::move(firstFrame))
{}

bool ProbeCard::draw(const Planes& picture)
{
    const std::lock_guard lock(mutex_);
    const QSize size(picture.width, picture.height);
    // An undrawable size is remembered as well, so it isn't tried again for each picture.
    if (size != size_) {
        size_ = size;
        picture_ = probePicture(picture.width, picture.height, pattern_);
    }
    if (!picture_) return false;
    // The card's luma rows, then grey in both chroma planes: the card is colourless.
    const auto* rows = reinterpret_cast<const unsigned char*>(picture_->constData());
    // Copied row by row because the target's stride may be wider than the picture.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(picture.luma + std::ptrdiff_t(y) * picture.lumaStride, rows + std::ptrdiff_t(y) * picture.width,
                    std::size_t(picture.width));
    for (int y = 0; y < picture.height / 2; ++y) {
        std::memset(picture.blue + std::ptrdiff_t(y) * picture.blueStride, 128, std::size_t(picture.width / 2));
        std::memset(picture.red + std::ptrdiff_t(y) * picture.redStride, 128, std::size_t(picture.width / 2));
    }
    if (!played_) {
        played_ = true;
        // Runs with mutex_ held, so the callback must not call draw() or played() on this card.
        if (firstFrame_) firstFrame_();
    }
    return true;
}

bool ProbeCard::played() const
{
    const std::lock_guard lock(mutex_);
    return played_;
}

ProbeWatch::ProbeWatch(ProbePattern pattern, bool pictures, bool sound, Seen seen)
    : detector_(pattern), pictures_(pictures), sound_(sound), seen_(std::move(seen))
{}

void ProbeWatch::seePicture(const unsigned char* luma, int width, int height, int stride, int step)
{
    if (!pictures_ || detector_.foundVideo()) return;
    // Read before the search, so the time spent matching doesn't delay the reported sighting.
    const auto at = std::chrono::steady_clock::now();
    if (detector_.seeFrame(luma, width, height, stride, step)) seen_(Medium::video, at);
}

void ProbeWatch::hearSound(const float* samples, int count, int sampleRate)
{
    if (!sound_ || detector_.foundAudio()) return;
    const auto now = std::chrono::steady_clock::now();
    const double at = std::chrono::duration<double>(now.time_since_epoch()).count();
    if (const std::optional<double> first = detector_.hearAudio(samples, count, sampleRate, at)) {
        // The detector answers with the first beep buffer's time, in seconds. If that was 12.00
        // and this buffer came at 12.02, the sighting is reported as 20 ms before now.
        const auto back =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(at - *first));
        seen_(Medium::audio, now - back);
    }
}

} // namespace zelvo
