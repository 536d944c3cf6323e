#pragma once

// Where a voice message's pieces sit when a message bubble hosts it: the bubble hands its style
// (fill, text colour, caption) once it has one, and then the view draws the bubble's content; with
// automatic transcription off the prominent player sits inside and the status row below. Without a
// style (the attachment row) the compact player and the status show in the content. Owned by the
// voice message's model, whose transcription state it reads. GUI thread.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/Voice/VoiceMessageStyle.h"

namespace zelvo {

class VoiceTranscriptViewModel;

class VoiceBubbleLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a voice message")
    // Written by the hosting bubble; never by the attachment row.
    Q_PROPERTY(zelvo::VoiceMessageStyle bubbleStyle READ bubbleStyle WRITE setBubbleStyle NOTIFY changed)
    Q_PROPERTY(bool inBubble READ inBubble NOTIFY changed)
    Q_PROPERTY(QColor bubbleColor READ bubbleColor NOTIFY changed)
    // The texts' colour in a bubble; invalid outside one (the view's own then).
    Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // The player below the message (compact), or inside the bubble (prominent, automatic off).
    Q_PROPERTY(bool showsCompactControls READ showsCompactControls NOTIFY changed)
    Q_PROPERTY(bool showsProminentControls READ showsProminentControls NOTIFY changed)
    // Where the status row goes: in the content, or below the bubble (automatic off, in a bubble).
    Q_PROPERTY(bool showsStatusInContent READ showsStatusInContent NOTIFY changed)
    Q_PROPERTY(bool showsStatusBelow READ showsStatusBelow NOTIFY changed)

public:
    explicit VoiceBubbleLayout(const VoiceTranscriptViewModel& voice, QObject* parent = nullptr);

    const std::optional<VoiceMessageStyle>& style() const { return style_; }
    void setStyle(std::optional<VoiceMessageStyle> style);
    VoiceMessageStyle bubbleStyle() const { return style_.value_or(VoiceMessageStyle{}); }
    void setBubbleStyle(const VoiceMessageStyle& style) { setStyle(style); }
    bool inBubble() const { return style_.has_value(); }
    QColor bubbleColor() const { return style_ ? QColor::fromRgb(QRgb(style_->background)) : QColor(Qt::transparent); }
    QColor foreground() const { return style_ ? style_->foreground : QColor(); }
    QString caption() const { return style_ ? style_->caption : QString(); }
    bool showsCompactControls() const;
    bool showsProminentControls() const;
    bool showsStatusInContent() const;
    bool showsStatusBelow() const;

Q_SIGNALS:
    void changed();

private:
    const VoiceTranscriptViewModel& voice_;
    std::optional<VoiceMessageStyle> style_;
};

} // namespace zelvo
