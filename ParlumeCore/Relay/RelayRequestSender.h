#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

namespace parlume {

// The longest JSON answer the relay may give. The largest pages carry up to 50 messages and 100
// changes, extras or receipts; the largest record among them is a group message re-sealed from
// the history (65,536 bytes of plaintext, about 88 KB once sealed and written as base64), so a
// full page stays under 16 MB. Twice that leaves room for the rest of a page.
inline constexpr qint64 relayJSONAnswerLimit = 32 * 1024 * 1024;

// One complete HTTP request to the relay, built by a client. The sender sends it as it is, with one
// header of its own: "Accept-Encoding: identity", on which its reading of the answer rests.
struct RelayRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    // Ask for a fresh answer even where a cache could serve one.
    bool reloadIgnoringCache = false;
    // The most body bytes the answer may have. Reading stops as soon as an answer passes it (its
    // announced length or what arrived), and a 2xx answer then fails with invalidResponse.
    // Downloads of a file set the sealed size they expect.
    qint64 maxBodyBytes = relayJSONAnswerLimit;
    // The device whose connections carry it (the door sets it). Qt opens at most six connections
    // to one relay per session, so each device sends through sessions of its own, as it would
    // from a process of its own.
    QUuid device;
    // The relay keeps it open until something changes (a held poll, up to half a minute). Held
    // requests go on connections of their own: queued behind them, an ordinary request would wait
    // while its time-out runs, and fail as if the relay could not be reached.
    bool held = false;
    // The one status that counts as an answer: any other, a 2xx among them, fails as a refusal.
    std::optional<int> onlyStatus;

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

// The origin key of a URL: scheme "://" host ":" port, with 443 when the URL has no explicit
// port, whatever the scheme. Empty when the URL has no host.
QString relayOriginKey(const QUrl& url);

// The per-origin pauses set by the hosting front's throttling page. One per process; its steps are
// indivisible (a lock, never held across a network exchange).
class RelayQuota {
public:
    static RelayQuota& shared();

    explicit RelayQuota(ContinuousClock& clock = ContinuousClock::system()) : clock_(&clock) {}

    // Throws MessagingError::relayStatus(429) while the origin is paused; removes an expired entry.
    void admit(const QString& originKey);
    // Pauses the origin for 60 seconds from now, replacing any earlier pause.
    void pause(const QString& originKey);

    bool hasEntry(const QString& originKey) const;
    // Tests run against a manual clock and a clean table.
    void resetForTesting(ContinuousClock& clock);

    static constexpr std::chrono::seconds pauseLength{60};

private:
    mutable std::mutex mutex_;
    ContinuousClock* clock_;
    std::map<QString, ContinuousClock::Instant> pausedUntil_;
};

// Closes the idle connections that this thread's sessions keep for reuse.
void closeIdleRelayConnections();

// Sends one request and returns the body of a 2xx answer. Fails with MessagingError: relayStatus
// for any other status whose body came whole (or was longer than the bound; a 407 whatever its
// body, as Qt reports it as a proxy failure), accountIPDenied, deviceSuspended, invalidResponse for an answer that
// is not HTTP or a 2xx body longer than the request's bound; TransportError for the exchange
// itself, and as a lost connection for any answer whose body broke off or cannot be shown whole (a
// 2xx body shorter than its announced length, without one, or encoded); CancelledError when the
// token fires. Never retries.
QCoro::Task<QByteArray> sendRelayRequest(RelayRequest request, CancellationToken token = {});

// Whether a failure is worth one resend: relay statuses 502, 503, 504, and the transport errors
// timed out, connection lost and cannot connect.
bool isRetryableRelayError(const std::exception& error);
bool isRetryableRelayError(std::exception_ptr error);

// The name by which the hosting front signs its own throttling page in the "Server" header.
inline constexpr const char* hostingFrontServerName = "cloudflare";

} // namespace parlume
