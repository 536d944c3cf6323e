#pragma once

// What a media room reads off its own media for the call: how well this device's link carries
// it, from the losses the server reports, and who of the others is heard, from their decoded
// sound. Pure bookkeeping over times in milliseconds, on the room's thread.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

class LinkQualityMeter {
public:
    // A report that packets went missing lately (`lost` of them) on one of this device's tracks.
    void slowLink(std::int64_t atMs, int lost);
    // The link as the reports of the last seconds leave it, once joined: lost when many packets
    // went missing in the last 2 s, poor after any report of the last 3 s, good otherwise.
    MediaLinkQuality qualityAt(std::int64_t nowMs);

    static constexpr std::int64_t lostWindowMs = 2000;
    static constexpr std::int64_t poorWindowMs = 3000;
    // Packets missing within the lost window for the link to count as lost: about a third of a
    // voice and a small picture's packets over it.
    static constexpr int lostPackets = 150;

private:
    std::deque<std::pair<std::int64_t, int>> reports_;
};

// How a remote participant's media reaches this device, read from what it receives of it (the
// media server rates nobody's link): its camera is on while its pictures come; pictures that stop
// while its voice goes on were switched off; when everything of it stops while its camera was on,
// its link is lost after 2 s, and its camera still reads as on until something comes again.
class ReceptionWatch {
public:
    struct Reading {
        // Pictures came within the last moments, whatever the sound does (a shared screen).
        bool picturesComing = false;
        bool cameraOn = false;
        bool lost = false;
        bool operator==(const Reading&) const = default;
    };

    // The participant's decoded pictures and received sound frames so far, at `nowMs`.
    Reading read(std::int64_t nowMs, std::uint64_t pictures, std::uint64_t sounds);
    Reading reading() const { return reading_; }

    // Pictures that stopped this long ago show a camera switched off (or a link in doubt).
    static constexpr std::int64_t pictureSilenceMs = 1500;
    // Nothing at all for this long, with the camera on: the link is lost.
    static constexpr std::int64_t lostSilenceMs = 2000;

private:
    std::uint64_t pictures_ = 0;
    std::uint64_t sounds_ = 0;
    std::optional<std::int64_t> pictureAt_;
    std::optional<std::int64_t> soundAt_;
    Reading reading_;
};

// How much of a remote participant's media goes missing on its way to this device, from the
// receiver's own counts of its packets (lost and received so far, as the statistics last gave
// them): many lost lately make its link lost, some make it poor. A stream that stops altogether
// loses no counted packet: `ReceptionWatch` tells that silence.
class ReceptionLoss {
public:
    // The totals so far at `atMs`; totals that go back (a stream started again) start afresh.
    void count(std::int64_t atMs, std::int64_t lost, std::int64_t received);
    // The link as the counts of the last seconds leave it; good while they tell nothing (no count
    // lately, or too few packets to judge).
    MediaLinkQuality qualityAt(std::int64_t nowMs) const;

    static constexpr std::int64_t windowMs = 3000;
    // Shares of the packets of the window that went missing.
    static constexpr double poorShare = 0.05;
    static constexpr double lostShare = 0.5;
    // Fewer packets than this over the window say nothing of the link.
    static constexpr std::int64_t fewestPackets = 20;

private:
    struct Count {
        std::int64_t atMs = 0;
        std::int64_t lost = 0;
        std::int64_t received = 0;
    };
    std::deque<Count> counts_;
};

// This device's own link: the server's reports (`reported`, from `LinkQualityMeter`), made poor
// when everything this device receives loses packets on the way (`received`: each feed's
// `ReceptionLoss` reading). The server reports only what the other end asks again, which a busy
// machine may ask too seldom to tell; one feed losing alone is its sender's link, not this one's,
// and what is received says nothing of whether the others hear this device, so never lost from it.
MediaLinkQuality ownLinkQuality(MediaLinkQuality reported, const std::vector<MediaLinkQuality>& received);

class SpeakerMeter {
public:
    // The newest decoded sound of a participant (mono), as it stands at `nowMs`; `frames` counts
    // every frame received so far, so that a sound that stopped coming is not heard again.
    void hear(const QString& identity, const std::vector<float>& recent, std::uint64_t frames, std::int64_t nowMs);
    // Forgets a participant who left.
    void forget(const QString& identity);
    // Those heard now, the loudest first (ties by identity).
    QStringList speakers(std::int64_t nowMs) const;

    // The tail of the sound that is measured, in samples at 48 kHz (300 ms).
    static constexpr std::size_t measuredSamples = 14400;
    // A voice below this RMS of full scale (about -40 dBFS) is silence.
    static constexpr double speakingLevel = 0.01;
    // Sound that stopped arriving this long ago is no longer heard; a shorter gap is the network's.
    static constexpr std::int64_t staleMs = 1000;

private:
    struct Heard {
        std::uint64_t frames = 0;
        std::optional<std::int64_t> arrivedAt;
        double level = 0.0;
    };
    std::map<QString, Heard> heard_;
};

} // namespace zelvo
