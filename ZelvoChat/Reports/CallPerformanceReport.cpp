/*
 * Turns two readings of a call's cumulative video counters into a short French text of rates over
 * the time between them. measure drives it: it switches the room's statistics on, waits, takes a
 * first Sample with the clock and processor time, waits again, takes the second and hands both to
 * text. sample flattens tracks into one Row per video stream under a stable key, and text pairs
 * the two samples by that key. No state outlives a call, so sample over tracks and text work on
 * plain values, without a room or a clock.
 */
#include "ZelvoChat/Reports/CallPerformanceReport.h"

#include <QStringList>
#include <QSysInfo>

#include <algorithm>

#include "ZelvoChat/Reports/BugReportDraft.h"
#include "ZelvoChat/Reports/BugReportForm.h"

namespace zelvo {
namespace {

// Fixed decimals and a full stop, whatever the user's locale.
QString decimals(double value, int places)
{
    return QString::number(value, 'f', places);
}

// Any source other than a screen share's video is worded as a camera.
QString sourceWord(MediaTrackStatistics::Source source)
{
    return source == MediaTrackStatistics::Source::screenShareVideo ? QStringLiteral("partage")
                                                                    : QStringLiteral("caméra");
}

// The codec of a stream: its codec entry's type, else the publication's.
QString codecOf(const MediaStatisticsReport& report, const std::optional<QString>& codecId, const QString& publication)
{
    // The publication's type stands in at three points: the stream names no codec, the named entry
    // is not in this report, or the entry carries no type.
    if (!codecId) return publication;
    const auto entry = std::find_if(report.codecs.begin(), report.codecs.end(),
                                    [&](const MediaCodecStatistics& codec) { return codec.id == *codecId; });
    if (entry == report.codecs.end() || !entry->mimeType) return publication;
    return *entry->mimeType;
}

// A side that is not reported is written as 0, so a stream without a size yet reads "0×0" and its
// line keeps the same number of fields.
QString dimensions(const std::optional<int>& width, const std::optional<int>& height)
{
    return QString::number(width.value_or(0)) + QChar(0x00D7) + QString::number(height.value_or(0));
}

// An absent reason stays absent, distinct from a reported none, though changes prints nothing for
// either.
std::optional<CallPerformanceReport::Row::Limitation> limitationOf(const std::optional<MediaQualityLimitation>& reason)
{
    using Limitation = CallPerformanceReport::Row::Limitation;
    if (!reason) return std::nullopt;
    switch (*reason) {
    case MediaQualityLimitation::none:
        return Limitation::none;
    case MediaQualityLimitation::cpu:
        return Limitation::processor;
    case MediaQualityLimitation::bandwidth:
        return Limitation::bandwidth;
    case MediaQualityLimitation::other:
        return Limitation::other;
    }
    return std::nullopt;
}

// A counter's growth, when both rows have it and it did not go backwards.
template <typename T>
std::optional<T> growth(const std::optional<T>& start, const std::optional<T>& end)
{
    // The counters compared include unsigned ones, where going from 5 to 3 would wrap to a huge
    // number instead of giving -2. Equal values give 0, which is a present result and not nullopt.
    if (!start || !end || *end < *start) return std::nullopt;
    return *end - *start;
}

} // namespace

QString CallPerformanceReport::Row::changes(const Row& start) const
{
    QStringList parts;
    // The condition tests that a growth is known, not that it is above zero: a counter that stayed
    // at 4 still prints "images sautées : 0". Sent streams leave these four counters unset, so
    // their lines skip them.
    if (const auto n = growth(start.dropped, dropped))
        parts << QStringLiteral("images sautées : ") + QString::number(*n);
    if (const auto n = growth(start.freezes, freezes)) parts << QStringLiteral("gels : ") + QString::number(*n);
    if (const auto n = growth(start.freezeDuration, freezeDuration))
        parts << QStringLiteral("temps gelé : ") + decimals(*n, 2) + QStringLiteral(" s");
    if (const auto n = growth(start.lostPackets, lostPackets))
        parts << QStringLiteral("paquets perdus : ") + QString::number(*n);
    // Read from the end row alone, since it is a state and not a counter. Received streams carry
    // no limitation.
    if (limitation == Limitation::processor)
        parts << QStringLiteral("qualité limitée par le processeur en fin de mesure");
    else if (limitation == Limitation::bandwidth)
        parts << QStringLiteral("qualité limitée par le débit en fin de mesure");
    else if (limitation == Limitation::other)
        parts << QStringLiteral("qualité limitée (autre cause) en fin de mesure");
    // The leading separator lets text append the result straight to the stream's line; with no
    // parts the line gets no dangling separator.
    return parts.isEmpty() ? QString() : QStringLiteral(" · ") + parts.join(QStringLiteral(" · "));
}

CallPerformanceReport::Sample CallPerformanceReport::sample(const MediaRoom& room)
{
    std::vector<QString> order;
    // A participant without an identity still takes a place as an empty string, so the ones after
    // it keep their rank: with the second of three unidentified, the third is still number 3.
    for (const MediaParticipant& participant : room.remoteParticipants())
        order.push_back(participant.identity.value_or(QString()));
    return sample(room.trackStatistics(), order);
}

CallPerformanceReport::Sample CallPerformanceReport::sample(const std::vector<MediaTrackStatistics>& tracks,
                                                            const std::vector<QString>& remoteOrder)
{
    Sample rows;
    // The local participant is 0; a track of someone the room no longer lists is left out.
    const auto numberOf = [&](const MediaTrackStatistics& track) -> std::optional<int> {
        if (!track.participant) return 0;
        // With remoteOrder {"a", "b"}, a track of "b" is found at index 1 and numbered 2, as 0 is
        // taken by the local side.
        const auto at = std::find(remoteOrder.begin(), remoteOrder.end(), *track.participant);
        if (at == remoteOrder.end()) return std::nullopt;
        return int(at - remoteOrder.begin()) + 1;
    };
    const auto visit = [&](int number) {
        for (const MediaTrackStatistics& track : tracks) {
            // An unlisted participant's nullopt compares unequal to every number, so its tracks
            // are skipped in each pass.
            if (!track.statistics || numberOf(track) != number) continue;
            const MediaStatisticsReport& report = *track.statistics;
            const QString word = sourceWord(track.source);
            for (const MediaInboundStatistics& in : report.inbound) {
                if (in.kind != QStringLiteral("video")) continue;
                // The "in:" and "out:" prefixes keep a received and a sent stream apart should
                // their ids be equal. The same key must come out in both samples, or text finds no
                // baseline for the stream.
                rows[QStringLiteral("in:") + in.id] = Row{
                    .title = QStringLiteral("Réception ") + word + u' ' + QString::number(number),
                    .codec = codecOf(report, in.codecId, track.mimeType),
                    .implementation = in.decoderImplementation.value_or(QStringLiteral("non fourni")),
                    .dimensions = dimensions(in.frameWidth, in.frameHeight),
                    .efficient = in.powerEfficientDecoder,
                    .frames = in.framesDecoded.value_or(0),
                    .processing = in.totalDecodeTime.value_or(0),
                    .dropped = in.framesDropped,
                    .freezes = in.freezeCount,
                    .freezeDuration = in.totalFreezesDuration,
                    .lostPackets = in.packetsLost,
                    .limitation = std::nullopt,
                };
            }
            for (const MediaOutboundStatistics& out : report.outbound) {
                // A stream that does not say whether it is active counts as active; one that says
                // it is not gets no row.
                if (out.kind != QStringLiteral("video") || !out.active.value_or(true)) continue;
                // The title has no number, so several encodings of one source share it and differ
                // by key and, usually, dimensions. The members left out keep their empty defaults,
                // which is why changes stays silent about them.
                rows[QStringLiteral("out:") + out.id] = Row{
                    .title = QStringLiteral("Envoi ") + word,
                    .codec = codecOf(report, out.codecId, track.mimeType),
                    .implementation = out.encoderImplementation.value_or(QStringLiteral("non fourni")),
                    .dimensions = dimensions(out.frameWidth, out.frameHeight),
                    .efficient = out.powerEfficientEncoder,
                    .frames = out.framesEncoded.value_or(0),
                    .processing = out.totalEncodeTime.value_or(0),
                    .limitation = limitationOf(out.qualityLimitationReason),
                };
            }
        }
    };
    // Participant by participant, so that a later row of the same key replaces an earlier one in
    // the room's order.
    for (int number = 0; number <= int(remoteOrder.size()); ++number)
        visit(number);
    return rows;
}

void CallPerformanceReport::sortByTitle(std::vector<Pair>& pairs)
{
    // Titles compare by character code, so "Réception caméra 10" comes before "Réception caméra
    // 2". Rows with equal titles keep their incoming order, which from text is the map's key
    // order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.second.title < b.second.title; });
}

QString CallPerformanceReport::text(const Readings& readings, const Sample& start, const Sample& end)
{
    QStringList lines;
    lines << QStringLiteral("ZelvoChat ") + readings.version + QStringLiteral(" — diagnostic local");
    lines << QStringLiteral("Puce : ") + readings.processor;
    lines << readings.system;
    // The floor of a millisecond avoids dividing by zero when the wait was cut short. Load is
    // relative to one core and can pass 100: 12 processor seconds over 10 elapsed give 120.0 %.
    const double load = readings.processorSeconds / std::max(readings.elapsed, 0.001) * 100.0;
    lines << QStringLiteral("CPU moyen sur ") + QString::number(qint64(std::max(readings.elapsed, 0.0))) +
                 QStringLiteral(" s : ") + decimals(load, 1) + QStringLiteral(" % (100 % = un cœur)");
    lines << QStringLiteral("Participants distants : ") + QString::number(readings.remoteParticipants) +
                 QStringLiteral(" · Connexion : ") +
                 (readings.connected ? QStringLiteral(".connected") : QStringLiteral(".disconnected"));

    // Copied out of the map, whose order is fixed by key, so that the lines can be ordered by
    // title.
    std::vector<Pair> pairs(end.begin(), end.end());
    sortByTitle(pairs);
    for (const auto& [key, row] : pairs) {
        const auto first = start.find(key);
        // A stream that began after the first sample has no baseline, and one whose frame count
        // fell has restarted its counter; neither gives a meaningful difference, so both go
        // without a line.
        if (first == start.end() || row.frames < first->second.frames) continue;
        const double frames = row.frames - first->second.frames;
        // From 100 to 400 frames with processing going from 1.0 to 2.5 s, 1.5 s over 300 frames
        // gives 5.00 ms per frame, and over 10 s a rate of 30.0. A stalled stream, with no new
        // frame, shows 0.00 instead of dividing by zero.
        const double perFrame =
            frames > 0 ? std::max(row.processing - first->second.processing, 0.0) * 1000.0 / frames : 0.0;
        const double rate = readings.elapsed > 0 ? frames / readings.elapsed : 0.0;
        // Three answers: an efficiency that was not reported is kept apart from a reported no.
        const QString efficient = !row.efficient   ? QStringLiteral("non fourni")
                                  : *row.efficient ? QStringLiteral("oui")
                                                   : QStringLiteral("non");
        lines << row.title + QStringLiteral(" · ") + row.codec + QStringLiteral(" · ") + row.dimensions +
                     QStringLiteral(" · ") + decimals(rate, 1) + QStringLiteral(" i/s · ") + decimals(perFrame, 2) +
                     QStringLiteral(" ms/image · ") + row.implementation + QStringLiteral(" · économe : ") + efficient +
                     row.changes(first->second);
    }
    // Every stream line needs a row in the first sample, so an empty one means none was written
    // above, even if video arrived before the end.
    if (start.empty()) lines << noVideoLine;
    return lines.join(u'\n');
}

// The room is shared into the coroutine, but the clock is held by reference across the waits: the
// caller must keep it alive until the task completes.
QCoro::Task<QString> CallPerformanceReport::measure(std::shared_ptr<MediaRoom> room, parlume::ContinuousClock& clock,
                                                    parlume::CancellationToken token)
{
    Q_ASSERT(room);
    co_await room->reportStatistics(true);
    // The first statistics come after a while; a cancelled wait only shortens the window.
    co_await clock.trySleep(warmUp, token);
    const auto startedAt = clock.now();
    const double startCpu = processCPUTime();
    const Sample start = sample(*room);
    co_await clock.trySleep(window, token);
    // Braced initialisers run in order, so elapsed and processor time are read one after the
    // other, as at the start, before the second sample is built. The elapsed time is measured
    // rather than assumed to be the window, which keeps the rates right after a late or cancelled
    // wait.
    Readings readings{
        .elapsed = std::chrono::duration<double>(clock.now() - startedAt).count(),
        .processorSeconds = processCPUTime() - startCpu,
        .remoteParticipants = int(room->remoteParticipants().size()),
        .connected = room->connected(),
        .version = shortVersion(),
        .processor = processorName(),
        .system = QSysInfo::prettyProductName(),
    };
    const Sample end = sample(*room);
    co_await room->reportStatistics(false);
    co_return text(readings, start, end);
}

QString CallPerformanceReport::processorName()
{
    return BugReportDraft::processorBrand();
}

QString CallPerformanceReport::shortVersion()
{
#ifdef ZELVO_APPLICATION_VERSION
    // The macro must expand to a string literal, because QStringLiteral builds its string at
    // compile time.
    return QStringLiteral(ZELVO_APPLICATION_VERSION);
#else
    return QStringLiteral("?");
#endif
}

} // namespace zelvo
