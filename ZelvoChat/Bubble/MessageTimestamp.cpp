/*
 * Reduces the state of a message to what its bubble draws, in two steps. The inputs first become a
 * time, a sending flag and an optional receipt; that result then becomes flat values for the view,
 * with the look of the ticks and a spoken text. The clock and the ticks exclude each other.
 */
#include "ZelvoChat/Bubble/MessageTimestamp.h"

#include <QStringList>

namespace zelvo {

using Status = parlume::PreviewReceipt::Status;

std::optional<MessageTimestamp> MessageTimestamp::of(const Inputs& inputs)
{
    MessageTimestamp timestamp;
    timestamp.time = inputs.time;
    timestamp.sending = inputs.hasPreview && !inputs.previewAccepted;
    // Without a preview the message counts as already taken by the relay. Read wins over
    // delivered, so a message flagged read shows as read even if the delivered flag is missing.
    if (inputs.outgoing && (!inputs.hasPreview || inputs.previewAccepted))
        timestamp.receipt = inputs.read ? Status::read : inputs.delivered ? Status::delivered : Status::sent;
    if (!timestamp.receipt && !timestamp.time && !timestamp.sending) return std::nullopt;
    if (inputs.usesDefaultLook) timestamp.readTint = readTintColor();
    timestamp.matchesText = inputs.matchesText;
    return timestamp;
}

MessageReceipt MessageReceipt::of(Status status, bool hasReadTint, bool matchesText)
{
    MessageReceipt receipt;
    receipt.doubleTick = status != Status::sent;
    // Matching the text overrides the tint: a read receipt then keeps the surrounding colour,
    // though still at full opacity.
    receipt.tinted = status == Status::read && !matchesText && hasReadTint;
    receipt.opacity = matchesText || status == Status::read ? 1.0 : 0.76;
    switch (status) {
    case Status::sent:
        receipt.label = QStringLiteral("Envoyé");
        break;
    case Status::delivered:
        receipt.label = QStringLiteral("Distribué");
        break;
    case Status::read:
        receipt.label = QStringLiteral("Lu");
        break;
    }
    return receipt;
}

BubbleTimestamp BubbleTimestamp::of(const std::optional<MessageTimestamp>& timestamp)
{
    BubbleTimestamp shown;
    // The default value has shown set to false, so the view needs no separate case for a missing
    // timestamp.
    if (!timestamp) return shown;
    shown.shown = true;
    shown.time = timestamp->time.value_or(QString());
    shown.sending = timestamp->sending;
    shown.ticks = !timestamp->sending && timestamp->receipt.has_value();
    if (shown.ticks) {
        const MessageReceipt receipt =
            MessageReceipt::of(*timestamp->receipt, timestamp->readTint.has_value(), timestamp->matchesText);
        shown.doubleTick = receipt.doubleTick;
        shown.tinted = receipt.tinted;
        // Filled whenever a read tint exists, even for ticks that are not read; the tinted flag
        // says whether it applies.
        shown.tint = timestamp->readTint.value_or(QColor());
        shown.tickOpacity = receipt.opacity;
        shown.tickLabel = receipt.label;
    }
    if (shown.sending) {
        shown.spoken = QStringLiteral("Envoi en cours");
    } else {
        QStringList parts;
        // A time of "14:05" on a read message gives "Envoyé, 14:05, Lu". While sending, the time
        // is left out of the spoken text.
        if (timestamp->time) parts << QStringLiteral("Envoyé, ") + *timestamp->time;
        if (shown.ticks) parts << shown.tickLabel;
        shown.spoken = parts.join(QStringLiteral(", "));
    }
    return shown;
}

} // namespace zelvo

#include "moc_MessageTimestamp.cpp"
