#pragma once

// The call diagnostic: ten seconds of this process's processor load and of the video streams of the
// current call, measured on this device alone and written as a short plain text to paste into a
// message or a problem report. It names no contact, no address and no message: participants are
// ordinal numbers, streams a direction, a source, a codec and figures.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

class CallPerformanceReport {
public:
    // One video RTP stream in one sample.
    struct Row {
        enum class Limitation {
            none,
            processor,
            bandwidth,
            other,
        };
        // "Réception caméra 1", "Envoi partage"…
        QString title;
        QString codec;
        // The decoder's or encoder's name, else "non fourni".
        QString implementation;
        // "640×480".
        QString dimensions;
        std::optional<bool> efficient;
        double frames = 0;
        // Seconds of decoding or encoding since the stream began.
        double processing = 0;
        std::optional<std::uint64_t> dropped;
        std::optional<std::uint64_t> freezes;
        std::optional<double> freezeDuration;
        std::optional<std::int64_t> lostPackets;
        std::optional<Limitation> limitation;

        // The end of the stream's line over the window since `start`, the same stream's first
        // row: what grew (dropped frames, freezes, frozen time, lost packets) and the encoder's
        // limitation at the end; empty when there is nothing to say.
        QString changes(const Row& start) const;
    };
    // Rows by stream key ("in:<id>", "out:<id>").
    using Sample = std::map<QString, Row>;
    using Pair = std::pair<QString, Row>;

    // What a measurement reads besides the streams.
    struct Readings {
        // Seconds between the two samples, and the process's processor seconds over them.
        double elapsed = 0;
        double processorSeconds = 0;
        int remoteParticipants = 0;
        bool connected = false;
        QString version;
        QString processor;
        QString system;
    };

    // The rows of the room's tracks as they stand; the local participant is 0, the remote ones
    // 1, 2… in the room's order.
    static Sample sample(const MediaRoom& room);
    static Sample sample(const std::vector<MediaTrackStatistics>& tracks, const std::vector<QString>& remoteOrder);
    // The diagnostic's text from its two samples.
    static QString text(const Readings& readings, const Sample& start, const Sample& end);
    // Warms up 1.2 s, measures 10 s on `clock`, and writes the text; never fails. The room is kept
    // until the end, even when its call ends meanwhile.
    static QCoro::Task<QString> measure(std::shared_ptr<MediaRoom> room, parlume::ContinuousClock& clock,
                                        parlume::CancellationToken token = {});
    // Stable, by title as plain text.
    static void sortByTitle(std::vector<Pair>& pairs);
    static QString processorName();
    // The application's short version, "?" when the build does not say.
    static QString shortVersion();

    static constexpr std::chrono::milliseconds warmUp{1200};
    static constexpr std::chrono::seconds window{10};
    static inline const QString noVideoLine =
        QStringLiteral("Statistiques vidéo non disponibles ; relancer la mesure une fois l’appel établi.");
};

} // namespace zelvo
