#pragma once

// A small HTTPS server on the loopback interface for the tests of link previews: a certificate
// made at start for the names the tests use, trusted only through the file certificateFile(), and
// one answer per path. It runs on the test's event loop; the client under test runs its transfers
// on worker threads.

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parlume::testing {

class LoopbackWebServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        // Announce a length other than the body's (a lying server).
        std::optional<qint64> announcedLength;
    };

    // What a request asked, for an answer made per request.
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray authorization;
        QByteArray body;
    };
    using Responder = std::function<Answer(const Request&)>;

    // `names`: the host names the certificate covers.
    explicit LoopbackWebServer(const QStringList& names);
    ~LoopbackWebServer();

    quint16 port() const { return server_.serverPort(); }
    QString certificateFile() const { return certificateFile_; }
    // "https://<name>:<port><path>".
    QUrl url(const QString& name, const QString& path) const;

    void serve(const QByteArray& path, Answer answer) { answers_[path] = std::move(answer); }
    // Answers each request of `path` (its body read whole, as its Content-Length says) as `responder`
    // decides: a stand-in service that checks what it is sent. It answers `path` with any query too;
    // Request::path holds the query.
    void serve(const QByteArray& path, Responder responder) { responders_[path] = std::move(responder); }
    // The paths asked so far, in order.
    const QList<QByteArray>& requested() const { return requested_; }
    // The User-Agent of the last request.
    QByteArray lastUserAgent() const { return userAgent_; }
    QByteArray lastCookieHeader() const { return cookie_; }

private:
    void answer(QSslSocket* socket);

    QTemporaryDir folder_;
    QString certificateFile_;
    QSslServer server_;
    std::map<QByteArray, Answer> answers_;
    std::map<QByteArray, Responder> responders_;
    QList<QByteArray> requested_;
    QByteArray userAgent_;
    QByteArray cookie_;
};

// A server for "localhost" whose certificate this process trusts (added to the default TLS
// configuration) for as long as it lives: a stand-in for an outside https service that clients
// reach through the shared request sender.
class TrustedLoopbackService {
public:
    TrustedLoopbackService();
    ~TrustedLoopbackService();
    LoopbackWebServer& server() { return server_; }
    // "https://localhost:<port>".
    QString origin() const;

private:
    LoopbackWebServer server_;
    QSslConfiguration saved_;
};

} // namespace parlume::testing
