#pragma once

// A timed word of a transcript as the text line takes it: its UTF-16 range and the second it is
// spoken at. Its text becomes a "zelvochat-voice-position" link carrying that second.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ParlumeCore/Messages/VoiceTranscript.h"

namespace zelvo {

struct VoiceTimedSegment {
    Q_GADGET
    QML_VALUE_TYPE(voiceTimedSegment)
    Q_PROPERTY(int location MEMBER location)
    Q_PROPERTY(int length MEMBER length)
    Q_PROPERTY(double time MEMBER time)

public:
    static inline const QString scheme = QStringLiteral("zelvochat-voice-position");

    int location = 0;
    int length = 0;
    double time = 0;

    bool operator==(const VoiceTimedSegment&) const = default;

    static QList<VoiceTimedSegment> of(const std::vector<parlume::VoiceTranscript::Segment>& segments);
    // The link of a word at `time`: "zelvochat-voice-position:12.5".
    static QString link(double time);
    // The second a link carries; none for another link or a malformed one.
    static std::optional<double> position(const QString& link);
};

} // namespace zelvo
