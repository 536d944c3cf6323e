// Group receipts: reading the group's stream of acknowledgements after a cursor, and reporting
// messages received or read. Receipts name only relay numbers and are not sealed.

#include "ParlumeCore/Groups/GroupClient.h"

namespace parlume {

// Reading and reporting share this endpoint. The extra query pair tells them apart: "after" with a
// cursor when reading, "read" with 0 or 1 when reporting.
RelayRequest GroupClient::receiptRequest(const QUuid& group, const std::pair<QString, QString>& query) const
{
    return authorized(
        door.url(QStringLiteral("v1/group-receipt"), {{QStringLiteral("group"), uuidText(group)}, query}));
}

QCoro::Task<std::vector<GroupClient::Receipt>> GroupClient::receipts(QUuid group, std::int64_t after,
                                                                     CancellationToken cancellation) const
{
    // The cursor is sent as a decimal number, so after = 41 gives the query value "41".
    RelayRequest request =
        receiptRequest(group, {QStringLiteral("after"), QString::number(static_cast<qlonglong>(after))});
    const QByteArray body = co_await door.send(std::move(request), std::move(cancellation));
    co_return decodeJson<std::vector<Receipt>>(body);
}

QCoro::Task<void> GroupClient::sendReceipts(std::vector<std::int64_t> sequences, QUuid group, bool read,
                                            CancellationToken cancellation) const
{
    // With nothing to report, the call ends without contacting the relay.
    if (sequences.empty()) co_return;
    // One flag covers the whole batch: "1" marks every number in it as read, "0" as received. A
    // mix of both takes two calls.
    RelayRequest request =
        receiptRequest(group, {QStringLiteral("read"), read ? QStringLiteral("1") : QStringLiteral("0")});
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    Json body;
    put(body, "sequences", sequences);
    request.body = dumpJson(body);
    co_await door.send(std::move(request), std::move(cancellation));
}

} // namespace parlume
