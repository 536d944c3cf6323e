#include "ZelvoChat/Voice/VoiceTimedSegment.h"

#include <cmath>

namespace zelvo {

QList<VoiceTimedSegment> VoiceTimedSegment::of(const std::vector<parlume::VoiceTranscript::Segment>& segments)
{
    QList<VoiceTimedSegment> out;
    for (const auto& segment : segments)
        out.append({int(segment.location), int(segment.length), segment.time});
    return out;
}

QString VoiceTimedSegment::link(double time)
{
    return scheme + u':' + QString::number(time, 'g', 10);
}

std::optional<double> VoiceTimedSegment::position(const QString& link)
{
    const QString prefix = scheme + u':';
    if (!link.startsWith(prefix)) return std::nullopt;
    bool ok = false;
    const double time = QStringView(link).sliced(prefix.size()).toDouble(&ok);
    if (!ok || !std::isfinite(time) || time < 0) return std::nullopt;
    return time;
}

} // namespace zelvo
