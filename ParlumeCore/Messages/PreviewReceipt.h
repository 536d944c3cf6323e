#pragma once

// How far the latest message a device sent in a conversation has got: sent, delivered or read.
// The relay reports it for the conversation previews of the inbox and with a group thread page.

#include "ParlumeCore/Codec/Json.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace parlume {

struct PreviewReceipt {
    enum class Status {
        sent,
        delivered,
        read
    };

    // The relay sequence of the message.
    std::int64_t sequence = 0;
    Status status = Status::sent;

    bool operator==(const PreviewReceipt&) const = default;
};

// "sent", "delivered", "read".
QString rawValue(PreviewReceipt::Status status);
std::optional<PreviewReceipt::Status> previewReceiptStatusFromRawValue(QStringView text);

template <>
struct Codec<PreviewReceipt::Status> {
    // DecodingError for any other text.
    static PreviewReceipt::Status decode(const Json& j);
    static Json encode(PreviewReceipt::Status status);
};

void to_json(Json& j, const PreviewReceipt& receipt);
void from_json(const Json& j, PreviewReceipt& receipt);

} // namespace parlume
