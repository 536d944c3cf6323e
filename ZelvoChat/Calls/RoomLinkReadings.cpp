// This device's link quality and who is heard, as a media room reads them off its media.

#include "ZelvoChat/Calls/RoomLinkReadings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo {

void LinkQualityMeter::slowLink(std::int64_t atMs, int lost)
{
    // A negative count becomes 0, but the report is still kept and by itself makes the link poor.
    reports_.emplace_back(atMs, std::max(0, lost));
}

// Old reports are dropped from the front for good, so times must not run backwards between calls.
// A remaining report means at least poor; lost needs enough packets within lostWindowMs.
MediaLinkQuality LinkQualityMeter::qualityAt(std::int64_t nowMs)
{
    while (!reports_.empty() && nowMs - reports_.front().first > poorWindowMs)
        reports_.pop_front();
    if (reports_.empty()) return MediaLinkQuality::good;
    int lost = 0;
    for (const auto& [at, count] : reports_) {
        if (nowMs - at <= lostWindowMs) lost += count;
    }
    return lost >= lostPackets ? MediaLinkQuality::lost : MediaLinkQuality::poor;
}

// Takes running totals, not differences. If the received total or the time steps back, the history
// restarts, since differences across that point would mean nothing.
void ReceptionLoss::count(std::int64_t atMs, std::int64_t lost, std::int64_t received)
{
    if (!counts_.empty() && (received < counts_.back().received || atMs < counts_.back().atMs)) counts_.clear();
    // The receiver's count of lost packets may step back when late ones arrive after all.
    const std::int64_t floor = counts_.empty() ? 0 : counts_.back().lost;
    // Stored losses never fall within one history: 10 followed by 8 is kept as 10 and 10, so a
    // window can't show negative loss.
    counts_.push_back({atMs, std::max(lost, floor), received});
    // One count at or before the window's start stays, as the base of what the window received.
    while (counts_.size() > 1 && counts_[1].atMs <= atMs - windowMs)
        counts_.pop_front();
}

MediaLinkQuality ReceptionLoss::qualityAt(std::int64_t nowMs) const
{
    // A single count has no difference to measure, and an outdated last count says nothing about
    // the link now; both read as good.
    if (counts_.size() < 2 || nowMs - counts_.back().atMs > windowMs) return MediaLinkQuality::good;
    const std::int64_t lost = counts_.back().lost - counts_.front().lost;
    // From 10 lost and 1000 received to 15 lost and 1095 received makes 5 lost out of 100, a share
    // of 0.05.
    const std::int64_t total = lost + counts_.back().received - counts_.front().received;
    if (total < fewestPackets) return MediaLinkQuality::good;
    const double share = double(lost) / double(total);
    if (share >= lostShare) return MediaLinkQuality::lost;
    return share >= poorShare ? MediaLinkQuality::poor : MediaLinkQuality::good;
}

// A bad report of our own stands as it is. Otherwise the link is called poor, never lost, when all
// received feeds suffer; one good feed is enough to keep it good. The empty check matters because
// all_of is true for an empty list.
MediaLinkQuality ownLinkQuality(MediaLinkQuality reported, const std::vector<MediaLinkQuality>& received)
{
    if (reported != MediaLinkQuality::good || received.empty()) return reported;
    const bool everyFeedLoses = std::all_of(received.begin(), received.end(), [](MediaLinkQuality feed) {
        return feed == MediaLinkQuality::poor || feed == MediaLinkQuality::lost;
    });
    return everyFeedLoses ? MediaLinkQuality::poor : reported;
}

void SpeakerMeter::hear(const QString& identity, const std::vector<float>& recent, std::uint64_t frames,
                        std::int64_t nowMs)
{
    Heard& heard = heard_[identity];
    // An unchanged frame count means no new sound. Leaving arrivedAt alone lets a stopped feed age
    // until speakers() drops it.
    if (frames == heard.frames) return;
    heard.frames = frames;
    heard.arrivedAt = nowMs;
    // Measures the newest samples, at the end of the buffer, as a root mean square.
    const std::size_t count = std::min(recent.size(), measuredSamples);
    double energy = 0.0;
    for (std::size_t i = recent.size() - count; i < recent.size(); ++i) {
        const double sample = recent[i];
        // One NaN would otherwise spoil the whole sum; a skipped sample still counts in the
        // divisor, as silence.
        if (std::isfinite(sample)) energy += sample * sample;
    }
    heard.level = count > 0 ? std::sqrt(energy / double(count)) : 0.0;
}

void SpeakerMeter::forget(const QString& identity)
{
    heard_.erase(identity);
}

QStringList SpeakerMeter::speakers(std::int64_t nowMs) const
{
    std::vector<std::pair<double, QString>> loud;
    for (const auto& [identity, heard] : heard_) {
        if (heard.arrivedAt && nowMs - *heard.arrivedAt <= staleMs && heard.level >= speakingLevel)
            loud.emplace_back(heard.level, identity);
    }
    // Loudest first; equal levels are ordered by identity so that the list doesn't depend on how
    // the sort treats ties.
    std::sort(loud.begin(), loud.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList out;
    for (const auto& [level, identity] : loud)
        out.append(identity);
    return out;
}

// Compares running counters with the previous call's, so silence is measured between reads and the
// method has to be called regularly. The previous reading also matters: it tells a camera that was
// already off from media that stopped while it was on.
ReceptionWatch::Reading ReceptionWatch::read(std::int64_t nowMs, std::uint64_t pictures, std::uint64_t sounds)
{
    if (pictures != pictures_) {
        pictures_ = pictures;
        pictureAt_ = nowMs;
    }
    if (sounds != sounds_) {
        sounds_ = sounds;
        soundAt_ = nowMs;
    }
    const auto within = [&](const std::optional<std::int64_t>& at, std::int64_t ms) { return at && nowMs - *at < ms; };
    if (within(pictureAt_, pictureSilenceMs)) {
        reading_ = {true, true, false};
    } else if (within(soundAt_, pictureSilenceMs) || !(reading_.cameraOn || reading_.lost)) {
        // The voice goes on without pictures, or the camera was off already.
        reading_ = {false, false, false};
    } else {
        // Everything stopped while the camera was on: in doubt until the silence is long enough.
        constexpr std::int64_t never = std::numeric_limits<std::int64_t>::min();
        // Silence is timed from the later of the last picture and the last sound; a missing stamp
        // loses to the other one.
        const std::int64_t last = std::max(pictureAt_.value_or(never), soundAt_.value_or(never));
        reading_ = {false, true, nowMs - last >= lostSilenceMs};
    }
    return reading_;
}

} // namespace zelvo
