#include "ZelvoChat/Voice/VoiceTimedSegment.h"

#include <QRegularExpression>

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
    // Only the form link() writes: digits, an optional fraction and an optional exponent. The
    // number reader alone would also take white space, a sign, "inf" and "nan".
    static const QRegularExpression number(QStringLiteral("\\A[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?\\z"));
    const QStringView text = QStringView(link).sliced(prefix.size());
    if (!number.match(text.toString()).hasMatch()) return std::nullopt;
    bool ok = false;
    const double time = text.toDouble(&ok);
    if (!ok || !std::isfinite(time)) return std::nullopt;
    return time;
}

} // namespace zelvo

#include "moc_VoiceTimedSegment.cpp"
