#pragma once

// What a media room reports of the video tracks of a call, for the call diagnostic: per track, its
// owner, its source and the latest statistics the media layer published, under the names of the
// W3C identifiers for WebRTC statistics. Every member but the ids may be missing: a media layer
// fills what it measures and leaves the rest out.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

struct MediaCodecStatistics {
    QString id;
    std::optional<QString> mimeType;
};

struct MediaInboundStatistics {
    QString id;
    std::optional<QString> kind;
    std::optional<QString> codecId;
    std::optional<double> framesDecoded;
    std::optional<double> totalDecodeTime;
    std::optional<std::uint64_t> framesDropped;
    std::optional<std::uint64_t> freezeCount;
    std::optional<double> totalFreezesDuration;
    std::optional<std::int64_t> packetsLost;
    std::optional<int> frameWidth;
    std::optional<int> frameHeight;
    std::optional<QString> decoderImplementation;
    std::optional<bool> powerEfficientDecoder;
};

enum class MediaQualityLimitation {
    none,
    cpu,
    bandwidth,
    other,
};

struct MediaOutboundStatistics {
    QString id;
    std::optional<QString> kind;
    std::optional<QString> codecId;
    std::optional<double> framesEncoded;
    std::optional<double> totalEncodeTime;
    std::optional<int> frameWidth;
    std::optional<int> frameHeight;
    std::optional<QString> encoderImplementation;
    std::optional<bool> powerEfficientEncoder;
    std::optional<MediaQualityLimitation> qualityLimitationReason;
    std::optional<bool> active;
};

struct MediaStatisticsReport {
    std::vector<MediaCodecStatistics> codecs;
    std::vector<MediaInboundStatistics> inbound;
    std::vector<MediaOutboundStatistics> outbound;
};

// One published track of a participant of the room, as the diagnostic reads it.
struct MediaTrackStatistics {
    enum class Source {
        camera,
        microphone,
        screenShareVideo,
        screenShareAudio,
        unknown,
    };
    // The participant's room identity; none for this device's own track.
    std::optional<QString> participant;
    Source source = Source::unknown;
    // The publication's codec, "video/VP8" and the like.
    QString mimeType;
    bool video = false;
    // The latest report; none before the first.
    std::optional<MediaStatisticsReport> statistics;
};

} // namespace zelvo
