#pragma once

// How a message bubble hosts a voice message: with a style the voice view draws the whole bubble
// (its fill, its caption, its timestamp), and with automatic transcription off the prominent
// player sits inside it and "Transcrire" below; without one (the attachment row) it shows the
// player alone.

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

struct VoiceMessageStyle {
    Q_GADGET
    QML_VALUE_TYPE(voiceMessageStyle)
    Q_PROPERTY(int background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(bool outgoing MEMBER outgoing)
    Q_PROPERTY(QString caption MEMBER caption)

public:
    // The bubble's fill as packed RGB.
    int background = 0xe9e9eb;
    QColor foreground = Qt::black;
    bool outgoing = false;
    // The text sent with the voice message; may be empty.
    QString caption;

    bool operator==(const VoiceMessageStyle&) const = default;
};

} // namespace zelvo
