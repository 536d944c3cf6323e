#pragma once

// The relay's event stream "v1/events": one long-lived response per device, made of lines of
// newline-delimited JSON, each an array of texts that announces something to the device. This file
// reads one such response line by line; what the lines mean is the application's business.
//
// The stream does not go through the shared request sender: it has its own HTTP client, no
// per-origin pause and no status mapping, and it reports no error to anyone. Its request is built
// by the relay door, so its bearer token is checked as every client's is.

#include <QByteArrayView>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayDoor.h"

class QNetworkAccessManager;
class QObject;

namespace parlume {

// One response of the event stream, read as it comes and never buffered beyond the current line
// (at most maximumLineLength bytes plus one read). Main thread only.
class RelayEventStream {
public:
    // The longest line the stream accepts; a longer one ends the response.
    static constexpr qsizetype maximumLineLength = 1024 * 1024;
    // The longest wait for the next bytes, on the door's clock, before the response counts as
    // failed. Timed here rather than with Qt's transfer timeout, which stops counting while the
    // machine sleeps.
    static constexpr std::chrono::seconds silenceLimit{45};

    // The stream's own HTTP client: nothing on disk (no cache is installed, cookies stay in
    // memory) and redirects are never followed.
    static QNetworkAccessManager* makeSession(QObject* parent);

    // GET "v1/events" under the door's base URL with the door's bearer header and "Accept:
    // application/x-ndjson"; no other header, no query, no body, redirects never followed.
    static QNetworkRequest request(const RelayDoor& door);

    // Opens the response on `session`. Cancellation ends it at once: nextLine() returns none.
    RelayEventStream(QNetworkAccessManager& session, const RelayDoor& door, const CancellationToken& cancellation);
    // Aborts the response if it is still open.
    ~RelayEventStream();
    RelayEventStream(const RelayEventStream&) = delete;
    RelayEventStream& operator=(const RelayEventStream&) = delete;

    // The next line of the response, as the texts of its JSON array, from its ready line on: lines
    // before the ready line and lines that are not an array of texts are skipped. None once the
    // response is over: refused (a status other than 200 exactly, a type other than
    // "application/x-ndjson" whatever its parameters), ended, broken off, silent for silenceLimit,
    // a line too long, or cancelled. A response broken off keeps its complete lines but loses the
    // rest that no line break closed; after a clean end that rest is a line. Never throws; the
    // stream must outlive the call.
    QCoro::Task<std::optional<QStringList>> nextLine();

    // Once the response is over: whether the connection itself was refused, nothing listening at
    // the relay's address (a relay that is not running), rather than answered, dropped or timed out.
    bool wasRefused() const;

    // The ready line: exactly one text, "ready". It says the stream is live.
    static bool isReadyLine(const QStringList& line);
    // One line's bytes as the texts of a JSON array; none for anything else.
    static std::optional<QStringList> decodeLine(QByteArrayView line);

private:
    struct State;

    // Suspends until something happened since the last call: bytes, the end of the response, a
    // timeout or a cancellation.
    QCoro::Task<void> activity();
    // Whether the response is one to read; none while its head has not come.
    std::optional<bool> accepted() const;
    // The next line's bytes without its line break, as nextLine() describes; none when no
    // complete line is there (yet).
    std::optional<QByteArray> nextRawLine();
    std::optional<QByteArray> checkedLine(QByteArray line);
    void compact();
    void fail();
    bool ended() const;
    static QCoro::Task<void> watch(std::weak_ptr<State> weak, ContinuousClock& clock, CancellationToken cancellation);

    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> context_;
    CancellationToken cancellation_;
    CancellationSource watchdog_;
    CancellationToken::Registration cancelRegistration_;
    std::optional<bool> accepted_;
    bool ready_ = false;
};

} // namespace parlume
