#pragma once

// What a bubble draws after its text: the time, then a clock while the message is on its way to
// the relay, else one tick (sent), two ticks (delivered) or two ticks in the read tint (read), for
// the user's own messages only.

#include "ParlumeCore/Messages/PreviewReceipt.h"

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

struct MessageTimestamp {
    std::optional<QString> time;
    std::optional<parlume::PreviewReceipt::Status> receipt;
    // The read tint, given only for white text on the default fill.
    std::optional<QColor> readTint;
    // The ticks keep the surrounding colour at full opacity.
    bool matchesText = false;
    bool sending = false;

    bool operator==(const MessageTimestamp&) const = default;

    // The colour of read ticks on the default fill, shared by every bubble.
    static QColor readTintColor() { return QColor::fromRgbF(0.62f, 0.97f, 0.93f, 1.0f); }

    struct Inputs {
        // The formatted send time, when the message has one.
        std::optional<QString> time;
        bool outgoing = false;
        // A preview of this device's send: present while it is delivered, accepted once the relay
        // took it.
        bool hasPreview = false;
        bool previewAccepted = false;
        bool delivered = false;
        bool read = false;
        bool usesDefaultLook = false;
        bool matchesText = false;
    };
    // None when there is nothing to draw: no time, no receipt and not sending.
    static std::optional<MessageTimestamp> of(const Inputs& inputs);
};

// How the ticks of a receipt are drawn.
struct MessageReceipt {
    bool doubleTick = false;
    // Drawn in the read tint rather than the surrounding colour.
    bool tinted = false;
    double opacity = 1;
    // Both the accessibility label and the tooltip.
    QString label;

    bool operator==(const MessageReceipt&) const = default;

    static MessageReceipt of(parlume::PreviewReceipt::Status status, bool hasReadTint, bool matchesText);
};

// The timestamp as the view draws it.
struct BubbleTimestamp {
    Q_GADGET
    QML_VALUE_TYPE(bubbleTimestamp)
    Q_PROPERTY(bool shown MEMBER shown)
    Q_PROPERTY(QString time MEMBER time)
    Q_PROPERTY(bool sending MEMBER sending)
    Q_PROPERTY(bool ticks MEMBER ticks)
    Q_PROPERTY(bool doubleTick MEMBER doubleTick)
    Q_PROPERTY(bool tinted MEMBER tinted)
    Q_PROPERTY(QColor tint MEMBER tint)
    Q_PROPERTY(double tickOpacity MEMBER tickOpacity)
    Q_PROPERTY(QString tickLabel MEMBER tickLabel)
    Q_PROPERTY(QString spoken MEMBER spoken)

public:
    bool shown = false;
    QString time;
    bool sending = false;
    bool ticks = false;
    bool doubleTick = false;
    bool tinted = false;
    QColor tint;
    double tickOpacity = 1;
    QString tickLabel;
    // One description for assistive technologies.
    QString spoken;

    bool operator==(const BubbleTimestamp&) const = default;

    static BubbleTimestamp of(const std::optional<MessageTimestamp>& timestamp);
};

} // namespace zelvo
