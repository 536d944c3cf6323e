#pragma once

// Two small exchanges on the shared sender: the health probe that tells whether an address answers
// as a relay of this system, and the query that asks a relay which messages it no longer holds.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace parlume {

// The probe of the device-linking screens: it needs no account and sends no token.
struct RelayAvailability {
    // The normalised address of `typed` when its "healthz" answers {"status":"ok"}.
    // MessagingError::invalidServer for an address that breaks the rules, whatever the sender
    // throws (a 404 from a server that is no relay, a time-out), and invalidResponse for any other
    // answer.
    static QCoro::Task<QString> check(QString typed, CancellationToken cancellation = {});

    // The probe's request for a normalised address: GET "healthz", 6 seconds, never from a cache.
    static RelayRequest request(const QString& normalizedAddress);
};

// The ids among `ids` that the relay reports it no longer holds, asked through `door` in one
// request to `endpoint` (the validity path with the conversation's scope item). None when the relay has no
// such endpoint (404 or 405): the caller then knows nothing, which is not the same as "all there".
// CancelledError when the token has fired before anything is built; invalidResponse for an answer
// that does not decode or names an id that was not asked about; every other failure of the sender.
QCoro::Task<std::optional<QSet<QUuid>>> unavailableMessagesIn(QList<QUuid> ids, QUrl endpoint, RelayDoor door,
                                                              CancellationToken cancellation = {});

// The same question for any number of ids, asked in batches of at most 100 one after the other. A
// relay without the endpoint gives the empty set (and no further batch is sent); any failure fails
// the whole query.
QCoro::Task<QSet<QUuid>> unavailableMessagesAmong(QSet<QUuid> ids, QUrl endpoint, RelayDoor door,
                                                  CancellationToken cancellation = {});

inline constexpr std::size_t unavailableMessagesBatchSize = 100;

} // namespace parlume
