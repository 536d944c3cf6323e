/*
 * Converts a preview receipt and its status to and from JSON. One switch holds the status texts:
 * encoding uses its result directly, and decoding compares the received text with its result for
 * each status, so the two directions cannot drift apart.
 */
#include "ParlumeCore/Messages/PreviewReceipt.h"

namespace parlume {

QString rawValue(PreviewReceipt::Status status)
{
    switch (status) {
    case PreviewReceipt::Status::sent:
        return QStringLiteral("sent");
    case PreviewReceipt::Status::delivered:
        return QStringLiteral("delivered");
    case PreviewReceipt::Status::read:
        return QStringLiteral("read");
    }
    return {};
}

std::optional<PreviewReceipt::Status> previewReceiptStatusFromRawValue(QStringView text)
{
    // The match is exact, so "Read" or an empty text gives none. A new status must join this list
    // as well as the switch, or it would encode but not decode.
    for (const auto status :
         {PreviewReceipt::Status::sent, PreviewReceipt::Status::delivered, PreviewReceipt::Status::read}) {
        if (text == rawValue(status)) return status;
    }
    return std::nullopt;
}

PreviewReceipt::Status Codec<PreviewReceipt::Status>::decode(const Json& j)
{
    const auto status = previewReceiptStatusFromRawValue(Codec<QString>::decode(j));
    if (!status) throw DecodingError::invalid("expected \"sent\", \"delivered\" or \"read\"");
    return *status;
}

Json Codec<PreviewReceipt::Status>::encode(PreviewReceipt::Status status)
{
    return Codec<QString>::encode(rawValue(status));
}

void to_json(Json& j, const PreviewReceipt& receipt)
{
    put(j, "sequence", receipt.sequence);
    put(j, "status", receipt.status);
}

void from_json(const Json& j, PreviewReceipt& receipt)
{
    receipt.sequence = required<std::int64_t>(j, "sequence");
    receipt.status = required<PreviewReceipt::Status>(j, "status");
}

} // namespace parlume
